// The application in a real window on an X server (Xvfb) driven with xdotool, and its
// sound through a real sound server (a private PulseAudio with a null sink named for the
// emitter, recorded from the sink's monitor with parecord). Skipped where these programs
// are not installed.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_analysis.h"
#include "content_server_process.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "process_util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ScratchDir;

const char kNoServer[] = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";

bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A child process with its own environment additions; output to files.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
        const std::string& out_file, int pass_fd = -1) {
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      if (const char* child = getenv("VELTRANO_CHILD_ASAN_OPTIONS"))
        setenv("ASAN_OPTIONS", child, 1);
      (void)pass_fd;
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Child() { Stop(SIGKILL); }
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

// An X server of 1366 x 768 on a display number it picks itself.
class XServer {
 public:
  explicit XServer(const ScratchDir& dir) {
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
    (void)dir;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

testing_support::ProcessResult Xdotool(const std::string& display,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> all{"/usr/bin/env", "DISPLAY=" + display, "xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return testing_support::RunProcess(all);
}

struct Geometry {
  int x = -1, y = -1, w = 0, h = 0;
};

// The application window's place and size as the X server has it.
bool FindWindow(const std::string& display, std::string* id, Geometry* g) {
  const auto until = Clock::now() + std::chrono::seconds(20);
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

bool WaitFor(const std::function<bool()>& ready, double seconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// Past the first run, so that a window opens on the library.
void PassFirstRun(const ScratchDir& d, const std::string& data) {
  d.Write("first.txt", "at 0.3 touches 5 0.2\n");
  const auto r =
      testing_support::RunProcess({VELTRANO_BIN, "--headless", "--frames", "30", "--data-dir", data,
                                   "--input", d / "first.txt", "--set", kNoServer});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

int PngWidth(const std::string& path) {
  SDL_Surface* s = IMG_Load(path.c_str());
  if (!s) return 0;
  const int w = s->w;
  SDL_FreeSurface(s);
  return w;
}

// On a 1366 x 768 display the window opens whole on the screen in the phone's shape. A
// landscape resize keeps the scene's shape, centred, and a click lands on what is drawn
// there (the quit button of the bottom bar). The next run opens where the last one was.
TEST(DesktopWindow, OpensOnTheScreenKeepsItsShapeAndRemembersItsPlace) {
  if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  ScratchDir d("window");
  XServer x(d);
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  const std::string data = d / "data";
  PassFirstRun(d, data);
  const std::vector<std::string> env{"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=dummy"};

  Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--frames", "2400",
             "--log-level", "debug", "--screenshot-at", "3:" + d / "portrait.png",
             "--screenshot-at", "6:" + d / "landscape.png"},
            env, d / "app.log");
  std::string id;
  Geometry g;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(d / "app.log");
  EXPECT_GE(g.x, 0);
  EXPECT_GE(g.y, 0);
  EXPECT_LE(g.x + g.w, 1366);
  EXPECT_LE(g.y + g.h, 768);
  EXPECT_EQ(g.w, 389);
  EXPECT_EQ(g.h, 691);
  // A shot is whole once it decodes.
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "portrait.png") > 0; }, 20))
      << ReadFile(d / "app.log");
  EXPECT_EQ(PngWidth(d / "portrait.png"), 389);

  ASSERT_EQ(Xdotool(x.Display(), {"windowsize", id, "1000", "500"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "landscape.png") > 0; }, 20))
      << ReadFile(d / "app.log");
  // The scene: 281 x 500 in the middle of the 1000 x 500 window.
  int sw = 0, sh = 0;
  {
    SDL_Surface* s = IMG_Load((d / "landscape.png").c_str());
    ASSERT_NE(s, nullptr);
    sw = s->w;
    sh = s->h;
    SDL_FreeSurface(s);
  }
  EXPECT_EQ(sw, 281);
  EXPECT_EQ(sh, 500);
  const float mit = 0.08f * static_cast<float>(sh);
  const int qx = (1000 - sw) / 2 + static_cast<int>(static_cast<float>(sw) - mit / 2);
  const int qy = static_cast<int>(static_cast<float>(sh) - mit / 2);
  ASSERT_EQ(Xdotool(x.Display(), {"mousemove", "--window", id, std::to_string(qx),
                                  std::to_string(qy), "click", "1"})
                .exit_code,
            0);
  EXPECT_EQ(app.Wait(20), 0) << "the quit button quits\n" << ReadFile(d / "app.log");
  EXPECT_EQ(ReadFile(d / "app.log").find("debug: frames: 2400"), std::string::npos);

  // The next run opens at the remembered place and size.
  std::ifstream geometry(data + "/window-geometry");
  Geometry kept;
  geometry >> kept.x >> kept.y >> kept.w >> kept.h;
  EXPECT_EQ(kept.w, 1000);
  EXPECT_EQ(kept.h, 500);
  Child again({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--frames", "90"}, env,
              d / "again.log");
  Geometry g2;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g2)) << ReadFile(d / "again.log");
  EXPECT_EQ(g2.w, 1000);
  EXPECT_EQ(g2.h, 500);
  EXPECT_EQ(g2.x, kept.x);
  EXPECT_EQ(g2.y, kept.y);
  EXPECT_EQ(again.Wait(30), 0) << ReadFile(d / "again.log");
}

