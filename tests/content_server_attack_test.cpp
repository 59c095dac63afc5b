// The content server as the open internet meets it: slow and endless request heads from
// other loopback addresses (127.0.0.2 and up) than the probe's (127.0.0.1), floods of
// ordinary requests, and a descriptor limit it runs into.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "server_client.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ConnectFrom;
using testing_support::ContentServerProcess;
using testing_support::RawGet;
using testing_support::ScratchDir;
using testing_support::SecondsUntilClosed;
using testing_support::SendAllBytes;
using Clock = std::chrono::steady_clock;

const std::string kBase = "/android/veltrano/";
const std::string kHead = "GET " + kBase + "data/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n";

class ContentServerAttackTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.Write("root/data/a.txt", "inside"); }

  std::unique_ptr<ContentServerProcess> Start(const std::vector<std::string>& extra) {
    auto s = std::make_unique<ContentServerProcess>(dir / "root", dir / "logs.db", extra);
    EXPECT_TRUE(s->Ok()) << "the content server did not start";
    return s;
  }

  // The seconds one probe from 127.0.0.1 takes to be answered (a large figure if never).
  static double Probe(int port) {
    const auto start = Clock::now();
    const auto a = RawGet(port, kBase + "data/a.txt");
    if (a.status != 200 || a.body != "inside") return 1e9;
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  ScratchDir dir{"attack"};
};

