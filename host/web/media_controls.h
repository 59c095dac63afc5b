// The phone's media controls (lock screen, notification): the emission under its name,
// with play, pause and stop. Pause and stop end it as the stop dialog does; play starts
// the last one again. Where the page's sound goes through a media element (phones show
// the controls only for one), that element's own pause ends the emission too.
#pragma once

#include <string>

namespace host {

class MediaControls {
 public:
  MediaControls();
  void Show(bool running, const std::string& title);
  // Whether the controls asked for a stop (or a pause), or a play, since the last call.
  bool TakeStop();
  bool TakePlay();

 private:
  void Poll();

  bool stop_ = false, play_ = false;
};

}  // namespace host
