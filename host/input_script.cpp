/*
 * Reads a text script of timed actions and plays it back as the input events a window would give.
 * Parse hands each line to its own LineParser, sorts the actions by time and notes when the last
 * one ends. Take then walks the list once a frame: Start emits an action's first event, Continue
 * the later ones, and the stage stored in each action keeps it from starting twice. Stages only
 * move forward, so a parsed script plays once and its windows must advance.
 */
#include "host/input_script.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/format.h"

namespace host {
namespace {

using KeyCode = platform::GuiInput::KeyCode;
using platform::InputEvent;

// Frame times are accumulated in floats, so an action due at 0.5 s must still fire in
// a frame stamped 0.49999 s.
constexpr float kEpsilon = 1e-4f;

// A row without app_key carries Escape in `key` only as filler, and Start copies it into the event
// all the same. Whoever reads the event has to test `code` first, as InputTracker does: Backspace
// arrives with key Escape and must not act as Escape.
struct KeyName {
  std::string_view name;
  bool app_key;
  platform::Key key;
  KeyCode code;
};

constexpr KeyName kKeys[] = {
    {"escape", true, platform::Key::Escape, KeyCode::None},
    {"left", true, platform::Key::Left, KeyCode::None},
    {"right", true, platform::Key::Right, KeyCode::None},
    {"space", true, platform::Key::Space, KeyCode::None},
    {"plus", true, platform::Key::Plus, KeyCode::None},
    {"minus", true, platform::Key::Minus, KeyCode::None},
    {"backspace", false, platform::Key::Escape, KeyCode::Backspace},
    {"delete", false, platform::Key::Escape, KeyCode::Delete},
    {"return", false, platform::Key::Escape, KeyCode::Return},
    {"tab", false, platform::Key::Escape, KeyCode::Tab},
    {"up", true, platform::Key::Up, KeyCode::None},
    {"down", true, platform::Key::Down, KeyCode::None},
    {"home", false, platform::Key::Escape, KeyCode::Home},
    {"end", false, platform::Key::Escape, KeyCode::End},
};

// A carriage return is not a space here and would stick to the last word, so InputScript::Parse
// cuts it off first.
bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

// Splits a line into words up to a `#` comment, while remembering where the rest of the
// line starts, which `type` keeps verbatim.
class Words {
 public:
  explicit Words(std::string_view line) : line_(line) {}

  // Stops at `#` even inside a word, so `tap#5` gives `tap`. The position then stays on the `#`,
  // and further calls return nothing.
  std::optional<std::string_view> Next() {
    while (pos_ < line_.size() && IsSpace(line_[pos_])) ++pos_;
    if (pos_ == line_.size() || line_[pos_] == '#') return std::nullopt;
    size_t start = pos_;
    while (pos_ < line_.size() && !IsSpace(line_[pos_]) && line_[pos_] != '#') ++pos_;
    return line_.substr(start, pos_ - start);
  }

  // Everything after the single separator that follows the last word.
  std::string_view Rest() const {
    // Only one separator is dropped, so a second space after `type` becomes part of the text.
    // After `type#x` the position is on `#`, not on a space, and the result is empty.
    if (pos_ >= line_.size() || !IsSpace(line_[pos_])) return {};
    return line_.substr(pos_ + 1);
  }

 private:
  // Only a view: the text behind the line must outlive this object and the words it returns.
  std::string_view line_;
  size_t pos_ = 0;
};

}  // namespace

class InputScript::LineParser {
 public:
  LineParser(std::string_view line, int number) : words_(line), number_(number) {}

  const std::string& error() const { return error_; }

