// Runs of the whole application for the fault tests: where to tap at 540x960, a run with
// its frame figures and the time its quit takes, the first-run screens passed once, and
// runs side by side against one misbehaving content server each.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "content_server_process.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace faults_rig {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

// Places at 540x960; the layout follows the screen size, so at another size they scale.
inline constexpr double kMenuButton[2] = {34, 34};  // brings the hidden top menu back
inline constexpr double kMenuY = 96;
inline constexpr double kEntryX[6] = {42, 131, 220, 309, 398, 487};
inline constexpr double kCentre[2] = {270, 921};  // the bottom bar's start or stop button
// Also the stop button, yet under the stop dialog's YES (left half) rather than its NO.
inline constexpr double kStop[2] = {250, 921};
inline constexpr double kYes[2] = {135, 890};  // the stop dialog's YES, once it is up
inline constexpr double kNo[2] = {405, 890};   // and its NO

inline void Tap(std::ostringstream& s, double t, double x, double y, double scale = 1) {
  s << "at " << t << " tap " << x * scale << " " << y * scale << "\n";
}
inline const char* const kNoServer = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";

inline std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

struct FrameFigures {
  long frames = 0;
  double mean_ms = 0, longest_ms = 0;
};

// The host's closing line: "frames: N, mean frame work X ms, longest Y ms; ...".
inline bool ReadFrameFigures(const std::string& err, FrameFigures* f) {
  static const std::regex line(
      R"(debug: frames: (\d+), mean frame work ([0-9.]+) ms, longest ([0-9.]+) ms)");
  std::smatch m;
  if (!std::regex_search(err, m, line)) return false;
  f->frames = std::stol(m[1]);
  f->mean_ms = std::stod(m[2]);
  f->longest_ms = std::stod(m[3]);
  return true;
}

struct AppRun {
  testing_support::ProcessResult result;  // standard output is not kept
  double quit_seconds = -1;  // from the closing "frames:" line to the end of the process
};

// Like RunProcess, with the time the quit step takes: the closing line comes just before
// the quit and the wait for requests in flight.
// `max_files` > 0: the process may hold no more descriptors than that (ulimit -n).
inline AppRun RunTimed(const std::vector<std::string>& args, int max_files = 0) {
  AppRun run;
  int err[2];
  if (::pipe(err) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(err[0]);
    if (max_files > 0) {
      const rlimit limit{static_cast<rlim_t>(max_files), static_cast<rlim_t>(max_files)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (const char* child = std::getenv("VELTRANO_CHILD_ASAN_OPTIONS"))
      ::setenv("ASAN_OPTIONS", child, 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  std::chrono::steady_clock::time_point closing;
  bool seen = false;
  // Bounded: an app stuck for good is killed rather than holding up the suite.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  bool killed = false;
  char buf[4096];
  for (;;) {
    pollfd p{err[0], POLLIN, 0};
    if (::poll(&p, 1, 200) == 0) {
      if (!killed && std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
      continue;
    }
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    run.result.err.append(buf, static_cast<std::size_t>(n));
    if (!seen && run.result.err.find("debug: frames: ") != std::string::npos) {
      seen = true;
      closing = std::chrono::steady_clock::now();
    }
  }
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (seen)
    run.quit_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
  run.result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

inline AppRun RunApp(const std::string& data_dir, const std::string& script_text,
                     const std::vector<std::string>& extra, int max_files = 0) {
  // Not beside the data folder, which may be full or read-only; a name of its own, as
  // several runs may start at once.
  static std::atomic<int> counter{0};
  const fs::path script =
      fs::temp_directory_path() / ("veltrano-faults-input-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter++) + ".txt");
  std::ofstream(script) << script_text;
  std::vector<std::string> args{VELTRANO_BIN, "--headless", "--log-level", "debug",
                                "--data-dir", data_dir,     "--input",     script.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  AppRun run = RunTimed(args, max_files);
  fs::remove(script);
  return run;
}

// Sanitizer builds run several times slower; bounds on time allow for it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kSlowdown = 2;
#else
inline constexpr double kSlowdown = 1;
#endif

// Five touches pass every first-run screen, as a person with the whole hand would.
inline void PassFirstRun(const std::string& data_dir) {
  const AppRun seed =
      RunApp(data_dir, "at 0.3 touches 5 0.2\n", {"--frames", "60", "--set", kNoServer});
  ASSERT_EQ(seed.result.exit_code, 0) << seed.result.err;
}

// A TCP socket bound to a free loopback port, not listening yet; `*port` is 0 when that failed.
inline int BoundLoopbackSocket(int* port) {
  *port = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    *port = ntohs(addr.sin_port);
  return fd;
}

// A request's head, or as much of it as came with no pause of a second (64 KiB at most).
inline std::string ReadRequestHead(int c) {
  std::string in;
  char buf[4096];
  while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) break;
    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  return in;
}

// A kind of bad server, by the name a failure names it by.
template <class Server>
struct ServerCase {
  const char* name;
  typename Server::Mode mode;
};

// Runs the application side by side once per case, each against its own `Server` in the
// case's mode and on its own copy of a data folder past the first run, paced to the wall clock for
// `frames` frames with online functions on. After the checks every run shares (a clean
// exit, all frames run, no error line), `check` sees the case, the server, the run and
// its frame figures.
template <class Server, std::size_t N, class Check>
void RunAgainstEachServer(const ServerCase<Server> (&cases)[N], const std::string& tag, int frames,
                          Check check) {
  ScratchDir dir(tag);
  PassFirstRun(dir / "seed");
  std::vector<std::future<void>> runs;
  for (const auto& c : cases) {
    runs.push_back(std::async(std::launch::async, [&, c] {
      SCOPED_TRACE(c.name);
      Server server(c.mode);
      ASSERT_GT(server.Port(), 0);
      const std::string data = dir / (std::string("data-") + std::to_string(int(c.mode)));
      fs::copy(dir / "seed", data, fs::copy_options::recursive);
      const AppRun run =
          RunApp(data, "# no input\n",
                 {"--realtime", "--frames", std::to_string(frames), "--set",
                  "ContentServerBase=" + server.Base(), "--set", "EnableOnlineFunctions=true"});
      ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
      FrameFigures f;
      ASSERT_TRUE(ReadFrameFigures(run.result.err, &f)) << run.result.err;
      EXPECT_EQ(f.frames, frames);
      check(c, server, run, f);
      for (const std::string& e : Lines(run.result.err, "error: "))
        ADD_FAILURE() << "unexpected error line: " << e;
    }));
  }
  for (auto& r : runs) r.get();
}

}  // namespace faults_rig
