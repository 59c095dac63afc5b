// The program's sound through a real sound server, in a real window: a private PulseAudio
// with a null sink named for the emitter, recorded from the sink's monitor with parecord,
// the window on Xvfb under openbox (skipped where these programs are not installed); and
// the output level, measured in the --audio-out capture.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio_analysis.h"
#include "desktop_rig.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "veltrano_test_paths.h"

namespace {

using namespace desktop_rig;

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

bool SoundInstalled() {
  return Installed("Xvfb") && Installed("openbox") && Installed("xprop") &&
         Installed("pulseaudio") && Installed("parecord") && Installed("pactl");
}

// A private sound server: PulseAudio with a null sink named for the emitter, on a socket
// in the test's folder. The environment it gives a client reaches no other sound system of
// the machine: no PipeWire, no ALSA card, not the person's own server. The test's own tools
// reach it on a socket of their own, which can answer before the clients' one does.
class SoundServer {
 public:
  explicit SoundServer(const ScratchDir& d) : dir_(d.path) {
    fs::create_directories(dir_ / "pulse");
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "home");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    std::ofstream(dir_ / "asound.conf") << "";
    env_ = {"PULSE_SERVER=unix:" + (dir_ / "pulse/native").string(),
            "PULSE_RUNTIME_PATH=" + (dir_ / "pulse").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "PIPEWIRE_RUNTIME_DIR=" + (dir_ / "run").string(),
            "PIPEWIRE_REMOTE=" + (dir_ / "run/no-pipewire").string(),
            "HOME=" + (dir_ / "home").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "home").string(),
            "ALSA_CONFIG_PATH=" + (dir_ / "asound.conf").string()};
  }
  const std::vector<std::string>& Env() const { return env_; }
  // The environment of the test's own tools: the same, through their socket.
  std::vector<std::string> ToolEnv() const {
    std::vector<std::string> env = env_;
    env.push_back("PULSE_SERVER=unix:" + (dir_ / "pulse/tools").string());
    return env;
  }
  // True once the server answers the test's tools, and its clients unless told to wait for
  // AnswerClients.
  bool Start(bool answer_clients = true) {
    std::vector<std::string> args{"pulseaudio",
                                  "--daemonize=no",
                                  "--exit-idle-time=-1",
                                  "-n",
                                  "--use-pid-file=no",
                                  "--load=" + Listen("tools"),
                                  "--load=module-null-sink sink_name=emitter"};
    if (answer_clients) args.push_back("--load=" + Listen("native"));
    server_ = std::make_unique<Child>(
        args, env_, (dir_ / ("pulse" + std::to_string(++starts_) + ".log")).string());
    return WaitFor([&] { return Pactl({"info"}).exit_code == 0; }, 10);
  }
  bool AnswerClients() const {
    const std::string listen = Listen("native");
    std::vector<std::string> args{"load-module"};
    for (std::size_t from = 0, to; from < listen.size(); from = to + 1) {
      to = std::min(listen.find(' ', from), listen.size());
      args.push_back(listen.substr(from, to - from));
    }
    return Pactl(args).exit_code == 0;
  }
  void Kill() { server_.reset(); }  // SIGKILL: no goodbye to the clients
  void Stop() {
    Pactl({"exit"});
    if (server_) server_->Wait(5);
    server_.reset();
  }
  testing_support::ProcessResult Pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"/usr/bin/env"};
    const std::vector<std::string> env = ToolEnv();
    all.insert(all.end(), env.begin(), env.end());
    all.push_back("pactl");
    all.insert(all.end(), args.begin(), args.end());
    return testing_support::RunProcess(all);
  }

 private:
  std::string Listen(const char* socket) const {
    return "module-native-protocol-unix auth-anonymous=1 socket=" +
           (dir_ / "pulse" / socket).string();
  }

  fs::path dir_;
  std::vector<std::string> env_;
  std::unique_ptr<Child> server_;
  int starts_ = 0;
};

