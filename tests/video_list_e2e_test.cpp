// The real application, headless with scripted input, on the video list against the
// reference content server: rows slide in, a swipe scrolls, a row opens and is reported;
// without the server the message and the restart button, which downloads again.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "content_server_process.h"
#include "png_pixels.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ContentServerProcess;
using testing_support::RawGet;
using testing_support::ScratchDir;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The application as a child process with its standard error in a file.
class App {
 public:
  App(const std::vector<std::string>& args, const std::string& err_file) {
    testing_support::ClearProxyEnvironment();
    pid_ = fork();
    if (pid_ == 0) {
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_WRONLY);
      dup2(err, 2);
      dup2(null, 1);
      if (const char* child = getenv("VELTRANO_CHILD_ASAN_OPTIONS"))
        setenv("ASAN_OPTIONS", child, 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~App() { Wait(0); }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // The exit code; a run still going after `seconds` is killed (-1).
  int Wait(double seconds) {
    if (pid_ <= 0) return code_;
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return code_ = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int code_ = -1;
};

using Image = testing_support::PngPixels;
Image LoadPng(const std::string& path) {
  return testing_support::LoadPngPixels(path, 3);
}

// Mean absolute difference of two shots over a band of rows, 0 to 255.
double Difference(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return -1;
  double sum = 0;
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum += std::abs(a.At(x, y)[c] - b.At(x, y)[c]);
  return sum / (3.0 * static_cast<double>(n));
}

// Pixels of light text on the dark background within a band.
long BrightPixels(const Image& a, int y0, int y1) {
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < a.width; ++x) n += a.At(x, y)[0] > 200 && a.At(x, y)[1] > 200;
  return n;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// "T NAME" as the option's "T:FILE" with the file in `dir`.
std::string Shot(const ScratchDir& dir, const std::string& time_and_name) {
  const auto sp = time_and_name.find(' ');
  return time_and_name.substr(0, sp) + ":" + dir / time_and_name.substr(sp + 1);
}

constexpr int kW = 540, kH = 960;
// Top-menu entry 4 while the menu is open, and the open area of row 2.
const char* const kOpenList = "398 96";

struct Content {
  Content() {
    const fs::path demo = fs::path(VELTRANO_SOURCE_DIR) / "server/demo/data";
    dir.Write("root/data/links.dat",
              "#vid#thumb_intro.png#Getting started#http://example.invalid/start#$\n"
              "#lnk#thumb_chakra.png#Chakra balancing#http://example.invalid/chakra#$\n"
              "#lnk#thumb_care.png#Tips & tricks#http://example.invalid/tips#$\n"
              "#img#corrupt.png#A picture that is none#http://example.invalid/pic#$\n"
              "#vid#no link here#$\n");
    for (const char* n : {"thumb_intro.png", "thumb_chakra.png", "thumb_care.png"})
      dir.Write(std::string("root/data/") + n, ReadFile(demo / n));
    dir.Write("root/data/corrupt.png",
              ReadFile(demo / "thumb_gallery.png").substr(0, 60) + std::string(3000, '\x5a'));
  }
  std::vector<std::string> AppArgs(const std::string& base, const std::string& tag,
                                   int frames) const {
    return {VELTRANO_BIN,
            "--headless",
            "--log-level",
            "debug",
            "--size",
            std::to_string(kW) + "x" + std::to_string(kH),
            "--data-dir",
            dir / (tag + "-data"),
            "--set",
            "ContentServerBase=" + base,
            "--set",
            "EnableOnlineFunctions=true",
            "--realtime",
            "--input",
            dir / (tag + ".input"),
            "--frames",
            std::to_string(frames)};
  }
  ScratchDir dir{"list-e2e"};
};

TEST(VideoListEndToEnd, RowsSlideInScrollAndOpen) {
  Content content;
  ContentServerProcess server(content.dir / "root", content.dir / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";
  content.dir.Write("run.input", std::string("at 1 touches 5 0.2\n") + "at 2 tap " + kOpenList +
                                     "\n"
                                     "at 6 tap 459 624\n"
                                     "at 7 drag 270 800 270 300 0.5\n");
  auto args = content.AppArgs(server.Base(), "run", 600);
  for (const char* shot : {"2.05 slide.png", "4.5 in.png", "9.5 scrolled.png"})
    args.insert(args.end(), {"--screenshot-at", Shot(content.dir, shot)});
  App app(args, content.dir / "run.err");
  ASSERT_EQ(app.Wait(60), 0) << ReadFile(content.dir / "run.err");
  const std::string err = ReadFile(content.dir / "run.err");

  // Tapping row 2 reports it to the links log and hands its link to the opener, once.
  EXPECT_EQ(Count(err, "debug: open URL: "), 1) << err;
  EXPECT_EQ(Count(err, "debug: open URL: http://example.invalid/tips\n"), 1);
  const auto links_log = RawGet(server.Port(), "/android/veltrano/URL_Satistic.html");
  EXPECT_EQ(links_log.body, "ID_2_Tips & tricks\n");
  // The picture that does not decode leaves its row without picture, and the run goes on.
  EXPECT_EQ(Count(err, "warning: thumbnail cannot be decoded"), 1) << err;
  EXPECT_EQ(Count(err, "): " + server.Base() + "data/corrupt.png\n"), 1) << err;

  const Image slide = LoadPng(content.dir / "slide.png");
  const Image in = LoadPng(content.dir / "in.png");
  const Image scrolled = LoadPng(content.dir / "scrolled.png");
  ASSERT_EQ(in.width, kW);
  // Just after opening, the right half of the rows is still empty; then they fill it.
  EXPECT_GT(Difference(slide, in, kW / 2, 300, kW - 20, 850), 15);
  // The swipe up moves the rows.
  EXPECT_GT(Difference(in, scrolled, 0, 150, kW, 850), 15);
}

// The wheel turned toward the user scrolls as a finger moving up does: the tap that
// opens row 2 above opens row 3 once the list moved up by three steps. And the bottom
// bar lies on top of the rows: with the list at the top, row 3 reaches under the quit
// button, and a tap on the button quits instead of opening the row.
TEST(VideoListEndToEnd, TheWheelScrollsAndTheBottomBarTakesItsPresses) {
  Content content;
  ContentServerProcess server(content.dir / "root", content.dir / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";
  const std::string open = std::string("at 1 touches 5 0.2\nat 2 tap ") + kOpenList + "\n";
  content.dir.Write("wheel.input", open + "at 6 wheel 3\nat 7.5 tap 459 624\n");
  App wheel(content.AppArgs(server.Base(), "wheel", 540), content.dir / "wheel.err");
  ASSERT_EQ(wheel.Wait(60), 0) << ReadFile(content.dir / "wheel.err");
  const std::string wheel_err = ReadFile(content.dir / "wheel.err");
  EXPECT_EQ(Count(wheel_err, "debug: open URL: "), 1) << wheel_err;
  EXPECT_EQ(Count(wheel_err, "debug: open URL: http://example.invalid/pic\n"), 1) << wheel_err;

  const float mit = 0.08f * kH;
  content.dir.Write("quit.input", open + "at 6 tap " + std::to_string(kW - mit / 2) + " " +
                                      std::to_string(kH - mit + 10) + "\n");
  App quit(content.AppArgs(server.Base(), "quit", 1200), content.dir / "quit.err");
  ASSERT_EQ(quit.Wait(60), 0) << ReadFile(content.dir / "quit.err");
  const std::string quit_err = ReadFile(content.dir / "quit.err");
  EXPECT_EQ(Count(quit_err, "debug: open URL: "), 0) << quit_err;
  const auto frames = quit_err.find("debug: frames: ");
  ASSERT_NE(frames, std::string::npos) << quit_err;
  EXPECT_LT(std::stoi(quit_err.substr(frames + 15)), 1200) << "quit before the last frame";
  std::string id;
  std::ifstream(content.dir / "quit-data/device-id") >> id;
  const auto usage = RawGet(server.Port(), "/android/veltrano/" + id);
  EXPECT_NE(usage.body.find("\n  App Closed\n"), std::string::npos) << usage.body;
}

TEST(VideoListEndToEnd, WithoutTheServerTheRestartDownloadsAgain) {
  Content content;
  // The port is held by a socket that does not listen: connections are refused there,
  // and nothing else can take it before the server does.
  const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/android/veltrano/";

  content.dir.Write("run.input", std::string("at 1 touches 5 0.2\n") + "at 2 tap " + kOpenList +
                                     "\n"
                                     "at 8 tap 270 624\n"  // [ Restart Application ]
                                     "at 9.5 tap " +
                                     kOpenList + "\n");
  auto args = content.AppArgs(base, "run", 780);
  for (const char* shot : {"3.5 offline.png", "12 online.png"})
    args.insert(args.end(), {"--screenshot-at", Shot(content.dir, shot)});
  App app(args, content.dir / "run.err");

  // The server comes back once the message has been seen.
  const auto until = Clock::now() + std::chrono::seconds(40);
  while (!fs::exists(content.dir / "offline.png") && app.Running() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the shot is written
  close(held);
  App server({testing_support::ContentServerBin(), "--root", content.dir / "root", "--db",
              content.dir / "logs.db", "--listen", "127.0.0.1:" + std::to_string(port)},
             content.dir / "server.err");
  ASSERT_EQ(app.Wait(60), 0) << ReadFile(content.dir / "run.err");
  const std::string err = ReadFile(content.dir / "run.err");

  EXPECT_EQ(Count(err, "debug: scene started: "), 2) << err;
  EXPECT_EQ(Count(err, " " + base + "data/links.dat\n"), 1) << "one failed download";
  EXPECT_GE(Count(err, "debug: SubStrings Lenght=6\n"), 4) << "the second download parsed";

  const Image offline = LoadPng(content.dir / "offline.png");
  const Image online = LoadPng(content.dir / "online.png");
  ASSERT_EQ(offline.width, kW);
  EXPECT_GT(BrightPixels(offline, int(0.45 * kH), int(0.55 * kH)), 500) << "the message";
  EXPECT_GT(BrightPixels(offline, int(0.6 * kH), int(0.7 * kH)), 100) << "the restart button";
  EXPECT_GT(Difference(offline, online, 0, 100, kW, 850), 15) << "the rows after the restart";
}

}  // namespace
