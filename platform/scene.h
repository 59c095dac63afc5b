// Frame loop and scene: components on named scene objects, called by the host at
// creation, before the first frame, every frame, on every GUI event and at quit.
// Main thread only, except where the audio filter says otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class AudioSource;
struct Services;

class Component {
 public:
  virtual ~Component() = default;
  virtual void Awake() {}              // creation step: once, when the scene is built
  virtual void Start() {}              // once, before the first frame update
  virtual void Update() {}             // every frame, before the frame's GUI events
  virtual void OnGUI() {}              // every GUI event
  virtual void OnApplicationQuit() {}  // once, at quit
};

class SceneObject {
 public:
  explicit SceneObject(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

  template <typename T, typename... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    components_.push_back(std::move(c));
    return raw;
  }
  template <typename T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  AudioSource* audio = nullptr;  // the object's audio source, when it has one (owned by Audio)

 private:
  std::string name_;
  std::vector<std::unique_ptr<Component>> components_;
};

class Scene {
 public:
  SceneObject* AddObject(const std::string& name) {
    objects_.push_back(std::make_unique<SceneObject>(name));
    return objects_.back().get();
  }
  SceneObject* Find(const std::string& name) const {
    for (auto& o : objects_)
      if (o->Name() == name) return o.get();
    return nullptr;
  }
  const std::vector<std::unique_ptr<SceneObject>>& Objects() const { return objects_; }

  // Calls `fn` on every component, object by object, in the order they were added.
  template <typename Fn>
  void ForEachComponent(Fn&& fn) const {
    for (auto& o : objects_)
      for (auto& c : o->Components()) fn(*c);
  }

 private:
  std::vector<std::unique_ptr<SceneObject>> objects_;
};

// What the scene may ask of the frame loop.
class AppControl {
 public:
  virtual ~AppControl() = default;
  virtual void Quit() = 0;         // the frame loop ends after this frame; quit steps run
  virtual void ReloadScene() = 0;  // after this frame: every component and task is destroyed
                                   // and the scene is built anew
  virtual void SetTargetFrameRate(int fps) = 0;
  virtual void SetNeverSleep(bool never) = 0;  // keep the screen from dimming or sleeping
  virtual void SetTimeScale(float scale) = 0;
  // An emission runs under `title`, or none runs: a desktop host holds off idle suspend
  // and shows it in the sound menu. Called whenever either changes.
  virtual void EmissionChanged(bool running, const std::string& title) {
    (void)running;
    (void)title;
  }
  // Whether the desktop (a media key, the sound menu) asked to stop the emission since the
  // last call.
  virtual bool TakeEmissionStop() { return false; }
  // Whether the host's controls (a lock screen's play key) asked to start the last
  // emission again since the last call.
  virtual bool TakeEmissionRestart() { return false; }
};

}  // namespace platform