// Records the emitter sink's monitor. The fragments are small: at the server's own choice
// (about two seconds) a stop drops the one not yet delivered, most of a short recording.
class SinkRecording {
 public:
  SinkRecording(const SoundServer& server, fs::path wav)
      : wav_(std::move(wav)),
        record_({"parecord", "--device=emitter.monitor", "--file-format=wav", "--rate=48000",
                 "--channels=2", "--latency-msec=20", wav_.string()},
                server.ToolEnv(), wav_.string() + ".log") {}
  std::vector<float> Samples() const { return ReadWav16(wav_.string()); }
  // Until `enough` holds for what the file has so far, or `seconds` at most.
  bool Await(double seconds, const std::function<bool(const std::vector<float>&)>& enough) const {
    return WaitFor([&] { return enough(Samples()); }, seconds);
  }
  std::vector<float> Stop() {
    record_.Stop(SIGINT);
    return Samples();
  }

 private:
  fs::path wav_;
  Child record_;
};

// Seconds into a recording at which the tone is first heard; -1 when it never is.
double FirstHeard(const std::vector<float>& stereo) {
  for (std::size_t k = 0; k < stereo.size() / 2; ++k)
    if (std::fabs(stereo[2 * k]) > 0.05f) return static_cast<double>(k) / 48000;
  return -1;
}

// The median frequency of tenth-second windows of the left channel: a real-time recording
// on a busy machine can miss a buffer, which the median keeps from reading as a wrong
// frequency, while a wrong rate moves every window.
double MedianFrequency(const std::vector<float>& left) {
  std::vector<double> windows;
  for (std::size_t from = 0; from + 4800 <= left.size(); from += 4800)
    windows.push_back(testing_support::MeasureFrequency(
        std::vector<float>(left.begin() + static_cast<long>(from),
                           left.begin() + static_cast<long>(from + 4800)),
        48000));
  if (windows.empty()) return 0;
  std::nth_element(windows.begin(), windows.begin() + static_cast<long>(windows.size() / 2),
                   windows.end());
  return windows[windows.size() / 2];
}

