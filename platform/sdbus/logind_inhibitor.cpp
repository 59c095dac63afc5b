#include "platform/sdbus/logind_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include "platform/log.h"

namespace platform {

namespace {
int OnReply(sd_bus_message* reply, void* self, sd_bus_error*) {
  static_cast<LogindInhibitor*>(self)->Answered(reply);
  return 0;
}
}  // namespace

LogindInhibitor::LogindInhibitor(std::string who) : who_(std::move(who)) {
  const int r = sd_bus_open_system(&bus_);
  if (r < 0) {
    bus_ = nullptr;
    Unavailable(std::string("no system bus: ") + platform::ErrnoText(-r));
  }
}

LogindInhibitor::~LogindInhibitor() {
  if (fd_ >= 0) close(fd_);
  sd_bus_slot_unref(call_);
  sd_bus_flush_close_unref(bus_);
}

// Once a run: where there is no logind (a container) nothing is missing that a person
// could mend.
void LogindInhibitor::Unavailable(const std::string& why) {
  if (said_unavailable_) return;
  said_unavailable_ = true;
  Log::Debug(why + "; idle suspend is not held off during emissions");
}

void LogindInhibitor::Hold(bool hold) {
  wanted_ = hold;
  if (!hold) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return;
  }
  if (!bus_ || fd_ >= 0 || call_) return;
  // "idle" only: closing the lid still suspends.
  const int r =
      sd_bus_call_method_async(bus_, &call_, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", OnReply, this, "ssss",
                               "idle", who_.c_str(), "Emission in progress", "block");
  if (r < 0) {
    call_ = nullptr;
    Unavailable(std::string("cannot ask logind for an idle inhibitor: ") + platform::ErrnoText(-r));
  }
}

void LogindInhibitor::Answered(sd_bus_message* reply) {
  call_ = sd_bus_slot_unref(call_);
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    const sd_bus_error* e = sd_bus_message_get_error(reply);
    Unavailable(std::string("no idle inhibitor from logind (") +
                (e && e->name ? e->name : "error") + ")");
    return;
  }
  int fd = -1;
  if (sd_bus_message_read(reply, "h", &fd) < 0 || fd < 0) {
    Unavailable("logind's answer carries no descriptor");
    return;
  }
  // The message owns its descriptor; the lock lives in a copy of our own.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // The emission may have stopped while the answer was on its way.
  if (!wanted_ || fd_ >= 0) {
    if (own >= 0) close(own);
    return;
  }
  fd_ = own;
  Log::Debug("idle suspend held off while the emission runs");
}

void LogindInhibitor::Poll() {
  if (!bus_) return;
  int r;
  while ((r = sd_bus_process(bus_, nullptr)) > 0) {
  }
  if (r < 0) {
    Unavailable(std::string("the system bus went away: ") + platform::ErrnoText(-r));
    call_ = sd_bus_slot_unref(call_);
    bus_ = sd_bus_flush_close_unref(bus_);
  }
}

}  // namespace platform
