// Window geometry without a window: where the window opens, the scene's area inside it,
// and whether a remembered position is still on a display. Pure functions.
#pragma once

#include <string>
#include <vector>

namespace platform {

// A rect of whole pixels: a window, a display's usable area, the scene inside a window.
struct WindowRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The largest rect of the shape shape_w : shape_h inside a window of ww × wh, centred.
WindowRect FitShape(int ww, int wh, int shape_w, int shape_h);

// The largest window of the shape that fits `fraction` of `usable`, centred on it.
WindowRect PlaceWindow(const WindowRect& usable, int shape_w, int shape_h, double fraction = 0.9);

// Whether a window at `r` can be reached: a good part of its top edge (where a title bar
// is) lies on one of the displays.
bool OnSomeDisplay(const WindowRect& r, const std::vector<WindowRect>& displays);

// The remembered geometry's file form, "x y w h"; Parse is false for anything else.
std::string FormatGeometry(const WindowRect& r);
bool ParseGeometry(const std::string& text, WindowRect* out);

}  // namespace platform
