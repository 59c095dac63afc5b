// One scene on a host's backends: the services bundle over them, their lifetimes, and the
// phases of a frame in their one order. The desktop window, the browser page, the tool, the
// benchmarks and the test helpers are configurations of it: the backends each brings and
// what each does in a phase.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "host/content_loader.h"
#include "host/input_tracker.h"
#include "host/scene_runner.h"
#include "platform/null/quiet_services.h"

namespace host {

// The scene's requests that a host's frames carry out.
class HostControl : public platform::AppControl {
 public:
  void Quit() override { quit = true; }
  void ReloadScene() override { reload = true; }
  bool quit = false, reload = false;
};

// What a host does in the phases of its frames; a step left empty does nothing.
struct FrameSteps {
  // Events: the host's own (its window, its page), with its input events appended.
  std::function<void(std::vector<platform::InputEvent>*)> events;
  // The clock's step in seconds, before its time scale; empty: 1/60 s.
  std::function<double()> step;
  // Input due in (from, to] of the clock's time (a script), appended.
  std::function<void(float from, float to, std::vector<platform::InputEvent>*)> due_input;
  // The mixer polled and its output brought up to app time.
  std::function<void(double app_time)> audio;
  // The host's own transfers, polled just before HTTP.
  std::function<void()> transfers;
  // Just before the scene: whether and how the frame draws.
  std::function<void()> before_scene;
  // Just before the scene's Repaint: the background.
  std::function<void()> clear;
  // After the scene: screenshots, present.
  std::function<void()> present;
};

// Its base holds the stand-ins for the pieces a host does not bring, and the clock,
// screen, input and tasks every host shares; they outlive everything the host keeps.
class SceneHost : public platform::QuietServices {
 public:
  static constexpr double kFixedStep = 1.0 / 60;

  SceneHost() = default;
  ~SceneHost();
  SceneHost(const SceneHost&) = delete;
  SceneHost& operator=(const SceneHost&) = delete;

  // Keeps a backend until the scene and the bundle are gone; the kept ones go in the
  // reverse order of being kept, after the content. Returns it; null stays null.
  template <typename T>
  T* Keep(std::unique_ptr<T> backend) {
    T* raw = backend.get();
    if (raw) kept_.items.push_back(std::shared_ptr<void>(std::move(backend)));
    return raw;
  }

  // Once every piece is in place: the bundle of `pieces`, the stand-ins' for the rest,
  // and the scene's runner on it. `frame_gui` gets the frame's events (null: the stand-in).
  platform::Services& Bundle(platform::Files& files, platform::GuiBackend* frame_gui = nullptr,
                             platform::ServicePieces pieces = {});
  void SetSteps(FrameSteps steps) { steps_ = std::move(steps); }
  // Whose reload requests the frames carry out; none: reloads are not asked for.
  void SetControl(HostControl* requests) { control_ = requests; }

  void Begin() { runner_->Begin(); }
  // Events, clock, input, mixer poll, HTTP poll, the scene's tasks and components,
  // present; then a reload the scene asked for.
  void Frame();
  void Quit() { runner_->Quit(); }
  void End() { runner_->End(); }

  platform::Services& Services() { return *services_; }
  SceneRunner& Runner() { return *runner_; }
  app::BaseScript* Controller() const { return runner_->Controller(); }
  double AppTime() const { return app_time_; }  // the clock's time in double
  long Frames() const { return frames_; }
  double LastWorkMs() const { return last_work_ms_; }  // the last frame, from its clock phase
  // Over every frame but the first, which carries the start-up.
  double TotalWorkMs() const { return total_work_ms_; }
  double LongestWorkMs() const { return longest_work_ms_; }

  platform::QuietServices& StandIns() { return *this; }
  platform::ManualClock& Clock() { return clock; }
  platform::FixedScreen& Screen() { return screen; }
  DeliveredContent& Content() { return content_; }

 private:
  struct Kept {
    ~Kept() {
      while (!items.empty()) items.pop_back();
    }
    std::vector<std::shared_ptr<void>> items;
  };

  // In this order: the scene goes before the bundle, the content and the kept backends.
  Kept kept_;
  DeliveredContent content_;
  std::unique_ptr<platform::Services> services_;
  std::unique_ptr<SceneRunner> runner_;
  platform::GuiBackend* gui_ = &gui;
  HostControl* control_ = nullptr;
  FrameSteps steps_;
  InputTracker tracker_;
  double app_time_ = 0;  // so the audio stays in step for hours
  float t_prev_ = -1;
  long frames_ = 0;
  double last_work_ms_ = 0, total_work_ms_ = 0, longest_work_ms_ = 0;
};

}  // namespace host
