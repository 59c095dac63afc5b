// The page's sound through an AudioWorklet (host/web/audio_worklet.js): the page's thread
// renders the mixer ahead of what the browser's audio thread has played and posts the
// blocks to it, so a page thread that is late by less than the lead is never heard. The
// page tops the queue up every frame and whenever the worklet reports, which also keeps
// the sound going while the page is hidden and draws no frames.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio_device.h"
#include "platform/mixer/mixer.h"

namespace platform {

class WorkletAudioOutput : public AudioDevice {
 public:
  // How far the rendering runs ahead of the output: the sound starts this much after a
  // tap, and the page thread may stall this long unheard. Each time the worklet ran out
  // the lead grows by a step, up to the most: a slow phone settles on what it needs.
  static constexpr double kLeadSeconds = 0.15;
  static constexpr double kLeadStepSeconds = 0.1;
  static constexpr double kMostLeadSeconds = 1.0;

  // Null with a reason when the page has no worklet output (the page loads the module
  // before the program starts; browsers offer worklets on secure origins only).
  static std::unique_ptr<WorkletAudioOutput> Open(Mixer& mixer, std::string* error);
  ~WorkletAudioOutput() override;
  WorkletAudioOutput(const WorkletAudioOutput&) = delete;
  WorkletAudioOutput& operator=(const WorkletAudioOutput&) = delete;

  // Renders and posts what the lead asks for. Page thread; also called by the page when
  // the worklet reports.
  void Pump();
  void Pump(double) override { Pump(); }
  // The lead is at least this (up to the most) until set lower: for the times the page's
  // thread is known to be away or busy, a hidden page or a tone about to be synthesised.
  // The queue only grows on the next Pump; it drains back by playing.
  void SetLeadFloor(double seconds);
  void Close() override;  // the worklet stops; idempotent
  bool IsHeard() const override { return open_; }
  // At once the lead that a page thread known to stall this long needs (within the most).
  void CoverStalls(double seconds);

 private:
  explicit WorkletAudioOutput(Mixer& mixer);

  Mixer& mixer_;
  std::vector<float> block_;
  int lead_frames_;
  int runs_out_ = 0;  // times the worklet ran out of blocks, as last seen
  int reported_lead_ = -1;
  double lead_floor_seconds_ = 0;
  bool open_ = false;
};

}  // namespace platform
