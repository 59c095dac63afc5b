/*
 * Writes audio clips as 16-bit PCM WAV files and cuts silence from both ends of sample data. Save
 * copies the clip's samples, has CreateEmpty open the file with a zeroed header, writes the
 * converted samples behind it and lets WriteHeader go back to fill the header in. That order
 * matters because the header's size field is taken from the finished file's length. The
 * TrimSilence overloads all end in the last one, which edits the vector in place and builds a new
 * clip from it.
 */
#include "utilities/wav_generator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <stdexcept>

#include "platform/log.h"

namespace utilities {

namespace {

// Writes the lowest byte first, as WAV requires: 44100 (0xAC44) in four bytes is 44 AC 00 00. More
// than four bytes would shift by the full width of the value, which is undefined.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// The array type admits only four-character literals, hence the space in "fmt "; the terminating
// null is not copied.
void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

[[noreturn]] void Raise(const std::string& what, const std::string& path, const std::string& why) {
  throw std::runtime_error("cannot " + what + " " + path + (why.empty() ? "" : ": " + why));
}

bool EndsWithWavIgnoringCase(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // Taking unsigned char matters: tolower is undefined for the negative values a plain char may
  // hold.
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".wav";
}

std::int16_t ToPcm16(float v) {
  // Must come first, since the clamp lets NaN through and converting it to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  // Exact in double, so dropping the fraction is exact too.
  const double scaled = std::trunc(static_cast<double>(v) * 32767.0);
  // Clamped before the cast, which is undefined out of range. 0.5 gives 16383 and -1 gives -32767;
  // only an overshoot such as -1.5 reaches -32768.
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

}  // namespace

bool WavGenerator::Save(platform::Files& files, std::string filename,
                        const platform::AudioClip& clip) {
  if (!EndsWithWavIgnoringCase(filename)) filename += ".wav";
  platform::Log::Debug(filename);

  const std::string dir = std::filesystem::path(filename).parent_path().string();
  // A bare file name has no parent path, so there is no directory to create.
  if (!dir.empty() && !files.CreateDirectories(dir)) Raise("create the directory", dir, "");

  ClipData clipData;
  clipData.samples = clip.Frames();
  clipData.channels = clip.Channels();
  // Both factors are widened first, so the product is not computed in int.
  clipData.samplesData.resize(static_cast<std::size_t>(clip.Frames()) *
                              static_cast<std::size_t>(clip.Channels()));
  clip.GetData(clipData.samplesData.data(), clipData.samplesData.size(), 0);

  std::unique_ptr<platform::WriteFile> fileStream = CreateEmpty(files, filename);
  try {
    std::vector<std::uint8_t> memStream;
    ConvertAndWrite(memStream, clipData);
    // A clip without samples skips the write and becomes a file holding only a header.
    if (!memStream.empty() && !fileStream->Write(memStream.data(), memStream.size()))
      Raise("write", filename, fileStream->Error());
    WriteHeader(*fileStream, clip);
  } catch (...) {
    // Closes the file and passes the original exception on.
    fileStream->Close();
    throw;
  }
  // Closing can itself report a failure, so true is returned only after it has succeeded.
  if (!fileStream->Close()) Raise("close", filename, fileStream->Error());
  return true;
}

std::unique_ptr<platform::WriteFile> WavGenerator::CreateEmpty(platform::Files& files,
                                                               const std::string& filepath) {
  std::string error;
  std::unique_ptr<platform::WriteFile> fileStream = files.Create(filepath, &error);
  if (!fileStream) Raise("create", filepath, error);
  // The header is written last, at the start: a device or FIFO cannot take it.
  if (!fileStream->Seekable()) {
    fileStream->Close();
    Raise("write", filepath, "it is not a regular file, and a WAV file needs to seek back");
  }
  const std::uint8_t empty[HEADER_SIZE] = {};
  if (!fileStream->Write(empty, sizeof empty)) {
    // Copied before Close, so that closing cannot change the reported reason.
    const std::string why = fileStream->Error();
    fileStream->Close();
    Raise("write", filepath, why);
  }
  return fileStream;
}

void WavGenerator::ConvertAndWrite(std::vector<std::uint8_t>& memStream, const ClipData& clipData) {
  memStream.reserve(memStream.size() + clipData.samplesData.size() * 2);
  for (float v : clipData.samplesData) PutLe(memStream, static_cast<std::uint16_t>(ToPcm16(v)), 2);
}

void WavGenerator::WriteHeader(platform::WriteFile& fileStream, const platform::AudioClip& clip) {
  const std::int64_t length = fileStream.Length();
  const auto channels = static_cast<std::uint32_t>(clip.Channels());
  const auto hz = static_cast<std::uint32_t>(clip.Frequency());
  const auto samples = static_cast<std::uint32_t>(clip.Frames());

  std::vector<std::uint8_t> header;
  header.reserve(HEADER_SIZE);
  PutTag(header, "RIFF");
  // The RIFF size leaves out the tag and this field, 8 bytes. One second of 44100 Hz stereo has
  // 176400 data bytes, a file length of 176444 and 176436 here.
  PutLe(header, static_cast<std::uint32_t>(length - 8), 4);
  PutTag(header, "WAVE");
  PutTag(header, "fmt ");
  // The format block is 16 bytes long, and the 1 after it means uncompressed PCM.
  PutLe(header, 16, 4);
  PutLe(header, 1, 2);
  PutLe(header, channels, 2);
  PutLe(header, hz, 4);
  // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
  PutLe(header, hz * channels * 2, 4);
  PutLe(header, channels * 2, 2);
  PutLe(header, 16, 2);
  PutTag(header, "data");
  PutLe(header, samples * channels * 2, 4);

  // The fields above add up to HEADER_SIZE, so this write covers the zeroed bytes exactly and
  // leaves the first sample alone.
  if (!fileStream.Seek(0)) Raise("seek in", "the WAV file", fileStream.Error());
  if (!fileStream.Write(header.data(), header.size()))
    Raise("write the header of", "the WAV file", fileStream.Error());
}

platform::Clip WavGenerator::TrimSilence(const platform::AudioClip& clip, float min) {
  std::vector<float> samples(static_cast<std::size_t>(clip.Frames()) *
                             static_cast<std::size_t>(clip.Channels()));
  clip.GetData(samples.data(), samples.size(), 0);
  return TrimSilence(samples, min, clip.Channels(), clip.Frequency(), false, false);
}

platform::Clip WavGenerator::TrimSilence(std::vector<float>& samples, float min, int channels,
                                         int hz) {
  return TrimSilence(samples, min, channels, hz, false, false);
}

platform::Clip WavGenerator::TrimSilence(std::vector<float>& samples, float min, int channels,
                                         int hz, bool _3D, bool stream) {
  (void)_3D;
  (void)stream;
  const std::size_t width = static_cast<std::size_t>(std::max(channels, 1));
  // Integer division drops an incomplete last frame: 7 values in 2 channels become 6.
  samples.resize(samples.size() / width * width);
  const std::size_t frames = samples.size() / width;

  // One channel above the threshold keeps the whole frame. A value equal to min is silent.
  auto audible = [&](std::size_t frame) {
    for (std::size_t c = 0; c < width; ++c)
      if (std::fabs(samples[frame * width + c]) > min) return true;
    return false;
  };
  std::size_t first = 0;
  while (first < frames && !audible(first)) ++first;
  // Also the case for empty input, where both are 0.
  if (first == frames) {
    samples.assign(width, 0.0f);
  } else {
    // The backward search needs no lower bound, because it stops at the audible frame first at the
    // latest.
    std::size_t last = frames - 1;
    while (!audible(last)) --last;
    // The tail goes before the head, since erasing the head would shift the index of last. In
    // stereo with first 2 and last 4, values from 10 on go, then the first 4, leaving 3 frames.
    samples.erase(samples.begin() + static_cast<std::ptrdiff_t>((last + 1) * width), samples.end());
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(first * width));
  }

  auto clip = std::make_shared<platform::AudioClip>(
      "TempClip", static_cast<int>(samples.size() / width), static_cast<int>(width), hz);
  clip->SetData(samples.data(), samples.size(), 0);
  return clip;
}

}  // namespace utilities
