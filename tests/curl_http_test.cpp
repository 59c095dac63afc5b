// The libcurl backend against the reference content server and against sockets that
// refuse or never answer, all on 127.0.0.1, stepped like the frame loop steps it.
#include "platform/curl/curl_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "content_server_process.h"
#include "platform/null/null_backends.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ContentServerProcess;
using testing_support::RawGet;
using testing_support::ScratchDir;
using testing_support::SilentListener;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

class RecordingTextures : public platform::Textures {
 public:
  platform::Picture LoadFile(const std::string&, std::string*) override { return {}; }
  platform::Picture LoadMemory(const std::string& name, const std::vector<std::uint8_t>& b,
                               std::string*) override {
    ++calls;
    names.push_back(name);
    bytes = b;
    return std::make_shared<platform::NullTexture>(name, 4, 3);
  }
  int calls = 0;
  std::vector<std::string> names;
  std::vector<std::uint8_t> bytes;
};

// A port on which nothing listens: bound once to get it, then closed.
int RefusingPort() {
  SilentListener taken;
  return taken.Port();
}

class CurlHttpTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs against a server that did
  // not start.
  void SetUp() override {
    dir.Write("root/hello.txt", "hello, emitter\n");
    dir.Write("root/data/thumb.png", picture);
    server = std::make_unique<ContentServerProcess>(dir / "root", dir / "logs.db");
    ASSERT_TRUE(server->Ok()) << "the content server did not start";
    http = platform::CreateCurlHttp(&textures);
  }

  // Steps Poll() with short sleeps until `done` holds, for at most `seconds`.
  bool PollUntil(const std::function<bool()>& done, double seconds = 10) {
    // The cast is needed because a duration counted in double does not convert implicitly to the
    // clock's integer ticks.
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    // The condition is tested before the first Poll() and again after each sleep, so one that
    // already holds returns true without stepping the backend.
    while (!done()) {
      if (Clock::now() > until) return false;
      const auto t0 = Clock::now();
      http->Poll();
      // Poll() alone is timed, without the sleep or the condition, and the maximum carries over
      // all PollUntil calls of one test.
      longest_poll_ms = std::max(longest_poll_ms, Millis(Clock::now() - t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Reads a log back through RawGet instead of the backend under test, then splits it at newlines.
  // A final newline adds no empty entry: "a\nb\n" gives "a" and "b", and so does "a\nb".
  std::vector<std::string> ServerLines(const std::string& log) {
    std::vector<std::string> lines;
    const auto a = RawGet(server->Port(), "/android/veltrano/" + log);
    for (std::size_t pos = 0; pos < a.body.size();) {
      const auto eol = a.body.find('\n', pos);
      // Without a newline eol is npos, so the length is huge and substr clamps it to the end of
      // the body.
      lines.push_back(a.body.substr(pos, eol - pos));
      pos = eol == std::string::npos ? a.body.size() : eol + 1;
    }
    return lines;
  }

  // Both values are escaped so that spaces or separators in them cannot change the query. The name
  // is appended directly, so Base() has to end in a slash.
  std::string AddLine(const std::string& log, const std::string& line) {
    return server->Base() + "addline.php?&s1=" + platform::EscapeURL(log) +
           "&s2=" + platform::EscapeURL(line);
  }

  // The explicit length of 16 keeps the embedded zero bytes; built from the bare literal, the
  // string would stop at the first of them, after 8 bytes.
  const std::string picture = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "pixels";
  ScratchDir dir{"curl"};
  std::unique_ptr<ContentServerProcess> server;
  // Declared before http, which holds a pointer to it: members are destroyed in reverse order, so
  // the backend goes first.
  RecordingTextures textures;
  std::unique_ptr<platform::Http> http;
  double longest_poll_ms = 0;
};

TEST_F(CurlHttpTest, AnswersAndErrorStatusesReachTheirRequests) {
  struct Case {
    std::string path;
    long code;
    bool http_error;
    std::string text, error;
  };
  const Case cases[] = {
      {"hello.txt", 200, false, "hello, emitter\n", ""},
      {"missing.txt", 404, true, "", "HTTP 404"},
      {"addline.php?&s1=a%2fb&s2=x", 400, true, "", "HTTP 400"},
  };
  std::vector<std::shared_ptr<platform::HttpRequest>> reqs;
  for (const auto& c : cases) reqs.push_back(http->Get(server->Base() + c.path));
  // Nothing has been polled yet, so a request counts as in flight from the moment Get() returns.
  EXPECT_EQ(http->InFlight(), 3);
  ASSERT_TRUE(PollUntil([&] { return http->InFlight() == 0; }));
  for (std::size_t k = 0; k < reqs.size(); ++k) {
    const auto& c = cases[k];
    const auto& r = *reqs[k];
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(r.IsDone());
    EXPECT_FALSE(r.IsNetworkError());
    EXPECT_EQ(r.IsHttpError(), c.http_error);
    EXPECT_EQ(r.ResponseCode(), c.code);
    EXPECT_EQ(r.Error(), c.error);
    if (!c.http_error) {
      EXPECT_EQ(r.Text(), c.text);
    }
  }
}

TEST_F(CurlHttpTest, TransfersWithoutAnAnswerAreNetworkErrors) {
  // One URL for each way to get no answer: a refused connection, a port above 65535, and a scheme
  // other than HTTP. The ftp URL names the port where the content server does listen, so a refused
  // connection cannot explain its failure.
  const std::string urls[] = {
      "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/android/veltrano/hello.txt",
      "http://127.0.0.1:99999/android/veltrano/hello.txt",
      "ftp://127.0.0.1:" + std::to_string(server->Port()) + "/hello.txt",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    auto r = http->Get(url);
    ASSERT_TRUE(PollUntil([&] { return r->IsDone(); }));
    EXPECT_TRUE(r->IsNetworkError());
    EXPECT_FALSE(r->IsHttpError());
    EXPECT_EQ(r->ResponseCode(), 0);
    EXPECT_FALSE(r->Error().empty());
    EXPECT_TRUE(r->Text().empty());
    EXPECT_EQ(r->GetTexture(), nullptr);
  }
  // GetTexture() was called on each failed request, and none of those calls may reach the decoder.
  EXPECT_EQ(textures.calls, 0);
}

TEST_F(CurlHttpTest, APictureIsDecodedOnceFromTheBody) {
  const std::string url = server->Base() + "data/thumb.png";
  auto r = http->Get(url);
  auto missing = http->Get(server->Base() + "data/missing.png");
  EXPECT_EQ(r->GetTexture(), nullptr) << "no picture before the transfer ends";
  ASSERT_TRUE(PollUntil([&] { return r->IsDone() && missing->IsDone(); }));
  const auto pic = r->GetTexture();
  ASSERT_NE(pic, nullptr);
  // The second call must return the same object. Together with the count of one below, this shows
  // the picture is kept after the first decode and that the 404 body is never decoded.
  EXPECT_EQ(r->GetTexture(), pic);
  EXPECT_EQ(missing->GetTexture(), nullptr);
  EXPECT_EQ(textures.calls, 1);
  EXPECT_EQ(textures.names, std::vector<std::string>{url});
  EXPECT_EQ(std::string(textures.bytes.begin(), textures.bytes.end()), picture);
}

TEST_F(CurlHttpTest, RequestsNobodyHoldsRunToCompletion) {
  std::vector<std::string> sent;
  for (int k = 0; k < 20; ++k) {
    sent.push_back("line " + std::to_string(k));
    // The returned pointer is dropped at once, so the backend itself has to keep the request alive
    // until its transfer ends.
    http->Get(AddLine("fire", sent.back()));
  }
  EXPECT_GT(http->InFlight(), 0);
  ASSERT_TRUE(PollUntil([&] { return http->InFlight() == 0; }));
  auto got = ServerLines("fire");
  std::sort(got.begin(), got.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(got, sent);
}

TEST_F(CurlHttpTest, DrainDeliversTheLastReportAndReturnsOnceItIsDone) {
  // The leading spaces check that the line survives escaping and logging unchanged.
  http->Get(AddLine("quit", "  App Closed"));
  const auto t0 = Clock::now();
  http->Drain(2.0);
  // Staying below the 2000 ms allowance shows that Drain returned because the work was done, not
  // because time ran out.
  EXPECT_LT(Millis(Clock::now() - t0), 1900);
  EXPECT_EQ(http->InFlight(), 0);
  EXPECT_EQ(ServerLines("quit"), std::vector<std::string>{"  App Closed"});
}

TEST_F(CurlHttpTest, DrainGivesUpOnAServerThatNeverAnswers) {
  SilentListener silent;
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/x";
  // One request is held and the other dropped; Drain has to end both, and the held one shows how
  // an abandoned request looks to its owner.
  auto held = http->Get(url);
  http->Get(url);
  const auto t0 = Clock::now();
  http->Drain(2.0);
  const double ms = Millis(Clock::now() - t0);
  // The lower bound proves Drain used its two seconds before giving up, and the upper one that it
  // did not wait much longer.
  EXPECT_GT(ms, 1800);
  EXPECT_LT(ms, 3500);
  EXPECT_EQ(http->InFlight(), 0);
  EXPECT_TRUE(held->IsDone());
  EXPECT_TRUE(held->IsNetworkError());
  EXPECT_FALSE(held->Error().empty());
}

// A correctness guard, not a measurement: a blocking call would take seconds here.
TEST_F(CurlHttpTest, NoCallBlocksAFrame) {
  SilentListener silent;
  const std::string urls[] = {
      "http://127.0.0.1:" + std::to_string(silent.Port()) + "/x",
      "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/x",
      server->Base() + "hello.txt",
  };
  double longest_get_ms = 0;
  std::vector<std::shared_ptr<platform::HttpRequest>> reqs;
  // Five rounds over three URLs make 15 requests, five of them to the silent server. Those five
  // are the count expected to remain below.
  for (int round = 0; round < 5; ++round)
    for (const auto& url : urls) {
      const auto t0 = Clock::now();
      reqs.push_back(http->Get(url));
      longest_get_ms = std::max(longest_get_ms, Millis(Clock::now() - t0));
    }
  // Everything but the silent server's requests ends; those stay in flight.
  ASSERT_TRUE(PollUntil([&] { return http->InFlight() == 5; }));
  // The condition never holds, so this just keeps polling for half a second to see that the silent
  // requests stay open; the false result is expected.
  PollUntil([] { return false; }, 0.5);
  EXPECT_EQ(http->InFlight(), 5);
  EXPECT_LT(longest_get_ms, 100);
  EXPECT_LT(longest_poll_ms, 100);

  const auto t0 = Clock::now();
  // Destroying the backend with five transfers open must be quick and must still finish their
  // requests, since callers may hold them longer than the backend. reqs[0] went to the silent
  // server.
  http.reset();
  EXPECT_LT(Millis(Clock::now() - t0), 1000);
  EXPECT_TRUE(reqs[0]->IsDone());
  EXPECT_TRUE(reqs[0]->IsNetworkError());
}

TEST_F(CurlHttpTest, BodiesAboveTheCapEndAsErrors) {
  // The cap is inclusive: a body of exactly kCurlHttpMaxBody bytes passes, and one byte more
  // fails.
  for (const std::size_t size : {platform::kCurlHttpMaxBody, platform::kCurlHttpMaxBody + 1}) {
    SCOPED_TRACE(size);
    { std::ofstream(dir.path / "root/big.bin"); }
    // Growing the file just emptied above fills it with zeros, so no large buffer is needed here.
    fs::resize_file(dir.path / "root/big.bin", size);
    auto r = http->Get(server->Base() + "big.bin");
    ASSERT_TRUE(PollUntil([&] { return r->IsDone(); }, 60));
    const bool over = size > platform::kCurlHttpMaxBody;
    EXPECT_EQ(r->IsNetworkError(), over);
    // A body over the cap leaves no text at all, not a truncated part.
    EXPECT_EQ(r->Text().size(), over ? 0 : size);
    EXPECT_EQ(r->Error().find("64 MiB") != std::string::npos, over) << r->Error();
  }
}

TEST_F(CurlHttpTest, EachRequestsOwnLimitEndsItsTransferAsTheBodyArrives) {
  constexpr std::size_t kLimit = 1u << 20;
  { std::ofstream(dir.path / "root/big.bin"); }
  fs::resize_file(dir.path / "root/big.bin", kLimit);
  const struct {
    std::size_t limit;
    // With a body of 1048576 bytes, a limit of 1048576 passes and 1048575 fails. Zero lets the
    // whole body through, so it means no limit of the request's own, not an empty body.
    bool fails;
  } cases[] = {{kLimit, false}, {kLimit - 1, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    platform::RequestLimits limits;
    limits.max_body = c.limit;
    auto r = http->Fetch(server->Base() + "big.bin", limits);
    ASSERT_TRUE(PollUntil([&] { return r->IsDone(); }));
    EXPECT_EQ(r->IsNetworkError(), c.fails);
    EXPECT_EQ(r->BodyTooLarge(), c.fails);
    EXPECT_EQ(r->Text().size(), c.fails ? 0 : kLimit);
  }
}

// Nothing of our own goes with a request: no user agent, and no invitation to send
// compressed bodies, which would unpack past any limit counted on the wire.
TEST_F(CurlHttpTest, RequestsCarryNoHeaderOfTheirOwn) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is still zero here, so the kernel picks a free one and getsockname reads it back.
  // Listening before the thread starts lets the connection queue even if accept has not been
  // reached.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string request;
  std::thread serve([&] {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    // The request may arrive in pieces, so reading goes on until the blank line that ends the
    // headers.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  });
  auto r = http->Fetch("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x",
                       platform::kReportLimits);
  // The result is stored and asserted only after the join: a failed ASSERT returns at once, and
  // destroying a joinable thread terminates the process. The join also makes it sound to read
  // request on this thread.
  const bool done = PollUntil([&] { return r->IsDone(); });
  serve.join();
  ::close(fd);
  ASSERT_TRUE(done);
  EXPECT_EQ(r->Text(), "ok");
  std::string lower = request;
  // Header names are case-insensitive, hence the lowercase copy. The cast to unsigned char matters
  // because tolower is undefined for negative values other than EOF.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(lower.find("user-agent:"), std::string::npos) << request;
  EXPECT_EQ(lower.find("accept-encoding:"), std::string::npos) << request;
}

}  // namespace
