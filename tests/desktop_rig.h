// What the tests of the program in a real window share: child processes with their own
// environment, an X server (Xvfb) with or without a window manager (openbox), xdotool to
// find and drive the window (tests only).
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace desktop_rig {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ScratchDir;

inline constexpr char kNoServer[] = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";

inline bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A child process with its own environment additions; output to files. Unless the test
// names buses of its own, the program reaches neither the person's session bus nor the
// system's (no sound menu entry, no inhibitor from a test).
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
        const std::string& out_file) {
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      // A run started in the background of a shell ignores these, and so would the program.
      signal(SIGINT, SIG_DFL);
      signal(SIGQUIT, SIG_DFL);
      setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veltrano-test-bus", 1);
      setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/veltrano-test-bus", 1);
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      if (const char* child = getenv("VELTRANO_CHILD_ASAN_OPTIONS"))
        setenv("ASAN_OPTIONS", child, 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Child() { Stop(SIGKILL); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t Pid() const { return pid_; }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return false;
  }
  int Wait(double seconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Running() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Running()) Stop(SIGKILL);
    return code_;
  }
  void Stop(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int code_ = -1;
};

inline testing_support::ProcessResult Xdotool(const std::string& display,
                                              const std::vector<std::string>& args) {
  std::vector<std::string> all{"/usr/bin/env", "DISPLAY=" + display, "xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return testing_support::RunProcess(all);
}

inline bool WaitFor(const std::function<bool()>& ready, double seconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// An X server of 1366 x 768 on a display number it picks itself.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1366x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    std::string got;
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
      got.append(buf, static_cast<std::size_t>(n));
      if (got.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    if (!got.empty() && std::isdigit(static_cast<unsigned char>(got[0])))
      display_ = ":" + got.substr(0, got.find('\n'));
  }
  ~XServer() {
    wm_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

  // openbox on this display, with its frames and title bars; true once it manages
  // windows (it has announced itself on the root window).
  // A loaded machine may keep a new X server from taking connections for a moment, so
  // a window manager that could not open the display starts again.
  bool StartWindowManager(const std::string& log) {
    return WaitFor(
        [&] {
          if (!wm_ || !wm_->Running())
            wm_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"},
                                          std::vector<std::string>{"DISPLAY=" + display_}, log);
          const auto r =
              testing_support::RunProcess({"/usr/bin/env", "DISPLAY=" + display_, "xprop", "-root",
                                           "_NET_SUPPORTING_WM_CHECK"});
          return r.out.find("window id") != std::string::npos;
        },
        15);
  }

  // The display up and managed by openbox, or why not.
  testing::AssertionResult Managed(const std::string& wm_log) {
    if (display_.empty()) return testing::AssertionFailure() << "Xvfb did not start";
    if (!StartWindowManager(wm_log))
      return testing::AssertionFailure() << "openbox did not start:\n" << ReadFile(wm_log);
    return testing::AssertionSuccess();
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::unique_ptr<Child> wm_;
};

// A message bus of its own (dbus-daemon) with a minimal configuration: a socket in the
// test's folder, every call allowed, the bus's own user only.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path socket = dir / "bus";
    address_ = "unix:path=" + socket.string();
    std::ofstream(dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <listen>"
        << address_
        << "</listen>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n  </policy>\n"
           "</busconfig>\n";
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--nofork",
                                 "--config-file=" + (dir / "bus.conf").string()},
        std::vector<std::string>{}, (dir / "daemon.log").string());
    ready_ = WaitFor([&] { return fs::exists(socket); }, 10);
  }
  bool Ready() const { return ready_; }
  const std::string& Address() const { return address_; }
  // A call on this bus through dbus-send: the reply's values with their types, on one line
  // with single spaces ("string \"Stopped\""); empty when the call failed.
  std::string Call(const std::string& destination, const std::string& path,
                   const std::string& method, const std::vector<std::string>& args = {}) const {
    std::vector<std::string> all{
        "/usr/bin/env", "dbus-send", "--bus=" + address_, "--print-reply", "--dest=" + destination,
        path,           method};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = testing_support::RunProcess(all);
    if (r.exit_code != 0) return std::string();
    std::string flat;
    for (const char c : r.out.substr(std::min(r.out.size(), r.out.find('\n') + 1))) {
      const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
      if (space && (flat.empty() || flat.back() == ' ')) continue;
      flat += space ? ' ' : c;
    }
    if (!flat.empty() && flat.back() == ' ') flat.pop_back();
    return flat;
  }
  // A property's value as Call gives it, without the variant around it.
  std::string Property(const std::string& destination, const std::string& path,
                       const std::string& interface, const std::string& property) const {
    std::string v = Call(destination, path, "org.freedesktop.DBus.Properties.Get",
                         {"string:" + interface, "string:" + property});
    return v.rfind("variant ", 0) == 0 ? v.substr(8) : v;
  }

 private:
  std::string address_;
  std::unique_ptr<Child> daemon_;
  bool ready_ = false;
};

struct Geometry {
  int x = -1, y = -1, w = 0, h = 0;
};

// The application window's place and size as the X server has it (its inside, whatever
// frame a window manager draws around it).
inline bool FindWindow(const std::string& display, std::string* id, Geometry* g,
                       double seconds = 20) {
  const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < until) {
    const auto found = Xdotool(display, {"search", "--name", "^Veltrano$"});
    if (found.exit_code == 0 && !found.out.empty()) {
      *id = found.out.substr(0, found.out.find('\n'));
      const auto geo = Xdotool(display, {"getwindowgeometry", *id});
      std::smatch m;
      if (std::regex_search(geo.out, m,
                            std::regex(R"(Position: (-?\d+),(-?\d+)[^]*Geometry: (\d+)x(\d+))"))) {
        g->x = std::stoi(m[1]);
        g->y = std::stoi(m[2]);
        g->w = std::stoi(m[3]);
        g->h = std::stoi(m[4]);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Past the first run, so that a window opens on the library.
inline testing_support::ProcessResult PassFirstRun(const ScratchDir& d, const std::string& data) {
  d.Write("first.txt", "at 0.3 touches 5 0.2\n");
  return testing_support::RunProcess({VELTRANO_BIN, "--headless", "--frames", "30", "--data-dir",
                                      data, "--input", d / "first.txt", "--set", kNoServer});
}

inline int PngWidth(const std::string& path) {
  SDL_Surface* s = IMG_Load(path.c_str());
  if (!s) return 0;
  const int w = s->w;
  SDL_FreeSurface(s);
  return w;
}

}  // namespace desktop_rig
