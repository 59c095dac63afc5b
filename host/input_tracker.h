// Turns the input events of each frame into the frame's touches, keys and mouse, and the
// GUI input queue; the primary pointer plays finger 0.
#pragma once

#include <deque>
#include <vector>

#include "platform/gui.h"
#include "platform/input.h"

namespace host {

class InputTracker {
 public:
  // Called once per frame; `screen_height` flips pointer y into touch y (which grows up).
  // `text_focus`: a text field or area had the keyboard focus after the last frame.
  void Frame(const std::vector<platform::InputEvent>& events, int screen_height,
             platform::Input* input, std::vector<platform::GuiInput>* gui, bool text_focus);

 private:
  void ReportPrimary(int screen_height, std::vector<platform::Touch>* touches);
  void ReportExtras(int screen_height, std::vector<platform::Touch>* touches);

  // Pointer events whose touch phase waits for a later frame, so that a down and an up
  // arriving together still show as Began and then Ended.
  std::deque<platform::InputEvent> pending_;
  bool touching_ = false;
  float touch_x_ = 0, touch_y_ = 0;        // top left
  float reported_x_ = 0, reported_y_ = 0;  // where finger 0 was last reported

  bool pointer_down_ = false;
  float mouse_x_ = 0, mouse_y_ = 0;

  int fingers_ = 0;         // extra touches reported last frame
  int target_fingers_ = 0;  // extra touches held after this frame's events
};

}  // namespace host
