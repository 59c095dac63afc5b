#include "host/audio_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/log.h"
#include "platform/mixer/soxr_resampler.h"
#include "platform/sndfile/sndfile_wav_decoder.h"

namespace host {

using platform::Log;

namespace {

constexpr int kChunkFrames = 4096;
constexpr int kHeaderBytes = 58;  // RIFF, fmt (18 bytes, IEEE float), fact, data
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
  const auto data = static_cast<std::uint32_t>(frames * 8);
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, data + kHeaderBytes - 8);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 18);
  Put16(h + 20, 3);  // IEEE float
  Put16(h + 22, 2);
  Put32(h + 24, static_cast<std::uint32_t>(rate));
  Put32(h + 28, static_cast<std::uint32_t>(rate) * 8);
  Put16(h + 32, 8);
  Put16(h + 34, 32);
  Put16(h + 36, 0);
  std::memcpy(h + 38, "fact", 4);
  Put32(h + 42, 4);
  Put32(h + 46, static_cast<std::uint32_t>(frames));
  std::memcpy(h + 50, "data", 4);
  Put32(h + 54, data);
}

// The output that has a device to close, for an end that skips the host's own (the
// display connection lost, where Xlib calls exit): it still fades out first.
std::atomic<AudioOutput*> g_live{nullptr};

void FadeOutAtExit() {
  if (AudioOutput* out = g_live.exchange(nullptr)) {
    out->FadeOut();
    out->Close();
  }
}

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::Create(const AudioOutputConfig& config,
                                                 std::string* error) {
  std::unique_ptr<AudioOutput> out(new AudioOutput(config.output_rate));
  out->config_ = config;
  out->mixer_.SetDecoder(&platform::DecodeWavWithSndfile);
  out->mixer_.SetResampler(&platform::CreateSoxrResampler);
  out->buffer_.resize(2 * kChunkFrames);
  if (!config.wav_path.empty() && !out->OpenCapture(config.wav_path, error)) return nullptr;
  if (config.external_output) {
    out->config_.open_device = false;
    return out;
  }
  if (config.simulate_missing) {
    out->config_.open_device = false;
    out->mixer_.SetOutputHeard(false);
    Log::Warning("no audio device (--no-audio-device); rendering audio with the app clock");
    return out;
  }
  if (config.open_device) {
    static const bool registered = std::atexit(&FadeOutAtExit) == 0;
    if (registered) g_live = out.get();
    if (out->wav_)
      out->ring_ = std::make_unique<platform::AudioRing>(
          static_cast<std::size_t>(out->mixer_.OutputSampleRate()) * 2 * 2);
    std::string why;
    out->device_ =
        platform::SdlAudioDevice::Open(out->mixer_, out->ring_.get(), &why, config.device_name);
    if (!out->device_) {
      Log::Warning("no audio device (" + why + "); rendering audio with the app clock");
      out->mixer_.SetOutputHeard(false);
      out->driver_ = platform::SdlAudioDriver::Start(nullptr);
      out->next_retry_ = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(kRetrySeconds));
    }
  }
  return out;
}

// A new driver reports every output it finds as added, so a try that restarted the driver
// would otherwise be followed by another at once, every frame while none opens.
void AudioOutput::DeviceAdded() {
  if (device_) return;
  const auto soonest = last_try_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(kRetryGapSeconds));
  next_retry_ = std::min(next_retry_, soonest);
}

void AudioOutput::DeviceRemoved(std::uint32_t id) {
  if (!device_ || device_->Id() != id) return;
  device_->Close();
  DrainRing();
  device_.reset();
  // The clock takes over from where the device stopped, without a burst of catching up.
  resync_clock_ = true;
  mixer_.SetOutputHeard(false);
  Log::Warning("the audio device went away; rendering audio with the app clock until one opens");
  retry_now_ = true;
}

