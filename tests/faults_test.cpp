// Faults and bad input against the real pieces: a data folder that is full or read-only
// (a small tmpfs, so the disk really runs out), a content server that refuses, hangs,
// fails or talks nonsense, long runs of random taps and swipes on every screen, and the
// damaged clips and content the fuzzers found.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "hostile_pictures.h"
#include "platform/log.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "platform/std/std_files.h"
#include "process_util.h"
#include "tone/wav_engine.h"
#include "utilities/google_map.h"

namespace {

namespace fs = std::filesystem;
using platform::LogCapture;
using platform::LogLevel;
using testing_support::GreyPng;
using testing_support::RunProcess;
using testing_support::ScratchDir;

// Places at 540x960; the layout follows the screen size, so at another size they scale.
constexpr double kMenuButton[2] = {34, 34};  // brings the hidden top menu back
constexpr double kMenuY = 96;
constexpr double kEntryX[6] = {42, 131, 220, 309, 398, 487};
constexpr double kCentre[2] = {270, 921};  // the bottom bar's start or stop button
// Also the stop button, yet under the stop dialog's YES (left half) rather than its NO.
constexpr double kStop[2] = {250, 921};
constexpr double kYes[2] = {135, 890};  // the stop dialog's YES, once it is up
constexpr double kNo[2] = {405, 890};   // and its NO

void Tap(std::ostringstream& s, double t, double x, double y, double scale = 1) {
  s << "at " << t << " tap " << x * scale << " " << y * scale << "\n";
}
const char* const kNoServer = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";

// A small tmpfs of its own, so that a full disk is a real ENOSPC and read-only a real
// EROFS (root ignores permissions). Mounting needs privileges: without them Ok() is false.
class Tmpfs {
 public:
  Tmpfs(const std::string& tag, int kib) : dir_(tag) {
    ok_ = ::mount("tmpfs", dir_.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                  ("size=" + std::to_string(kib) + "k").c_str()) == 0;
  }
  ~Tmpfs() {
    if (ok_) ::umount2(dir_.path.c_str(), MNT_DETACH);
  }
  bool Ok() const { return ok_; }
  std::string Path() const { return dir_.path.string(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // A file still open for writing there makes a read-only remount busy for a moment (a
  // process another test thread forks may hold one it inherited): tried again for a second.
  bool Remount(int kib, bool read_only) {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    const std::string size = "size=" + std::to_string(kib) + "k";
    for (int k = 0; k < 50; ++k) {
      if (::mount(nullptr, dir_.path.c_str(), nullptr, flags, size.c_str()) == 0) return true;
      if (errno != EBUSY) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Takes every byte that is left.
  void Fill() {
    const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
  }

 private:
  ScratchDir dir_;
  bool ok_ = false;
};

#define REQUIRE_TMPFS(mount)                                    \
  do {                                                          \
    if (!(mount).Ok()) {                                        \
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root)"; \
    }                                                           \
  } while (false)

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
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
bool ReadFrameFigures(const std::string& err, FrameFigures* f) {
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
AppRun RunTimed(const std::vector<std::string>& args, int max_files = 0) {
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

AppRun RunApp(const std::string& data_dir, const std::string& script_text,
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
constexpr double kSlowdown = 2;
#else
constexpr double kSlowdown = 1;
#endif

// Five touches pass every first-run screen, as a person with the whole hand would.
void PassFirstRun(const std::string& data_dir) {
  const AppRun seed =
      RunApp(data_dir, "at 0.3 touches 5 0.2\n", {"--frames", "60", "--set", kNoServer});
  ASSERT_EQ(seed.result.exit_code, 0) << seed.result.err;
}

// Leaves an emission, then opens top-menu entry k; returns the time after it. On an
// emission the first tap asks to stop and the second says YES; elsewhere the first may
// start one, the second then asks to stop and the third says YES.
double ReachEntry(std::ostringstream& s, double t, int k, double scale = 1) {
  Tap(s, t, kStop[0], kStop[1], scale);
  Tap(s, t + 1, kStop[0], kStop[1], scale);
  Tap(s, t + 3, kYes[0], kYes[1], scale);
  Tap(s, t + 4, kMenuButton[0], kMenuButton[1], scale);
  Tap(s, t + 5, kEntryX[k], kMenuY, scale);
  return t + 6;
}

// --- data folder -------------------------------------------------------------------

TEST(DataFolderFaults, SettingsStoreKeepsEveryAcknowledgedValueWhenTheDiskFills) {
  Tmpfs disk("faults-settings", 1024);
  REQUIRE_TMPFS(disk);
  const std::string db = disk / "settings.db";
  std::map<std::string, std::string> acknowledged;  // key -> value as a string
  int failures = 0;
  {
    auto store = platform::OpenSqliteSettingsStore(db);
    const std::string pad(100, 'v');
    for (int i = 0; i < 4000 && failures < 30; ++i) {
      const std::string key = "k" + std::to_string(i);
      LogCapture log;
      std::string value;
      switch (i % 3) {
        case 0:
          store->SetInt(key, i);
          value = std::to_string(i);
          break;
        case 1:
          store->SetFloat(key, static_cast<float>(i) + 0.5f);
          value = std::to_string(static_cast<float>(i) + 0.5f);
          break;
        default:
          value = pad + std::to_string(i);
          store->SetString(key, value);
          break;
      }
      const auto errors = log.Texts(LogLevel::Error);
      if (errors.empty()) {
        acknowledged[key] = value;
      } else {
        ++failures;
        ASSERT_EQ(errors.size(), 1u) << "one line for one failed set";
        EXPECT_NE(errors[0].find(key), std::string::npos) << errors[0];
      }
    }
    ASSERT_GT(failures, 0) << "the disk never filled";
    ASSERT_GT(acknowledged.size(), 10u);
  }

  auto check = [&](platform::SettingsStore& store) {
    for (const auto& [key, value] : acknowledged) {
      const int i = std::stoi(key.substr(1));
      const std::string read = i % 3 == 0   ? std::to_string(store.GetInt(key))
                               : i % 3 == 1 ? std::to_string(store.GetFloat(key))
                                            : store.GetString(key);
      EXPECT_EQ(read, value) << key;
    }
  };
  // Read-only: the values read back; a write fails with one line and lasts for this run
  // only (the next open below reads the old value).
  ASSERT_TRUE(disk.Remount(1024, true));
  {
    LogCapture log;
    auto store = platform::OpenSqliteSettingsStore(db);
    check(*store);
    log.Clear();
    store->SetInt("k3", -1);
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 1u);
    EXPECT_EQ(store->GetInt("k3"), -1);
  }
  // Room again: everything acknowledged is there, and writing works.
  ASSERT_TRUE(disk.Remount(4096, false));
  {
    LogCapture log;
    auto store = platform::OpenSqliteSettingsStore(db);
    check(*store);
    store->SetInt("after", 7);
    EXPECT_EQ(store->GetInt("after"), 7);
    EXPECT_EQ(log.Texts(LogLevel::Error), std::vector<std::string>{});
  }
}

TEST(DataFolderFaults, ToneFileOnAFullOrReadOnlyDiskFailsWithOneLine) {
  Tmpfs disk("faults-tone", 256);  // less than the 705644 bytes of a tone file
  REQUIRE_TMPFS(disk);
  auto files = platform::CreateStdFiles(disk.Path());
  tone::wavEngine engine(*files);
  const std::string path = disk / "vtrM.wav";
  const struct {
    const char* name;
    int kib;
    bool read_only;
    const char* reason;  // empty: the write succeeds
  } cases[] = {
      {"full part way through", 256, false, "No space left on device"},
      {"read-only", 256, true, "Read-only file system"},
      {"room again", 2048, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(disk.Remount(c.kib, c.read_only));
    LogCapture log;
    const bool ok = engine.WriteToneFile(path, 1000);
    const auto errors = log.Texts(LogLevel::Error);
    if (*c.reason) {
      EXPECT_FALSE(ok);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], "cannot write tone file " + path + ": " + c.reason);
      EXPECT_EQ(engine.ToneFileError, c.reason);
      // Never a file cut short whose header claims the whole tone.
      if (!c.read_only) {
        EXPECT_FALSE(fs::exists(path));
      }
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(engine.ToneFileError, "");
      EXPECT_EQ(errors, std::vector<std::string>{});
      EXPECT_EQ(fs::file_size(path), 705644u);
    }
  }
}

// The whole application on a data folder that runs out or turns read-only after a first
// run: it keeps running to the last frame, each failed tone file is one error line, and
// what the first run stored is still there afterwards.
TEST(DataFolderFaults, TheAppKeepsRunningAndKeepsTheStore) {
  const struct {
    const char* name;
    void (*apply)(Tmpfs&);
  } cases[] = {
      {"full", [](Tmpfs& d) { d.Fill(); }},
      {"room for settings, not for a tone", [](Tmpfs& d) { d.Remount(320, false); }},
      {"read-only", [](Tmpfs& d) { ASSERT_TRUE(d.Remount(1024, true)); }},
  };
  // Mounted here, the cases then run side by side.
  std::vector<std::unique_ptr<Tmpfs>> disks;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    disks.push_back(std::make_unique<Tmpfs>("faults-app", 1024));
    REQUIRE_TMPFS(*disks.back());
  }
  std::vector<std::future<void>> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    runs.push_back(std::async(std::launch::async, [&, i] {
      const auto& c = cases[i];
      Tmpfs& disk = *disks[i];
      SCOPED_TRACE(c.name);
      const std::string data = disk / "data";
      fs::create_directories(data);
      PassFirstRun(data);
      int text_size = 0;
      {
        auto store = platform::OpenSqliteSettingsStore(data + "/settings.db");
        ASSERT_EQ(store->GetInt("emitter_ok"), 1);
        text_size = store->GetInt("TextSizeMultipiler");
      }
      c.apply(disk);

      // A library tone, then the custom generator's tone.
      std::ostringstream s;
      s << "at 0.3 touches 5 0.2\n";  // passes the first run should the store be unreadable
      Tap(s, 2, kCentre[0], kCentre[1]);
      Tap(s, 4, kMenuButton[0], kMenuButton[1]);
      Tap(s, 5, kEntryX[2], kMenuY);
      Tap(s, 7, kCentre[0], kCentre[1]);
      const AppRun run =
          RunApp(data, s.str(), {"--frames", "240", "--fixed-dt", "0.05", "--set", kNoServer});
      ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
      FrameFigures f;
      ASSERT_TRUE(ReadFrameFigures(run.result.err, &f)) << run.result.err;
      EXPECT_EQ(f.frames, 240) << "quit early";
      int tone_errors = 0;
      for (const std::string& e : Lines(run.result.err, "error: ")) {
        if (e.rfind("cannot write tone file " + data + "/vtr", 0) == 0)
          ++tone_errors;
        else
          EXPECT_EQ(e.rfind("settings: ", 0), 0u) << "unexpected: " << e;
      }
      EXPECT_EQ(tone_errors, 2) << run.result.err;

      ASSERT_TRUE(disk.Remount(4096, false));
      fs::remove(disk / "filler");
      auto store = platform::OpenSqliteSettingsStore(data + "/settings.db");
      EXPECT_EQ(store->GetInt("emitter_ok"), 1);
      EXPECT_EQ(store->GetInt("TextSizeMultipiler"), text_size);
    }));
  }
  for (auto& r : runs) r.get();
}

// A screenshot or audio capture that does not fit is one error line, a non-zero exit and
// no file: a cut-short PNG or WAV would pass for a good one.
TEST(DataFolderFaults, OutputsThatDoNotFitFailWithOneLineAndLeaveNoFile) {
  Tmpfs disk("faults-outputs", 256);
  REQUIRE_TMPFS(disk);
  ScratchDir dir("faults-outputs-data");
  PassFirstRun(dir / "data");
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> args;
  } cases[] = {
      {"screenshot", disk / "shot.png", {"--screenshot", disk / "shot.png"}},
      {"screenshot at a time", disk / "at.png", {"--screenshot-at", "0.1:" + disk / "at.png"}},
      {"audio capture", disk / "out.wav", {"--audio-out", disk / "out.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(disk.Remount(256, false));
    disk.Fill();
    std::vector<std::string> args{"--frames", "30", "--set", kNoServer};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const AppRun run = RunApp(dir / "data", "# no input\n", args);
    EXPECT_NE(run.result.exit_code, 0) << run.result.err;
    const auto errors = Lines(run.result.err, "error: ");
    ASSERT_EQ(errors.size(), 1u) << run.result.err;
    EXPECT_NE(errors[0].find(c.file), std::string::npos) << errors[0];
    EXPECT_FALSE(fs::exists(c.file));
    fs::remove(disk / "filler");
  }
}

// The store of a data folder that cannot be written is still the user's: the first-run
// screens stay passed and the chosen text size holds; each change is one error line.
TEST(DataFolderFaults, AReadOnlyDataFolderWithAStoreIsRead) {
  Tmpfs disk("faults-read-only", 4096);
  REQUIRE_TMPFS(disk);
  const std::string data = disk / "data";
  PassFirstRun(data);
  int text_size = 0;
  {
    auto store = platform::OpenSqliteSettingsStore(data + "/settings.db");
    ASSERT_EQ(store->GetInt("emitter_ok"), 1);
    text_size = store->GetInt("TextSizeMultipiler");
    ASSERT_GT(text_size, 0);
  }
  ASSERT_TRUE(disk.Remount(4096, true));
  const AppRun run = RunApp(data, "# no input\n", {"--frames", "30", "--set", kNoServer});
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find("debug: scene started: GUIMENUID=1 TextSizeMultipiler=" +
                                std::to_string(text_size)),
            std::string::npos)
      << run.result.err;
  EXPECT_EQ(Lines(run.result.err, "warning: settings: ").size(), 1u) << run.result.err;
  for (const std::string& e : Lines(run.result.err, "error: "))
    EXPECT_EQ(e.rfind("settings: could not save", 0), 0u) << e;
  ASSERT_TRUE(disk.Remount(4096, false));
}

// Another program holds the store's write lock for seconds while the first-run screens
// are passed: no frame waits for it, and once it lets go every choice reaches the file.
TEST(DataFolderFaults, AStoreLockedByAnotherProcessHoldsNoFrame) {
  ScratchDir dir("faults-locked");
  const std::string data = dir / "data";
  fs::create_directories(data);
  const std::string db = data + "/settings.db";
  platform::OpenSqliteSettingsStore(db)->SetInt("seeded", 1);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    sqlite3* other = nullptr;
    if (sqlite3_open(db.c_str(), &other) != SQLITE_OK ||
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::usleep(2500 * 1000);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the lock holder did not start";
  ::close(ready[0]);

  const AppRun run =
      RunApp(data, "at 0.3 touches 5 0.2\n", {"--realtime", "--frames", "120", "--set", kNoServer});
  int status = 0;
  ::waitpid(holder, &status, 0);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  FrameFigures f;
  ASSERT_TRUE(ReadFrameFigures(run.result.err, &f)) << run.result.err;
  // A stall guard: a set used to wait out a 2 s busy time-out.
  EXPECT_LT(f.longest_ms, 1000 * kSlowdown) << run.result.err;
  EXPECT_EQ(Lines(run.result.err, "warning: settings: ").size(), 1u) << run.result.err;
  for (const std::string& e : Lines(run.result.err, "error: ")) ADD_FAILURE() << e;
  auto store = platform::OpenSqliteSettingsStore(db);
  EXPECT_EQ(store->GetInt("emitter_ok"), 1);
  EXPECT_GT(store->GetInt("TextSizeMultipiler"), 0);
}

// --- content server ----------------------------------------------------------------

// A content server that misbehaves in one way, on a free loopback port.
class BadServer {
 public:
  enum class Mode { Refuse, Hang, Status500, NotHttp, GarbageBody };

  explicit BadServer(Mode mode) : mode_(mode) {
    testing_support::ClearProxyEnvironment();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    // Bound but never listening: connections are refused, and no one else gets the port.
    if (mode_ == Mode::Refuse) return;
    if (::listen(fd_, 64) != 0) return;
    thread_ = std::thread([this] { Serve(); });
  }
  ~BadServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : held_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/android/veltrano/";
  }
  int Port() const { return port_; }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    std::mt19937 random(11);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      if (mode_ == Mode::Hang) {
        held_.push_back(c);
        continue;
      }
      ReadRequest(c);
      std::string bytes(2048, '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      std::string answer;
      if (mode_ == Mode::Status500) {
        answer =
            "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\nConnection: "
            "close\r\n\r\noops!";
      } else if (mode_ == Mode::NotHttp) {
        answer = bytes;
      } else {
        answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) +
                 "\r\nConnection: close\r\n\r\n" + bytes;
      }
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  static void ReadRequest(int c) {
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
  }

  Mode mode_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<int> held_;
  std::thread thread_;
};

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

// Paced to the wall clock so requests are in flight while frames run. The app stays on
// the library, which asks for the links database and reports the start, so that no
// screen's first pictures decoding make a long frame of their own.
TEST(ContentServerFaults, TheAppRunsOnWithoutStallsAndQuitsWithinTheDrainTime) {
  using Mode = BadServer::Mode;
  const ServerCase<BadServer> cases[] = {
      {"refusing", Mode::Refuse},
      {"hanging", Mode::Hang},
      {"answering 500", Mode::Status500},
      {"answering garbage", Mode::NotHttp},
      {"garbage bodies", Mode::GarbageBody},
  };
  constexpr int kFrames = 300;  // 5 s
  RunAgainstEachServer<BadServer>(
      cases, "faults-server", kFrames,
      [](const auto& c, BadServer& server, const AppRun& run, const FrameFigures& f) {
        // A stall guard, not a benchmark: a request that blocked the frame loop would hold it
        // for as long as the server hangs. Loose, for machines busy with other tests.
        EXPECT_LT(f.longest_ms, 1000 * kSlowdown) << run.result.err;
        // The quit waits at most 2 s for what is still in flight.
        EXPECT_LT(run.quit_seconds, 2 + 1 * kSlowdown) << run.result.err;
        // ... and does give them that time, or the last usage report could be lost.
        if (c.mode == Mode::Hang) {
          EXPECT_GT(run.quit_seconds, 1.5);
        }
        if (c.mode != Mode::Refuse) {
          EXPECT_GT(server.Connections(), 0);
        }
      });
}

// --- hostile content server ----------------------------------------------------------

// A content server that attacks in one way: oversized or endless bodies, a trickle, many
// large or bomb thumbnails, a few pictures that cost seconds to decode (as thumbnails and
// as the map). One thread per connection, as the application opens several.
class HostileServer {
 public:
  enum class Mode {
    OversizeLinks,
    EndlessLinks,
    Trickle,
    HugeThumbnails,
    ManyPictures,
    Bombs,
    FewPictures,
    RepeatedScans,
    ExtraPngData,
  };

  explicit HostileServer(Mode mode) : mode_(mode) {
    testing_support::ClearProxyEnvironment();
    if (mode == Mode::ManyPictures || mode == Mode::FewPictures) picture_ = GreyPng(2048, 2048);
    if (mode == Mode::Bombs) picture_ = GreyPng(20000, 20000);
    if (mode == Mode::RepeatedScans)
      picture_ = testing_support::RepeatedScanJpeg(2048, 2048, 7800000);
    if (mode == Mode::ExtraPngData) picture_ = GreyPng(2048, 2048, 6);
    const bool few =
        mode == Mode::FewPictures || mode == Mode::RepeatedScans || mode == Mode::ExtraPngData;
    const int rows = mode == Mode::HugeThumbnails ? 64 : few ? 8 : 256;
    for (int i = 0; i < rows; ++i)
      links_ += "#img#t" + std::to_string(i) + ".png#Row " + std::to_string(i) + "#http://h/#$\n";
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(fd_, 512))
      return;
    port_ = ntohs(addr.sin_port);
    accepter_ = std::thread([this] { Accept(); });
  }
  ~HostileServer() {
    stop_ = true;
    if (accepter_.joinable()) accepter_.join();
    for (auto& t : connections_) t.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/android/veltrano/";
  }
  int Port() const { return port_; }
  int MostAtOnce() const { return most_; }
  std::size_t PicturesSent() const { return pictures_sent_; }
  std::size_t SizeOfPicture() const { return picture_.size(); }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) connections_.emplace_back([this, c] { Serve(c); });
    }
  }

