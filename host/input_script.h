// Scripted input for headless runs and reproducible sessions: one timed action a line,
// expanded frame by frame into the pointer, key and text events a window would give.
#pragma once

#include <string>
#include <vector>

#include "platform/gui.h"
#include "platform/input.h"

namespace host {

// Lines look like `at 1.5 tap 200 300`; `#` starts a comment except in the text of `type`.
class InputScript {
 public:
  // On failure `out` is left untouched and `error` says `line N: ...`.
  static bool Parse(const std::string& text, InputScript* out, std::string* error);

  // The events due in (t_prev, t_now]; called once per frame with consecutive windows,
  // the first with t_prev = -1, because taps and drags carry on over later frames.
  std::vector<platform::InputEvent> Take(float t_prev, float t_now);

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

  void Start(Action& a, std::vector<platform::InputEvent>* events);
  void Continue(Action& a, float t_now, std::vector<platform::InputEvent>* events);

  std::vector<Action> actions_;
  float last_time_ = 0;
};

}  // namespace host
