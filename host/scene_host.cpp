#include "host/scene_host.h"

#include <algorithm>
#include <chrono>

namespace host {

SceneHost::~SceneHost() {
  runner_.reset();
  // Tasks a host's own components started without a scene end before what they use.
  tasks.Clear();
}

platform::Services& SceneHost::Bundle(platform::Files& files, platform::GuiBackend* frame_gui,
                                      platform::ServicePieces pieces) {
  if (frame_gui) {
    gui_ = frame_gui;
    pieces.gui = frame_gui;
  }
  services_ = std::make_unique<platform::Services>(With(files, pieces));
  runner_ = std::make_unique<SceneRunner>(*services_, content_);
  return *services_;
}

void SceneHost::Frame() {
  using WallClock = std::chrono::steady_clock;
  // 1. Events of this frame: the host's own, and its input.
  std::vector<platform::InputEvent> events;
  if (steps_.events) steps_.events(&events);

  // 2. The clock, then the input due by its new time.
  const auto start = WallClock::now();
  const double dt = steps_.step ? steps_.step() : kFixedStep;
  clock.Advance(dt);
  app_time_ += dt * clock.TimeScale();
  const float t = clock.Time();
  if (steps_.due_input) steps_.due_input(t_prev_, t, &events);
  t_prev_ = t;

  // 3. The events as the frame's touches, keys and GUI events. A text field with the
  // keyboard focus keeps Escape, Space, + and - as typing.
  std::vector<platform::GuiInput> gui_events;
  tracker_.Frame(events, screen.Height(), &input, &gui_events, gui_->HasKeyboardFocus());

  // 4. Mixer poll, HTTP poll, then the scene: its tasks resume first, so a task waiting on
  // a clip load or a response goes on in the frame that finished it; then every
  // component's update and the GUI events.
  if (steps_.audio) steps_.audio(app_time_);
  if (steps_.transfers) steps_.transfers();
  services_->http.Poll();
  if (steps_.before_scene) steps_.before_scene();
  runner_->Frame(gui_events, *gui_, steps_.clear);
  ++frames_;

  // 5. Present, then a reload the scene asked for.
  if (steps_.present) steps_.present();
  if (control_ && control_->reload && !control_->quit) {
    control_->reload = false;
    runner_->Reload();
  }

  last_work_ms_ = std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
  if (frames_ > 1) {
    total_work_ms_ += last_work_ms_;
    longest_work_ms_ = std::max(longest_work_ms_, last_work_ms_);
  }
}

}  // namespace host
