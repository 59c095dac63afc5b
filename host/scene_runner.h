// Runs one scene through its life: creation and start, the per-frame phases, reload
// and quit. The host's frame loop drives it; tests drive it by hand.
#pragma once

#include <functional>
#include <vector>

#include "host/scene_builder.h"

namespace app {
class BaseScript;
}

namespace host {

class SceneRunner {
 public:
  SceneRunner(platform::Services& services, const DeliveredContent& content)
      : s_(services), content_(content) {}
  ~SceneRunner() { End(); }

  void Begin();  // builds the scene, then every component's creation step, then its start step
  // Resumes tasks, updates every component, then delivers Layout, each input event and
  // Repaint to every component; `before_repaint` runs just before Repaint (to clear).
  void Frame(const std::vector<platform::GuiInput>& gui_events, platform::GuiBackend& gui,
             const std::function<void()>& before_repaint);
  void Reload();  // ends every task and component, then Begin again
  void Quit();    // every component's quit step
  void End();     // ends tasks and destroys the scene

  app::BaseScript* Controller() const;
  const platform::Scene& Scene() const { return built_.scene; }

 private:
  void EachComponent(void (platform::Component::*step)());

  platform::Services& s_;
  const DeliveredContent& content_;
  BuiltScene built_;
  bool built_once_ = false;
};

}  // namespace host
