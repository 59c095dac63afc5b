// Audio: clips, sources, the per-buffer DSP callback, the low-pass filter effect and the
// output rate. Sources are controlled from the main thread; the mixer renders them on the
// audio thread (or offline). Functions marked [audio thread] must not allocate, lock or wait.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Interleaved float samples. Created on the main thread; read on the audio thread, so
// its data is not changed while a source plays it.
class AudioClip {
 public:
  AudioClip(std::string name, int frames, int channels, int frequency)
      : name_(std::move(name)),
        frames_(frames),
        channels_(channels),
        frequency_(frequency),
        data_(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels), 0.0f) {}
  const std::string& Name() const { return name_; }
  int Frames() const { return frames_; }
  int Channels() const { return channels_; }
  int Frequency() const { return frequency_; }
  // Copies interleaved samples starting at frame `offset`; false when out of range.
  bool GetData(float* out, std::size_t count, int offset) const;
  bool SetData(const float* in, std::size_t count, int offset);
  const std::vector<float>& Data() const { return data_; }

 private:
  std::string name_;
  int frames_, channels_, frequency_;
  std::vector<float> data_;
};

using Clip = std::shared_ptr<AudioClip>;

// A per-buffer DSP callback placed on a source: it receives the source's rendered block
// (zeros when the source has no clip) and may rewrite it. [audio thread]
class AudioFilter {
 public:
  virtual ~AudioFilter() = default;
  virtual void OnAudioFilterRead(float* data, int length, int channels) = 0;  // [audio thread]
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual void SetClip(Clip clip) = 0;  // an empty Clip removes it
  virtual Clip GetClip() const = 0;
  virtual void SetLoop(bool loop) = 0;
  virtual bool Loop() const = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual bool IsPlaying() const = 0;
  virtual void SetVolume(float volume) = 0;
  virtual float Volume() const = 0;
  virtual void SetSpatialBlend(float blend) = 0;  // 0: plain stereo
  virtual void SetStereoPan(float pan) = 0;       // -1 left only, 0 both, 1 right only
  virtual void SetPlayOnAwake(bool play) = 0;
  // The filter must outlive the source or be removed first. Filters run in the order added.
  virtual void AddFilter(AudioFilter* filter) = 0;
  virtual void RemoveFilter(AudioFilter* filter) = 0;
};

// A low-pass filter effect on a source (the mixer's real filter).
class LowPassFilter {
 public:
  virtual ~LowPassFilter() = default;
  virtual void SetCutoffFrequency(float hz) = 0;  // main thread
  virtual float CutoffFrequency() const = 0;
};

// The outcome of loading a clip from a file URL; done on a later frame.
class ClipLoad {
 public:
  virtual ~ClipLoad() = default;
  virtual bool IsDone() const = 0;
  virtual Clip GetClip() const = 0;  // none when the load failed
  virtual bool IsReadyToPlay() const = 0;
  virtual std::string Error() const { return {}; }  // why the load failed, for diagnostics
};

class Audio {
 public:
  virtual ~Audio() = default;
  virtual AudioSource* CreateSource(const std::string& name) = 0;  // owned by the mixer
  virtual void DestroySource(AudioSource* source) = 0;
  virtual LowPassFilter* AddLowPassFilter(AudioSource* source) = 0;  // owned by the source
  virtual std::shared_ptr<ClipLoad> LoadClip(const std::string& url) = 0;
  virtual int OutputSampleRate() const = 0;
  // False while nobody can hear the output: no output device is open (the host keeps
  // trying). Main thread.
  virtual bool IsOutputHeard() const { return true; }
  // The level of the whole output in dB, 0 (full) down to kMinOutputLevelDb, reached with a
  // short ramp after every source. Main thread.
  static constexpr int kMinOutputLevelDb = -40;
  virtual void SetOutputLevel(double db) { (void)db; }
};

}  // namespace platform
