// veltrano-tool export, noise, track and map run as processes: against WAV files, a real
// gpsd fed by gpsfake, and a map service on 127.0.0.1.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "audio_analysis.h"
#include "content_server_process.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProcess;
using testing_support::ScratchDir;

// Runs four commands of the tool as child processes and checks exit status, printed text, written
// files and, for map, the request that arrives. Audio output is decoded and compared with known
// samples or a filter formula. For track, a generated walk is written as NMEA text, gpsfake
// replays it through gpsd, and the printed distance is compared with a sum taken from that same
// text. For map, a thread in the test process serves a generated picture and records the query,
// which the test reads once the tool has exited. The feeder process and the server thread live as
// long as the local objects that own them.
const std::string kTool = VELTRANO_TOOL_BIN;

testing_support::ProcessResult Tool(std::vector<std::string> args) {
  args.insert(args.begin(), kTool);
  return RunProcess(args);
}

// A failed decode is recorded without stopping the test, so callers check the sample count with
// ASSERT before they index into the samples.
platform::DecodedAudio Decode(const std::string& path) {
  platform::DecodedAudio decoded;
  std::string error;
  EXPECT_TRUE(platform::DecodeWavWithSndfile(path, &decoded, &error)) << error;
  return decoded;
}

TEST(ToolUtilitiesTest, EveryCommandExplainsItselfAndRejectsBadArguments) {
  for (const char* name : {"export", "noise", "track", "map"}) {
    SCOPED_TRACE(name);
    const auto help = Tool({name, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    // rfind with position 0 matches only at the very start, so text printed before the usage line
    // fails the check.
    EXPECT_EQ(help.out.rfind(std::string("usage: veltrano-tool ") + name, 0), 0u) << help.out;
  }
  const std::vector<std::vector<std::string>> bad = {
      {"export"},
      {"export", "in.wav"},
      {"export", "in.wav", "out.wav", "--trim", "-1"},
      {"noise", "--out", "x.wav"},
      {"noise", "--seconds", "1"},
      {"noise", "--seconds", "1", "--out", "x.wav", "--noise-ratio", "2"},
      {"track", "--gpsd", "nohost"},
      {"track", "--seconds", "0"},
      {"map"},
      {"map", "--out", "x.png", "--size", "640x480"},
      {"map", "--out", "x.png", "--marker", "size:huge"},
      {"map", "--out", "x.png", "--maptype", "moon"},
  };
  // Status 2 means rejected arguments; a command that starts and then fails ends with 1, as the
  // missing input file and the absent gpsd do below.
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_EQ(Tool(args).exit_code, 2);
  }
}

TEST(ToolUtilitiesTest, ExportTrimsWholeFramesAndKeepsAnUpperCaseExtension) {
  // At 0.01 the last frame (30, -30) counts as silence, since 30/32768 is about 0.0009. Frames 2
  // and 3 remain, giving the samples 0, 0.5, -0.25 and 0.003. The first kept sample is a silent
  // left one: trimming by sample instead of by frame would drop it and swap the channels.
  ScratchDir dir("export");
  // Stereo: silence, a frame with sound on the right only, a loud frame, silence.
  const std::vector<std::int16_t> in = {0, 0, 0, 0, 0, 16384, -8192, 100, 0, 0, 30, -30};
  testing_support::WriteBytes(dir / "in.wav", testing_support::PcmWav(in, 2, 22050));

  const auto trimmed = Tool({"export", dir / "in.wav", dir / "OUT.WAV", "--trim", "0.01"});
  ASSERT_EQ(trimmed.exit_code, 0) << trimmed.err;
  EXPECT_FALSE(fs::exists(dir / "OUT.WAV.wav"));
  const auto a = Decode(dir / "OUT.WAV");
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.rate, 22050);
  ASSERT_EQ(a.samples.size(), 4u);
  EXPECT_NEAR(a.samples[1], 0.5, 1e-4);
  EXPECT_NEAR(a.samples[2], -0.25, 1e-4);

  // Without --trim all 12 samples survive, and a name without an extension gets ".wav".
  const auto whole = Tool({"export", dir / "in.wav", dir / "copy"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(Decode(dir / "copy.wav").samples.size(), in.size());

  const auto missing = Tool({"export", dir / "absent.wav", dir / "x"});
  EXPECT_EQ(missing.exit_code, 1);
  // A failed export must not leave an output file behind.
  EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

TEST(ToolUtilitiesTest, NoiseRendersThroughTheLowPassEffect) {
  ScratchDir dir("noise");
  // A pure 400 Hz tone: 100 Hz cutoff by default, 800 Hz with --cut-off.
  struct Case {
    bool cut_off;
    double cutoff;
  } cases[] = {{false, 100}, {true, 800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutoff);
    std::vector<std::string> args = {"noise",         "--seconds", "1",      "--out", dir / "tone",
                                     "--noise-ratio", "0",         "--gain", "1",     "--frequency",
                                     "400",           "--rate",    "48000"};
    if (c.cut_off) args.push_back("--cut-off");
    // Both cases write the same tone.wav, so the second run replaces the file of the first.
    const auto r = Tool(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto decoded = Decode(dir / "tone.wav");
    ASSERT_EQ(decoded.channels, 2);
    ASSERT_EQ(decoded.rate, 48000);
    // One second at 48000 frames per second with two channels makes 96000 samples.
    ASSERT_EQ(decoded.samples.size(), 96000u);
    // Measuring starts 4800 frames in, 0.1 s, which keeps the filter's starting transient out of
    // the sine fit.
    const auto left = testing_support::Channel(decoded.samples, 0, 4800);
    EXPECT_EQ(left, testing_support::Channel(decoded.samples, 1, 4800));
    const double hz = testing_support::MeasureFrequency(left, 48000);
    const double db = 20 * std::log10(testing_support::FitSine(left, hz, 48000).amplitude);
    // This is the gain of a second-order Butterworth low-pass. At 400 Hz a 100 Hz cutoff gives 1 +
    // 4^4 = 257, about -24.1 dB; an 800 Hz cutoff gives 1 + 0.5^4 = 1.0625, about -0.26 dB. The
    // level can be read directly as the gain because --gain 1 and --noise-ratio 0 leave a sine of
    // amplitude 1 before the filter.
    EXPECT_NEAR(db, -10 * std::log10(1 + std::pow(hz / c.cutoff, 4)), 0.5) << hz << " Hz";
  }
}

// ---- track against gpsd -----------------------------------------------------------

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  // The last entry has no colon after it, so min() ends it at the string's size and the next start
  // lies past the end. For "/a:/b" the starts are 0, 3 and then 6, which stops the loop. An empty
  // entry yields the bare name, looked up in the current directory.
  while (from <= dirs.size()) {
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(from, to - from)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    from = to + 1;
  }
  return {};
}

// Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
// socket is closed before returning so that another process can bind the number, or so that a
// connection to it is refused. Returns 0 when binding fails.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// Probes by making a real connection and dropping it at once, so the server sees a client come and
// go.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A process started with its output in a file; stopped (SIGINT, then SIGKILL) at the end.
class Background {
 public:
  Background(const std::vector<std::string>& args, const std::string& output) {
    // If fork fails, pid_ stays negative and the destructor has nothing to stop.
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      // execv does not search PATH, so args[0] must be a full path such as the one FindProgram
      // returns.
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
      // the test process, which would otherwise run and be flushed twice.
      _exit(127);
    }
  }
  ~Background() {
    if (pid_ <= 0) return;
    // The child first gets 5 s to end by itself, so a normal finish sends no signal. With both
    // waits used up, SIGKILL comes after about 8 s, and the blocking waitpid then reaps the child.
    if (!WaitExit(5)) {
      kill(pid_, SIGINT);  // gpsfake stops its gpsd on SIGINT
      if (!WaitExit(3)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }
  // Polls every 20 ms and returns false on timeout. True means the child has been reaped; its pid
  // may then be reused, so it must not be signalled any more.
  bool WaitExit(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// Degrees, with south and west negative.
struct Point {
  double lat, lon;
};

// NMEA's ddmm.mmmmmm (or dddmm.mmmmmm) and its hemisphere letter.
std::string NmeaAngle(double degrees, bool latitude, double* as_written) {
  // The fraction of a degree becomes minutes: 60.1699 as a latitude gives 60 and 10.194, written
  // "6010.194000"; 24.9384 as a longitude gives "02456.304000".
  const double mag = std::fabs(degrees);
  const int whole = static_cast<int>(mag);
  char buf[32];
  std::snprintf(buf, sizeof buf, latitude ? "%02d%09.6f" : "%03d%09.6f", whole, (mag - whole) * 60);
  const std::string text = buf;
  // The value is parsed back from the text, so the rounding to six decimals of a minute is part of
  // the expected distance too.
  const std::size_t split = latitude ? 2 : 3;
  *as_written = (std::stod(text.substr(0, split)) + std::stod(text.substr(split)) / 60) *
                (degrees < 0 ? -1 : 1);
  return text + "," + (latitude ? (degrees < 0 ? "S" : "N") : (degrees < 0 ? "W" : "E"));
}

// The checksum is the XOR of the characters between "$" and "*", as two hex digits: "AB" gives
// 0x41 ^ 0x42 = 03, so "$AB*03". The cast to unsigned char keeps a negative char from setting bits
// above the low byte.
std::string WithChecksum(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// Great-circle distance in metres on a sphere of radius 6371 km. A step of 0.00003 degrees north
// comes out at about 3.34 m.
double Haversine(Point a, Point b) {
  const double rad = std::acos(-1.0) / 180;
  const double dlat = (b.lat - a.lat) * rad, dlon = (b.lon - a.lon) * rad;
  const double h = std::pow(std::sin(dlat / 2), 2) +
                   std::cos(a.lat * rad) * std::cos(b.lat * rad) * std::pow(std::sin(dlon / 2), 2);
  return 2 * 6371000 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

// A walk in Helsinki: standing still while the tracker drops its first jump from 0°, 0°
// (over 6000 km away), then 40 steps of 3 to 7 m along a curve.
std::string WalkLog(double* expected_metres) {
  // The 40 equal points add nothing to the expected distance.
  std::vector<Point> points(40, Point{60.1699, 24.9384});
  Point p = points.back();
  for (int k = 0; k < 40; ++k) {
    // At this latitude a degree of longitude is about half as long as one of latitude, so the
    // doubled factor makes each step close to 3.3 m in whatever direction, about 133 m in total.
    p.lat += 0.00003 * std::cos(k / 5.0);
    p.lon += 0.00006 * std::sin(k / 5.0);
    points.push_back(p);
  }
  std::string log;
  std::vector<Point> written;
  for (std::size_t k = 0; k < points.size(); ++k) {
    char time[16];
    // Fixes are a tenth of a second apart in log time: k = 45 gives "120004.50".
    std::snprintf(time, sizeof time, "12%02d%02d.%02d", static_cast<int>(k / 600 % 60),
                  static_cast<int>(k / 10 % 60), static_cast<int>(k % 10 * 10));
    Point w{};
    const std::string lat = NmeaAngle(points[k].lat, true, &w.lat);
    const std::string lon = NmeaAngle(points[k].lon, false, &w.lon);
    written.push_back(w);
    // Both sentences carry the same time and position and so describe one fix: RMC adds the date,
    // GGA the altitude of 10 m.
    log += WithChecksum("GPRMC," + std::string(time) + ",A," + lat + "," + lon +
                        ",0.5,0.0,230526,,,A");
    log += WithChecksum("GPGGA," + std::string(time) + "," + lat + "," + lon +
                        ",1,08,0.9,10.0,M,0.0,M,,");
  }
  *expected_metres = 0;
  // Sums over the positions as written in the sentences, not the unrounded ones in points.
  for (std::size_t k = 1; k < written.size(); ++k)
    *expected_metres += Haversine(written[k - 1], written[k]);
  return log;
}

TEST(ToolUtilitiesTest, TrackAgainstGpsdMeasuresTheWalk) {
  const std::string gpsfake = FindProgram("gpsfake");
  if (gpsfake.empty()) GTEST_SKIP() << "gpsfake is not installed (scripts/install-deps)";
  ScratchDir dir("track");
  double expected = 0;
  dir.Write("walk.nmea", WalkLog(&expected));
  // Keeps the 1% tolerance below meaningful: on about 133 m it allows 1.3 m.
  ASSERT_GT(expected, 100);
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  {
    // One pass over the log, a sentence every 50 ms, gone 2 s after the log ends.
    Background feeder({gpsfake, "-1", "-W", "2", "-q", "-c", "0.05", "-P", std::to_string(port),
                       dir / "walk.nmea"},
                      dir / "gpsfake.out");
    // gpsd needs time to start listening, and the tool run before that would report no gpsd. The
    // log itself holds 160 sentences, about 8 s at this pace, well inside the tool's 40 s limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Accepts(port)) << testing_support::ReadBytes(dir / "gpsfake.out");

    // The tracker ends when gpsd goes away with gpsfake; the time limit only bounds it.
    const auto r =
        Tool({"track", "--gpsd", "127.0.0.1:" + std::to_string(port), "--seconds", "40"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::smatch m;
    // Anchored at the end, so the total has to be the last line printed.
    const std::regex last("distance: ([0-9.E+-]+) meters\n$");
    ASSERT_TRUE(std::regex_search(r.out, m, last)) << r.out;
    const double measured = std::stod(m[1]);
    EXPECT_NEAR(measured, expected, expected * 0.01) << r.out;
    EXPECT_NE(r.err.find("debug: Location: 60.1699 24.9384 10 "), std::string::npos) << r.err;
    // The jump from 0°, 0° was shown, then left out of the total.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nresult: 70[0-9]{5}(\\.[0-9]+)? meters\n")))
        << r.out;
  }
}

// The port was free a moment earlier, so the connection is refused. The closing distance line is
// still expected, with a total of zero.
TEST(ToolUtilitiesTest, TrackWithoutGpsdSaysSo) {
  const auto r = Tool(
      {"track", "--gpsd", "127.0.0.1:" + std::to_string(FreeLoopbackPort()), "--seconds", "10"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("no gpsd at 127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Unable to determine device location"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("distance: 0 meters"), std::string::npos) << r.out;
}

// ---- map against a local service --------------------------------------------------

struct Rgba {
  // The size stays 0 x 0 when the picture cannot be loaded, which the size checks then catch.
  int w = 0, h = 0;
  std::vector<std::uint8_t> pixels;
};

Rgba LoadRgba(const std::string& path) {
  Rgba out;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return out;
  // RGBA32 fixes the byte order in memory as red, green, blue, alpha on any machine, so pictures
  // stored in different formats compare equal.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  out.w = s->w;
  out.h = s->h;
  for (int y = 0; y < s->h; ++y) {
    // Rows are pitch bytes apart, which may include padding; copying only 4 * w bytes of each
    // leaves the padding out of the comparison.
    const auto* row = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch;
    out.pixels.insert(out.pixels.end(), row, row + 4 * s->w);
  }
  SDL_FreeSurface(s);
  return out;
}

// A 24 x 24 picture with a distinct colour per pixel.
std::string PatternPng(const std::string& path) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 24, 24, 32, SDL_PIXELFORMAT_RGBA32);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      auto* p = static_cast<std::uint8_t*>(s->pixels) + y * s->pitch + 4 * x;
      // Red and green alone identify the pixel, so a flipped, shifted or channel-swapped picture
      // is noticed: x = 3, y = 2 gives 30, 20, 1. The largest value, 10 * 23 = 230, fits a byte.
      p[0] = static_cast<std::uint8_t>(10 * x);
      p[1] = static_cast<std::uint8_t>(10 * y);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 255;
    }
  IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
  return testing_support::ReadBytes(path);
}

// A one-thread HTTP service on 127.0.0.1: answers GET /maps/api/staticmap with the picture
// (or an error status) and records the query parameters, decoded as services decode them.
class MapService {
 public:
  explicit MapService(std::string png) : png_(std::move(png)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        listen(listener_, 8) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
    // Started last: the port is already known and the socket listening, so an early client waits
    // in the queue. thread_ is declared before mutex_ and params_, so starting it in the
    // initializer list would let Serve run before they exist.
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread is joined before the socket is closed, as it polls that descriptor. When idle it
  // notices stop_ within about 50 ms.
  ~MapService() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Answer(int status) { status_ = status; }
  // Returns a copy made under the lock. Parameters add up over all requests, and repeated names
  // are kept.
  std::multimap<std::string, std::string> Params() {
    std::lock_guard<std::mutex> lock(mutex_);
    return params_;
  }

 private:
  static std::string FormDecode(const std::string& text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '+') {
        out += ' ';
      } else if (text[k] == '%' && k + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(k + 1, 2), nullptr, 16));
        k += 2;
      } else {
        out += text[k];
      }
    }
    return out;
  }

  // Serves one connection at a time. The short poll timeout lets the loop see stop_ without a
  // client having to connect.
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request;
      char buf[4096];
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // Reads up to the blank line that ends the headers, for at most 5 s, so a silent client
      // cannot hold the thread for good. Whatever arrived is passed on; an empty request has an
      // empty path and gets a 404.
      while (request.find("\r\n\r\n") == std::string::npos &&
             std::chrono::steady_clock::now() < until) {
        pollfd c{fd, POLLIN, 0};
        if (poll(&c, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      Respond(fd, request);
      close(fd);
    }
  }

  void Respond(int fd, const std::string& request) {
    // "GET /maps/api/staticmap?QUERY HTTP/1.1"
    const std::size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
    const std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    if (q != std::string::npos) {
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t from = q + 1;
      while (from <= target.size()) {
        // The query is split before it is decoded, so an escaped "&" or "=" stays inside its
        // value. Only the first "=" separates, and a pair without one is dropped. Recording comes
        // before the answer is sent, so the parameters are there once the client has its reply.
        const std::size_t amp = std::min(target.find('&', from), target.size());
        const std::string pair = target.substr(from, amp - from);
        const std::size_t eq = pair.find('=');
        if (!pair.empty() && eq != std::string::npos)
          params_.emplace(FormDecode(pair.substr(0, eq)), FormDecode(pair.substr(eq + 1)));
        from = amp + 1;
      }
    }
    // Read once, so that status line, content type and body agree even if Answer is called
    // meanwhile.
    int status = status_;
    if (path != "/maps/api/staticmap") status = 404;
    const std::string body = status == 200 ? png_ : "quota exceeded";
    const std::string head =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
        "\r\nContent-Type: " + (status == 200 ? "image/png" : "text/plain") +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string all = head + body;
    for (std::size_t sent = 0; sent < all.size();) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
      // gone away into an error return; SIGPIPE would end the whole test process.
      const ssize_t n = send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::string png_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> status_{200};
  std::thread thread_;
  // Guards params_, which the server thread fills and the test reads.
  std::mutex mutex_;
  std::multimap<std::string, std::string> params_;
};

class ToolUtilitiesMapTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; a proxy set in the environment could otherwise
  // receive the requests meant for the loopback service.
  static void SetUpTestSuite() { testing_support::ClearProxyEnvironment(); }
  ScratchDir dir{"map"};
};

// Searched for in the tool's output, so it must be a text that would not turn up there by chance.
constexpr char kMapKey[] = "k3y-n0t-t0-l0g";

TEST_F(ToolUtilitiesMapTest, WritesTheReceivedPicture) {
  const std::string png = PatternPng(dir / "pattern.png");
  MapService service(png);
  const auto r = Tool({"map", "--out", dir / "map.png", "--base", service.Base(), "--key", kMapKey,
                       "--center", "Main%20Street+5", "--zoom", "15", "--size", "24", "--marker",
                       "size:mid|color:red|label:A|47.5,19", "--timeout", "20"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Rgba want = LoadRgba(dir / "pattern.png"), got = LoadRgba(dir / "map.png");
  EXPECT_EQ(got.w, 24);
  EXPECT_EQ(got.h, 24);
  // Compares decoded pixels, not file bytes, so the tool may encode the picture anew.
  EXPECT_EQ(got.pixels, want.pixels);

  const auto params = service.Params();
  auto one = [&params](const std::string& key) {
    auto it = params.find(key);
    // The marker text tells a parameter that was not sent from one sent empty.
    return it == params.end() ? std::string("(absent)") : it->second;
  };
  // The argument is already escaped. Escaping it again would send %2520, which decodes to a
  // literal %20 and fails here.
  EXPECT_EQ(one("center"), "Main Street 5");  // %20 and + arrive as spaces
  EXPECT_EQ(one("zoom"), "15");
  EXPECT_EQ(one("size"), "24x24");
  EXPECT_EQ(one("markers"), "size:mid|color:red|label:A|47.5,19");
  EXPECT_EQ(one("key"), kMapKey);
  // The key has to reach the service, yet appear in neither output stream.
  EXPECT_EQ(r.out.find(kMapKey), std::string::npos);
  EXPECT_EQ(r.err.find(kMapKey), std::string::npos);
}

TEST_F(ToolUtilitiesMapTest, AFailingServiceLeavesThePlaceholder) {
  MapService service(PatternPng(dir / "pattern.png"));
  service.Answer(403);
  // The reason is a fragment looked for in the error output; "onnect" matches with either a
  // capital or a small c.
  struct Case {
    const char* name;
    std::string base;
    const char* reason;
  } cases[] = {
      {"error status", service.Base(), "HTTP 403"},
      {"refused", "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()), "onnect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Tool({"map", "--out", dir / "map.png", "--base", c.base, "--key", kMapKey,
                         "--marker", "size:tiny|color:blue|label:|1,2", "--timeout", "20"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the material keeps the placeholder texture"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // Both cases share the folder, so a file left by the first would fail the second as well.
    EXPECT_FALSE(fs::exists(dir / "map.png"));
    EXPECT_EQ(r.out.find(kMapKey), std::string::npos);
    EXPECT_EQ(r.err.find(kMapKey), std::string::npos);
  }
}

}  // namespace
