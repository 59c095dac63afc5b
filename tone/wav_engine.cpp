/*
 * Turns two requested frequencies into looping sound by way of files on disk: samples are
 * synthesized into a byte buffer, written behind a 44-byte header, then loaded back by coroutine
 * tasks that put the clip on an audio source and start it. Setting frequencies stops all sources
 * first, so an old clip does not play on while its file is replaced. Equal whole frequencies take
 * one file and the main source; different ones take two files, and the left load starts the right
 * one when it ends. ChannelLF and ChannelRF carry the frequencies across that chain, so they are
 * set before any task starts.
 */
#include "tone/wav_engine.h"

#include <climits>
#include <cmath>
#include <memory>

#include "platform/log.h"

namespace tone {

using platform::Log;

namespace {

// Truncation toward zero, saturating where a plain cast would be undefined.
int TruncateToInt(double x) {
  // NaN compares false with both bounds below, so without this line it would reach the cast, which
  // is undefined for it.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

// sin(x) to double precision for the angles a tone file reaches (|x| below 2^20·π/2): x is
// reduced by π/2 in three parts, then the usual minimax polynomials on [-π/4, π/4]. Rounded
// to single precision it gives std::sin's samples at a third of the cost.
double SinOfFloat(float angle) {
  const double x = angle;
  constexpr double kTwoOverPi = 6.36619772367581382433e-01;
  constexpr double kPio2High = 1.57079632673412561417e+00;  // the first 33 bits of π/2
  constexpr double kPio2Mid = 6.07710050630396597660e-11;   // the next 33 bits
  constexpr double kPio2Low = 2.02226624879595063154e-21;   // the rest
  // The number of quarter turns nearest to x. For x = 3.0 the product is about 1.91, so quarter is
  // 2 and r becomes 3.0 - π, about -0.1416.
  const double quarter = std::nearbyint(x * kTwoOverPi);
  // kPio2High has 33 significant bits, so its product with a count of up to 20 bits still fits a
  // double's 53 exactly. Beyond 2^20 that exactness is lost, and the library takes over.
  if (std::fabs(quarter) > 1048576.0) return std::sin(x);
  const double r = ((x - quarter * kPio2High) - quarter * kPio2Mid) - quarter * kPio2Low;
  const double z = r * r;
  // The quadrant, 0 to 3. Masking also works for negative counts: -1 & 3 is 3, the quadrant just
  // below zero.
  const int q = static_cast<int>(static_cast<long long>(quarter) & 3);
  double v;
  // An even quadrant needs the sine of r, an odd one its cosine, because each quarter turn swaps
  // the two.
  if ((q & 1) == 0) {
    v = r +
        r * z *
            (-1.66666666666666324348e-01 +
             z * (8.33333333332248946124e-03 +
                  z * (-1.98412698298579493134e-04 +
                       z * (2.75573137070700676789e-06 +
                            z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
  } else {
    v = 1.0 - 0.5 * z +
        z * z *
            (4.16666666666666019037e-02 +
             z * (-1.38888888888741095749e-03 +
                  z * (2.48015872894767294178e-05 +
                       z * (-2.75573143513906633035e-07 +
                            z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
  }
  // Quadrants 2 and 3 are half a turn further on, where the sign flips. For x = 3.0, q is 2 and
  // sin(-0.1416) is about -0.1411, so the result is 0.1411.
  return q >= 2 ? -v : v;
}

}  // namespace

// Keeps only pointers and references, so the services, the sources and the scene objects must
// outlive the engine.
wavEngine::wavEngine(platform::Services& services, platform::AudioSource* main_source,
                     platform::SceneObject* left, platform::SceneObject* right)
    : LeftChannel(left),
      RightChannel(right),
      services_(&services),
      files_(services.files),
      main_source_(main_source) {}

// Leaves services_ and all outputs null. CreateToneForMono and CreateToneForStereo test services_
// before starting a load, so here they end once the files are written.
wavEngine::wavEngine(platform::Files& files) : files_(files) {}

std::vector<std::uint8_t> wavEngine::CreateSinWave(double sampleRate, double frequency, int length,
                                                   double magnitude) {
  // The data size must still fit the header's 32-bit signed fields.
  const int n = std::max(0, std::min(TruncateToInt(length * sampleRate), (INT_MAX - 44) / 2));
  // Zero bytes are silence, and a Type other than 0 or 1 writes zero samples too.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * BYTES_PER_SAMPLE, 0);
  double a = 0.0;
  // The phase step per sample in radians: 440 Hz at 44100 gives about 0.0627.
  const double s = frequency * 6.2831854820251465 / sampleRate;
  for (int k = 0; k < n; ++k) {
    std::int16_t sample = 0;
    if (Type == 0 || Type == 1) {
      // The single-precision sine, correctly rounded from double.
      const double v = static_cast<float>(SinOfFloat(static_cast<float>(a)));
      // At the default magnitude of 0.8 a sine peak of 1.0 becomes 26213 after truncation.
      const int whole = TruncateToInt(v * magnitude * 32767.0);
      if (Type == 0)
        sample = static_cast<std::int16_t>(whole);
      else
        sample = whole >= 1 ? 32767 : -32767;
    }
    // Going through unsigned keeps the bit pattern of negative samples for the split into low byte
    // first, as WAV wants: -2 is 0xFFFE and is stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes[2 * static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[2 * static_cast<std::size_t>(k) + 1] = static_cast<std::uint8_t>(bits >> 8);
    // The phase is summed and not wrapped. Eight seconds at 23000 Hz reach 736000 quarter turns,
    // still within SinOfFloat's fast range.
    a = a + s;
  }
  Log::Debug("Buffer Length= " + std::to_string(2 * static_cast<long long>(n)));
  return bytes;
}

bool wavEngine::WriteHeader(platform::WriteFile& targetStream, int byteStreamSize, int channelCount,
                            int sampleRate) {
  auto put = [&targetStream](const auto& bytes) {
    return targetStream.Write(bytes.data(), bytes.size());
  };
  // The chain stops at the first failed write, and the order of the fields is the file format. For
  // 8 s of mono at 44100 Hz the data is 705600 bytes, the RIFF size 705636, the byte rate 88200
  // and the block size 2.
  return put(RIFF_HEADER) && put(PackageInt(byteStreamSize + 36, 4)) && put(FORMAT_WAVE) &&
         put(FORMAT_TAG) && put(PackageInt(16, 4)) && put(AUDIO_FORMAT) &&
         put(PackageInt(channelCount, 2)) && put(PackageInt(sampleRate, 4)) &&
         put(PackageInt(channelCount * 2 * sampleRate, 4)) &&
         put(PackageInt(channelCount * 2, 2)) && put(PackageInt(16, 2)) && put(SUBCHUNK_ID) &&
         put(PackageInt(byteStreamSize, 4));
}

std::vector<std::uint8_t> wavEngine::PackageInt(int source, int length) {
  // Only reports the odd length; the call still returns bytes.
  if (length != 2 && length != 4) Log::Error("length must be either 2 or 4 length");
  // Other lengths get that many low bytes (at most 4).
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(0, std::min(length, 4))));
  // Low byte first: 44100 is 0xAC44, so four bytes come out as 44 AC 00 00.
  const auto bits = static_cast<std::uint32_t>(source);
  for (std::size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<std::uint8_t>((bits >> (8 * k)) & 0xFF);
  return bytes;
}

bool wavEngine::DeleteFile(const std::string& FilePath, std::string* why) {
  // Nothing at the path counts as success, so a first run can write its tone file.
  if (!files_.Exists(FilePath)) {
    Log::Debug("  no file exists" + FilePath);
    return true;
  }
  const std::string text = FilePath + " file exists, deleting...";
  std::string reason;
  if (!files_.Delete(FilePath, &reason)) {
    if (why)
      *why = reason;
    else
      Log::Error("cannot delete " + FilePath + ": " + reason);
    return false;
  }
  Log::Debug(text);
  return true;
}

// The old file goes first, so after a failure further down the previous tone is gone as well. Each
// failure leaves through fail, which keeps ToneFileError in step with the returned false.
bool wavEngine::WriteToneFile(const std::string& FilePath, int Frefrency) {
  auto fail = [&](const std::string& reason) {
    Log::Error("cannot write tone file " + FilePath + ": " + reason);
    ToneFileError = reason;
    return false;
  };
  // A file cut short would still claim the whole tone in its header; a device or FIFO
  // written as a stream stays.
  auto remove_partial = [&](const platform::WriteFile& file) {
    std::string ignored;
    if (file.Seekable()) files_.Delete(FilePath, &ignored);
  };
  std::string why;
  // What could not be deleted (a link among them) is not written through.
  if (!DeleteFile(FilePath, &why)) return fail(why);
  const int rate = ToneFileRate(Frefrency);
  const std::vector<std::uint8_t> data =
      CreateSinWave(static_cast<double>(rate), static_cast<double>(Frefrency), Duration,
                    static_cast<double>(MagnitudeMultipiler));
  std::unique_ptr<platform::WriteFile> file = files_.Create(FilePath, &why);
  if (!file) return fail(why.empty() ? "cannot create the file" : why);
  // The size fits an int because CreateSinWave caps the sample count. Header and data form one
  // step: if either fails, the file is given up.
  if (!WriteHeader(*file, static_cast<int>(data.size()), 1, rate) ||
      !file->Write(data.data(), data.size())) {
    // Read before Close, so the reason kept is that of the failed write.
    why = file->Error();
    file->Close();
    remove_partial(*file);
    return fail(why.empty() ? "write failed" : why);
  }
  // A failed close is treated like a failed write, since the data may not have reached the file
  // whole.
  if (!file->Close()) {
    why = file->Error();
    remove_partial(*file);
    return fail(why.empty() ? "close failed" : why);
  }
  ToneFileError.clear();
  return true;
}

int wavEngine::ToneFileRate(int Frefrency) const {
  // This is Frefrency > 0.45 * SampleRate without the inexact factor 0.45. At 44100, 19845 gives
  // 396900 on both sides and stays; 19846 gives 396920 and switches to 48000.
  const bool above_passband = 20.0 * Frefrency > 9.0 * SampleRate;
  return above_passband && HighToneSampleRate > SampleRate ? HighToneSampleRate : SampleRate;
}

bool wavEngine::_SetFreqfrency(float ChannelL, float ChannelR) {
  StopAllSound();
  // Fractions are dropped before the comparison below, so 440.2 and 440.9 both become 440 and take
  // the mono path.
  const int L = TruncateToInt(ChannelL);
  const int R = TruncateToInt(ChannelR);
  ChannelLF = L;
  ChannelRF = R;
  const std::string D = DataPath();
  if (L == R) return CreateToneForMono(D + "/" + MonoCFileName, L);
  return CreateToneForStereo(D + "/" + LeftCFileName, D + "/" + RightCFileName, L, R);
}

bool wavEngine::CreateToneForMono(const std::string& FilePath, int Frefrency) {
  Log::Debug("New Mono Freqffency " + std::to_string(Frefrency) + "Hz");
  StopAllSound();
  if (!WriteToneFile(FilePath, Frefrency)) return false;
  if (services_) services_->tasks.Start(LoadMONOSoundWWW(Frefrency));
  return true;
}

bool wavEngine::CreateToneForStereo(const std::string& FilePathL, const std::string& FilePathR,
                                    int FrefrencyL, int FrefrencyR) {
  Log::Debug("New Stereo Freqffency L " + std::to_string(FrefrencyL) + "  R " +
             std::to_string(FrefrencyR) + " Hz");
  StopAllSound();
  // A failed left file skips the right one, and a failure of either starts no load, so a pair is
  // not played by halves.
  if (!WriteToneFile(FilePathL, FrefrencyL) || !WriteToneFile(FilePathR, FrefrencyR)) return false;
  // Only the left load starts here; LoadTone starts the right one afterwards.
  if (services_) services_->tasks.Start(LoadLeftchannelSoundWWW(ChannelLF));
  return true;
}

platform::Task wavEngine::LoadMONOSoundWWW(int Frefrency) {
  return LoadTone(ToneOutput::kMono, Frefrency);
}

platform::Task wavEngine::LoadLeftchannelSoundWWW(int Frefrency) {
  return LoadTone(ToneOutput::kLeft, Frefrency);
}

platform::Task wavEngine::LoadRightchannelSoundWWW(int Frefrency) {
  return LoadTone(ToneOutput::kRight, Frefrency);
}

// The file to play follows from output alone; Frefrency appears just in the log lines.
platform::Task wavEngine::LoadTone(ToneOutput output, int Frefrency) {
  const std::string& file = output == ToneOutput::kMono   ? MonoCFileName
                            : output == ToneOutput::kLeft ? LeftCFileName
                                                          : RightCFileName;
  const std::string url = "file://" + DataPath() + "/" + file;
  const std::shared_ptr<platform::ClipLoad> request = services_->audio.LoadClip(url);
  // A named awaitable: GCC 12 mishandles lambda-holding temporaries in co_await.
  platform::WaitFor loaded{[request] { return !request || request->IsDone(); }};
  co_await loaded;
  if (request && request->IsDone()) {
    const platform::Clip clip = request->GetClip();
    // The output as it stands now, not as it stood when the load began.
    platform::AudioSource* source =
        output == ToneOutput::kMono
            ? main_source_
            : ChannelSource(output == ToneOutput::kLeft ? LeftChannel : RightChannel);
    if (clip && request->IsReadyToPlay() && source) {
      source->SetClip(clip);
      source->SetLoop(true);
      // Set before Play, so the first audible samples already have the main volume.
      if (output != ToneOutput::kMono) FollowMainVolume(source);
      source->Play();
      const std::string hz = std::to_string(Frefrency);
      switch (output) {
        case ToneOutput::kMono:
          Log::Debug("New MONO Freqffency Generated " + hz + " Hz" + url);
          break;
        case ToneOutput::kLeft:
          Log::Debug(hz + " Hz New Left Freqffency Generated" + url);
          break;
        case ToneOutput::kRight:
          Log::Debug(hz + " Hz New Right Freqffency Generated " + url);
          break;
      }
    }
  }
  // The right channel loads after the left, whatever became of the left.
  if (output == ToneOutput::kLeft) services_->tasks.Start(LoadRightchannelSoundWWW(ChannelRF));
}

// Each source is stopped before its clip is taken away, and any of the three may be null.
void wavEngine::StopAllSound() {
  platform::AudioSource* left = ChannelSource(LeftChannel);
  platform::AudioSource* right = ChannelSource(RightChannel);
  if (main_source_) {
    main_source_->Stop();
    main_source_->SetClip(nullptr);
  }
  if (right) right->Stop();
  if (left) left->Stop();
  if (right) right->SetClip(nullptr);
  if (left) left->SetClip(nullptr);
}

void wavEngine::Update() {
  FollowMainVolume(ChannelSource(LeftChannel));
  FollowMainVolume(ChannelSource(RightChannel));
}

void wavEngine::FollowMainVolume(platform::AudioSource* channel) const {
  if (main_source_ && channel) channel->SetVolume(main_source_->Volume());
}

// Looked up anew on each call, so a source that an object gains or loses later is respected;
// callers must expect null.
platform::AudioSource* wavEngine::ChannelSource(platform::SceneObject* object) const {
  return object ? object->audio : nullptr;
}

std::string wavEngine::DataPath() const {
  return files_.PersistentDataPath();
}

}  // namespace tone
