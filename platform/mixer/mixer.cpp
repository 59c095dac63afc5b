#include "platform/mixer/mixer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/log.h"

namespace platform {

namespace {

float Clamp(float v, float lo, float hi) {
  if (std::isnan(v)) return lo;
  return std::min(hi, std::max(lo, v));
}

}  // namespace

// A second-order (biquad) low-pass with a Butterworth Q, in transposed direct form II.
class MixerLowPass final : public LowPassFilter, public AudioFilter {
 public:
  static constexpr float kDefaultCutoff = 5000;

  explicit MixerLowPass(int rate) : rate_(rate) {}

  void SetCutoffFrequency(float hz) override {
    cutoff_main_ = Clamp(hz, 10, 22000);
    cutoff_.store(cutoff_main_, std::memory_order_relaxed);
  }
  float CutoffFrequency() const override { return cutoff_main_; }

  // [audio thread]
  void OnAudioFilterRead(float* data, int length, int channels) override {
    const float hz = cutoff_.load(std::memory_order_relaxed);
    if (hz != designed_) Design(hz);
    if (channels <= 0) return;
    const int used = std::min(channels, 2);
    for (int i = 0; i + channels <= length; i += channels) {
      for (int c = 0; c < used; ++c) {
        const double x = data[i + c];
        const double y = b0_ * x + z1_[c];
        z1_[c] = b1_ * x - a1_ * y + z2_[c];
        z2_[c] = b2_ * x - a2_ * y;
        data[i + c] = static_cast<float>(y);
      }
    }
    // Silence would otherwise decay into denormals, which are slow.
    for (int c = 0; c < 2; ++c) {
      if (std::fabs(z1_[c]) < 1e-30) z1_[c] = 0;
      if (std::fabs(z2_[c]) < 1e-30) z2_[c] = 0;
    }
  }

 private:
  // [audio thread]
  void Design(float hz) {
    designed_ = hz;
    const double f = std::min<double>(hz, 0.49 * rate_);
    const double w0 = 2 * std::acos(-1.0) * f / rate_;
    const double alpha = std::sin(w0) / (2 * std::sqrt(0.5));
    const double cosw = std::cos(w0);
    const double a0 = 1 + alpha;
    b0_ = (1 - cosw) / 2 / a0;
    b1_ = (1 - cosw) / a0;
    b2_ = b0_;
    a1_ = -2 * cosw / a0;
    a2_ = (1 - alpha) / a0;
  }

  const int rate_;
  float cutoff_main_ = kDefaultCutoff;
  std::atomic<float> cutoff_{kDefaultCutoff};
  // Audio thread only.
  float designed_ = -1;
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double z1_[2] = {0, 0}, z2_[2] = {0, 0};
};

class MixerClipLoad final : public ClipLoad {
 public:
  explicit MixerClipLoad(std::string url) : url_(std::move(url)) {}
  bool IsDone() const override { return done_; }
  Clip GetClip() const override { return clip_; }
  bool IsReadyToPlay() const override { return done_ && clip_ != nullptr; }
  std::string Error() const override { return error_; }

  const std::string& Url() const { return url_; }
  void Finish(Clip clip, std::string error) {
    clip_ = std::move(clip);
    error_ = std::move(error);
    done_ = true;
  }

 private:
  std::string url_;
  bool done_ = false;
  Clip clip_;
  std::string error_;
};

class MixerSource final : public AudioSource {
 public:
  MixerSource(Mixer& mixer, std::string name, int out_rate)
      : mixer_(mixer), name_(std::move(name)), out_rate_(out_rate), chain_(new FilterChain) {}
  ~MixerSource() override { delete chain_.load(); }

