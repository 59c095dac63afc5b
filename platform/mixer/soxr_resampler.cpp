#include "platform/mixer/soxr_resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace platform {

namespace {

// What the priming pass converts at once; larger than any later pull, so soxr's internal
// buffers have grown before the audio thread uses it.
constexpr int kPrerollFrames = 8192;
// At least this much of the clip's end precedes a looped start as history: more than the
// converter's filter reaches.
constexpr int kLoopHistoryFrames = 2048;
// Clip and output rates without a small common period get no looped history.
constexpr std::int64_t kMaxHistoryFrames = 1 << 18;

class SoxrResampler final : public ClipResampler {
 public:
  // Up to this many frames per conversion call on the audio thread.
  static constexpr int kChunkFrames = 256;

  SoxrResampler(Clip clip, soxr_t s) : clip_(std::move(clip)), soxr_(s) {}
  ~SoxrResampler() override { soxr_delete(soxr_); }
  SoxrResampler(const SoxrResampler&) = delete;
  SoxrResampler& operator=(const SoxrResampler&) = delete;

  const AudioClip* Source() const override { return clip_.get(); }
  int Render(float* stereo, int frames, bool loop) override;  // [audio thread]

  // Main thread, once: converts the first frames (after `drop` frames of history).
  void Prime(std::int64_t start, std::int64_t drop, bool loop);

 private:
  // Converts into `out` (clip channels, at most `frames`), advancing through the clip.
  // [audio thread, or the main thread while priming]
  int Convert(float* out, int frames, bool loop);

  Clip clip_;
  soxr_t soxr_;
  std::int64_t pos_ = 0;  // next clip frame handed to the converter
  bool tail_ = false, ended_ = false;
  std::int64_t tail_left_ = 0;   // output frames still due once a one-shot's input ended
  std::vector<float> preroll_;   // converted while priming; heard first
  std::size_t preroll_pos_ = 0;  // in frames
  std::vector<float> staging_;   // one chunk in clip channels
  std::vector<float> zeros_;     // one chunk of silence, the input after a one-shot's end
};

}  // namespace

std::unique_ptr<ClipResampler> CreateSoxrResampler(Clip clip, int output_rate, bool loop,
                                                   std::string* error) {
  if (!clip || clip->Frames() <= 0 || clip->Channels() <= 0 || clip->Frequency() <= 0 ||
      output_rate <= 0) {
    if (error) *error = "nothing to convert";
    return nullptr;
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // 28-bit precision: what it adds to a tone stays far below what a 16-bit file carries.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  // One thread: the conversion runs on the calling thread, never waiting on a pool.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t why = nullptr;
  soxr_t s = soxr_create(clip->Frequency(), output_rate, static_cast<unsigned>(clip->Channels()),
                         &why, &io, &quality, &runtime);
  if (!s) {
    if (error) *error = why ? why : "libsoxr failed";
    return nullptr;
  }
  const std::int64_t length = clip->Frames();
  // A looped start: a whole number of rate periods before the clip's start (its end, looped
  // round as often as needed) go first and what they give is dropped, so the output
  // continues as if the loop had been playing.
  const int g = std::gcd(clip->Frequency(), output_rate);
  const std::int64_t in_period = clip->Frequency() / g, out_period = output_rate / g;
  const std::int64_t periods = (kLoopHistoryFrames + in_period - 1) / in_period;
  std::int64_t start = 0, drop = 0;
  if (loop && periods * out_period <= kMaxHistoryFrames) {
    start = (length - (periods * in_period) % length) % length;
    drop = periods * out_period;
  }
  auto r = std::make_unique<SoxrResampler>(std::move(clip), s);
  r->Prime(start, drop, loop);
  return r;
}

void SoxrResampler::Prime(std::int64_t start, std::int64_t drop, bool loop) {
  const int channels = clip_->Channels();
  pos_ = start;
  zeros_.assign(static_cast<std::size_t>(kChunkFrames) * static_cast<std::size_t>(channels), 0.0f);
  const int want = static_cast<int>(drop) + kPrerollFrames;
  preroll_.resize(static_cast<std::size_t>(want) * static_cast<std::size_t>(channels));
  int have = 0;
  while (have < want) {
    const int n = Convert(
        preroll_.data() + static_cast<std::size_t>(have) * static_cast<std::size_t>(channels),
        std::min(want - have, kPrerollFrames), loop);
    if (n == 0) break;
    have += n;
  }
  preroll_.resize(static_cast<std::size_t>(have) * static_cast<std::size_t>(channels));
  preroll_pos_ = static_cast<std::size_t>(std::min<std::int64_t>(drop, have));
  staging_.resize(static_cast<std::size_t>(kChunkFrames) * static_cast<std::size_t>(channels));
}

int SoxrResampler::Convert(float* out, int frames, bool loop) {
  if (ended_ || frames <= 0) return 0;
  const std::int64_t length = clip_->Frames();
  const int channels = clip_->Channels();
  // Rounds until output comes: a steep upward ratio takes little input per call, and its
  // filter must fill first. Bounded, so a converter that stops answering cannot hang here.
  for (int round = 0; round < 256; ++round) {
    if (pos_ >= length && loop && !tail_) pos_ = 0;
    const float* in = clip_->Data().data() + pos_ * channels;
    std::size_t in_frames = static_cast<std::size_t>(std::min<std::int64_t>(length - pos_, 4096));
    std::size_t room = static_cast<std::size_t>(frames);
    if (pos_ >= length) {
      // The end of a one-shot: zeros carry out what the converter still holds. soxr's own
      // end-of-input call would allocate a buffer of zeros on this thread.
      if (!tail_) {
        tail_ = true;
        tail_left_ = static_cast<std::int64_t>(std::ceil(soxr_delay(soxr_)));
      }
      if (tail_left_ <= 0) {
        ended_ = true;
        return 0;
      }
      in = zeros_.data();
      in_frames = static_cast<std::size_t>(kChunkFrames);
      room = std::min<std::size_t>(room, static_cast<std::size_t>(tail_left_));
    }
    std::size_t used = 0, made = 0;
    if (soxr_process(soxr_, in, in_frames, &used, out, room, &made) != nullptr) {
      ended_ = true;
      return 0;
    }
    if (tail_)
      tail_left_ -= static_cast<std::int64_t>(made);
    else
      pos_ += static_cast<std::int64_t>(used);
    if (made > 0) return static_cast<int>(made);
  }
  return 0;
}

int SoxrResampler::Render(float* stereo, int frames, bool loop) {
  const int channels = clip_->Channels();
  auto put = [&](const float* from, int n, int at) {
    for (int k = 0; k < n; ++k) {
      const float* f = from + static_cast<std::size_t>(k) * static_cast<std::size_t>(channels);
      stereo[2 * (at + k)] = f[0];
      stereo[2 * (at + k) + 1] = channels > 1 ? f[1] : f[0];
    }
  };
  int done = 0;
  const std::size_t preroll_frames = preroll_.size() / static_cast<std::size_t>(channels);
  if (preroll_pos_ < preroll_frames) {
    const int n =
        static_cast<int>(std::min(static_cast<std::size_t>(frames), preroll_frames - preroll_pos_));
    put(preroll_.data() + preroll_pos_ * static_cast<std::size_t>(channels), n, 0);
    preroll_pos_ += static_cast<std::size_t>(n);
    done = n;
  }
  while (done < frames) {
    const int n = Convert(staging_.data(), std::min(kChunkFrames, frames - done), loop);
    if (n == 0) break;
    put(staging_.data(), n, done);
    done += n;
  }
  return done;
}

}  // namespace platform
