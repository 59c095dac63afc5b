// The emission as a media player on the session bus (MPRIS): the desktop's sound menu
// shows its name and whether it plays, and its stop and pause (media keys among them)
// reach the program. Main thread only; nothing waits for the bus.
#pragma once

#include <chrono>
#include <string>

struct sd_bus;
struct sd_bus_slot;

namespace platform {

class MprisPlayer {
 public:
  // Registers as org.mpris.MediaPlayer2.<bus_name>; `identity` is the name shown.
  MprisPlayer(const std::string& bus_name, std::string identity, std::string desktop_entry);
  ~MprisPlayer();
  MprisPlayer(const MprisPlayer&) = delete;
  MprisPlayer& operator=(const MprisPlayer&) = delete;

  void SetPlaying(bool playing, const std::string& title);
  void Poll();  // answers the bus; once a frame
  bool TakeStopRequest();
  bool TakeRaiseRequest();

  // What the bus asks of the player (its vtable's handlers).
  struct Handlers;

 private:
  void Drop(const std::string& why);
  sd_bus* bus_ = nullptr;
  sd_bus_slot* root_ = nullptr;
  sd_bus_slot* player_ = nullptr;
  sd_bus_slot* name_call_ = nullptr;
  std::string identity_, desktop_entry_;
  bool playing_ = false;
  std::string title_;
  std::chrono::steady_clock::time_point since_;
  bool stop_asked_ = false, raise_asked_ = false;
};

}  // namespace platform