  void SetClip(Clip clip) override {
    Clip old = std::move(clip_);
    clip_ = std::move(clip);
    // A playing source starts the new clip at its beginning.
    PrepareStream(playing_main_);
    clip_ptr_.store(clip_.get());
    mixer_.Retire(std::move(old));
  }
  Clip GetClip() const override { return clip_; }
  void SetLoop(bool loop) override {
    loop_main_ = loop;
    loop_.store(loop, std::memory_order_relaxed);
  }
  bool Loop() const override { return loop_main_; }
  void Play() override {
    PrepareStream(true);
    // Released after the stream: a render that sees this play sees its stream too.
    play_gen_.store(++gen_main_, std::memory_order_release);
    playing_main_ = true;
    playing_.store(true, std::memory_order_relaxed);
  }
  void Stop() override {
    playing_main_ = false;
    playing_.store(false, std::memory_order_relaxed);
  }
  bool IsPlaying() const override {
    return playing_main_ && ended_gen_.load(std::memory_order_relaxed) != gen_main_;
  }
  // Clamped to [0, 1]: a louder source would clip at the output and distort the tone.
  void SetVolume(float volume) override {
    volume_main_ = Clamp(volume, 0, 1);
    volume_.store(volume_main_, std::memory_order_relaxed);
  }
  float Volume() const override { return volume_main_; }
  // Kept for the scene's sake; the desktop mixer has no 3-D listener, so it is always 2-D.
  void SetSpatialBlend(float blend) override { spatial_blend_ = Clamp(blend, 0, 1); }
  void SetStereoPan(float pan) override {
    pan_.store(Clamp(pan, -1, 1), std::memory_order_relaxed);
  }
  void SetPlayOnAwake(bool play) override { play_on_awake_ = play; }
  void AddFilter(AudioFilter* filter) override {
    if (!filter || std::find(filters_.begin(), filters_.end(), filter) != filters_.end()) return;
    if (static_cast<int>(filters_.size()) >= Mixer::kMaxFilters) {
      Log::Error("audio source " + name_ + ": too many filters");
      return;
    }
    filters_.push_back(filter);
    PublishFilters();
  }
  void RemoveFilter(AudioFilter* filter) override {
    auto it = std::find(filters_.begin(), filters_.end(), filter);
    if (it == filters_.end()) return;
    filters_.erase(it);
    PublishFilters();  // returns once Render can no longer call it
  }

  LowPassFilter* AddLowPass() {
    if (static_cast<int>(filters_.size()) >= Mixer::kMaxFilters) {
      Log::Error("audio source " + name_ + ": too many filters");
      return nullptr;
    }
    lowpass_.push_back(std::make_unique<MixerLowPass>(out_rate_));
    AddFilter(lowpass_.back().get());
    return lowpass_.back().get();
  }

  void Awake() {
    if (awoken_) return;
    awoken_ = true;
    if (play_on_awake_) Play();
  }

  // Adds this source's block to `out` (interleaved stereo).
  // [audio thread]
  void Mix(float* out, int frames, float* scratch) {
    const std::uint32_t gen = play_gen_.load(std::memory_order_acquire);
    const AudioClip* clip = clip_ptr_.load();
    if (gen != seen_gen_) {
      seen_gen_ = gen;
      pos_ = 0;
      ended_ = false;
    }
    if (clip != seen_clip_) {
      seen_clip_ = clip;
      pos_ = 0;
    }
    if (!playing_.load(std::memory_order_relaxed) || ended_) return;

    if (clip && clip->Frames() > 0 && clip->Channels() > 0) {
      RenderClip(*clip, scratch, frames);
    } else {
      std::fill(scratch, scratch + 2 * frames, 0.0f);
    }
    const FilterChain* chain = chain_.load();
    for (int k = 0; k < chain->count; ++k)
      chain->items[k]->OnAudioFilterRead(scratch, 2 * frames, 2);

    // A balance law: a source panned fully to one side leaves the other exactly silent.
    const float volume = volume_.load(std::memory_order_relaxed);
    const float pan = pan_.load(std::memory_order_relaxed);
    const float left = pan > 0 ? volume * (1 - pan) : volume;
    const float right = pan < 0 ? volume * (1 + pan) : volume;
    if (left != 0)
      for (int i = 0; i < frames; ++i) out[2 * i] += scratch[2 * i] * left;
    if (right != 0)
      for (int i = 0; i < frames; ++i) out[2 * i + 1] += scratch[2 * i + 1] * right;
  }

