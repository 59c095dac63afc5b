// What the libcurl backend costs a frame: Poll() while a server on 127.0.0.1 refuses
// every connection (a new request each frame), and while one accepts connections but
// never answers (requests held in flight). Reports the mean and the longest Poll.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/curl/curl_http.h"
#include "platform/log.h"

namespace {

using Clock = std::chrono::steady_clock;

// A loopback socket that listens but never accepts; `open` false closes it at once, so
// its port refuses.
int LoopbackPort(bool open, int* fd_out) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  listen(fd, 64);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (open) {
    *fd_out = fd;
  } else {
    close(fd);
  }
  return ntohs(addr.sin_port);
}

void TimePolls(benchmark::State& state, platform::Http& http, const std::string& new_each_frame) {
  double longest = 0, total = 0, longest_get = 0;
  for (auto _ : state) {
    if (!new_each_frame.empty()) {
      const auto g0 = Clock::now();
      http.Get(new_each_frame);
      longest_get = std::max(longest_get, std::chrono::duration<double>(Clock::now() - g0).count());
    }
    const auto t0 = Clock::now();
    http.Poll();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    longest = std::max(longest, s);
    total += s;
  }
  state.counters["longest_poll_us"] = longest * 1e6;
  state.counters["mean_poll_us"] = total / static_cast<double>(state.iterations()) * 1e6;
  state.counters["in_flight_at_end"] = http.InFlight();
  if (!new_each_frame.empty()) state.counters["longest_get_us"] = longest_get * 1e6;
}

void BM_PollWhileTheServerRefuses(benchmark::State& state) {
  platform::Log::SetLevel(platform::LogLevel::Error);
  auto http = platform::CreateCurlHttp(nullptr);
  const std::string url = "http://127.0.0.1:" + std::to_string(LoopbackPort(false, nullptr)) +
                          "/addline.php?&s1=a&s2=b";
  TimePolls(state, *http, url);
}
BENCHMARK(BM_PollWhileTheServerRefuses)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

void BM_PollWhileTheServerNeverAnswers(benchmark::State& state) {
  platform::Log::SetLevel(platform::LogLevel::Error);
  int fd = -1;
  const std::string url = "http://127.0.0.1:" + std::to_string(LoopbackPort(true, &fd)) + "/x";
  auto http = platform::CreateCurlHttp(nullptr);
  for (int k = 0; k < state.range(0); ++k) http->Get(url);
  TimePolls(state, *http, "");
  http.reset();
  close(fd);
}
BENCHMARK(BM_PollWhileTheServerNeverAnswers)
    ->Arg(1)
    ->Arg(32)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
