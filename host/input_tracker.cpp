#include "host/input_tracker.h"

#include <algorithm>

namespace host {
namespace {

using platform::GuiEventType;
using platform::GuiInput;
using platform::InputEvent;
using platform::Touch;
using platform::TouchPhase;

// Extra fingers sit in a row so that apps measuring spread see distinct touches.
constexpr float kFingerSpacing = 80;

GuiInput Gui(GuiEventType type, float x, float y) {
  GuiInput g;
  g.type = type;
  g.x = x;
  g.y = y;
  return g;
}

// The arrows are left out on purpose of this list: they still reach the app while a field has
// focus, besides moving its caret.
bool TypingKey(platform::Key key) {
  using platform::Key;
  return key == Key::Escape || key == Key::Space || key == Key::Plus || key == Key::Minus;
}

// The keys that go on acting while held: those that move or delete in a focused field.
bool RepeatsInAField(const InputEvent& e) {
  using KC = GuiInput::KeyCode;
  if (e.code == KC::None) return e.key == platform::Key::Left || e.key == platform::Key::Right;
  return e.code == KC::Backspace || e.code == KC::Delete || e.code == KC::Home || e.code == KC::End;
}

}  // namespace

void InputTracker::Frame(const std::vector<InputEvent>& events, int screen_height,
                         platform::Input* input, std::vector<GuiInput>* gui, bool text_focus) {
  input->BeginFrame();
  float wheel = 0;
  for (const InputEvent& e : events) {
    switch (e.type) {
      case InputEvent::Type::PointerDown:
        pointer_down_ = true;
        mouse_x_ = e.x;
        mouse_y_ = e.y;
        gui->push_back(Gui(GuiEventType::MouseDown, e.x, e.y));
        pending_.push_back(e);
        break;
      case InputEvent::Type::PointerMove:
        mouse_x_ = e.x;
        mouse_y_ = e.y;
        if (pointer_down_) {
          gui->push_back(Gui(GuiEventType::MouseDrag, e.x, e.y));
          pending_.push_back(e);
        }
        break;
      case InputEvent::Type::PointerUp:
        mouse_x_ = e.x;
        mouse_y_ = e.y;
        // A button pressed outside the window and released inside is no click.
        if (pointer_down_) {
          gui->push_back(Gui(GuiEventType::MouseUp, e.x, e.y));
          pending_.push_back(e);
        }
        pointer_down_ = false;
        break;
      case InputEvent::Type::Key: {
        // A held key is one press, but for the caret and deletion in a focused field.
        if (e.repeat && !(text_focus && RepeatsInAField(e))) break;
        GuiInput g = Gui(GuiEventType::KeyDown, mouse_x_, mouse_y_);
        g.key = e.code;
        // Return presses a screen's button, unless it applies what a field holds.
        if (e.code == GuiInput::KeyCode::Return && !e.repeat && !text_focus)
          input->SetKeyDown(platform::Key::Return);
        if (e.code == GuiInput::KeyCode::None) {
          // A field being edited takes the keys that end editing or type, so Escape
          // does not quit with the typed text and Space or +/- act on nothing else.
          if (!e.repeat && (!text_focus || !TypingKey(e.key))) input->SetKeyDown(e.key);
          // The arrows also move a text field's caret.
          if (e.key == platform::Key::Left) g.key = GuiInput::KeyCode::Left;
          if (e.key == platform::Key::Right) g.key = GuiInput::KeyCode::Right;
          if (e.key == platform::Key::Escape) g.key = GuiInput::KeyCode::Escape;
        }
        gui->push_back(std::move(g));
        break;
      }
      case InputEvent::Type::Text:
        if (!e.text.empty()) {
          GuiInput g = Gui(GuiEventType::KeyDown, mouse_x_, mouse_y_);
          g.text = e.text;
          gui->push_back(std::move(g));
        }
        break;
      case InputEvent::Type::Fingers:
        target_fingers_ = std::max(0, e.fingers);
        break;
      case InputEvent::Type::Wheel:
        input->AddWheel(e.wheel);
        wheel += e.wheel;
        break;
    }
  }

  // One GUI event a frame, however many steps a touchpad sends, at the pointer: for a
  // scrolling text under it.
  if (wheel != 0) {
    GuiInput g = Gui(GuiEventType::Wheel, mouse_x_, mouse_y_);
    g.wheel = wheel;
    gui->push_back(std::move(g));
  }

  std::vector<Touch> touches;
  ReportPrimary(screen_height, &touches);
  bool held = !touches.empty() && touches[0].phase != TouchPhase::Ended;
  ReportExtras(screen_height, &touches);
  input->SetTouches(std::move(touches));
  input->SetMouse(mouse_x_, mouse_y_, held);
}

// A down and an up in the same frame give Began now; the up stays queued and gives Ended in the
// next frame. A further down then waits for the frame after that.
void InputTracker::ReportPrimary(int screen_height, std::vector<Touch>* touches) {
  // Finger 0 changes phase at most once a frame; events past a second change wait.
  bool changed = false;
  TouchPhase phase = TouchPhase::Stationary;
  while (!pending_.empty()) {
    const InputEvent& e = pending_.front();
    if (e.type == InputEvent::Type::PointerDown && !touching_) {
      if (changed) break;
      touching_ = changed = true;
      phase = TouchPhase::Began;
      reported_x_ = e.x;
      reported_y_ = e.y;
    } else if (e.type == InputEvent::Type::PointerUp && touching_) {
      if (changed) break;
      touching_ = false;
      changed = true;
      phase = TouchPhase::Ended;
    }
    // Moves always get this far, so several in one frame merge into a single report at the last
    // position.
    touch_x_ = e.x;
    touch_y_ = e.y;
    pending_.pop_front();
  }
  if (!changed && !touching_) return;

  Touch t;
  t.finger_id = 0;
  t.x = touch_x_;
  // With a height of 960, pointer y 200 becomes touch y 760. A move up to pointer y 150 gives a
  // delta_y of +50, hence the minus sign below.
  t.y = static_cast<float>(screen_height) - touch_y_;
  if (phase != TouchPhase::Began) {
    t.delta_x = touch_x_ - reported_x_;
    t.delta_y = -(touch_y_ - reported_y_);
  }
  if (!changed) {
    phase = t.delta_x != 0 || t.delta_y != 0 ? TouchPhase::Moved : TouchPhase::Stationary;
  }
  t.phase = phase;
  reported_x_ = touch_x_;
  reported_y_ = touch_y_;
  touches->push_back(t);
}

void InputTracker::ReportExtras(int screen_height, std::vector<Touch>* touches) {
  // The larger count keeps lifted fingers in the loop for one last report. Going from 1 to 3,
  // finger 1 is Stationary while 2 and 3 are Began; going from 3 to 0, all three are Ended and
  // then vanish.
  int count = std::max(fingers_, target_fingers_);
  for (int i = 1; i <= count; ++i) {
    Touch t;
    t.finger_id = i;
    t.x = kFingerSpacing * static_cast<float>(i);
    t.y = static_cast<float>(screen_height) / 2;
    if (i > fingers_) {
      t.phase = TouchPhase::Began;
    } else if (i > target_fingers_) {
      t.phase = TouchPhase::Ended;
    } else {
      t.phase = TouchPhase::Stationary;
    }
    touches->push_back(t);
  }
  fingers_ = target_fingers_;
}

}  // namespace host
