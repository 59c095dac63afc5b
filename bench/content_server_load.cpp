// Load on the content server process: appends per second held by many client threads
// (each on a kept-alive connection, waiting for every answer), their latency, and the
// latency of an ordinary request meanwhile, optionally while slow request heads trickle
// in from other loopback addresses.
//
//   veltrano-server-load --store sqlite|postgres [--seconds 30] [--threads 32] [--slowloris 300]
//                        [--server-arg ARG]...   (passed on to the server)
//
// PostgreSQL is a server of the benchmark's own (initdb in a scratch folder, default
// durability: every commit flushed to disk).
//
// It also prints the CPU time that each append cost the server process (and PostgreSQL's
// processes), which a loaded machine moves far less than the rate.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "postgres_rig.h"
#include "server_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  std::string store = "sqlite";
  int seconds = 30, threads = 32, slowloris = 0;
  std::vector<std::string> server_args{"--head-timeout", "60"};
};

// One request on a kept-alive connection; false when the answer is not a 200.
bool Exchange(int fd, const std::string& request, std::string* buf) {
  if (!testing_support::SendAllBytes(fd, request)) return false;
  buf->clear();
  char tmp[4096];
  // head_end stays npos until the blank line has arrived; from then on, need is the byte count of
  // head and body together.
  std::size_t head_end = std::string::npos, need = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      // Searched from the start of buf after each read, because the four bytes of the blank line
      // may be split between two reads.
      head_end = buf->find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const auto at = buf->find("Content-Length: ");
        if (at == std::string::npos || at > head_end) return false;
        // 16 is the length of "Content-Length: " and 4 that of the blank line: a head ending at 80
        // with a length of 5 gives need = 89.
        need = head_end + 4 + std::strtoul(buf->c_str() + at + 16, nullptr, 10);
      }
    }
    // Tested before the next recv: the connection stays open after an answer, so one more read
    // would block with nothing left to come.
    if (head_end != std::string::npos && buf->size() >= need) break;
    const ssize_t n = recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf->append(tmp, static_cast<std::size_t>(n));
  }
  return buf->compare(0, 12, "HTTP/1.1 200") == 0;
}

// User and system time of a process so far, in seconds (its ended children not included).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int k = 3; k < 14; ++k) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The PostgreSQL server's processes: the postmaster (first line of its pid file) and its
// children.
double PostgresCpuSeconds(const std::string& pg_dir) {
  std::ifstream pidfile(pg_dir + "/data/postmaster.pid");
  pid_t master = 0;
  if (!(pidfile >> master)) return 0;
  double total = CpuSeconds(master);
  DIR* proc = opendir("/proc");
  if (!proc) return total;
  while (const dirent* e = readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream(text.substr(close + 2)) >> state >> parent;
    if (parent == master) total += CpuSeconds(pid);
  }
  closedir(proc);
  return total;
}

