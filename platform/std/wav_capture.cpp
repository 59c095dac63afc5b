/*
 * Streams stereo float samples into a temporary WAV file and moves it to its final path once it is
 * complete. Open writes a header for zero frames, Take appends samples and counts whole frames,
 * and Close rewrites the header with the final count before renaming. Two flags steer this: one
 * stops further samples, the other also marks the file as unusable, so that Close removes it
 * instead of renaming it.
 */
#include "platform/std/wav_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace platform {

namespace {

// The sum is 12 bytes for RIFF and WAVE, 26 for fmt with its chunk header, 12 for fact and 8 for
// the data chunk header.
constexpr int kHeaderBytes = 58;  // RIFF, fmt (18 bytes, IEEE float), fact, data
// The RIFF size field is 32 bits and counts all but the file's first 8 bytes, so the samples must
// leave room for the other 50 header bytes.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

void BuildHeader(std::uint8_t* h, int rate, std::uint64_t frames) {
  // A frame is two 4-byte floats; Take's limit on frames keeps this product within 32 bits.
  const auto data = static_cast<std::uint32_t>(frames * 8);
  std::copy_n("RIFF", 4, h);
  Put32(h + 4, data + kHeaderBytes - 8);
  std::copy_n("WAVEfmt ", 8, h + 8);
  Put32(h + 16, 18);
  Put16(h + 20, 3);  // IEEE float
  Put16(h + 22, 2);
  Put32(h + 24, static_cast<std::uint32_t>(rate));
  // Bytes per second: a rate of 48000 gives 384000.
  Put32(h + 28, static_cast<std::uint32_t>(rate) * 8);
  Put16(h + 32, 8);
  Put16(h + 34, 32);
  Put16(h + 36, 0);
  std::copy_n("fact", 4, h + 38);
  Put32(h + 42, 4);
  Put32(h + 46, static_cast<std::uint32_t>(frames));
  std::copy_n("data", 4, h + 50);
  Put32(h + 54, data);
}

}  // namespace

std::unique_ptr<WavCapture> WavCapture::Open(const std::string& path, int rate,
                                             std::string* error) {
  // A device or FIFO cannot take the header written last, and is never replaced by a file.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (error)
      *error = "cannot write the audio capture " + path +
               ": it is not a regular file, and a WAV file needs to seek back";
    return nullptr;
  }
  std::unique_ptr<WavCapture> capture(new WavCapture(path, rate));
  capture->temp_ = path + ".XXXXXX";
  const int fd = ::mkstemp(capture->temp_.data());
  if (fd >= 0) {
    // mkstemp creates the file for its owner only, and umask can be read only by setting it, so it
    // is put back at once. A mask of 022 then gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  capture->file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!capture->file_) {
    if (error)
      *error = "cannot write the audio capture " + path + ": " + platform::ErrnoText(errno);
    if (fd >= 0) {
      ::close(fd);
      std::remove(capture->temp_.c_str());
    }
    capture->temp_.clear();
    return nullptr;
  }
  std::uint8_t header[kHeaderBytes];
  // This reserves the header's 58 bytes, so samples land after it and Close can overwrite it in
  // place.
  BuildHeader(header, rate, 0);
  if (std::fwrite(header, 1, sizeof header, capture->file_) != sizeof header) {
    if (error)
      *error = "cannot write the audio capture " + path + ": " + platform::ErrnoText(errno);
    std::fclose(capture->file_);
    capture->file_ = nullptr;
    std::remove(capture->temp_.c_str());
    capture->temp_.clear();
    return nullptr;
  }
  return capture;
}

WavCapture::~WavCapture() {
  Close();
}

void WavCapture::Take(const float* samples, std::size_t frames) {
  if (!file_ || full_) return;
  const std::uint64_t room = kMaxDataBytes / 8 - frames_;
  // The part that still fits is written below; only full_ is set, so Close still delivers the
  // shortened capture.
  if (frames > room) {
    frames = static_cast<std::size_t>(room);
    Log::Warning("audio capture " + path_ + " reached the WAV size limit; the rest is not kept");
    full_ = true;
  }
  std::size_t written;
  if constexpr (std::endian::native == std::endian::little) {
    written = std::fwrite(samples, sizeof(float) * 2, frames, file_);
  } else {
    written = 0;
    for (std::size_t k = 0; k < frames * 2; ++k) {
      std::uint8_t b[4];
      std::uint32_t bits;
      std::memcpy(&bits, &samples[k], 4);  // the browser build's library has no std::bit_cast
      Put32(b, bits);
      if (std::fwrite(b, 1, 4, file_) != 4) break;
      // Counts whole frames only: after the first sample of a frame (k = 0) it is 0, after the
      // second it is 1.
      written = (k + 1) / 2;
    }
  }
  frames_ += written;
  if (written != frames) {
    Log::Error("cannot write the audio capture " + path_ + ": " + platform::ErrnoText(errno));
    full_ = broken_ = true;
  }
}

bool WavCapture::Close() {
  if (!file_) return !broken_;
  std::uint8_t header[kHeaderBytes];
  BuildHeader(header, rate_, frames_);
  const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
                  std::fwrite(header, 1, sizeof header, file_) == sizeof header &&
                  std::fflush(file_) == 0;
  // Saved because fclose may change errno before the message is built.
  const int why = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if ((!ok || !closed) && !broken_)  // one line for one capture
    Log::Error("cannot finish the audio capture " + path_ + ": " +
               platform::ErrnoText(ok ? errno : why));
  if (!ok || !closed) broken_ = true;
  // Renaming waits for a successful fclose, since buffered data can still fail to reach the file
  // there.
  if (!broken_ && std::rename(temp_.c_str(), path_.c_str()) != 0) {
    Log::Error("cannot finish the audio capture " + path_ + ": " + platform::ErrnoText(errno));
    broken_ = true;
  }
  // A capture cut short would pass for a whole one; what was at the path stays.
  if (broken_) std::remove(temp_.c_str());
  temp_.clear();
  return !broken_;
}

// Clearing file_ makes the destructor's Close return early, and setting broken_ makes any later
// Close report false.
void WavCapture::Discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(temp_.c_str());
  temp_.clear();
  broken_ = true;
}

}  // namespace platform
