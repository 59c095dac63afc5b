// The links download over the libcurl backend against the reference content server, a
// refusing port, a listener that never answers and a small server of hostile bodies, all
// on 127.0.0.1, with the frame loop stepped as the host steps it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "app/base_script.h"
#include "content_server_process.h"
#include "fake_services.h"
#include "platform/curl/curl_http.h"
#include "platform/log.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::LogCapture;
using platform::LogLevel;
using testing_support::ContentServerProcess;
using testing_support::ScratchDir;
using testing_support::SilentListener;

// Decodes what starts as a PNG into a picture of the header's size; anything else fails,
// as a real decoder does on bytes that are no picture.
class PngTextures : public platform::Textures {
 public:
  platform::Picture LoadFile(const std::string&, std::string*) override { return {}; }
  platform::Picture LoadMemory(const std::string& name, const std::vector<std::uint8_t>& b,
                               std::string* error) override {
    ++calls;
    static const std::uint8_t kSig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size check comes first because both the signature comparison and the reads of bytes 19
    // and 23 rely on at least 24 bytes.
    if (b.size() < 24 || !std::equal(std::begin(kSig), std::end(kSig), b.begin())) {
      if (error) *error = "not a PNG";
      return {};
    }
    return std::make_shared<platform::NullTexture>(name, b[19], b[23]);
  }
  int calls = 0;
};

// Answers GET requests from a table of path -> body (404 otherwise), one connection at
// a time, until destroyed; every wait is bounded so the thread always ends.
class TableServer {
 public:
  // The port is left at zero, so the kernel picks a free one and getsockname reads it back for
  // Base(). If any socket step fails, the constructor returns without a thread and port_ stays 0.
  explicit TableServer(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the listening socket is closed, because Run() polls that
  // descriptor until it sees stop_. The joinable check covers a constructor that returned before
  // starting the thread.
  ~TableServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string Base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/android/veltrano/";
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms timeout is what lets an idle loop look at stop_ again; a poll without a limit
      // would leave the destructor waiting in join.
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      Serve(c);
      close(c);
    }
  }
  void Serve(int c) {
    // After five seconds without progress recv or send fails and Serve() returns, so a stuck
    // client cannot hold up the join for good.
    timeval tv{5, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stop_) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const auto sp = head.find(' ');
    // The path is what lies between the first two spaces. For "GET /x HTTP/1.1" the spaces are at
    // 3 and 6, so two characters are taken from position 4, giving "/x".
    const std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
    auto it = bodies_.find(path);
    const std::string body = it != bodies_.end() ? it->second : "not found\n";
    const std::string status = it != bodies_.end() ? "200 OK" : "404 Not Found";
    const std::string out = "HTTP/1.1 " + status +
                            "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < out.size() && !stop_;) {
      // A 50 MB body takes many partial sends, and a client may hang up midway. MSG_NOSIGNAL turns
      // that into an error return here instead of a SIGPIPE that would end the whole test process.
      const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::map<std::string, std::string> bodies_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A file that cannot be opened gives an empty string, not an error, so a missing demo picture
// shows up later as thumbnails that fail to load.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string DemoPicture() {
  return ReadFile(fs::path(VELTRANO_SOURCE_DIR) / "server/demo/data/thumb_intro.png");
}