// Takes its own copy, so sorting leaves the caller's order alone. The index is p times the size,
// rounded down: five values at 0.5 give index 2, the middle one. The clamp keeps p = 1 on the last
// element, and an empty vector gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string opt = argv[k], v = argv[k + 1];
    if (opt == "--store")
      o.store = v;
    else if (opt == "--seconds")
      o.seconds = std::stoi(v);
    else if (opt == "--threads")
      o.threads = std::stoi(v);
    else if (opt == "--slowloris")
      o.slowloris = std::stoi(v);
    else if (opt == "--server-arg")
      o.server_args.push_back(v);
    else {
      std::fprintf(stderr, "unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  testing_support::ScratchDir dir("server-load");
  dir.Write("root/data/links.dat", "#vid#t.png#Caption#http://127.0.0.1:8080/x#$");
  testing_support::PostgresRig rig;
  std::string db = dir / "logs.db";
  const std::string pg_dir = "/tmp/veltrano-pg-bench-" + std::to_string(getpid());
  if (o.store == "postgres") {
    std::string error;
    if (!rig.Start(pg_dir, "-c shared_buffers=256MB", &error) ||
        !rig.NewDatabase("bench", &db, &error)) {
      std::fprintf(stderr, "PostgreSQL cannot start: %s\n", error.c_str());
      testing_support::PostgresRig::Stop(pg_dir);
      return 1;
    }
  }
  testing_support::AllowDescriptors(static_cast<rlim_t>(o.slowloris + o.threads + 256));
  int status = 0;
  {
    testing_support::ContentServerProcess server(dir / "root", db, o.server_args);
    if (!server.Ok()) {
      std::fprintf(stderr, "the content server did not start\n");
      status = 1;
    } else {
      const int port = server.Port();
      std::atomic<bool> stop{false};
      std::vector<int> slow;
      for (int k = 0; k < o.slowloris; ++k) {
        const int fd = testing_support::ConnectFrom("127.0.0." + std::to_string(2 + k % 10), port);
        if (fd >= 0) slow.push_back(fd);
      }
      std::thread trickle([&] {
        static const char head[] = "GET /android/veltrano/data/links.dat HTTP/1.1\r\nHost: x\r\n";
        for (std::size_t at = 0; !stop; ++at) {
          for (int fd : slow)
            send(fd, &head[at % (sizeof head - 1)], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          for (int w = 0; w < 20 && !stop; ++w) std::this_thread::sleep_for(100ms);
        }
      });
      std::vector<std::vector<double>> latency(o.threads);
      std::vector<long> failures(o.threads, 0);
      const double cpu_before = CpuSeconds(server.Pid());
      const double pg_before = o.store == "postgres" ? PostgresCpuSeconds(pg_dir) : 0;
      const auto start = Clock::now();
      const auto until = start + std::chrono::seconds(o.seconds);
      std::vector<std::thread> clients;
      for (int t = 0; t < o.threads; ++t)
        clients.emplace_back([&, t] {
          const int fd = testing_support::ConnectFrom("127.0.0.1", port);
          std::string buf;
          for (long n = 0; Clock::now() < until; ++n) {
            const std::string request = "GET /android/veltrano/addline.php?&s1=device-" +
                                        std::to_string(t) + "&s2=Started+" + std::to_string(n) +
                                        " HTTP/1.1\r\nHost: x\r\n\r\n";
            const auto t0 = Clock::now();
            if (!Exchange(fd, request, &buf)) {
              ++failures[t];
              return;
            }
            latency[t].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          }
          close(fd);
        });
      std::vector<double> probes;
      std::thread prober([&] {
        while (Clock::now() < until) {
          const auto t0 = Clock::now();
          const auto a = testing_support::RawGet(port, "/android/veltrano/data/links.dat");
          probes.push_back(
              a.status == 200 ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count()
                              : 1e9);
          std::this_thread::sleep_for(100ms);
        }
      });
      for (auto& c : clients) c.join();
      prober.join();
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const double cpu = CpuSeconds(server.Pid()) - cpu_before;
      const double pg_cpu = o.store == "postgres" ? PostgresCpuSeconds(pg_dir) - pg_before : 0;
      stop = true;
      trickle.join();
      int slow_open = 0;
      for (int fd : slow) {
        char b;
        slow_open += recv(fd, &b, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
        close(fd);
      }
      std::vector<double> all;
      long failed = 0;
      for (int t = 0; t < o.threads; ++t) {
        all.insert(all.end(), latency[t].begin(), latency[t].end());
        failed += failures[t];
      }
      std::printf(
          "store %s, %d threads, %d s, %d slow connections (%d still open at the end): "
          "%.0f appends/s, latency p50 %.2f ms p99 %.2f ms max %.2f ms, failures %ld; "
          "probe p99 %.2f ms max %.2f ms over %zu probes; CPU per append: server %.1f us, "
          "PostgreSQL %.1f us\n",
          o.store.c_str(), o.threads, o.seconds, o.slowloris, slow_open,
          static_cast<double>(all.size()) / elapsed, Percentile(all, 0.5), Percentile(all, 0.99),
          all.empty() ? 0 : *std::max_element(all.begin(), all.end()), failed,
          Percentile(probes, 0.99),
          probes.empty() ? 0 : *std::max_element(probes.begin(), probes.end()), probes.size(),
          all.empty() ? 0 : 1e6 * cpu / static_cast<double>(all.size()),
          all.empty() ? 0 : 1e6 * pg_cpu / static_cast<double>(all.size()));
      if (failed > 0) status = 1;
    }
  }
  if (o.store == "postgres") testing_support::PostgresRig::Stop(pg_dir);
  return status;
}