// Opening costs a few milliseconds of the frame when a sound server answers, and next to
// nothing when none runs; it happens at most every kRetrySeconds or on a device event.
bool AudioOutput::TryOpen() {
  const auto now = std::chrono::steady_clock::now();
  if (!retry_now_ && now < next_retry_) return false;
  retry_now_ = false;
  last_try_ = now;
  next_retry_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(kRetrySeconds));
  // SDL keeps the driver it found first for as long as its audio runs: ALSA, when no sound
  // server ran at the start. Starting its audio anew walks SDL's whole driver order again,
  // so whichever sound system has appeared since is the one tried.
  driver_.reset();
  driver_ = platform::SdlAudioDriver::Start(nullptr);
  if (!driver_) return false;
  std::string why;
  device_ = platform::SdlAudioDevice::Open(mixer_, ring_.get(), &why, config_.device_name);
  if (!device_) return false;
  driver_.reset();  // the device holds the driver now
  mixer_.SetOutputHeard(true);
  Log::Warning("audio device opened (" + device_->DriverName() + "); the output is heard again");
  return true;
}

AudioOutput::~AudioOutput() {
  Close();
}

void AudioOutput::FadeOut() {
  if (!config_.open_device || fading_ || closed_) return;
  fading_ = true;
  fade_from_ = mixer_.RenderedFrames();
  mixer_.FadeOutOutput();
}

// After the ramp, a tenth of a second of silence: a sound server may still hold a buffer
// or two of the device's when it closes, and drops them.
void AudioOutput::FinishFadeOut() {
  if (!fading_ || closed_) return;
  const auto rate = static_cast<double>(mixer_.OutputSampleRate());
  const std::int64_t until =
      fade_from_ + static_cast<std::int64_t>((platform::Mixer::kEndingFadeSeconds + 0.1) * rate);
  if (device_) {
    // A device that has stopped taking samples is not waited for long.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while ((mixer_.RenderedFrames() < until || !mixer_.IsMasterSettled()) &&
           std::chrono::steady_clock::now() < give_up) {
      DrainRing();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return;
  }
  for (std::int64_t done = mixer_.RenderedFrames(); done < until; done = mixer_.RenderedFrames()) {
    const int n = static_cast<int>(std::min<std::int64_t>(until - done, kChunkFrames));
    mixer_.Render(buffer_.data(), n);
    Capture(buffer_.data(), static_cast<std::size_t>(n) * 2);
  }
}

bool AudioOutput::OpenCapture(const std::string& path, std::string* error) {
  // The header is finished last, at the start of the file: a device or FIFO cannot take it,
  // and is never replaced by a file either. A file is written beside its path until whole.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (error)
      *error = "cannot write the audio capture " + path +
               ": it is not a regular file, and a WAV file needs to seek back";
    return false;
  }
  wav_temp_ = path + ".XXXXXX";
  const int fd = ::mkstemp(wav_temp_.data());
  if (fd >= 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  wav_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!wav_) {
    if (error) *error = "cannot write the audio capture " + path + ": " + std::strerror(errno);
    if (fd >= 0) {
      ::close(fd);
      std::remove(wav_temp_.c_str());
    }
    wav_temp_.clear();
    return false;
  }
  wav_path_ = path;
  std::uint8_t header[kHeaderBytes];
  BuildHeader(header, mixer_.OutputSampleRate(), 0);
  if (std::fwrite(header, 1, sizeof header, wav_) != sizeof header) {
    if (error) *error = "cannot write the audio capture " + path + ": " + std::strerror(errno);
    std::fclose(wav_);
    wav_ = nullptr;
    std::remove(wav_temp_.c_str());
    wav_temp_.clear();
    return false;
  }
  return true;
}

