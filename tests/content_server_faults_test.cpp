// A content server that refuses, hangs, fails or talks nonsense, against the whole
// application paced to the wall clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "faults_rig.h"

namespace {

using namespace faults_rig;

// A content server that misbehaves in one way, on a free loopback port.
class BadServer {
 public:
  enum class Mode { Refuse, Hang, Status500, NotHttp, GarbageBody };

  explicit BadServer(Mode mode) : mode_(mode) {
    testing_support::ClearProxyEnvironment();
    fd_ = BoundLoopbackSocket(&port_);
    // Bound but never listening: connections are refused, and no one else gets the port.
    if (port_ == 0 || mode_ == Mode::Refuse) return;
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
      ReadRequestHead(c);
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

  Mode mode_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<int> held_;
  std::thread thread_;
};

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

}  // namespace
