// The reference content server run as a process on a free loopback port, a raw HTTP
// client that sends request addresses exactly as given, and a scratch folder (tests only).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The test binary's paths; a helper or benchmark that includes this names its own.
#if __has_include("veltrano_test_paths.h")
#include "veltrano_test_paths.h"
#endif

namespace testing_support {

// VELTRANO_CONTENT_SERVER names another build of the server (a benchmark's before and after).
inline std::string ContentServerBin() {
  if (const char* other = std::getenv("VELTRANO_CONTENT_SERVER"); other && *other) return other;
  return (std::filesystem::path(VELTRANO_BIN).parent_path() / "veltrano-content-server").string();
}

// Test traffic goes straight to 127.0.0.1, whatever proxy the environment names.
inline void ClearProxyEnvironment() {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
}

struct ScratchDir {
  explicit ScratchDir(const std::string& tag) {
    path = std::filesystem::temp_directory_path() /
           ("veltrano-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((path / name).parent_path());
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
  std::filesystem::path path;
  static inline int counter = 0;
};

class ContentServerProcess {
 public:
  // Starts the server with --listen 127.0.0.1:0 and waits (at most 10 s) for its port.
  // `extra` arguments follow the others.
  // `launcher` (a program and its arguments) runs the server when given.
  ContentServerProcess(const std::string& root, const std::string& db,
                       const std::vector<std::string>& extra = {},
                       const std::vector<std::string>& launcher = {}) {
    ClearProxyEnvironment();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = launcher;
    for (const std::string& a :
         {ContentServerBin(), std::string("--root"), root, std::string("--db"), db,
          std::string("--listen"), std::string("127.0.0.1:0")})
      args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    // "listening on http://127.0.0.1:PORT/..." or https when serving TLS.
    const std::string prefix = "listening on http";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < until && text.find('\n') == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    const std::string host = "://127.0.0.1:";
    const auto at = text.find(host);
    if (text.compare(0, prefix.size(), prefix) == 0 && at != std::string::npos)
      port_ = std::atoi(text.c_str() + at + host.size());
  }

  ~ContentServerProcess() { Stop(); }
  ContentServerProcess(const ContentServerProcess&) = delete;
  ContentServerProcess& operator=(const ContentServerProcess&) = delete;

  bool Ok() const { return pid_ > 0 && port_ > 0; }
  pid_t Pid() const { return pid_; }

  // Ends the process at once, as a crash or a power cut of its machine would.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_code_ = 128 + SIGKILL;
  }
  int Port() const { return port_; }
  std::string Base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/android/veltrano/";
  }

  // SIGTERM, then SIGKILL if it has not ended within 10 s; gives the exit code.
  int Stop() {
    if (pid_ <= 0) return exit_code_;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int exit_code_ = -1;
};

struct RawAnswer {
  int status = 0;  // 0: no answer
  std::string head, body;
  std::string Header(const std::string& name) const {
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const auto from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

// A chunked body as its bytes; false when it is cut short or malformed.
inline bool DecodeChunked(const std::string& in, std::string* out) {
  std::string body;
  std::size_t pos = 0;
  for (;;) {
    const auto eol = in.find("\r\n", pos);
    if (eol == std::string::npos) return false;
    char* end = nullptr;
    const unsigned long size = std::strtoul(in.c_str() + pos, &end, 16);
    if (end == in.c_str() + pos) return false;
    pos = eol + 2;
    if (size == 0) break;
    if (pos + size + 2 > in.size()) return false;
    body.append(in, pos, size);
    pos += size + 2;
  }
  *out = std::move(body);
  return true;
}

// One GET on its own connection, the target sent byte for byte; at most 10 s.
inline RawAnswer RawGet(int port, const std::string& target,
                        const std::string& host = "127.0.0.1") {
  RawAnswer a;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return a;
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return a;
  }
  const std::string req =
      "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  while (sent < req.size()) {
    const ssize_t n = send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string in;
  char buf[65536];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  const auto end = in.find("\r\n\r\n");
  if (in.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return a;
  a.status = std::atoi(in.c_str() + 9);
  a.head = in.substr(0, end + 2);
  a.body = in.substr(end + 4);
  if (a.Header("Transfer-Encoding") == "chunked" && !DecodeChunked(a.body, &a.body)) a.status = 0;
  return a;
}

// The lines of every log in the server's database, in arrival order: "log|line".
inline std::vector<std::string> StoredLines(const std::string& db_path) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT log, line FROM log_lines ORDER BY seq", -1, &st, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        auto col = [&](int k) {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
          return std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, k)));
        };
        out.push_back(col(0) + "|" + col(1));
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// A loopback socket that completes connections (the kernel's backlog) but never
// accepts, reads or answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd_, 16) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