void AudioOutput::Frame(double app_time_seconds) {
  if (closed_) return;
  mixer_.Poll();
  if (!device_ && config_.open_device) TryOpen();
  if (device_) {
    DrainRing();
    return;
  }
  if (config_.external_output) return;
  const auto now_frames = static_cast<std::int64_t>(
      std::llround(std::max(0.0, app_time_seconds) * mixer_.OutputSampleRate()));
  if (resync_clock_) {
    clock_offset_ = mixer_.RenderedFrames() - now_frames;
    resync_clock_ = false;
  }
  const std::int64_t target = now_frames + clock_offset_;
  for (std::int64_t done = mixer_.RenderedFrames(); done < target; done = mixer_.RenderedFrames()) {
    const int n = static_cast<int>(std::min<std::int64_t>(target - done, kChunkFrames));
    mixer_.Render(buffer_.data(), n);
    Capture(buffer_.data(), static_cast<std::size_t>(n) * 2);
  }
}

void AudioOutput::DrainRing() {
  if (!ring_) return;
  for (std::size_t n; (n = ring_->Read(buffer_.data(), buffer_.size())) > 0;)
    Capture(buffer_.data(), n);
}

void AudioOutput::Capture(const float* samples, std::size_t count) {
  if (!wav_ || wav_failed_) return;
  std::size_t frames = count / 2;
  const std::uint64_t room = kMaxDataBytes / 8 - wav_frames_;
  if (frames > room) {
    frames = static_cast<std::size_t>(room);
    Log::Warning("audio capture " + wav_path_ +
                 " reached the WAV size limit; the rest is not kept");
    wav_failed_ = true;
  }
  std::size_t written;
  if constexpr (std::endian::native == std::endian::little) {
    written = std::fwrite(samples, sizeof(float) * 2, frames, wav_);
  } else {
    written = 0;
    for (std::size_t k = 0; k < frames * 2; ++k) {
      std::uint8_t b[4];
      std::uint32_t bits;
      std::memcpy(&bits, &samples[k], 4);  // the browser build's library has no std::bit_cast
      Put32(b, bits);
      if (std::fwrite(b, 1, 4, wav_) != 4) break;
      written = (k + 1) / 2;
    }
  }
  wav_frames_ += written;
  if (written != frames) {
    Log::Error("cannot write the audio capture " + wav_path_ + ": " + std::strerror(errno));
    wav_failed_ = wav_broken_ = true;
  }
}

bool AudioOutput::Close() {
  if (closed_) return !wav_broken_;
  FinishFadeOut();
  closed_ = true;
  AudioOutput* self = this;
  g_live.compare_exchange_strong(self, nullptr);
  if (device_) {
    device_->Close();
    DrainRing();
    if (ring_ && ring_->Dropped() > 0)
      Log::Warning("audio capture " + wav_path_ + " lost " + std::to_string(ring_->Dropped() / 2) +
                   " frames the main thread did not collect in time");
    device_.reset();
  }
  if (!wav_) return !wav_broken_;
  std::uint8_t header[kHeaderBytes];
  BuildHeader(header, mixer_.OutputSampleRate(), wav_frames_);
  const bool ok = std::fseek(wav_, 0, SEEK_SET) == 0 &&
                  std::fwrite(header, 1, sizeof header, wav_) == sizeof header &&
                  std::fflush(wav_) == 0;
  const int why = errno;
  const bool closed = std::fclose(wav_) == 0;
  wav_ = nullptr;
  if ((!ok || !closed) && !wav_broken_)  // one line for one capture
    Log::Error("cannot finish the audio capture " + wav_path_ + ": " +
               std::strerror(ok ? errno : why));
  if (!ok || !closed) wav_broken_ = true;
  if (!wav_broken_ && std::rename(wav_temp_.c_str(), wav_path_.c_str()) != 0) {
    Log::Error("cannot finish the audio capture " + wav_path_ + ": " + std::strerror(errno));
    wav_broken_ = true;
  }
  // A capture cut short would pass for a whole one; what was at the path stays.
  if (wav_broken_) std::remove(wav_temp_.c_str());
  wav_temp_.clear();
  return !wav_broken_;
}

}  // namespace host
