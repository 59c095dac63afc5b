// A content server that attacks: oversized, endless or trickling answers, huge, bomb or
// costly pictures, and a listener that never answers; the application and the map tool
// against it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "faults_rig.h"
#include "hostile_pictures.h"
#include "process_util.h"
#include "utilities/google_map.h"
#include "veltrano_test_paths.h"

namespace {

using namespace faults_rig;
using testing_support::GreyPng;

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
    int port = 0;
    fd_ = BoundLoopbackSocket(&port);
    if (port == 0 || ::listen(fd_, 512)) return;
    port_ = port;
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
    const std::string head = ReadRequestHead(c);
    const std::string path = head.substr(0, head.find("\r\n"));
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

}  // namespace