  // False with error() empty for a blank or comment line.
  bool Parse(Action* a) {
    std::optional<std::string_view> at = words_.Next();
    if (!at) return false;
    if (*at != "at") return Fail("expected 'at TIME ACTION', got '" + std::string(*at) + "'");
    if (!Number("time", "at", &a->time)) return false;
    // Time 0 is allowed and still fires, as the first window starts at -1.
    if (a->time < 0) return Fail("negative time");
    std::optional<std::string_view> action = words_.Next();
    if (!action) return Fail("missing action");
    std::string name(*action);

    if (name == "tap") {
      a->kind = Kind::Tap;
      if (!Number("X", name, &a->x1) || !Number("Y", name, &a->y1)) return false;
    } else if (name == "press") {
      a->kind = Kind::Press;
      if (!Number("X", name, &a->x1) || !Number("Y", name, &a->y1) ||
          !Duration(name, &a->duration)) {
        return false;
      }
    } else if (name == "drag") {
      a->kind = Kind::Drag;
      if (!Number("X1", name, &a->x1) || !Number("Y1", name, &a->y1) ||
          !Number("X2", name, &a->x2) || !Number("Y2", name, &a->y2) ||
          !Duration(name, &a->duration)) {
        return false;
      }
    } else if (name == "touches") {
      a->kind = Kind::Touches;
      float n = 0;
      if (!Number("count", name, &n)) return false;
      // Checked while still a float, so 2.5 is refused rather than cut to 2 by the cast.
      if (n != std::floor(n) || n < 1 || n > 10) {
        return Fail("touches count must be a whole number from 1 to 10");
      }
      a->fingers = static_cast<int>(n);
      if (!Duration(name, &a->duration)) return false;
    } else if (name == "wheel") {
      a->kind = Kind::Wheel;
      // The step count travels in x1, and Start reads it back from there.
      if (!Number("steps", name, &a->x1)) return false;
    } else if (name == "key") {
      std::optional<std::string_view> key = words_.Next();
      if (!key) return Fail("missing key name for key");
      auto found = std::find_if(std::begin(kKeys), std::end(kKeys),
                                [&](const KeyName& k) { return k.name == *key; });
      if (found == std::end(kKeys)) return Fail("unknown key '" + std::string(*key) + "'");
      a->kind = found->app_key ? Kind::Key : Kind::EditKey;
      a->key = found->key;
      a->code = found->code;
    } else if (name == "type") {
      a->kind = Kind::Type;
      // Rest does not advance the position, so this branch must return before the check for extra
      // words, which would refuse the text itself.
      a->text = std::string(words_.Rest());
      if (a->text.empty()) return Fail("missing text for type");
      return true;
    } else {
      return Fail("unknown action '" + name + "'");
    }
    std::optional<std::string_view> extra = words_.Next();
    if (extra) return Fail("unexpected '" + std::string(*extra) + "' after " + name);
    return true;
  }

 private:
  bool Fail(const std::string& message) {
    error_ = "line " + std::to_string(number_) + ": " + message;
    return false;
  }

  bool Number(const char* what, const std::string& action, float* out) {
    std::optional<std::string_view> word = words_.Next();
    if (!word) return Fail("missing " + std::string(what) + " for " + action);
    float value = 0;
    if (!platform::ParseNumber(*word, &value)) {
      return Fail(std::string(what) + " '" + std::string(*word) + "' is not a number");
    }
    *out = value;
    return true;
  }

  bool Duration(const std::string& action, float* out) {
    if (!Number("duration", action, out)) return false;
    // Zero passes: a press of 0 s goes down in one Take and up in the next.
    if (*out < 0) return Fail("negative duration for " + action);
    return true;
  }

  Words words_;
  int number_;
  std::string error_;
};

bool InputScript::Parse(const std::string& text, InputScript* out, std::string* error) {
  // Filled locally and moved out only at the end, so a bad line leaves `out` as it was.
  InputScript script;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineParser parser(line, number);
    Action a;
    // Three outcomes: an action, a blank or comment line (false without an error), or a bad line,
    // which ends the whole parse.
    if (parser.Parse(&a)) {
      script.actions_.push_back(std::move(a));
    } else if (!parser.error().empty()) {
      if (error) *error = parser.error();
      return false;
    }
  }

