/*
 * Takes a scene from building to destruction, running each step as a pass over all components.
 * Begin and End bracket the scene's life, Frame runs between them, and Reload is one after the
 * other on the same content.
 */
#include "host/scene_runner.h"

#include "app/base_script.h"
#include "platform/log.h"

namespace host {

// A pass finishes before the next begins, so in Begin every Awake has run when the first Start
// does.
void SceneRunner::EachComponent(void (platform::Component::*step)()) {
  built_.scene.ForEachComponent([step](platform::Component& c) { (c.*step)(); });
}

void SceneRunner::Begin() {
  BuildScene(s_, content_, &built_);
  built_once_ = true;
  EachComponent(&platform::Component::Awake);
  EachComponent(&platform::Component::Start);
  if (auto* c = Controller())
    platform::Log::Debug("scene started: GUIMENUID=" + std::to_string(c->GUIMENUID) +
                         " TextSizeMultipiler=" + std::to_string(c->TextSizeMultipiler) +
                         " screen=" + std::to_string(s_.screen.Width()) + "x" +
                         std::to_string(s_.screen.Height()));
}

void SceneRunner::Frame(const std::vector<platform::GuiInput>& gui_events,
                        platform::GuiBackend& gui, const std::function<void()>& before_repaint) {
  s_.tasks.Resume();
  EachComponent(&platform::Component::Update);

  // Each event is its own pass between BeginEvent and EndEvent: two input events make four passes,
  // with Layout and Repaint.
  auto deliver = [&](platform::GuiEventType type, const platform::GuiInput* input) {
    gui.BeginEvent(type, input);
    EachComponent(&platform::Component::OnGUI);
    gui.EndEvent();
  };
  deliver(platform::GuiEventType::Layout, nullptr);
  for (const auto& e : gui_events) deliver(e.type, &e);
  if (before_repaint) before_repaint();
  deliver(platform::GuiEventType::Repaint, nullptr);
}

// Pointers to components or their controller from before this call are no longer valid after it.
void SceneRunner::Reload() {
  End();
  Begin();
}

void SceneRunner::Quit() {
  EachComponent(&platform::Component::OnApplicationQuit);
}

void SceneRunner::End() {
  // Makes a second End harmless, such as the destructor's after an explicit one.
  if (!built_once_) return;
  // Tasks go first, as they may still refer to the components destroyed next.
  s_.tasks.Clear();
  DestroyScene(s_, &built_);
  built_once_ = false;
}

app::BaseScript* SceneRunner::Controller() const {
  auto* main = built_.scene.Find("Veltrano");
  return main ? main->GetComponent<app::BaseScript>() : nullptr;
}

}  // namespace host
