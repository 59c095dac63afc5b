// Input of the current frame: touches, keys that went down this frame, the mouse.
// Filled by the host before the frame's update; read on the main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/gui.h"

namespace platform {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int finger_id = 0;
  TouchPhase phase = TouchPhase::Began;
  float x = 0, y = 0;              // position, pixels, origin bottom left (y grows upward)
  float delta_x = 0, delta_y = 0;  // movement since the previous frame, y grows upward
};

// Plus, Minus and Return stand for the keypad's keys too.
enum class Key { Escape, Left, Right, Space, Plus, Minus, Return, Up, Down, Count };

// One input event as a window or a scripted session gives it, before the host's input
// tracker turns a frame's events into its touches, keys, mouse and GUI events.
struct InputEvent {
  enum class Type { PointerDown, PointerMove, PointerUp, Key, Text, Fingers, Wheel };
  Type type = Type::PointerDown;
  float x = 0, y = 0;  // primary pointer, pixels of the scene, origin top left
  Key key = Key::Escape;
  // Not None: an editing key, which is no app key (Paste carries the text).
  GuiInput::KeyCode code = GuiInput::KeyCode::None;
  std::string text;
  int fingers = 0;      // extra touches held from now on; 0 releases them
  float wheel = 0;      // wheel steps, positive toward the user
  bool repeat = false;  // a Key sent again because it is held down
};

class Input {
 public:
  int TouchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& GetTouch(int index) const { return touches_[static_cast<std::size_t>(index)]; }
  bool GetKeyDown(Key key) const { return keys_down_[static_cast<int>(key)]; }  // this frame
  bool GetMouseButton(int button) const { return button == 0 && mouse_held_; }  // held now
  float MouseX() const { return mouse_x_; }  // pixels, origin top left
  float MouseY() const { return mouse_y_; }
  // Mouse wheel steps this frame: positive when turned toward the user (to see what is
  // further down), negative away.
  float WheelSteps() const { return wheel_; }

  // Filled by the host (and by tests) once per frame.
  void BeginFrame() {
    for (bool& k : keys_down_) k = false;
    wheel_ = 0;
  }
  void AddWheel(float steps) { wheel_ += steps; }
  void SetTouches(std::vector<Touch> touches) { touches_ = std::move(touches); }
  void SetKeyDown(Key key) { keys_down_[static_cast<int>(key)] = true; }
  void SetMouse(float x, float y, bool held) {
    mouse_x_ = x;
    mouse_y_ = y;
    mouse_held_ = held;
  }

 private:
  std::vector<Touch> touches_;
  bool keys_down_[static_cast<int>(Key::Count)] = {};
  bool mouse_held_ = false;
  float mouse_x_ = 0, mouse_y_ = 0;
  float wheel_ = 0;
};

}  // namespace platform