  // Stable, so actions with equal times run as written, such as a `key tab` and then a `type`,
  // both at 2 s.
  std::stable_sort(script.actions_.begin(), script.actions_.end(),
                   [](const Action& l, const Action& r) { return l.time < r.time; });
  for (const Action& a : script.actions_) {
    // The latest end, not the last start: a press at 1 for 5 s gives 6 even if a key follows at 3.
    script.last_time_ = std::max(script.last_time_, a.time + a.duration);
  }
  *out = std::move(script);
  return true;
}

// Each action adds at most one event per call. One started here continues in the next call at the
// earliest, so a tap's down and up land in different frames.
std::vector<InputEvent> InputScript::Take(float t_prev, float t_now) {
  std::vector<InputEvent> events;
  for (Action& a : actions_) {
    if (a.stage == Stage::Active) {
      Continue(a, t_now, &events);
    } else if (a.stage == Stage::Pending && a.time <= t_now + kEpsilon) {
      // Only a caller that skipped frames can leave an action behind its window.
      if (a.time + kEpsilon <= t_prev) {
        // Dropped without an event: for the window (1, 1.1] an action at 0.5 is behind, since
        // 0.5001 <= 1.
        a.stage = Stage::Done;
      } else {
        Start(a, &events);
      }
    }
  }
  return events;
}

void InputScript::Start(Action& a, std::vector<InputEvent>* events) {
  InputEvent e;
  // Assumes that later events follow; the one-shot kinds below overwrite it with Done.
  a.stage = Stage::Active;
  switch (a.kind) {
    case Kind::Tap:
    case Kind::Press:
    case Kind::Drag:
      e.type = InputEvent::Type::PointerDown;
      e.x = a.x1;
      e.y = a.y1;
      break;
    case Kind::Touches:
      e.type = InputEvent::Type::Fingers;
      e.fingers = a.fingers;
      break;
    case Kind::Key:
    case Kind::EditKey:
      e.type = InputEvent::Type::Key;
      e.key = a.key;
      e.code = a.code;
      a.stage = Stage::Done;
      break;
    case Kind::Type:
      e.type = InputEvent::Type::Text;
      e.text = a.text;
      a.stage = Stage::Done;
      break;
    case Kind::Wheel:
      e.type = InputEvent::Type::Wheel;
      e.wheel = a.x1;
      a.stage = Stage::Done;
      break;
  }
  events->push_back(std::move(e));
}

void InputScript::Continue(Action& a, float t_now, std::vector<InputEvent>* events) {
  InputEvent e;
  // A tap ends on the first call after its start, whatever the time.
  bool over = a.kind == Kind::Tap || t_now + kEpsilon >= a.time + a.duration;
  if (a.kind == Kind::Touches) {
    // A finger count holds until the next one, so nothing is sent until the closing count of 0.
    if (!over) return;
    e.type = InputEvent::Type::Fingers;
    e.fingers = 0;
  } else if (over) {
    e.type = InputEvent::Type::PointerUp;
    // The release carries the end point itself, so a drag lands exactly on it however the frames
    // fall.
    e.x = a.kind == Kind::Drag ? a.x2 : a.x1;
    e.y = a.kind == Kind::Drag ? a.y2 : a.y1;
  } else if (a.kind == Kind::Drag) {
    // A drag from x 100 to 300 at 1 s lasting 0.5 s has f = 0.5 at 1.25 s, giving x = 200. A zero
    // duration does not reach this division, because `over` already holds on the call after the
    // start.
    float f = std::clamp((t_now - a.time) / a.duration, 0.0f, 1.0f);
    e.type = InputEvent::Type::PointerMove;
    e.x = a.x1 + (a.x2 - a.x1) * f;
    e.y = a.y1 + (a.y2 - a.y1) * f;
  } else {
    return;  // a press being held
  }
  if (over) a.stage = Stage::Done;
  events->push_back(std::move(e));
}

bool InputScript::Finished(float t) const {
  for (const Action& a : actions_) {
    if (a.stage != Stage::Done) return false;
  }
  // A dropped action counts as Done, but its length is still in last_time_: a press at 1 for 5 s
  // that was skipped keeps this false until 6.
  return t + kEpsilon >= last_time_;
}

}  // namespace host
