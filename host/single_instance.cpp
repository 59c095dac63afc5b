#include "host/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/log.h"

namespace host {

using platform::Log;

namespace {

constexpr char kRequest[] = "raise\n";
constexpr char kAnswer[] = "raised\n";
// A program that is ending still holds the lock while its last reports go out (up to 2 s)
// but answers no more: a later start waits that long for either.
constexpr auto kPatience = std::chrono::seconds(4);

sockaddr_un Address(const std::string& name, socklen_t* len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Abstract: a zero byte, then the name (no file, gone with the process).
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return addr;
}

// Whether the process at the other end runs as this user: an abstract name can be taken
// by anyone on the machine.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// Asks the program listening on `name` to raise its window; true once it said it did.
bool AskToRaise(const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const timeval timeout{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  socklen_t len = 0;
  const sockaddr_un addr = Address(name, &len);
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 && SameUser(fd) &&
            send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) ==
                static_cast<ssize_t>(sizeof kRequest - 1);
  if (ok) {
    char buf[16] = {};
    const ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
    ok = n > 0 && std::string(buf, static_cast<std::size_t>(n)) == kAnswer;
  }
  close(fd);
  return ok;
}

}  // namespace

std::string SingleInstance::SocketName(const std::string& data_dir) {
  std::error_code ec;
  std::string path = std::filesystem::weakly_canonical(std::filesystem::absolute(data_dir, ec), ec);
  if (ec) path = data_dir;
  // FNV-1a: the same name from every build of the program, and short whatever the path
  // (an address holds 108 bytes).
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : std::to_string(geteuid()) + ":" + path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string("veltrano-") + hex;
}

std::unique_ptr<SingleInstance> SingleInstance::Claim(const std::string& data_dir,
                                                      Outcome* outcome) {
  *outcome = Outcome::First;
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  const std::string lock_path = data_dir + "/instance.lock";
  self->lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lock_fd_ < 0) {
    Log::Warning("cannot open " + lock_path + " (" + platform::ErrnoText(errno) +
                 "); a second start on this data folder is not noticed");
    return self;
  }
  const std::string name = SocketName(data_dir);
  const auto until = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (flock(self->lock_fd_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      Log::Warning("cannot lock " + lock_path + " (" + platform::ErrnoText(errno) +
                   "); a second start on this data folder is not noticed");
      return self;
    }
    if (AskToRaise(name)) {
      *outcome = Outcome::RaisedOther;
      return nullptr;
    }
    if (std::chrono::steady_clock::now() >= until) {
      *outcome = Outcome::OtherUnreached;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  self->listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  socklen_t len = 0;
  const sockaddr_un addr = Address(name, &len);
  if (self->listen_fd_ < 0 ||
      bind(self->listen_fd_, reinterpret_cast<const sockaddr*>(&addr), len) != 0 ||
      listen(self->listen_fd_, 4) != 0) {
    Log::Warning(std::string("cannot listen for later starts (") + platform::ErrnoText(errno) +
                 "); they will not raise this window");
    if (self->listen_fd_ >= 0) close(self->listen_fd_);
    self->listen_fd_ = -1;
  }
  return self;
}

bool SingleInstance::Poll() {
  if (listen_fd_ < 0) return false;
  const auto now = std::chrono::steady_clock::now();
  for (int fd; (fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
    if (!SameUser(fd) || pending_.size() >= 8) {
      close(fd);
      continue;
    }
    pending_.push_back({fd, now});
  }
  bool raise = false;
  std::size_t kept = 0;
  for (const Caller& caller : pending_) {
    const int fd = caller.fd;
    char buf[16];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // Its request may still be on the way; one that never comes is dropped.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        now - caller.since < std::chrono::seconds(2)) {
      pending_[kept++] = caller;
      continue;
    }
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == kRequest) {
      raise = true;
      send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    }
    close(fd);
  }
  pending_.resize(kept);
  if (raise) Log::Debug("a second start on this data folder asked to raise the window");
  return raise;
}

void SingleInstance::StopListening() {
  for (const Caller& caller : pending_) close(caller.fd);
  pending_.clear();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

SingleInstance::~SingleInstance() {
  StopListening();
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace host
