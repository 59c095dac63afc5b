// Scripted input for headless runs and reproducible sessions: one timed action a line,
// expanded frame by frame into the raw pointer, key and text events a window would give.
#pragma once

#include <string>
#include <vector>

#include "platform/gui.h"
#include "platform/input.h"

namespace host {

// One raw input event of a frame, before it becomes touches and GUI events.
struct RawEvent {
  enum class Type { PointerDown, PointerMove, PointerUp, Key, Text, Fingers, Wheel };
  Type type = Type::PointerDown;
  float x = 0, y = 0;  // primary pointer, pixels, origin top left
  platform::Key key = platform::Key::Escape;
  // Not None: an editing key, which is no app key.
  platform::GuiInput::KeyCode code = platform::GuiInput::KeyCode::None;
  std::string text;
  int fingers = 0;  // extra touches held from now on; 0 releases them
  float wheel = 0;  // wheel steps, positive toward the user
};

// Lines look like `at 1.5 tap 200 300`; `#` starts a comment except in the text of `type`.
class InputScript {
 public:
  // On failure `out` is left untouched and `error` says `line N: ...`.
  static bool Parse(const std::string& text, InputScript* out, std::string* error);

  // The events due in (t_prev, t_now]; called once per frame with consecutive windows,
  // the first with t_prev = -1, because taps and drags carry on over later frames.
  std::vector<RawEvent> Take(float t_prev, float t_now);

  // True once every action has been emitted completely and t has reached the last one.
  bool Finished(float t) const;

 private:
  enum class Kind { Tap, Press, Drag, Touches, Key, EditKey, Type, Wheel };
  enum class Stage { Pending, Active, Done };
  struct Action {
    float time = 0;
    Kind kind = Kind::Tap;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float duration = 0;
    int fingers = 0;
    platform::Key key = platform::Key::Escape;
    platform::GuiInput::KeyCode code = platform::GuiInput::KeyCode::None;
    std::string text;
    Stage stage = Stage::Pending;
  };

  class LineParser;

  void Start(Action& a, std::vector<RawEvent>* events);
  void Continue(Action& a, float t_now, std::vector<RawEvent>* events);

  std::vector<Action> actions_;
  float last_time_ = 0;
};

}  // namespace host
