// Whether the page shows. A hidden page gets no animation frames, so the program's frames
// go on from the worklet's reports and a timer while it is hidden, drawing nothing.
#pragma once

namespace host {

// Starts watching; `tick` is called (from the page's event loop, never within a frame)
// while the page is hidden.
void WatchPageVisibility(void (*tick)());
bool PageHidden();
// Seconds since the page was last shown; large when it never was hidden.
double SecondsSinceShown();

}  // namespace host