// Interleaved 16-bit stereo of a WAV file from parecord, as floats (its sizes may be
// left open, so the data runs to the end of the file).
std::vector<float> ReadWav16(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const auto at = bytes.find("data");
  std::vector<float> out;
  if (at == std::string::npos) return out;
  for (std::size_t k = at + 8; k + 1 < bytes.size(); k += 2) {
    const auto lo = static_cast<unsigned char>(bytes[k]);
    const auto hi = static_cast<unsigned char>(bytes[k + 1]);
    out.push_back(static_cast<float>(static_cast<std::int16_t>(lo | (hi << 8))) / 32768.f);
  }
  return out;
}

// No sound server at first: the emission screen says nothing is playing. Then a sound
// server starts; the running emission reaches its sink without a restart, the notice
// goes, and the sink's monitor records the library's 1000 Hz.
TEST(DesktopSoundServer, TheNoticeShowsUntilTheServerStartsThenTheToneIsHeard) {
  if (!Installed("Xvfb") || !Installed("pulseaudio") || !Installed("parecord") ||
      !Installed("pactl"))
    GTEST_SKIP() << "Xvfb or PulseAudio missing";
  ScratchDir d("pulse");
  XServer x(d);
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  const std::string data = d / "data";
  PassFirstRun(d, data);
  fs::create_directories(d.path / "run");
  fs::permissions(d.path / "run", fs::perms::owner_all);
  const std::string runtime = "XDG_RUNTIME_DIR=" + d / "run";
  const std::vector<std::string> env{"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=pulseaudio",
                                     runtime, "HOME=" + d / "run"};

  // The start button in the scene's pixels: the window is 389 x 691 on this display.
  d.Write("start.txt", "at 1.5 tap 194 663\n");
  Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--input", d / "start.txt",
             "--frames", "1080", "--log-level", "debug", "--screenshot-at", "4:" + d / "silent.png",
             "--screenshot-at", "16:" + d / "heard.png"},
            env, d / "app.log");
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "silent.png") > 0; }, 30))
      << ReadFile(d / "app.log");
  EXPECT_NE(ReadFile(d / "app.log").find("warning: no audio device ("), std::string::npos)
      << ReadFile(d / "app.log");

  Child server({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=emitter"},
               {runtime, "HOME=" + d / "run"}, d / "pulse.log");
  ASSERT_TRUE(WaitFor(
      [&] {
        return ReadFile(d / "app.log").find("warning: audio device opened") != std::string::npos;
      },
      15))
      << ReadFile(d / "app.log") << ReadFile(d / "pulse.log");

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Child record({"parecord", "--device=emitter.monitor", "--file-format=wav", "--rate=48000",
                "--channels=2", d / "sink.wav"},
               {runtime, "HOME=" + d / "run"}, d / "parecord.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  record.Stop(SIGINT);
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "heard.png") > 0; }, 30))
      << ReadFile(d / "app.log");
  app.Stop(SIGTERM);
  testing_support::RunProcess({"/usr/bin/env", runtime, "HOME=" + d / "run", "pactl", "exit"});
  server.Wait(5);

  const auto stereo = ReadWav16(d / "sink.wav");
  ASSERT_GT(stereo.size(), 2u * 48000) << ReadFile(d / "parecord.log");
  // A second in the middle of the recording, away from its start and end.
  const auto left = testing_support::Channel(stereo, 0, 48000 / 2, 48000 * 3 / 2);
  EXPECT_GT(testing_support::Peak(left), 0.05f) << "the tone reaches the sink";
  // A real-time recording on a busy machine can miss a buffer; the median of tenth-second
  // windows keeps one dropout from reading as a wrong frequency, while a wrong rate moves
  // every window.
  std::vector<double> windows;
  for (std::size_t from = 0; from + 4800 <= left.size(); from += 4800)
    windows.push_back(testing_support::MeasureFrequency(
        std::vector<float>(left.begin() + static_cast<long>(from),
                           left.begin() + static_cast<long>(from + 4800)),
        48000));
  ASSERT_FALSE(windows.empty());
  std::nth_element(windows.begin(), windows.begin() + windows.size() / 2, windows.end());
  const double f = windows[windows.size() / 2];
  std::printf("the emitter sink's monitor: %.4f Hz (median of %zu windows)\n", f, windows.size());
  EXPECT_NEAR(f, 1000.0, 0.05);

  // The notice over the top of the field display, then gone.
  auto bright = [](const std::string& path) {
    long n = 0;
    SDL_Surface* raw = IMG_Load(path.c_str());
    if (!raw) return -1L;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(raw);
    for (int y = static_cast<int>(0.015 * s->h); y < static_cast<int>(0.085 * s->h); ++y)
      for (int xx = static_cast<int>(0.05 * s->w); xx < static_cast<int>(0.95 * s->w); ++xx) {
        const auto* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + xx * 3;
        n += p[0] > 200 && p[1] > 200 && p[2] > 200;
      }
    SDL_FreeSurface(s);
    return n;
  };
  EXPECT_GT(bright(d / "silent.png"), bright(d / "heard.png") + 200);
}

}  // namespace
