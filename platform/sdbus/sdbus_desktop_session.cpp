/*
 * Joins the idle lock and the media player behind one DesktopSession: each emission change and
 * each poll goes to both, while stop and raise requests come from the player alone.
 */
#include "platform/sdbus/sdbus_desktop_session.h"

#include <unistd.h>

#include <cctype>

#include "platform/sdbus/logind_inhibitor.h"
#include "platform/sdbus/mpris_player.h"

namespace platform {

namespace {

class SdbusDesktopSession : public DesktopSession {
 public:
  // The process id keeps the bus names of two running copies apart.
  SdbusDesktopSession(const std::string& name, const std::string& lower)
      : inhibitor_(name), player_(lower + ".instance" + std::to_string(getpid()), name, lower) {}

  void SetEmission(bool running, const std::string& title) override {
    inhibitor_.Hold(running);
    player_.SetPlaying(running, title);
  }
  void Poll() override {
    inhibitor_.Poll();
    player_.Poll();
  }
  bool TakeStopRequest() override { return player_.TakeStopRequest(); }
  bool TakeRaiseRequest() override { return player_.TakeRaiseRequest(); }

 private:
  LogindInhibitor inhibitor_;
  MprisPlayer player_;
};

}  // namespace

std::unique_ptr<DesktopSession> CreateSdbusDesktopSession(const std::string& name) {
  std::string lower;
  // std::tolower is undefined for negative values, which a plain char may hold, hence the cast.
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::make_unique<SdbusDesktopSession>(name, lower);
}

}  // namespace platform
