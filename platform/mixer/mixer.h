// The software mixer behind platform::Audio: portable, renderable offline or from an
// audio device callback. Sources, clips and filters are changed on the main thread; the
// changes reach Render without locks (atomics and immutable snapshots, released only
// once no Render can still see them).
//
// The output runs at 48000 Hz by default, the native rate of most devices, which carries
// tones up to 23000 Hz. Clips at other rates (the 44100 Hz tone files) go through
// libsoxr's converter (clip_resampler.h), made and primed on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/mixer/clip_resampler.h"

namespace platform {

// Samples decoded from a file: interleaved floats in [-1, 1].
struct DecodedAudio {
  std::vector<float> samples;
  int channels = 0;
  int rate = 0;
};

// Decodes the file at `path`; false with a reason when it is not a complete, valid file.
using AudioDecoder =
    std::function<bool(const std::string& path, DecodedAudio* out, std::string* error)>;

class MixerSource;
class MixerClipLoad;

class Mixer : public Audio {
 public:
  static constexpr int kDefaultOutputRate = 48000;
  static constexpr int kMaxSources = 64;
  static constexpr int kMaxFilters = 8;     // per source, low-pass effects included
  static constexpr int kBlockFrames = 512;  // Render hands filters blocks of at most this

  explicit Mixer(int output_rate = kDefaultOutputRate);
  ~Mixer() override;  // nothing may be rendering any more
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Audio (main thread).
  AudioSource* CreateSource(const std::string& name) override;  // null beyond kMaxSources
  void DestroySource(AudioSource* source) override;
  LowPassFilter* AddLowPassFilter(AudioSource* source) override;
  // Only "file://" URLs; the file is read and decoded at the next Poll.
  std::shared_ptr<ClipLoad> LoadClip(const std::string& url) override;
  int OutputSampleRate() const override { return rate_; }
  bool IsOutputHeard() const override { return heard_; }
  void SetOutputHeard(bool heard) { heard_ = heard; }  // main thread, by the host

  // The master stage every source passes through last: the output level, and the fade to
  // silence at the end of a run. Each change is a linear ramp from where the last one
  // stands, so that neither clicks. Main thread.
  static constexpr double kLevelRampSeconds = 0.05;
  static constexpr double kEndingFadeSeconds = 0.1;
  void SetOutputLevel(double db) override;                  // clamped to [kMinOutputLevelDb, 0]
  void FadeOutOutput(double seconds = kEndingFadeSeconds);  // for good: levels set later wait
  bool IsMasterSettled() const;  // Render has reached the gain last asked for

  void SetDecoder(AudioDecoder decoder);  // main thread; without one every load fails
  // Main thread; without one a clip at another rate than the output stays silent.
  void SetResampler(ResamplerFactory factory);
  // Main thread, once per frame: finishes the loads started before it, plays the new
  // sources that play on awake, frees clips that no Render can still read.
  void Poll();
  void AwakeSources();  // plays every not yet awoken source that plays on awake

  // Writes `frames` interleaved stereo frames. One rendering thread at a time.
  // [audio thread]
  void Render(float* out, int frames);
  std::int64_t RenderedFrames() const { return rendered_frames_.load(std::memory_order_relaxed); }

 private:
  friend class MixerSource;
  // Main thread: frees a clip or converter once no Render can still read it.
  void Retire(std::shared_ptr<const void> object);
  void WaitForRenderPass();  // main thread: returns once no Render started before it runs
  void PublishMaster(double ramp_seconds);   // main thread
  void ApplyMaster(float* out, int frames);  // [audio thread]
  static std::uint64_t PackMaster(float gain, int ramp_frames);

  int rate_;
  bool heard_ = true;
  AudioDecoder decoder_;
  ResamplerFactory resampler_;
  std::vector<std::unique_ptr<MixerSource>> owned_;  // main thread
  std::atomic<MixerSource*> slots_[kMaxSources];
  std::atomic<std::uint64_t> render_seq_{0};  // odd while Render runs
  std::atomic<std::int64_t> rendered_frames_{0};
  struct Retired {
    std::uint64_t seq;
    std::shared_ptr<const void> object;
  };
  std::vector<Retired> retired_;                         // main thread
  std::vector<std::shared_ptr<MixerClipLoad>> pending_;  // main thread
  std::vector<float> scratch_;                           // audio thread, sized once
  double level_gain_ = 1;                                // main thread
  bool ending_ = false;                                  // main thread
  // The gain asked for and its ramp in frames, packed so that Render reads both at once;
  // and the last packed value Render has ramped all the way to.
  std::atomic<std::uint64_t> master_target_;
  std::atomic<std::uint64_t> master_reached_;
  std::uint64_t master_seen_;  // audio thread, like the three below
  float master_gain_ = 1, master_step_ = 0, master_goal_ = 1;
  int master_left_ = 0;
};

}  // namespace platform
