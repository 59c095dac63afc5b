// An idle inhibitor lock of logind, asked for on the system bus ($DBUS_SYSTEM_BUS_ADDRESS,
// else the system's). logind holds off its idle action while the descriptor it handed out
// stays open, so letting go is closing it. Main thread only; nothing waits for logind.
#pragma once

#include <string>

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace platform {

class LogindInhibitor {
 public:
  // `who`: the program's name as logind lists it.
  explicit LogindInhibitor(std::string who);
  ~LogindInhibitor();
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;

  void Hold(bool hold);
  void Poll();  // takes logind's answers; once a frame
  bool Holding() const { return fd_ >= 0; }
  void Answered(sd_bus_message* reply);  // logind's answer to the request

 private:
  void Unavailable(const std::string& why);
  std::string who_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* call_ = nullptr;  // the request on its way
  int fd_ = -1;
  bool wanted_ = false;
  bool said_unavailable_ = false;
};

}  // namespace platform