 private:
  struct FilterChain {
    int count = 0;
    AudioFilter* items[Mixer::kMaxFilters] = {};
  };

  // Main thread: a clip at another rate than the output gets a converter made for this
  // play from its start, here, where making it may allocate; `now` false drops it.
  void PrepareStream(bool now) {
    std::shared_ptr<ClipResampler> stream;
    if (now && clip_ && clip_->Frequency() > 0 && clip_->Frequency() != out_rate_) {
      std::string why = "no rate converter";
      if (mixer_.resampler_) stream = mixer_.resampler_(clip_, out_rate_, loop_main_, &why);
      if (!stream) {
        Log::Error("audio source " + name_ + ": cannot convert " + clip_->Name() + " from " +
                   std::to_string(clip_->Frequency()) + " Hz: " + why);
      }
    }
    std::shared_ptr<ClipResampler> old = std::move(stream_);
    stream_ = std::move(stream);
    stream_ptr_.store(stream_.get(), std::memory_order_release);
    mixer_.Retire(std::move(old));
  }

  void PublishFilters() {
    auto* chain = new FilterChain;
    chain->count = static_cast<int>(filters_.size());
    std::copy(filters_.begin(), filters_.end(), chain->items);
    const FilterChain* old = chain_.exchange(chain);
    mixer_.WaitForRenderPass();
    delete old;
  }

  // Fills `dst` with `frames` stereo frames of the clip from the play position.
  // [audio thread]
  void RenderClip(const AudioClip& clip, float* dst, int frames) {
    const bool loop = loop_.load(std::memory_order_relaxed);
    const std::int64_t length = clip.Frames();
    const int channels = clip.Channels();
    const float* data = clip.Data().data();
    int i = 0;
    if (clip.Frequency() == out_rate_ || clip.Frequency() <= 0) {
      for (; i < frames; ++i) {
        if (pos_ >= length) {
          if (!loop) break;
          pos_ = 0;
        }
        const float* f = data + pos_ * channels;
        dst[2 * i] = f[0];
        dst[2 * i + 1] = channels > 1 ? f[1] : f[0];
        ++pos_;
      }
    } else {
      ClipResampler* stream = stream_ptr_.load(std::memory_order_acquire);
      // A stream made for another clip (the two pointers change one after the other) or
      // none at all: silence until the matching one is there.
      if (stream && stream->Source() == &clip) {
        i = stream->Render(dst, frames, loop);
      } else {
        std::fill(dst, dst + 2 * frames, 0.0f);
        i = frames;
      }
    }
    if (i < frames) {
      std::fill(dst + 2 * i, dst + 2 * frames, 0.0f);
      ended_ = true;
      ended_gen_.store(seen_gen_, std::memory_order_relaxed);
    }
  }

  Mixer& mixer_;
  const std::string name_;
  const int out_rate_;

  // Main thread.
  Clip clip_;
  bool loop_main_ = false, playing_main_ = false, play_on_awake_ = true, awoken_ = false;
  std::uint32_t gen_main_ = 0;
  float volume_main_ = 1, spatial_blend_ = 0;
  std::vector<AudioFilter*> filters_;
  std::vector<std::unique_ptr<MixerLowPass>> lowpass_;
  std::shared_ptr<ClipResampler> stream_;

  // Shared with the audio thread.
  std::atomic<const AudioClip*> clip_ptr_{nullptr};
  std::atomic<bool> loop_{false}, playing_{false};
  std::atomic<std::uint32_t> play_gen_{0}, ended_gen_{0};
  std::atomic<float> volume_{1}, pan_{0};
  std::atomic<const FilterChain*> chain_;
  std::atomic<ClipResampler*> stream_ptr_{nullptr};

