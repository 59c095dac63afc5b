// A stand-in for logind on a private bus (tests only): owns org.freedesktop.login1, answers
// Manager.Inhibit with one end of a pipe as logind does, and prints a line for each call
// and for each lock whose every copy was closed:
//   inhibit WHAT|WHO|WHY|MODE
//   released WHAT
// usage: stand_in_logind (the bus from DBUS_SYSTEM_BUS_ADDRESS); ends on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Lock {
  int read_end;
  std::string what;
};
std::vector<Lock> locks;
volatile sig_atomic_t stop = 0;

int Inhibit(sd_bus_message* m, void*, sd_bus_error* error) {
  const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
  if (r < 0) return r;
  std::printf("inhibit %s|%s|%s|%s\n", what, who, why, mode);
  std::fflush(stdout);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return sd_bus_error_set_errno(error, errno);
  r = sd_bus_reply_method_return(m, "h", fds[1]);
  close(fds[1]);  // the reply carried its own copy
  locks.push_back({fds[0], what});
  return r;
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", Inhibit, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

}  // namespace

int main() {
  signal(SIGTERM, [](int) { stop = 1; });
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0 ||
      sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", kManager, nullptr) < 0 ||
      sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0) {
    std::fprintf(stderr, "stand_in_logind: cannot serve on the bus\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (!stop) {
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    std::vector<pollfd> fds{{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
    for (const Lock& l : locks) fds.push_back({l.read_end, POLLIN, 0});
    poll(fds.data(), fds.size(), 20);
    for (std::size_t k = 1; k < fds.size(); ++k) {
      if (!(fds[k].revents & (POLLHUP | POLLIN))) continue;
      std::printf("released %s\n", locks[k - 1].what.c_str());
      std::fflush(stdout);
      close(locks[k - 1].read_end);
      locks[k - 1].read_end = -1;
    }
    std::erase_if(locks, [](const Lock& l) { return l.read_end < 0; });
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