// No sound server at first (SDL settles on ALSA, which has no card): the emission screen
// says nothing is playing. Then a sound server starts; the running emission reaches its
// sink without a restart, the notice goes, and the sink's monitor records the library's
// 1000 Hz. The server is killed mid-emission and started again: the tone comes back. SDL's
// driver is not forced, so each return goes through its own choice of driver.
TEST(DesktopSoundServer, TheNoticeShowsUntilTheServerStartsThenTheToneIsHeard) {
  if (!SoundInstalled()) GTEST_SKIP() << "Xvfb, openbox or PulseAudio missing";
  ScratchDir d("pulse");
  XServer x;
  ASSERT_TRUE(x.Managed(d / "openbox.log"));
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  SoundServer server(d);
  std::vector<std::string> env = server.Env();
  env.push_back("DISPLAY=" + x.Display());
  env.push_back("SDL_AUDIODRIVER=");  // not the one of whoever runs the test either

  // The start button in the scene's pixels: the window is 389 x 691 on this display.
  d.Write("start.txt", "at 1.5 tap 194 663\n");
  Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--input", d / "start.txt",
             "--frames", "100000", "--log-level", "debug", "--screenshot-at",
             "4:" + d / "silent.png", "--screenshot", d / "heard.png"},
            env, d / "app.log");
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "silent.png") > 0; }, 30))
      << ReadFile(d / "app.log");
  EXPECT_NE(ReadFile(d / "app.log").find("warning: no audio device ("), std::string::npos)
      << ReadFile(d / "app.log");

  auto opened = [&] {
    const std::string log = ReadFile(d / "app.log");
    std::size_t n = 0;
    for (auto at = log.find("audio device opened (pulseaudio)"); at != std::string::npos;
         at = log.find("audio device opened (pulseaudio)", at + 1))
      ++n;
    return n;
  };
  // From the moment the server answers the program to the tone in its sink. A fresh null
  // sink renders two seconds ahead before the first stream asks for less, and no one is
  // heard before those have run out: the recording runs first, and the program is let in
  // once the monitor delivers in small steps. It goes on past the bound, so that a late tone
  // is measured rather than missed, and a second and a half past the tone for the checks on
  // it.
  auto heard_after = [&](const char* name) {
    SinkRecording recording(server, d / name);
    EXPECT_TRUE(recording.Await(10, [](const std::vector<float>& s) { return s.size() > 9600; }))
        << "the monitor delivered nothing";
    const auto up = Clock::now();
    EXPECT_TRUE(server.AnswerClients());
    recording.Await(8, [](const std::vector<float>& s) {
      const double first = FirstHeard(s);
      return first >= 0 && static_cast<double>(s.size() / 2) / 48000 > first + 1.5;
    });
    const auto stereo = recording.Stop();
    // Where the recording began in the first sample: at most the last fragment is dropped
    // at the stop, which can only put the tone later.
    const double begun = std::chrono::duration<double>(Clock::now() - up).count() -
                         static_cast<double>(stereo.size() / 2) / 48000;
    const double first = FirstHeard(stereo);
    return std::pair{first < 0 ? -1 : begun + first, stereo};
  };

  ASSERT_TRUE(server.Start(false)) << ReadFile(d / "pulse1.log");
  const auto [late, first_take] = heard_after("late.wav");
  std::printf("server started late: heard after %.2f s\n", late);
  EXPECT_GE(late, 0) << ReadFile(d / "app.log");
  EXPECT_LT(late, 3.0);
  EXPECT_EQ(opened(), 1u) << ReadFile(d / "app.log");
  const double f =
      MedianFrequency(testing_support::Channel(first_take, 0, first_take.size() / 2 - 48000));
  std::printf("the emitter sink's monitor: %.4f Hz\n", f);
  EXPECT_NEAR(f, 1000.0, 0.05);

  server.Kill();
  ASSERT_TRUE(WaitFor(
      [&] {
        return ReadFile(d / "app.log").find("the audio device went away") != std::string::npos;
      },
      10))
      << ReadFile(d / "app.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(server.Start(false)) << ReadFile(d / "pulse2.log");
  const auto [again, second_take] = heard_after("again.wav");
  std::printf("server restarted mid-emission: heard after %.2f s\n", again);
  EXPECT_GE(again, 0) << ReadFile(d / "app.log");
  EXPECT_LT(again, 3.0);
  EXPECT_EQ(opened(), 2u) << ReadFile(d / "app.log");
  EXPECT_GT(testing_support::Peak(
                testing_support::Channel(second_take, 0, second_take.size() / 2 - 24000)),
            0.05f);

  app.Stop(SIGTERM);
  server.Stop();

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
  ASSERT_GT(PngWidth(d / "heard.png"), 0) << ReadFile(d / "app.log");
  EXPECT_GT(bright(d / "silent.png"), bright(d / "heard.png") + 200);
}

// How an ending looks in the --audio-out capture, which holds every sample the device got.
struct EndingShape {
  double loud = 0;          // the peak 100 ms before the sound ends
  double silent_tail = 0;   // seconds of silence (below -60 dBFS) after it, to the end
  double largest_drop = 0;  // the largest fall of the 1 ms peak envelope over that 100 ms
  bool falls = true;        // the envelope never rises over that 100 ms
  double largest_step = 0;  // the largest sample-to-sample step there, and in the tone over
  double steady_step = 0;   // the half second before
};

EndingShape ShapeOfEnding(const std::vector<float>& left) {
  EndingShape e;
  constexpr std::size_t kMs = 48;  // one period of the library's 1000 Hz
  std::size_t end = left.size();
  while (end > 0 && std::fabs(left[end - 1]) < 0.001f) --end;
  e.silent_tail = static_cast<double>(left.size() - end) / 48000;
  if (end < 48000) return e;
  auto envelope = [&](std::size_t from) {
    float p = 0;
    for (std::size_t k = from; k < from + kMs; ++k) p = std::max(p, std::fabs(left[k]));
    return static_cast<double>(p);
  };
  const std::size_t start = end - 100 * kMs;
  e.loud = envelope(start);
  for (std::size_t at = start + kMs; at + kMs <= end; at += kMs) {
    const double before = envelope(at - kMs), now = envelope(at);
    e.falls = e.falls && now <= before + 1e-4;
    e.largest_drop = std::max(e.largest_drop, before - now);
  }
  auto step = [&](std::size_t from, std::size_t to) {
    double m = 0;
    for (std::size_t k = from + 1; k < to; ++k)
      m = std::max(m, static_cast<double>(std::fabs(left[k] - left[k - 1])));
    return m;
  };
  e.largest_step = step(start, left.size());
  e.steady_step = step(start - 24000, start);
  return e;
}