  void Serve(int c) {
    const std::string path = ReadRequestPath(c);
    const bool links = path.find("links.dat") != std::string::npos;
    const bool thumbnail = path.find("/data/t") != std::string::npos;
    const bool map = path.find(utilities::GoogleMap::kMapPath) != std::string::npos;
    if (thumbnail) CountThumbnail(c);
    if (links && mode_ == Mode::OversizeLinks) {
      Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 62914560\r\n\r\n");
      Endless(c, 0);
    } else if (links && mode_ == Mode::EndlessLinks) {
      Send(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      Endless(c, 0);
    } else if (links && mode_ == Mode::Trickle) {
      Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
      Endless(c, 1000);
    } else if (links) {
      Whole(c, links_);
    } else if (map) {
      Whole(c, picture_);
    } else if (!thumbnail) {
      Whole(c, "");  // a usage report
    } else if (mode_ == Mode::HugeThumbnails) {
      Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 62914560\r\n\r\n");
      Send(c, GreyPng(16, 16).substr(0, 33));  // a PNG header, then 60 MiB
      Endless(c, 0);
    } else {
      Whole(c, picture_);
      ++pictures_sent_;
    }
    if (thumbnail) {
      std::lock_guard<std::mutex> lock(open_mutex_);
      open_.erase(c);
    }
    ::close(c);
  }

  // Counts the thumbnail connections whose client is still there: a client that has left
  // is seen by its socket at once, however late a loaded machine runs the thread that
  // serves it.
  void CountThumbnail(int c) {
    std::lock_guard<std::mutex> lock(open_mutex_);
    open_.insert(c);
    int attached = 0;
    for (const int fd : open_) {
      pollfd p{fd, POLLRDHUP, 0};
      if (::poll(&p, 1, 0) == 0) ++attached;
    }
    most_ = std::max(most_.load(), attached);
  }

  // Sends until the client leaves or the server stops; `gap_ms` between single bytes.
  void Endless(int c, int gap_ms) {
    const std::string block(gap_ms > 0 ? 1 : 64 << 10, '#');
    while (!stop_ && Send(c, block))
      if (gap_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
  }
  void Whole(int c, const std::string& body) {
    Send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
  }
  bool Send(int c, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && !stop_) {
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return at == bytes.size();
  }
  static std::string ReadRequestPath(int c) {
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
    return in.substr(0, in.find("\r\n"));
  }

  Mode mode_;
  std::string links_, picture_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex open_mutex_;
  std::set<int> open_;
  std::atomic<int> most_{0};
  std::atomic<std::size_t> pictures_sent_{0};
  std::vector<std::thread> connections_;
  std::thread accepter_;
};

long PeakMiB(const std::string& err) {
  static const std::regex line(R"(peak memory (\d+) MiB)");
  std::smatch m;
  return std::regex_search(err, m, line) ? std::stol(m[1]) : -1;
}

// Whatever the server sends, the application runs its frames, stays within its memory
// bound and quits in time. The figures are stall guards; the targets are measured apart.
TEST(HostileServer, TheAppSurvivesWithinItsMemoryBound) {
  using Mode = HostileServer::Mode;
  const ServerCase<HostileServer> cases[] = {
      {"links larger than its limit", Mode::OversizeLinks},
      {"endless links", Mode::EndlessLinks},
      {"a trickle of a byte a second", Mode::Trickle},
      {"64 thumbnails of 60 MiB", Mode::HugeThumbnails},
      {"256 pictures of 2048x2048", Mode::ManyPictures},
      {"256 bombs of 20000x20000", Mode::Bombs},
  };
  constexpr int kFrames = 360;  // 6 s
  RunAgainstEachServer<HostileServer>(
      cases, "faults-hostile", kFrames,
      [](const auto& c, HostileServer& server, const AppRun& run, const FrameFigures& f) {
        EXPECT_LT(f.longest_ms, 1000 * kSlowdown);
        const long peak = PeakMiB(run.result.err);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 400 * kSlowdown) << "MiB";
        EXPECT_LT(run.quit_seconds, 2 + 1 * kSlowdown);
        EXPECT_LE(server.MostAtOnce(), 8) << "thumbnails at once";
        if (c.mode == Mode::ManyPictures) {
          EXPECT_GT(server.PicturesSent(), 0u);
          EXPECT_LT(server.SizeOfPicture(), 8u << 20);
        }
        std::printf("[ figures  ] %s: longest frame %.1f ms, peak %ld MiB\n", c.name, f.longest_ms,
                    peak);
      });
}

long WaitingFrames(const std::string& err) {
  static const std::regex line(R"((\d+) frames drew one still on its way)");
  std::smatch m;
  return std::regex_search(err, m, line) ? std::stol(m[1]) : -1;
}

// Eight thumbnails that would each keep a decoder busy for many seconds delay none of the
// application's own pictures: the screens visited meanwhile wait for theirs no longer than
// beside eight ordinary thumbnails, and the quit waits for no decode.
TEST(HostileServer, CostlyThumbnailsDelayNoPictureOfTheInterface) {
  using Mode = HostileServer::Mode;
  const ServerCase<HostileServer> cases[] = {
      {"8 ordinary thumbnails", Mode::FewPictures},
      {"8 JPEGs of 200000 scans", Mode::RepeatedScans},
      {"8 PNGs with 6 MiB of extra compressed data", Mode::ExtraPngData},
  };
  // Every screen of the top menu once the thumbnails are on their way, then the emission.
  const std::string tour =
      "at 1 tap 17 17\nat 1.5 tap 65 48\nat 2.5 tap 17 17\nat 3 tap 110 48\n"
      "at 4 tap 17 17\nat 4.5 tap 155 48\nat 5.5 tap 17 17\nat 6 tap 180 48\n"
      "at 7 tap 17 17\nat 7.5 tap 220 48\nat 8.5 tap 17 17\nat 9 tap 20 48\n"
      "at 10 tap 135 460\n";
  constexpr int kFrames = 660;  // 11 s
  ScratchDir dir("faults-costly");
  PassFirstRun(dir / "seed");
  struct Outcome {
    long waiting = -1, peak = -1;
    double longest_ms = 0, quit_seconds = 0;
  };
  std::vector<std::future<Outcome>> runs;
  for (const auto& c : cases) {
    runs.push_back(std::async(std::launch::async, [&, c] {
      Outcome o;
      HostileServer server(c.mode);
      if (server.Port() <= 0) return o;
      const std::string data = dir / (std::string("data-") + std::to_string(int(c.mode)));
      fs::copy(dir / "seed", data, fs::copy_options::recursive);
      const AppRun run =
          RunApp(data, tour,
                 {"--realtime", "--frames", std::to_string(kFrames), "--size", "270x480", "--set",
                  "ContentServerBase=" + server.Base(), "--set", "EnableOnlineFunctions=true"});
      EXPECT_EQ(run.result.exit_code, 0) << c.name << run.result.err;
      FrameFigures f;
      EXPECT_TRUE(ReadFrameFigures(run.result.err, &f)) << c.name << run.result.err;
      EXPECT_NE(run.result.err.find(" 0 drawn after the first frame unasked"), std::string::npos)
          << c.name;
      EXPECT_GT(server.PicturesSent(), 0u) << c.name;
      if (c.mode != Mode::FewPictures) {
        EXPECT_EQ(Lines(run.result.err, "warning: thumbnail cannot be decoded").size(), 8u)
            << c.name << run.result.err;
      }
      o.waiting = WaitingFrames(run.result.err);
      o.peak = PeakMiB(run.result.err);
      o.longest_ms = f.longest_ms;
      o.quit_seconds = run.quit_seconds;
      std::printf(
          "[ figures  ] %s: %ld frames drew a picture on its way, longest frame %.1f ms, peak "
          "%ld MiB, quit %.2f s\n",
          c.name, o.waiting, o.longest_ms, o.peak, o.quit_seconds);
      return o;
    }));
  }
  std::vector<Outcome> outcomes;
  for (auto& r : runs) outcomes.push_back(r.get());
  const Outcome& ordinary = outcomes[0];
  ASSERT_GE(ordinary.waiting, 0);
  for (std::size_t k = 1; k < outcomes.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const Outcome& o = outcomes[k];
    // Frames on a loaded machine vary a little; a picture behind a minute of decoding is
    // missing from hundreds of them.
    EXPECT_GE(o.waiting, 0);
    EXPECT_LE(o.waiting, ordinary.waiting + 20);
    EXPECT_GT(o.peak, 0);
    EXPECT_LT(o.peak, 400 * kSlowdown) << "MiB";
    EXPECT_LT(o.longest_ms, 1000 * kSlowdown);
    EXPECT_LT(o.quit_seconds, 2 + 1 * kSlowdown);
  }
}

// The map tool refuses a map that would cost a minute to decode within its time-out.
TEST(HostileServer, TheMapToolRefusesACostlyMapWithinItsTimeOut) {
  using Mode = HostileServer::Mode;
  for (const Mode mode : {Mode::RepeatedScans, Mode::ExtraPngData}) {
    HostileServer server(mode);
    ASSERT_GT(server.Port(), 0);
    ScratchDir dir("faults-map");
    const std::string out = dir / "map.png";
    const auto start = std::chrono::steady_clock::now();
    const auto run = testing_support::RunProcess(
        {VELTRANO_TOOL_BIN, "map", "--base", "http://127.0.0.1:" + std::to_string(server.Port()),
         "--timeout", "5", "--out", out});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(run.exit_code, 0) << run.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_LT(took, 5 + 1 * kSlowdown) << run.err;
    EXPECT_NE(run.err.find("the answer is not a picture"), std::string::npos) << run.err;
  }
}

// Usage reports to a listener that never answers, under a descriptor limit a long session
// could reach: reports end or make room, so the last tone file is still written.
TEST(HostileServer, ReportsToASilentListenerLeaveDescriptorsForTheTone) {
  testing_support::SilentListener silent;
  ASSERT_GT(silent.Port(), 0);
  ScratchDir dir("faults-reports");
  PassFirstRun(dir / "data");
  constexpr int kStarts = 1500;  // one report each
  std::ostringstream s;
  double t = 0.2;
  // A small screen: the frames are many, and only their reports matter.
  for (int i = 0; i < kStarts; ++i, t += 3 / 60.0) {
    Tap(s, t, kCentre[0], kCentre[1], 0.5);
    s << "at " << t + 1.5 / 60 << " key escape\n";
  }
  Tap(s, t + 0.2, kCentre[0], kCentre[1], 0.5);  // the tone that must still start
  const int frames = static_cast<int>((t + 1) * 60);
  const std::string base =
      "http://127.0.0.1:" + std::to_string(silent.Port()) + "/android/veltrano/";
  const AppRun run = RunApp(dir / "data", s.str(),
                            {"--frames", std::to_string(frames), "--size", "270x480", "--set",
                             "ContentServerBase=" + base},
                            /*max_files=*/1024);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err.substr(0, 4000);
  std::size_t started = 0;
  for (std::size_t at = 0;
       (at = run.result.err.find("New Mono Freqffency", at)) != std::string::npos; ++at)
    ++started;
  EXPECT_EQ(started, static_cast<std::size_t>(kStarts + 1));
  for (const std::string& e : Lines(run.result.err, "error: ")) ADD_FAILURE() << e;
  EXPECT_EQ(Lines(run.result.err, "warning: http: more than").size(), 1u);
}

// --- random input ------------------------------------------------------------------

// Random taps, drags, presses, touches and keys, with a visit to a top-menu entry (leaving
// any emission first) between bursts. Escape quits outside an emission, and so does the
// bottom bar's right-hand button: neither is pressed, so the run must reach its last frame.
// It ends with a probe that any working state answers: back to the library, the first
// tone chosen with the arrow keys, started (the last tone the log shows is then 8 Hz).
std::string MonkeyScript(unsigned seed, double seconds, int first_entry, double scale,
                         bool play_first_run) {
  std::mt19937 random(seed);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  auto point = [&](double* x, double* y) {
    do {
      *x = uniform(0, 540);
      *y = uniform(0, 960);
    } while (*x > 455 && *y > 875);  // the quit button
    *x *= scale;
    *y *= scale;
  };
  std::ostringstream s;
  s.precision(6);
  double t = 0.3;
  if (!play_first_run) s << "at " << t << " touches 5 0.2\n";
  int entry = first_entry;
  const double probe = seconds - 12;
  while (t < probe - 12) {
    t = ReachEntry(s, t + 1, entry, scale);
    entry = (entry + 1 + static_cast<int>(random() % 3)) % 6;
    if (random() % 2) Tap(s, t, kCentre[0], kCentre[1], scale);
    const double burst_end = std::min(t + uniform(5, 25), probe - 3);
    while (t < burst_end) {
      t += uniform(0.05, 0.8);
      double x1, y1, x2, y2;
      point(&x1, &y1);
      switch (random() % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
          s << "at " << t << " tap " << x1 << " " << y1 << "\n";
          break;
        case 4:
        case 5:
        case 6:
          point(&x2, &y2);
          s << "at " << t << " drag " << x1 << " " << y1 << " " << x2 << " " << y2 << " "
            << uniform(0.05, 0.6) << "\n";
          break;
        case 7:
          s << "at " << t << " press " << x1 << " " << y1 << " " << uniform(0.2, 2) << "\n";
          break;
        case 8:
          s << "at " << t << " touches " << 1 + random() % 5 << " " << uniform(0.1, 1) << "\n";
          break;
        default: {
          static const char* const keys[] = {"left", "right", "space", "backspace", "return"};
          if (random() % 4 == 0)
            s << "at " << t << " type 1234.5 abc\n";
          else
            s << "at " << t << " key " << keys[random() % 5] << "\n";
          break;
        }
      }
    }
  }
  s << "at " << probe << " touches 5 0.2\n";  // through the first run, should it be back
  // A stop dialog still open (battery-saving mode may have come on over it) has its YES
  // under the stop button: NO closes it first.
  Tap(s, probe + 0.5, kNo[0], kNo[1], scale);
  t = ReachEntry(s, probe + 1, 0, scale);
  for (int i = 0; i < 20; ++i) s << "at " << t + 0.1 * i << " key right\n";
  Tap(s, t + 2.5, kCentre[0], kCentre[1], scale);
  return s.str();
}

// Thirty minutes of app time in all, in ten runs of three minutes that start on different
// screens; the first starts on a fresh folder, so the first-run screens get their share.
class MonkeyTest : public ::testing::TestWithParam<int> {};

TEST_P(MonkeyTest, RandomTapsAndSwipesNeitherCrashNorStick) {
  const int k = GetParam();
  constexpr double kSeconds = 180;
  constexpr double kStep = 0.05;
  ScratchDir dir("faults-monkey");
  const std::string data = dir / "data";
  const bool first_run = k == 0;
  if (!first_run) PassFirstRun(data);
  // Half size: the same layout for a quarter of the pixels to draw.
  const std::string script =
      MonkeyScript(1000 + static_cast<unsigned>(k), kSeconds, k % 6, 0.5, first_run);
  const long frames = static_cast<long>(kSeconds / kStep);
  const AppRun run =
      RunApp(data, script,
             {"--size", "270x480", "--fixed-dt", "0.05", "--frames", std::to_string(frames),
              "--set", kNoServer, "--screenshot", dir / "last.png"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err.substr(0, 4000);
  FrameFigures f;
  ASSERT_TRUE(ReadFrameFigures(run.result.err, &f)) << run.result.err.substr(0, 4000);
  EXPECT_EQ(f.frames, frames) << "the run ended early";
  for (const std::string& e : Lines(run.result.err, "error: "))
    ADD_FAILURE() << "unexpected error line: " << e;
  const auto tones = Lines(run.result.err, "debug: New Mono Freqffency ");
  ASSERT_FALSE(tones.empty());
  EXPECT_EQ(tones.back(), "8Hz") << "the probe at the end found the app stuck";
  EXPECT_TRUE(fs::exists(dir / "last.png"));
}

INSTANTIATE_TEST_SUITE_P(ThreeMinutesEach, MonkeyTest, ::testing::Range(0, 10));

// --- damaged clips -----------------------------------------------------------------

// Headers the fuzzer built: a chunk that claims more bytes than the file holds made SDL
// allocate the claim up front (4 GiB here), and a data chunk shorter than one frame gave
// a clip of part of a frame.
TEST(DamagedClips, HeadersThatLieAboutTheirSizeAreRefusedCheaply) {
  ScratchDir dir("faults-wav");
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  // 8000 Hz PCM; block_align 0: the true one.
  auto wav = [&](int channels, int bits, int block_align, const std::string& chunks) {
    const int align = block_align ? block_align : channels * bits / 8;
    const std::string fmt =
        le(1, 2) + le(channels, 2) + le(8000, 4) + le(8000 * align, 4) + le(align, 2) + le(bits, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + fmt + chunks;
    return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* error;  // a part of the reason, or null when the clip loads
    std::size_t samples;
  } cases[] = {
      {"data chunk claiming 4 GiB",
       wav(1, 16, 0, "data" + le(0xffffff00u, 4) + std::string(64, 'x')), "claims 4294967040 bytes",
       0},
      {"chunk before the data claiming more than the file",
       wav(1, 16, 0, "LIST" + le(1u << 30, 4) + "data" + le(4, 4) + "abcd"), "claims", 0},
      {"seven channels in a block of one byte, one byte of data",
       wav(7, 8, 1, "data" + le(1, 4) + "x"), nullptr, 0},
      {"two frames and a half", wav(2, 16, 0, "data" + le(10, 4) + "0123456789"), "Truncated", 0},
      {"an odd chunk padded before the data",
       wav(1, 16, 0, "LIST" + le(3, 4) + "abc" + std::string(1, '\0') + "data" + le(4, 4) + "abcd"),
       nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("clip.wav", c.bytes);
    platform::DecodedAudio out;
    std::string error;
    const bool ok = platform::DecodeWavWithSndfile(dir / "clip.wav", &out, &error);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(out.samples.size(), c.samples);
    }
  }
}

// --- damaged content ---------------------------------------------------------------

// The fuzzer's find: a number beyond the range of a double is no JSON syntax error, and
// it ended the program with an uncaught exception.
TEST(DamagedContent, ANumberOutOfRangeIsOneMessageAndExitTwo) {
  ScratchDir dir("faults-content");
  std::ifstream in(std::string(VELTRANO_DEFAULT_CONTENT) + "/veltrano.json");
  std::ostringstream text;
  text << in.rdbuf();
  std::string json = text.str();
  const std::string field = "\"DebugTimeScale\": ";
  const auto at = json.find(field);
  ASSERT_NE(at, std::string::npos);
  json.insert(at + field.size(), "1e999");
  json.erase(at + field.size() + 5, json.find(',', at) - (at + field.size() + 5));
  dir.Write("content/veltrano.json", json);
  const auto r = RunProcess({VELTRANO_BIN, "--headless", "--frames", "1", "--content",
                             dir / "content", "--data-dir", dir / "data"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("veltrano.json: is not valid JSON (number overflow parsing '1e999'"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Lines(r.err, "error: ").size(), 1u) << r.err;
}

}  // namespace