// The controller on the real HTTP backend; Frame() is one host frame without GUI.
struct Online {
  explicit Online(const std::string& base)
      : http(platform::CreateCurlHttp(&textures)), c(services) {
    // libcurl honours proxy variables from the environment, so they are cleared before any request
    // starts; otherwise the loopback requests could be sent to a proxy.
    testing_support::ClearProxyEnvironment();
    c.ContentServerBase = base;
  }
  // Transfers are polled before tasks resume, so a task can see a response in the same frame that
  // completed it. The fake clock moves 1/60 s per call while the real pause is 2 ms, so simulated
  // time can run about eight times faster than wall time. The pause falls outside the measured
  // frame length.
  void Frame() {
    const auto t0 = Clock::now();
    f.clock.Advance(1 / 60.);
    http->Poll();
    f.tasks.Resume();
    longest_frame_ms = std::max(
        longest_frame_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Frames until `done` holds, at most `seconds` of wall time.
  bool RunUntil(const std::function<bool()>& done, double seconds = 15) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    // The condition is tested before the deadline, so one that already holds needs no frame and
    // one met by the last frame still counts. The deadline is looked at only between frames and
    // cannot interrupt a frame that blocks.
    while (!done()) {
      if (Clock::now() > until) return false;
      Frame();
    }
    return true;
  }
  // The active flag alone would not show that every task has finished and every transfer has
  // ended, so all three are required before a test reads the results.
  bool Settled() {
    return !c.DownloadContentIsActive && f.tasks.Count() == 0 && http->InFlight() == 0;
  }
  int Pictures() const {
    int k = 0;
    for (const auto& p : c.PreviewThumbails) k += p != nullptr;
    return k;
  }

  // Declaration order matters here: http is built with the address of textures, services takes
  // http.get() and f, and c takes services. Moving one above what it uses would hand over
  // something not yet constructed.
  testing_support::FakeServices f;
  PngTextures textures;
  std::unique_ptr<platform::Http> http;
  platform::Services services = f.With({.http = http.get(), .textures = &textures});
  app::BaseScript c;
  double longest_frame_ms = 0;
};

// Fields are separated by '#' and a record ends with '$'. The fourth record stops after its second
// field, and the tests expect it to count as a record but to get type "null", an empty caption and
// no picture.
const std::string kRows =
    "#vid#intro.png#Getting started#http://h/start#$\n"
    "#lnk#care.png#Tips & tricks, daily#https://h/tips#$\n"
    "#img#gallery.png#Gallery#http://h/gallery.png#$\n"
    "#vid#broken record#$\n";

struct ServerRoot {
  ServerRoot() {
    dir.Write("root/data/links.dat", kRows);
    for (const char* n : {"intro.png", "care.png", "gallery.png"})
      dir.Write(std::string("root/data/") + n, DemoPicture());
  }
  ScratchDir dir{"links"};
};

TEST(LinksDownloadServer, FillsTheRowsAndEveryThumbnailArrives) {
  ServerRoot root;
  ContentServerProcess server(root.dir / "root", root.dir / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";
  Online o(server.Base());
  LogCapture log;
  o.c.StartVideoLinksDownloadOrUpdate();
  ASSERT_TRUE(o.RunUntil([&] { return o.Settled(); }));
  EXPECT_TRUE(o.c.InternetIsAvaiable);
  EXPECT_EQ(o.c.DatabaseRaw, kRows);
  // The exact match also shows that no thumbnail failed, since a failed one appends its own line
  // of flags.
  EXPECT_EQ(o.c.AndroidDebugString, "Database Records = 4\n");
  EXPECT_EQ(o.c.VideoAndInfoType, (std::vector<std::string>{"vid", "lnk", "img", "null"}));
  EXPECT_EQ(o.c.VideoAndInfoCaption,
            (std::vector<std::string>{"Getting started", "Tips & tricks, daily", "Gallery", ""}));
  EXPECT_EQ(o.Pictures(), 3);
  EXPECT_EQ(o.c.PreviewThumbails[3], nullptr);
  // The picture's name is the full URL it was fetched from, which ties the second picture to the
  // second row.
  EXPECT_EQ(o.c.PreviewThumbails[1]->Name(), server.Base() + "data/care.png");
  EXPECT_EQ(o.textures.calls, 3);
  EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
}

TEST(LinksDownloadServer, NotFoundAndRefusedAreBothNoInternet) {
  ScratchDir empty("links-empty");
  std::filesystem::create_directories(empty.path / "root");
  ContentServerProcess server(empty / "root", empty / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";
  int refusing = 0;
  {
    SilentListener taken;  // bound for its port, then closed: nothing listens there
    refusing = taken.Port();
  }
  // The flags tell the two failures apart: the first is True when no connection could be made, the
  // second when the server answered with an error status. An empty error_start matches any line,
  // leaving the refused case to be checked by length and by the file name at the end.
  struct Case {
    const char* name;
    std::string base, flags, error_start;
  };
  const Case cases[] = {
      {"not found", server.Base(), "False - True\n", "HTTP 404 "},
      {"refused", "http://127.0.0.1:" + std::to_string(refusing) + "/android/veltrano/",
       "True - False\n", ""},
  };
  for (const Case& k : cases) {
    Online o(k.base);
    // Starting from true means the false expected below has to come from the failed download.
    o.c.InternetIsAvaiable = true;  // as delivered
    LogCapture log;
    o.c.StartVideoLinksDownloadOrUpdate();
    ASSERT_TRUE(o.RunUntil([&] { return o.Settled(); })) << k.name;
    EXPECT_FALSE(o.c.InternetIsAvaiable) << k.name;
    EXPECT_EQ(o.c.AndroidDebugString, k.flags) << k.name;
    EXPECT_TRUE(o.c.VideoAndInfoType.empty()) << k.name;
    bool logged = false;
    for (const auto& line : log.Texts(LogLevel::Debug))
      logged |= line.starts_with(k.error_start) && line.size() > k.error_start.size() + 1 &&
                line.ends_with(" " + o.c.WebDatabaseFile);
    EXPECT_TRUE(logged) << k.name;
  }
}

TEST(LinksDownloadServer, AMissingThumbnailTurnsOnlyItsRowToNull) {
  ServerRoot root;
  fs::remove(root.dir.path / "root/data/care.png");
  ContentServerProcess server(root.dir / "root", root.dir / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";
  Online o(server.Base());
  o.c.StartVideoLinksDownloadOrUpdate();
  ASSERT_TRUE(o.RunUntil([&] { return o.Settled(); }));
  EXPECT_EQ(o.c.VideoAndInfoType, (std::vector<std::string>{"vid", "null", "img", "null"}));
  EXPECT_EQ(o.c.PreviewThumbails[1], nullptr);
  EXPECT_EQ(o.Pictures(), 2);
  EXPECT_EQ(o.c.VideoAndInfoCaption[1], "Tips & tricks, daily");
  // The second line comes from the thumbnail's 404, with the same flags as a 404 for the list
  // itself. The records are still counted as 4.
  EXPECT_EQ(o.c.AndroidDebugString, "Database Records = 4\nFalse - True\n");
}

TEST(LinksDownloadServer, AServerThatNeverAnswersStallsNoFrame) {
  SilentListener silent;
  Online o("http://127.0.0.1:" + std::to_string(silent.Port()) + "/android/veltrano/");
  o.c.StartVideoLinksDownloadOrUpdate();
  const auto until = Clock::now() + std::chrono::milliseconds(1500);
  int frames = 0;
  while (Clock::now() < until) {
    o.Frame();
    ++frames;
    ASSERT_TRUE(o.c.DownloadContentIsActive) << "after " << frames << " frames";
  }
  EXPECT_FALSE(o.c.InternetIsAvaiable);
  EXPECT_TRUE(o.c.AndroidDebugString.empty());
  // With a 2 ms pause, 1.5 seconds allows at most about 750 frames, so 100 leaves room for a slow
  // machine.
  EXPECT_GT(frames, 100);
  // Blocking on the socket would hold a frame for as long as the listener stays silent.
  EXPECT_LT(o.longest_frame_ms, 500);
}

TEST(LinksDownloadServer, HostileBodiesAreSurvived) {
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(8);
  std::string noise(64 << 10, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  const std::string png = DemoPicture();
  // This is 52,428,800 record terminators, so a parser given the body would face millions of empty
  // records. The download is expected to fail first, leaving neither raw text nor rows.
  const std::string huge(50u << 20, '$');
  {
    TableServer server({{"/android/veltrano/data/links.dat", huge}});
    Online o(server.Base());
    LogCapture log;
    o.c.StartVideoLinksDownloadOrUpdate();
    ASSERT_TRUE(o.RunUntil([&] { return o.Settled(); }));
    EXPECT_FALSE(o.c.InternetIsAvaiable);
    EXPECT_TRUE(o.c.VideoAndInfoType.empty());
    EXPECT_TRUE(o.c.DatabaseRaw.empty());
    EXPECT_EQ(log.Texts(LogLevel::Warning).size(), 1u);
  }
  // The list has no line breaks, so '$' alone has to separate the records. The huge picture starts
  // with a real PNG and would pass the signature check, so only its size can get it refused.
  TableServer server({
      {"/android/veltrano/data/links.dat",
       "#vid#noise.png#Noise#l#$#vid#huge.png#Huge#l#$#lnk#ok.png#Ok#l#$"},
      {"/android/veltrano/data/noise.png", noise},
      {"/android/veltrano/data/huge.png", png + std::string(50u << 20, 'x')},
      {"/android/veltrano/data/ok.png", png},
  });
  Online o(server.Base());
  LogCapture log;
  o.c.StartVideoLinksDownloadOrUpdate();
  ASSERT_TRUE(o.RunUntil([&] { return o.Settled(); }));
  EXPECT_TRUE(o.c.InternetIsAvaiable);
  // Noise: no picture, a failed thumbnail. Huge: a failed download. Both type "null".
  EXPECT_EQ(o.c.VideoAndInfoType, (std::vector<std::string>{"null", "null", "lnk"}));
  EXPECT_EQ(o.c.PreviewThumbails[0], nullptr);
  EXPECT_EQ(o.c.PreviewThumbails[1], nullptr);
  EXPECT_NE(o.c.PreviewThumbails[2], nullptr);
  EXPECT_EQ(o.textures.calls, 1);  // neither reached the decoder
  EXPECT_EQ(log.Texts(LogLevel::Warning).size(), 2u);
}

}  // namespace

namespace {

// Names with bytes a URL path cannot carry raw reach the files they name on the reference
// server; an existing escape is not escaped twice.
TEST(LinksDownloadServer, ThumbnailNamesWithSpacesAndOtherBytesAreFetched) {
  ScratchDir dir{"links-names"};
  // The space, the two UTF-8 bytes and the braces need escaping, while the slash must stay a path
  // separator. The third name already holds %20 and its file on disk has a plain space: escaping
  // the percent sign again would ask for a file that does not exist.
  const std::vector<std::string> names = {"my thumb.png", "caf\xC3\xA9 {1}.png",
                                          "sub/plain%20escaped.png"};
  std::string rows;
  for (const std::string& n : names) rows += "#img#" + n + "#" + n + "#http://h/x#$\n";
  dir.Write("root/data/links.dat", rows);
  dir.Write("root/data/my thumb.png", DemoPicture());
  dir.Write("root/data/caf\xC3\xA9 {1}.png", DemoPicture());
  dir.Write("root/data/sub/plain escaped.png", DemoPicture());
  ContentServerProcess server(dir / "root", dir / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";
  Online o(server.Base());
  o.c.StartVideoLinksDownloadOrUpdate();
  ASSERT_TRUE(o.RunUntil([&] { return o.Settled(); }));
  EXPECT_EQ(o.c.VideoAndInfoType, (std::vector<std::string>{"img", "img", "img"}));
  EXPECT_EQ(o.Pictures(), 3);
  EXPECT_EQ(o.c.ThumbmailImageName, names) << "the rows keep the names as written";
}

}  // namespace