// However the program ends in the middle of an emission, its sound ramps to silence over
// about 100 ms before the device closes: the library's back and quit keys, its quit button,
// the window manager's close, the signals a terminal or the system sends, and the display
// going away as it does at logout. Each run has a data folder of its own, all at once.
TEST(DesktopSoundEnding, EveryWayOfEndingFadesOutInsteadOfClicking) {
  if (!SoundInstalled() || !Installed("xdotool"))
    GTEST_SKIP() << "Xvfb, openbox, PulseAudio missing";
  ScratchDir d("ending");
  XServer x;
  ASSERT_TRUE(x.Managed(d / "openbox.log"));
  SoundServer server(d);
  ASSERT_TRUE(server.Start()) << ReadFile(d / "pulse1.log");

  enum class How { Script, Close, Signal, DisplayGone };
  struct Ending {
    const char* name;
    How how;
    const char* script = "";  // after the start, tapped at 1.5 s
    int signal = 0;
    int exit_code = 0;
  };
  // The library's quit button, and the emission screen left for the library with back.
  const Ending endings[] = {
      {"back twice", How::Script, "at 4 key escape\nat 4.2 key escape\n"},
      {"quit button", How::Script, "at 4 key escape\nat 4.2 tap 361 663\n"},
      {"window closed", How::Close},
      {"SIGINT", How::Signal, "", SIGINT},
      {"SIGTERM", How::Signal, "", SIGTERM},
      {"hang-up", How::Signal, "", SIGHUP},
      {"display gone", How::DisplayGone, "", 0, 1},  // Xlib ends the process
  };
  struct Run {
    std::unique_ptr<XServer> own_display;
    std::unique_ptr<Child> app;
    std::string dir;
  };
  std::vector<Run> runs;
  for (const Ending& e : endings) {
    Run r;
    r.dir = d / ("run" + std::to_string(runs.size()));
    fs::create_directories(r.dir);
    std::string display = x.Display();
    if (e.how == How::DisplayGone) {
      r.own_display = std::make_unique<XServer>();
      display = r.own_display->Display();
    }
    EXPECT_EQ(PassFirstRun(d, r.dir + "/data").exit_code, 0);
    std::ofstream(r.dir + "/input.txt") << "at 1.5 tap 194 663\n" << e.script;
    std::vector<std::string> env = server.Env();
    env.push_back("DISPLAY=" + display);
    env.push_back("SDL_AUDIODRIVER=");
    r.app = std::make_unique<Child>(
        std::vector<std::string>{VELTRANO_BIN, "--data-dir", r.dir + "/data", "--set", kNoServer,
                                 "--input", r.dir + "/input.txt", "--frames", "100000",
                                 "--log-level", "debug", "--audio-out", r.dir + "/out.wav",
                                 "--screenshot-at", "4:" + r.dir + "/playing.png"},
        env, r.dir + "/app.log");
    runs.push_back(std::move(r));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Ending& e = endings[i];
    Run& r = runs[i];
    if (e.how != How::Script) {
      ASSERT_TRUE(WaitFor([&] { return PngWidth(r.dir + "/playing.png") > 0; }, 40))
          << e.name << "\n"
          << ReadFile(r.dir + "/app.log");
    }
    if (e.how == How::Signal) kill(r.app->Pid(), e.signal);
    if (e.how == How::DisplayGone) r.own_display.reset();
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Ending& e = endings[i];
    Run& r = runs[i];
    if (e.how == How::Close) {
      // Once it is the last window, so that no other one takes the focus in between.
      for (std::size_t j = 0; j < runs.size(); ++j)
        if (endings[j].how != How::Close) runs[j].app->Wait(30);
      std::string id;
      Geometry g;
      ASSERT_TRUE(FindWindow(x.Display(), &id, &g));
      for (int tries = 0; tries < 3 && r.app->Running(); ++tries) {
        Xdotool(x.Display(), {"windowactivate", "--sync", id, "key", "alt+F4"});
        WaitFor([&] { return !r.app->Running(); }, 5);
      }
    }
    EXPECT_EQ(r.app->Wait(30), e.exit_code) << e.name << "\n" << ReadFile(r.dir + "/app.log");
    const auto left =
        testing_support::Channel(testing_support::FloatWavSamples(r.dir + "/out.wav"), 0);
    const EndingShape shape = ShapeOfEnding(left);
    std::printf(
        "%-13s 100 ms before the end %.3f, then falling %s, largest 1 ms drop %.4f, "
        "largest step %.4f (steady %.4f), %.0f ms silent to the close\n",
        e.name, shape.loud, shape.falls ? "smoothly" : "unevenly", shape.largest_drop,
        shape.largest_step, shape.steady_step, shape.silent_tail * 1000);
    EXPECT_GT(shape.loud, 0.1) << e.name << ": the emission was sounding 100 ms before";
    EXPECT_TRUE(shape.falls) << e.name;
    // A linear ramp of 100 ms takes off a hundredth of the level each millisecond.
    EXPECT_LT(shape.largest_drop, 2.5 * shape.loud / 100) << e.name;
    EXPECT_LE(shape.largest_step, shape.steady_step * 1.01) << e.name;
    EXPECT_GE(shape.silent_tail, 0.02) << e.name << ": below -60 dBFS before the device closed";
  }
  server.Stop();
}