// Reads what the server sends on `fd` at `rate` bytes a second, for at most `limit`;
// true when the server ended the stream (at its end or by closing), false on a reset
// or when time ran out.
bool ReadPaced(int fd, double rate, std::chrono::milliseconds limit, std::string* out) {
  const auto start = Clock::now();
  char buf[65536];
  for (;;) {
    const auto now = Clock::now();
    if (now - start > limit) return false;
    const double due = rate * std::chrono::duration<double>(now - start).count();
    if (static_cast<double>(out->size()) + 1 > due) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const auto want = std::min(sizeof buf, static_cast<std::size_t>(due) - out->size() + 1);
    const ssize_t n = recv(fd, buf, want, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    out->append(buf, static_cast<std::size_t>(n));
  }
}

TEST_F(ContentServerAttackTest, ProbesAreAnsweredWhileSlowHeadsTrickleIn) {
  constexpr int kAttackers = 300;
  // Their deadline is past the end of the probes however slow the machine: at the 5 s of
  // the default, a run that took 2 s longer than its 3 found them rightly cut.
  auto server = Start({"--head-timeout", "60"});
  ASSERT_TRUE(server->Ok());
  ASSERT_TRUE(testing_support::AllowDescriptors(kAttackers + 256));
  // Three attacking addresses, each under the cap on one address's slow heads, so that
  // all of them are held at once: this is about the server staying free, not the cap.
  std::vector<int> fds;
  for (int k = 0; k < kAttackers; ++k) {
    const int fd = ConnectFrom("127.0.0." + std::to_string(2 + k % 3), server->Port());
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> bytes_sent{0};
  std::thread trickle([&] {
    // One byte of a head every 2 s on every connection; the head never completes.
    for (std::size_t at = 0; !stop; ++at) {
      for (int fd : fds)
        if (send(fd, &kHead[at % kHead.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++bytes_sent;
      for (int w = 0; w < 20 && !stop; ++w) std::this_thread::sleep_for(100ms);
    }
  });
  double slowest = 0;
  for (int k = 0; k < 20; ++k) {
    slowest = std::max(slowest, Probe(server->Port()));
    std::this_thread::sleep_for(150ms);
  }
  stop = true;
  trickle.join();
  EXPECT_GE(bytes_sent, 2 * kAttackers) << "the attack did not reach the server";
  EXPECT_LT(slowest, 1.0) << "a probe waited behind the slow heads";
  // The attackers were held, not refused: still open now.
  int open = 0;
  for (int fd : fds) {
    char b;
    const ssize_t n = recv(fd, &b, 1, MSG_DONTWAIT);
    open += n < 0 && errno == EAGAIN;
    close(fd);
  }
  EXPECT_GT(open, kAttackers * 9 / 10);
}

// A phone on a slow link takes a large file for longer than the idle time: it is served to
// the end while it keeps reading, a client that all but stops reading is cut, and slow
// heads are still held off. (About 30 s: 6 MB at 200 KB/s is the case that failed.)
TEST_F(ContentServerAttackTest, ASlowReaderGetsALargeFileWholeWhileAStalledOneIsCut) {
  constexpr int kAttackers = 300;
  constexpr std::size_t kSize = 6'000'000;
  std::string big(kSize, '\0');
  for (std::size_t k = 0; k < kSize; ++k) big[k] = static_cast<char>((k * 7 + k / 4093) & 0xff);
  dir.Write("root/data/big.bin", big);
  auto server = Start({});
  ASSERT_TRUE(server->Ok());
  ASSERT_TRUE(testing_support::AllowDescriptors(kAttackers + 256));
  std::vector<int> heads;
  for (int k = 0; k < kAttackers; ++k) {
    const int fd = ConnectFrom("127.0.0." + std::to_string(2 + k % 3), server->Port());
    ASSERT_GE(fd, 0);
    heads.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (std::size_t at = 0; !stop; ++at) {
      for (int fd : heads) send(fd, &kHead[at % kHead.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      for (int w = 0; w < 20 && !stop; ++w) std::this_thread::sleep_for(100ms);
    }
  });
  const std::string request =
      "GET " + kBase + "data/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  auto fetch = [&](double rate, std::chrono::milliseconds limit, std::string* got) {
    const int fd = ConnectFrom("127.0.0.1", server->Port());
    if (fd < 0 || !SendAllBytes(fd, request)) return false;
    const bool ended = ReadPaced(fd, rate, limit, got);
    close(fd);
    return ended;
  };
  std::string fast, stalled;
  bool fast_ended = false, stalled_ended = false;
  std::thread fast_reader([&] { fast_ended = fetch(200e3, 45s, &fast); });
  // 100 bytes a second for 12 s, then as fast as it can: by then it has been cut.
  std::thread stalled_reader([&] {
    const int fd = ConnectFrom("127.0.0.1", server->Port());
    if (fd < 0 || !SendAllBytes(fd, request)) return;
    ReadPaced(fd, 100, 12s, &stalled);
    stalled_ended = ReadPaced(fd, 1e9, 10s, &stalled);
    close(fd);
  });
  double slowest = 0;
  for (int k = 0; k < 20; ++k) {
    slowest = std::max(slowest, Probe(server->Port()));
    std::this_thread::sleep_for(500ms);
  }
  stalled_reader.join();
  fast_reader.join();
  stop = true;
  trickle.join();

  const auto end = fast.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << "no answer to the slow reader";
  EXPECT_EQ(fast.rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_TRUE(fast_ended);
  EXPECT_EQ(fast.size() - end - 4, kSize) << "the slow reader's file was cut";
  EXPECT_TRUE(fast.compare(end + 4, std::string::npos, big) == 0);
  EXPECT_LT(stalled.size(), kSize / 2) << "a client below the minimum rate kept its answer";
  EXPECT_FALSE(stalled_ended && stalled.size() >= kSize) << "the stalled reader got it all";
  EXPECT_LT(slowest, 1.0) << "a probe waited";
  // The slow heads got no answer and were closed by their deadline, as ever.
  int answered = 0, open = 0;
  for (int fd : heads) {
    char b[16];
    const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
    answered += n > 0;
    open += n < 0 && errno == EAGAIN;
    close(fd);
  }
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(open, 0);
}

TEST_F(ContentServerAttackTest, HeadsThatNeverEndAreClosedByTheDeadline) {
  auto server = Start({"--head-timeout", "1"});
  ASSERT_TRUE(server->Ok());
  const struct {
    const char* name;
    std::string first;  // sent at once
    bool trickle;       // then a byte every 200 ms, which restarts an inactivity timer
  } cases[] = {
      {"silent", "", false},
      {"a byte at a time", "", true},
      {"a whole request, then a second head a byte at a time", kHead + "\r\n", true},
  };
  std::vector<std::thread> runs;
  std::vector<double> closed(std::size(cases), -1);
  for (std::size_t c = 0; c < std::size(cases); ++c)
    runs.emplace_back([&, c] {
      const int fd = ConnectFrom("127.0.0.2", server->Port());
      if (fd < 0) return;
      SendAllBytes(fd, cases[c].first);
      std::atomic<bool> done{false};
      std::thread t([&] {
        for (std::size_t at = 0; cases[c].trickle && !done; ++at) {
          send(fd, &kHead[at % kHead.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          std::this_thread::sleep_for(200ms);
        }
      });
      closed[c] = SecondsUntilClosed(fd, 10s);
      done = true;
      t.join();
      close(fd);
    });
  for (auto& r : runs) r.join();
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].name);
    EXPECT_GT(closed[c], 0.5);
    EXPECT_LT(closed[c], 4.0);
  }
}

TEST_F(ContentServerAttackTest, OneAddressCannotHoldMoreThanItsShareOfSlowHeads) {
  constexpr int kHeld = 200, kCap = 128;
  auto server = Start({"--head-timeout", "30"});
  ASSERT_TRUE(server->Ok());
  ASSERT_TRUE(testing_support::AllowDescriptors(kHeld + 256));
  std::vector<int> held;
  for (int k = 0; k < kHeld; ++k) {
    const int fd = ConnectFrom("127.0.0.5", server->Port());
    ASSERT_GE(fd, 0);
    SendAllBytes(fd, "G");
    held.push_back(fd);
  }
  std::this_thread::sleep_for(1500ms);  // the heads are slow ones now
  // More from that address are turned away at once; another address is served.
  const int extra = ConnectFrom("127.0.0.5", server->Port());
  ASSERT_GE(extra, 0);
  const double refused = SecondsUntilClosed(extra, 3s);
  close(extra);
  EXPECT_GE(refused, 0) << "a connection past the cap was kept";
  EXPECT_LT(Probe(server->Port()), 1.0);
  const int other = ConnectFrom("127.0.0.6", server->Port());
  ASSERT_TRUE(SendAllBytes(other, kHead + "Connection: close\r\n\r\n"));
  char buf[16] = {};
  EXPECT_GT(recv(other, buf, sizeof buf - 1, 0), 0);
  EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 200", 0), 0u) << buf;
  close(other);
  int open = 0;
  for (int fd : held) {
    char b;
    open += recv(fd, &b, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    close(fd);
  }
  // Those accepted before the watch counted them stay; the cap holds from then on.
  EXPECT_GE(open, kCap);
}

TEST_F(ContentServerAttackTest, TwoThousandConcurrentRequestsFromOneAddressAreAllAnswered) {
  constexpr int kClients = 2000;
  auto server = Start({});
  ASSERT_TRUE(server->Ok());
  if (!testing_support::AllowDescriptors(kClients + 256))
    GTEST_SKIP() << "this process may not open " << kClients << " connections";
  std::vector<int> fds;
  for (int k = 0; k < kClients; ++k) {
    const int fd = ConnectFrom("127.0.0.1", server->Port(), true);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  const std::string request = kHead + "Connection: close\r\n\r\n";
  std::vector<std::string> got(kClients);
  std::vector<bool> sent(kClients, false), done(kClients, false);
  int left = kClients;
  const auto until = Clock::now() + 20s;
  while (left > 0 && Clock::now() < until) {
    std::vector<pollfd> p;
    std::vector<int> which;
    for (int k = 0; k < kClients; ++k) {
      if (done[k]) continue;
      p.push_back({fds[k], static_cast<short>(sent[k] ? POLLIN : POLLOUT), 0});
      which.push_back(k);
    }
    if (poll(p.data(), p.size(), 200) <= 0) continue;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int k = which[i];
      if (!p[i].revents) continue;
      if (!sent[k]) {
        sent[k] = send(fds[k], request.data(), request.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(request.size());
        if (!sent[k]) done[k] = true, --left;
        continue;
      }
      char buf[4096];
      const ssize_t n = recv(fds[k], buf, sizeof buf, 0);
      if (n > 0) {
        got[k].append(buf, static_cast<std::size_t>(n));
      } else {
        done[k] = true;
        --left;
      }
    }
  }
  int answered = 0;
  for (int k = 0; k < kClients; ++k) {
    answered += got[k].rfind("HTTP/1.1 200", 0) == 0 && got[k].size() >= 6 &&
                got[k].compare(got[k].size() - 6, 6, "inside") == 0;
    close(fds[k]);
  }
  EXPECT_EQ(answered, kClients);
}

// Each file answer holds a descriptor besides its socket: under a low limit the cap counts
// both, so 300 clients of a large file all get it (or a 503), never a false 404.
TEST_F(ContentServerAttackTest, ALowDescriptorLimitCountsTheFilesBeingSent) {
  constexpr int kClients = 300;
  constexpr std::size_t kSize = 1 << 20;
  dir.Write("root/data/big.bin", std::string(kSize, 'b'));
  ASSERT_TRUE(testing_support::AllowDescriptors(kClients + 256));
  ContentServerProcess server(dir / "root", dir / "logs.db", {},
                              {"/usr/bin/prlimit", "--nofile=256:256", "--"});
  ASSERT_TRUE(server.Ok());
  const std::string request =
      "GET " + kBase + "data/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::vector<int> fds;
  for (int k = 0; k < kClients; ++k) {
    const int fd = ConnectFrom("127.0.0." + std::to_string(20 + k % 10), server.Port(), true);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  std::vector<std::string> got(kClients);
  std::vector<bool> sent(kClients, false), done(kClients, false);
  int left = kClients;
  const auto until = Clock::now() + 30s;
  while (left > 0 && Clock::now() < until) {
    std::vector<pollfd> p;
    std::vector<int> which;
    for (int k = 0; k < kClients; ++k)
      if (!done[k]) {
        p.push_back({fds[k], static_cast<short>(sent[k] ? POLLIN : POLLOUT), 0});
        which.push_back(k);
      }
    if (poll(p.data(), p.size(), 200) <= 0) continue;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int k = which[i];
      if (!p[i].revents) continue;
      if (!sent[k]) {
        sent[k] = send(fds[k], request.data(), request.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(request.size());
        if (!sent[k]) done[k] = true, --left;
        continue;
      }
      char buf[65536];
      const ssize_t n = recv(fds[k], buf, sizeof buf, 0);
      if (n > 0) {
        // Only the head is kept; the body is counted.
        if (got[k].size() < 64)
          got[k].append(buf, static_cast<std::size_t>(std::min<ssize_t>(n, 64)));
      } else {
        done[k] = true;
        --left;
      }
    }
  }
  std::map<std::string, int> statuses;
  for (int k = 0; k < kClients; ++k) {
    ++statuses[got[k].size() >= 12 ? got[k].substr(9, 3) : "nothing"];
    close(fds[k]);
  }
  EXPECT_EQ(statuses["404"], 0);
  EXPECT_EQ(statuses["nothing"], 0);
  EXPECT_EQ(statuses["200"] + statuses["503"], kClients);
  EXPECT_GE(statuses["200"], kClients / 2);
}

// Started under a low descriptor limit, the server keeps its connections below it and
// leaves the rest waiting, instead of retrying a failing accept() in a busy loop; and it
// serves again once they are gone.
TEST_F(ContentServerAttackTest, ALowDescriptorLimitDoesNotSpinTheServer) {
  constexpr int kFlood = 200;
  ASSERT_TRUE(testing_support::AllowDescriptors(kFlood + 256));
  ContentServerProcess server(dir / "root", dir / "logs.db", {"--head-timeout", "2"},
                              {"/usr/bin/prlimit", "--nofile=128:128", "--"});
  ASSERT_TRUE(server.Ok());
  std::vector<int> fds;
  for (int k = 0; k < kFlood; ++k) {
    const int fd = ConnectFrom("127.0.0." + std::to_string(7 + k % 4), server.Port());
    if (fd >= 0) fds.push_back(fd);
  }
  std::this_thread::sleep_for(300ms);
  const double before = testing_support::ProcessCpuSeconds(server.Pid());
  std::this_thread::sleep_for(1500ms);
  const double used = testing_support::ProcessCpuSeconds(server.Pid()) - before;
  EXPECT_LT(used, 0.3) << "CPU seconds in 1.5 s with a flood of idle connections";
  for (int fd : fds) close(fd);
  EXPECT_LT(Probe(server.Port()), 5.0);
}

}  // namespace