  // Audio thread only.
  const AudioClip* seen_clip_ = nullptr;
  std::uint32_t seen_gen_ = 0;
  std::int64_t pos_ = 0;
  bool ended_ = false;
};

Mixer::Mixer(int output_rate)
    : rate_(output_rate > 0 ? output_rate : kDefaultOutputRate),
      scratch_(2 * kBlockFrames, 0.0f),
      master_target_(PackMaster(1, 0)),
      master_reached_(PackMaster(1, 0)),
      master_seen_(PackMaster(1, 0)) {
  for (auto& slot : slots_) slot.store(nullptr);
}

std::uint64_t Mixer::PackMaster(float gain, int ramp_frames) {
  std::uint32_t bits;
  std::memcpy(&bits, &gain, sizeof bits);
  return static_cast<std::uint64_t>(bits) << 32 | static_cast<std::uint32_t>(ramp_frames);
}

void Mixer::SetOutputLevel(double db) {
  db = std::clamp(std::isnan(db) ? 0.0 : db, static_cast<double>(kMinOutputLevelDb), 0.0);
  level_gain_ = std::pow(10.0, db / 20);
  // Before the first sample there is nothing to ramp from.
  PublishMaster(RenderedFrames() == 0 ? 0 : kLevelRampSeconds);
}

void Mixer::FadeOutOutput(double seconds) {
  ending_ = true;
  PublishMaster(seconds);
}

void Mixer::PublishMaster(double ramp_seconds) {
  const auto gain = static_cast<float>(ending_ ? 0 : level_gain_);
  const auto frames = static_cast<int>(std::lround(std::max(0.0, ramp_seconds) * rate_));
  master_target_.store(PackMaster(gain, frames), std::memory_order_release);
}

bool Mixer::IsMasterSettled() const {
  return master_reached_.load(std::memory_order_acquire) ==
         master_target_.load(std::memory_order_acquire);
}

// [audio thread]
void Mixer::ApplyMaster(float* out, int frames) {
  const std::uint64_t target = master_target_.load(std::memory_order_acquire);
  if (target != master_seen_) {
    master_seen_ = target;
    const auto bits = static_cast<std::uint32_t>(target >> 32);
    std::memcpy(&master_goal_, &bits, sizeof master_goal_);
    master_left_ = static_cast<int>(static_cast<std::uint32_t>(target));
    if (master_left_ == 0) master_gain_ = master_goal_;
    master_step_ =
        master_left_ > 0 ? (master_goal_ - master_gain_) / static_cast<float>(master_left_) : 0;
  }
  if (master_left_ == 0 && master_gain_ == 1) {  // full level: the samples as mixed
    master_reached_.store(target, std::memory_order_release);
    return;
  }
  for (int k = 0; k < frames; ++k) {
    if (master_left_ > 0) {  // counted from the goal, so no rounding builds up
      --master_left_;
      master_gain_ = master_goal_ - master_step_ * static_cast<float>(master_left_);
    }
    out[2 * k] *= master_gain_;
    out[2 * k + 1] *= master_gain_;
  }
  if (master_left_ == 0) master_reached_.store(target, std::memory_order_release);
}

Mixer::~Mixer() {
  for (auto& slot : slots_) slot.store(nullptr);
}

AudioSource* Mixer::CreateSource(const std::string& name) {
  for (auto& slot : slots_) {
    if (slot.load()) continue;
    owned_.push_back(std::make_unique<MixerSource>(*this, name, rate_));
    slot.store(owned_.back().get());
    return owned_.back().get();
  }
  Log::Error("too many audio sources; " + name + " not created");
  return nullptr;
}

void Mixer::DestroySource(AudioSource* source) {
  auto it = std::find_if(owned_.begin(), owned_.end(),
                         [source](const auto& s) { return s.get() == source; });
  if (it == owned_.end()) return;
  for (auto& slot : slots_)
    if (slot.load() == it->get()) slot.store(nullptr);
  WaitForRenderPass();
  owned_.erase(it);
}

LowPassFilter* Mixer::AddLowPassFilter(AudioSource* source) {
  for (auto& s : owned_)
    if (s.get() == source) return s->AddLowPass();
  return nullptr;
}

std::shared_ptr<ClipLoad> Mixer::LoadClip(const std::string& url) {
  auto load = std::make_shared<MixerClipLoad>(url);
  pending_.push_back(load);
  return load;
}

void Mixer::SetDecoder(AudioDecoder decoder) {
  decoder_ = std::move(decoder);
}

void Mixer::SetResampler(ResamplerFactory factory) {
  resampler_ = std::move(factory);
}

namespace {

std::string ClipName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

void Mixer::Poll() {
  std::vector<std::shared_ptr<MixerClipLoad>> loads;
  loads.swap(pending_);
  for (auto& load : loads) {
    const std::string& url = load->Url();
    static constexpr char kScheme[] = "file://";
    if (url.rfind(kScheme, 0) != 0) {
      load->Finish(nullptr, "not a file URL: " + url);
      continue;
    }
    const std::string path = url.substr(sizeof kScheme - 1);
    if (!decoder_) {
      load->Finish(nullptr, "no audio decoder");
      continue;
    }
    DecodedAudio decoded;
    std::string error;
    if (!decoder_(path, &decoded, &error)) {
      load->Finish(nullptr, error.empty() ? "cannot decode " + path : error);
      continue;
    }
    const std::size_t count = decoded.samples.size();
    const auto channels = static_cast<std::size_t>(decoded.channels);
    if (decoded.channels <= 0 || decoded.rate <= 0 || count == 0 || count % channels != 0 ||
        count / channels > INT_MAX) {
      load->Finish(nullptr, "no usable samples in " + path);
      continue;
    }
    const int frames = static_cast<int>(count / channels);
    auto clip = std::make_shared<AudioClip>(ClipName(path), frames, decoded.channels, decoded.rate);
    clip->SetData(decoded.samples.data(), count, 0);
    load->Finish(std::move(clip), "");
  }

  AwakeSources();

  const std::uint64_t seq = render_seq_.load();
  std::erase_if(retired_, [seq](const Retired& r) { return r.seq != seq; });
}

void Mixer::AwakeSources() {
  for (auto& s : owned_) s->Awake();
}

void Mixer::Retire(std::shared_ptr<const void> object) {
  if (!object) return;
  const std::uint64_t seq = render_seq_.load();
  if ((seq & 1) == 0) return;  // no Render running: none can hold the old pointer
  retired_.push_back({seq, std::move(object)});
}

// The main thread spins here (yielding) until a Render that is running ends: at most one
// device buffer, a few milliseconds. That wait is the price of a Render that reads sources
// and filter chains without locks or reference counts, and it is paid only where one goes
// away (a source destroyed, a source's filters changed), never once per frame; clips and
// converters are retired without waiting (Retire, freed at a later Poll).
void Mixer::WaitForRenderPass() {
  const std::uint64_t seq = render_seq_.load();
  if ((seq & 1) == 0) return;
  while (render_seq_.load() == seq) std::this_thread::yield();
}

// [audio thread]
void Mixer::Render(float* out, int frames) {
  render_seq_.fetch_add(1);
  if (frames > 0) {
    std::fill(out, out + 2 * static_cast<std::size_t>(frames), 0.0f);
    for (int done = 0; done < frames; done += kBlockFrames) {
      const int n = std::min(kBlockFrames, frames - done);
      for (auto& slot : slots_)
        if (MixerSource* s = slot.load()) s->Mix(out + 2 * done, n, scratch_.data());
    }
    ApplyMaster(out, frames);
    rendered_frames_.fetch_add(frames, std::memory_order_relaxed);
  }
  render_seq_.fetch_add(1);
}

}  // namespace platform
