// What the desktop is told of the emission and what it may ask of the program: while an
// emission runs the system does not suspend for idleness, and its sound menu and media
// keys show the emission and stop it. Main thread only; nothing here blocks.
#pragma once

#include <string>

namespace platform {

class DesktopSession {
 public:
  virtual ~DesktopSession() = default;
  // An emission runs under `title` (called again when the title changes), or none runs.
  virtual void SetEmission(bool running, const std::string& title) = 0;
  // Once a frame: answers the desktop's messages.
  virtual void Poll() = 0;
  // Whether the desktop asked, since the last call, to stop the emission or to raise the
  // window.
  virtual bool TakeStopRequest() = 0;
  virtual bool TakeRaiseRequest() = 0;
};

}  // namespace platform