// X repeats a held key; the program takes it as one press. Right held in the library steps
// one entry (963 Hz after the first 1000 Hz, not fifteen on to 136 Hz), and Escape held on
// the emission screen goes back to the library without going on to quit.
TEST(DesktopHeldKeys, AKeyHeldDownIsOnePress) {
  if (!SoundInstalled() || !Installed("xdotool"))
    GTEST_SKIP() << "Xvfb, openbox or xdotool missing";
  ScratchDir d("held");
  XServer x;
  ASSERT_TRUE(x.Managed(d / "openbox.log"));
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  SoundServer no_server(d);  // not started: the app clock renders the capture
  std::vector<std::string> env = no_server.Env();
  env.push_back("DISPLAY=" + x.Display());
  Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--frames", "100000",
             "--log-level", "debug", "--audio-out", d / "out.wav"},
            env, d / "app.log");
  std::string id;
  Geometry g;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(d / "app.log");
  ASSERT_EQ(g.w, 389);
  auto hold = [&](const char* key) {
    Xdotool(x.Display(),
            {"windowactivate", "--sync", id, "keydown", key, "sleep", "1.5", "keyup", key});
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  hold("Right");
  Xdotool(x.Display(), {"mousemove", "--window", id, "194", "663", "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  hold("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(app.Running()) << ReadFile(d / "app.log");
  auto closed_reports = [&] {
    const std::string log = ReadFile(d / "app.log");
    int n = 0;
    for (auto at = log.find("App+Closed"); at != std::string::npos;
         at = log.find("App+Closed", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(closed_reports(), 0);
  Xdotool(x.Display(), {"windowactivate", "--sync", id, "key", "Escape"});
  EXPECT_EQ(app.Wait(20), 0) << ReadFile(d / "app.log");
  EXPECT_EQ(closed_reports(), 1) << ReadFile(d / "app.log");

  const auto left = testing_support::Channel(testing_support::FloatWavSamples(d / "out.wav"), 0);
  std::size_t onset = 0;
  while (onset < left.size() && std::fabs(left[onset]) < 0.05f) ++onset;
  ASSERT_LT(onset + 48000, left.size()) << "no emission";
  const double f =
      MedianFrequency(std::vector<float>(left.begin() + static_cast<long>(onset + 14400),
                                         left.begin() + static_cast<long>(onset + 38400)));
  std::printf("after Right held: %.2f Hz\n", f);
  EXPECT_NEAR(f, 963, 1);
}

// The keyboard on the main path: Return starts the library's entry, keypad Enter presses the
// emission screen's stop button and Return the confirmation's YES, so one Escape in the
// library then quits (on the emission screen it would only go back).
TEST(DesktopKeyboard, ReturnStartsStopsAndConfirms) {
  if (!SoundInstalled() || !Installed("xdotool"))
    GTEST_SKIP() << "Xvfb, openbox or xdotool missing";
  ScratchDir d("keyboard");
  XServer x;
  ASSERT_TRUE(x.Managed(d / "openbox.log"));
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  SoundServer no_server(d);
  std::vector<std::string> env = no_server.Env();
  env.push_back("DISPLAY=" + x.Display());
  Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--frames", "100000",
             "--log-level", "debug", "--audio-out", d / "out.wav"},
            env, d / "app.log");
  std::string id;
  Geometry g;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(d / "app.log");
  auto key = [&](const char* name, double then) {
    Xdotool(x.Display(), {"windowactivate", "--sync", id, "key", name});
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(then * 1000)));
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  key("Return", 2);
  key("KP_Enter", 1.5);
  key("Return", 1);
  key("Escape", 0);
  EXPECT_EQ(app.Wait(20), 0) << ReadFile(d / "app.log");

  const auto left = testing_support::Channel(testing_support::FloatWavSamples(d / "out.wav"), 0);
  std::size_t onset = 0;
  while (onset < left.size() && std::fabs(left[onset]) < 0.05f) ++onset;
  ASSERT_LT(onset + 48000, left.size()) << "Return started nothing";
  EXPECT_NEAR(MedianFrequency(std::vector<float>(left.begin() + static_cast<long>(onset + 14400),
                                                 left.begin() + static_cast<long>(onset + 38400))),
              1000, 1);
}

// The level control on the emission screen: Up and Down a dB each, the wheel a dB a step
// (toward the user lowers it), held within 0 to -40 dB and kept for the next start. Each run
// is headless on the app clock, so each capture is the run without keys but for the gain:
// their RMS over the same second differs by the level.
TEST(DesktopOutputLevel, TheArrowsAndTheWheelSetTheLevelTheOutputFollows) {
  ScratchDir d("level");
  ASSERT_EQ(PassFirstRun(d, d / "seed").exit_code, 0);
  auto run = [&](const std::string& name, const std::string& keys, const std::string& data) {
    if (!fs::exists(data)) fs::copy(d / "seed", data, fs::copy_options::recursive);
    d.Write(name + ".txt", "at 1.5 tap 194 663\n" + keys);
    const auto r = testing_support::RunProcess(
        {VELTRANO_BIN, "--headless", "--size", "389x691", "--frames", "300", "--data-dir", data,
         "--set", kNoServer, "--input", d / (name + ".txt"), "--audio-out", d / (name + ".wav")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return testing_support::Channel(testing_support::FloatWavSamples(d / (name + ".wav")), 0,
                                    4 * 48000, 5 * 48000);
  };
  auto presses = [](const char* key, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += "at " + std::to_string(2.5 + 0.02 * k) + " key " + key + "\n";
    return s;
  };
  const std::vector<float> full = run("full", "", d / "full");
  ASSERT_GT(testing_support::Peak(full), 0.1f);
  const struct {
    const char* name;
    std::string keys;
    int db;
  } cases[] = {
      {"down", presses("down", 1), -1},
      {"down6", presses("down", 6), -6},
      {"down3up1", presses("down", 3) + "at 2.8 key up\n", -2},
      {"wheel", "at 2.5 wheel 3\n", -3},
      {"wheel-back", "at 2.5 wheel 5\nat 2.6 wheel -2\n", -3},
      {"up", presses("up", 2), 0},
      {"floor", presses("down", 45), -40},
  };
  std::printf("keys          level   RMS against 0 dB\n");
  for (const auto& c : cases) {
    const double measured = testing_support::RelativeDb(run(c.name, c.keys, d / c.name), full);
    std::printf("%-12s %4d dB  %+.3f dB\n", c.name, c.db, measured);
    EXPECT_NEAR(measured, c.db, 0.05) << c.name;
  }
  // Kept for the next start, where nothing is pressed.
  const double again = testing_support::RelativeDb(run("again", "", d / "down6"), full);
  EXPECT_NEAR(again, -6, 0.05);
  EXPECT_EQ(platform::OpenSqliteSettingsStore(d / "down6/settings.db")->GetInt("OutputLevel"), -6);
}

}  // namespace
