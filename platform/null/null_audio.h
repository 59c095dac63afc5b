// Audio that keeps every source's state and renders nothing; for unit tests about
// other things.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace platform {

class NullAudioSource : public AudioSource {
 public:
  void SetClip(Clip clip) override { clip_ = std::move(clip); }
  Clip GetClip() const override { return clip_; }
  void SetLoop(bool loop) override { loop_ = loop; }
  bool Loop() const override { return loop_; }
  void Play() override { playing_ = true; }
  void Stop() override { playing_ = false; }
  bool IsPlaying() const override { return playing_; }
  void SetVolume(float v) override { volume_ = v; }
  float Volume() const override { return volume_; }
  void SetSpatialBlend(float b) override { spatial_blend = b; }
  void SetStereoPan(float p) override { pan = p; }
  void SetPlayOnAwake(bool p) override { play_on_awake = p; }
  void AddFilter(AudioFilter* f) override { filters.push_back(f); }
  void RemoveFilter(AudioFilter* f) override {
    filters.erase(std::remove(filters.begin(), filters.end(), f), filters.end());
  }

  float spatial_blend = 1, pan = 0;
  bool play_on_awake = true;
  std::vector<AudioFilter*> filters;

 private:
  Clip clip_;
  bool loop_ = false, playing_ = false;
  float volume_ = 1;
};

// A load that has already failed.
class FailedClipLoad : public ClipLoad {
 public:
  bool IsDone() const override { return true; }
  Clip GetClip() const override { return {}; }
  bool IsReadyToPlay() const override { return false; }
  std::string Error() const override { return "no audio backend in this build"; }
};

// Loads fail at once rather than return null, as every null backend does: callers then
// have one path (wait, then look at the outcome) and never test for null; a failure reads
// the same as a missing backend but for the error text.
class NullAudio : public Audio {
 public:
  AudioSource* CreateSource(const std::string&) override {
    sources_.push_back(std::make_unique<NullAudioSource>());
    return sources_.back().get();
  }
  void DestroySource(AudioSource* s) override {
    std::erase_if(sources_, [s](auto& p) { return p.get() == s; });
  }
  LowPassFilter* AddLowPassFilter(AudioSource*) override { return nullptr; }
  std::shared_ptr<ClipLoad> LoadClip(const std::string&) override {
    return std::make_shared<FailedClipLoad>();
  }
  int OutputSampleRate() const override { return 44100; }

 private:
  std::vector<std::unique_ptr<NullAudioSource>> sources_;
};

}  // namespace platform
