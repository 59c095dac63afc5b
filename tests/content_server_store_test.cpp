// The content server's appends and reads on each store it can use: an SQLite file and a
// real PostgreSQL server (one for the whole run, a fresh database per test).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "platform/http.h"
#include "postgres_rig.h"
#include "server_client.h"

namespace {

using testing_support::ContentServerProcess;
using testing_support::PostgresRig;
using testing_support::RawGet;
using testing_support::ScratchDir;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// This lifts only the memory limit in the long log test; under a sanitizer the other checks still
// run.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kBase = "/android/veltrano/";
// Compared with the header as a whole string, so a change in the order or spacing of the
// directives fails the tests. A sandbox directive with no allow keywords stops scripts and form
// submission in the page, which matters because a log served as HTML gives back markup exactly as
// it was sent.
const std::string kPolicy = "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:";

// Both values are escaped so that a line such as "Tips & tricks" stays one s2 value; a bare &
// would end it after "Tips ".
std::string AddLine(const std::string& log, const std::string& line) {
  return kBase + "addline.php?&s1=" + platform::EscapeURL(log) + "&s2=" + platform::EscapeURL(line);
}

// The shared server of the run when there is one, else one of this process's own.
const PostgresRig* TestPostgres(std::string* why) {
  static PostgresRig rig;
  static std::string error;
  // Runs once per process, and the outcome is kept: after a failed start every later call returns
  // null with the same error text instead of trying again. A shared server that cannot be attached
  // to falls through to starting an own one.
  static const bool ok = [] {
    if (!PostgresRig::SharedDir().empty() && rig.Attach(PostgresRig::SharedDir())) return true;
    // Static, so that the exit handler below can name it without a capture, as std::atexit takes
    // only a plain function. It is built before the handler is registered, so it is destroyed
    // after the handler has run.
    static const std::string own = "/tmp/veltrano-pg-own-" + std::to_string(getpid());
    if (!rig.Start(own, "-c fsync=off", &error)) return false;
    std::atexit([] { PostgresRig::Stop(own); });
    return true;
  }();
  *why = error;
  return ok ? &rig : nullptr;
}

// Lines of a log body; "L<n>" lines are counted by a reader that keeps nothing.
std::vector<std::string> SplitLines(const std::string& body) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const auto eol = body.find('\n', pos);
    // Bytes after the last newline are dropped, so "a\nb\nc" gives "a" and "b"; an empty line is
    // kept as an empty string.
    if (eol == std::string::npos) break;
    out.push_back(body.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return out;
}

// Runs each test once per store. The string db is the one thing that differs for the server: a
// file path for SQLite, or what NewDatabase gave for PostgreSQL. The same string goes to the
// server and to Seed, so both work on one store, and pg being set tells Seed which client library
// to use.
class ContentServerStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir.Write("root/page.html", "<p>page</p>");
    if (GetParam() == "Postgres") {
      std::string why;
      pg = TestPostgres(&why);
      // A skip or a fatal failure in SetUp keeps the test body from running, so the bodies may
      // rely on db being set.
      if (!pg) GTEST_SKIP() << "PostgreSQL cannot start here, so its cases are skipped: " << why;
      static int counter = 0;
      std::string error;
      // The process id keeps test processes that share one PostgreSQL server apart, and the
      // counter keeps the tests of one process apart: the first two tests of process 4242 get
      // t4242_0 and t4242_1.
      const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
      ASSERT_TRUE(pg->NewDatabase(name, &db, &error)) << error;
    } else {
      db = dir / "logs.db";
    }
  }

  // Each call runs a new process on a new port over the same store, so callers must ask for Port()
  // again after a restart. A failed start is recorded here but does not end the test; callers
  // assert Ok() for that.
  std::unique_ptr<ContentServerProcess> Start() {
    auto s = std::make_unique<ContentServerProcess>(dir / "root", db);
    EXPECT_TRUE(s->Ok()) << "the content server did not start on " << db;
    return s;
  }

  // Many lines at once, written beside the server as another writer would.
  void Seed(const std::string& log, int count) {
    // Neither branch creates log_lines, so a server must have opened the store before this is
    // called. The log name goes into the SQL text as it is and must hold no single quote. Lines
    // are numbered from 0: a count of 3 adds L0, L1 and L2, each followed by a space and 40 x
    // characters.
    if (pg) {
      PGconn* c = PQconnectdb(db.c_str());
      PGresult* r =
          PQexec(c, ("INSERT INTO log_lines(log, arrival, line) SELECT convert_to('" + log +
                     "', 'UTF8'), now(), convert_to('L' || g || ' ' || repeat('x', 40), 'UTF8') "
                     "FROM generate_series(0, " +
                     std::to_string(count - 1) + ") g")
                        .c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
      PQclear(r);
      PQfinish(c);
      return;
    }
    sqlite3* s = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
    // The running server has the same file open, so a lock it holds is waited for, up to 5 s,
    // instead of failing the insert at once.
    sqlite3_busy_timeout(s, 5000);
    const std::string sql =
        "WITH RECURSIVE g(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM g WHERE n + 1 < " +
        std::to_string(count) + ") INSERT INTO log_lines(log, arrival, line) SELECT '" + log +
        "', 'now', 'L' || n || ' ' || printf('%.40c', 'x') FROM g";
    EXPECT_EQ(sqlite3_exec(s, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(s);
    sqlite3_close(s);
  }

  ScratchDir dir{"store"};
  const PostgresRig* pg = nullptr;
  std::string db;
};

TEST_P(ContentServerStoreTest, LinesComeBackExactlyConfinedAndFromAnyLine) {
  auto server = Start();
  ASSERT_TRUE(server->Ok());
  // What anyone may send: markup, bytes that are not UTF-8, a NUL, an empty line.
  const std::vector<std::string> lines = {"  App Closed",
                                          "Tips & tricks",
                                          "\xc3\xa9",
                                          "<script>alert(1)</script><form action=x>",
                                          "",
                                          "\xff\xfe raw",
                                          std::string("nul\0byte", 8)};
  // Every line goes to two logs, one served as HTML and one as plain text. The prefix "d:" makes
  // the two bodies differ, so a mix-up between the logs would show.
  for (const auto& line : lines) {
    ASSERT_EQ(RawGet(server->Port(), AddLine("Veltrano_UserReports.html", line)).status, 200);
    ASSERT_EQ(RawGet(server->Port(), AddLine("device-1", "d:" + line)).status, 200);
  }
  std::string html, plain;
  for (const auto& line : lines) {
    html += line + "\n";
    plain += "d:" + line + "\n";
  }
  struct Log {
    std::string name, type, body;
  };
  for (const Log& log : {Log{"Veltrano_UserReports.html", "text/html; charset=utf-8", html},
                         Log{"device-1", "text/plain; charset=utf-8", plain},
                         Log{"notes.htm", "text/plain; charset=utf-8", "x\n"}}) {
    SCOPED_TRACE(log.name);
    // This log is written only when its turn comes; its name shows that .htm, unlike .html, is
    // still expected as plain text.
    if (log.name == "notes.htm") {
      ASSERT_EQ(RawGet(server->Port(), AddLine(log.name, "x")).status, 200);
    }
    const auto a = RawGet(server->Port(), kBase + log.name);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.Header("Content-Type"), log.type);
    EXPECT_EQ(a.Header("Content-Security-Policy"), kPolicy);
    EXPECT_EQ(a.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(a.body, log.body);
  }

  // There are 7 lines, so from=6 gives just the last one, while from=7 and from=1000 lie past the
  // end and still answer 200 with an empty body. The twenty nines do not fit in 64 bits and must
  // be refused, not wrapped round to some valid line.
  const std::size_t n = lines.size();
  const struct {
    std::string query;
    int status;
    std::size_t first;  // the first line expected
  } reads[] = {
      {"?from=0", 200, 0},  {"?from=2", 200, 2},    {"?x=1&from=6", 200, 6},
      {"?from=7", 200, n},  {"?from=1000", 200, n}, {"?from=", 400, 0},
      {"?from=-1", 400, 0}, {"?from=2x", 400, 0},   {"?from=99999999999999999999", 400, 0},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.query);
    const auto a = RawGet(server->Port(), kBase + "device-1" + r.query);
    EXPECT_EQ(a.status, r.status);
    if (r.status != 200) continue;
    std::string want;
    for (std::size_t k = r.first; k < n; ++k) want += "d:" + lines[k] + "\n";
    EXPECT_EQ(a.body, want);
  }
  // An unknown log is a 404 even with a position, unlike a known log read past its end.
  EXPECT_EQ(RawGet(server->Port(), kBase + "no-such-log").status, 404);
  EXPECT_EQ(RawGet(server->Port(), kBase + "no-such-log?from=3").status, 404);

  // A page under the root is confined too; the store's lines outlive the process.
  EXPECT_EQ(RawGet(server->Port(), kBase + "page.html").Header("Content-Security-Policy"), kPolicy);
  // Zero means the server ended by itself on SIGTERM; had the signal killed it, Stop() would give
  // 128 + 15 = 143.
  EXPECT_EQ(server->Stop(), 0);
  server = Start();
  EXPECT_EQ(RawGet(server->Port(), kBase + "device-1").body, plain);
}

TEST_P(ContentServerStoreTest, ALongLogStreamsToManyReadersInBoundedMemory) {
  constexpr int kLines = 50000, kReaders = 100;
  auto server = Start();
  ASSERT_TRUE(server->Ok());
  // This line has no capital L, so readers do not count it; that is why they expect kLines - 1,
  // the number of seeded lines.
  ASSERT_EQ(RawGet(server->Port(), AddLine("big", "first")).status, 200);
  Seed("big", kLines - 1);

  // Each reader keeps only counts: "L" starts every seeded line and is no hex digit, so
  // the chunk framing cannot add any.
  std::vector<long> counted(kReaders, 0);
  std::vector<bool> ended(kReaders, false);
  std::atomic<long> peak_kib{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&, r] {
      const int fd = testing_support::ConnectFrom("127.0.0.1", server->Port());
      if (fd < 0) return;
      // A stalled stream ends the reader after 20 s without data, so the joins below cannot hang
      // on it.
      timeval tv{20, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      testing_support::SendAllBytes(
          fd, "GET " + kBase + "big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      char buf[16 << 10];
      // Holds the last 16 bytes received, because the end marker checked below may arrive split
      // over two reads.
      std::string tail;
      bool head = true;
      for (;;) {
        const ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0) break;
        std::string_view chunk(buf, static_cast<std::size_t>(got));
        if (head) {
          const auto end = chunk.find("\r\n\r\n");
          if (end == std::string_view::npos) continue;
          chunk.remove_prefix(end + 4);
          head = false;
        }
        for (char c : chunk) counted[r] += c == 'L';
        tail += chunk;
        if (tail.size() > 16) tail.erase(0, tail.size() - 16);
        // Only reader 0 samples the memory, so peak_kib has a single writer and the separate
        // compare and store cannot lose a higher value.
        if (r == 0) {
          const long now = testing_support::ProcessMemoryKiB(server->Pid(), "VmRSS");
          if (now > peak_kib) peak_kib = now;
        }
      }
      // A chunked body ends with a chunk of size zero and an empty line. A connection that just
      // closes after the last line lacks them and counts as cut short.
      ended[r] = tail.size() >= 5 && tail.substr(tail.size() - 5) == "0\r\n\r\n";
      close(fd);
    });
  for (auto& t : readers) t.join();
  for (int r = 0; r < kReaders; ++r) {
    EXPECT_EQ(counted[r], kLines - 1) << "reader " << r;
    EXPECT_TRUE(ended[r]) << "reader " << r << " got no end of the stream";
  }
  // VmHWM is the kernel's own record of the highest resident size, so it also catches peaks
  // between samples; it has to be read while the server still runs. One body is about 2.4 MB, so
  // holding it whole for each of 100 readers would take some 239 MB, far over the limit of 64 MiB.
  const long hwm = testing_support::ProcessMemoryKiB(server->Pid(), "VmHWM");
  EXPECT_GT(hwm, 0);
  // A sanitizer's shadow memory and quarantine say nothing of the server's own needs.
  if (!kSanitized) {
    EXPECT_LT(hwm, 64 << 10) << "peak resident KiB; seen while reading: " << peak_kib;
  }
}

// Lines "T:N" from several writer threads; checks that each thread's acknowledged lines
// are all in the log, once, in the order they were sent.
void ExpectEveryAcknowledgedLine(const std::string& body, const std::vector<int>& acknowledged,
                                 std::size_t* total) {
  // The number expected next from each thread. For the body "0:0", "1:0", "0:1" it ends as 2 and
  // 1, which are also the counts of lines found per thread.
  std::vector<int> next(acknowledged.size(), 0);
  *total = 0;
  for (const auto& line : SplitLines(body)) {
    const auto colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const std::size_t t = std::stoul(line.substr(0, colon));
    const int n = std::stoi(line.substr(colon + 1));
    ASSERT_LT(t, acknowledged.size()) << line;
    EXPECT_EQ(n, next[t]) << "thread " << t << ": out of order or twice";
    // Continues from the number found, so one gap is reported once and not again for every line
    // after it.
    next[t] = n + 1;
    ++*total;
  }
  // More lines than acknowledged are allowed: one may have been stored just before the server
  // died, with its answer never sent.
  for (std::size_t t = 0; t < acknowledged.size(); ++t)
    EXPECT_GE(next[t], acknowledged[t]) << "thread " << t << " lost acknowledged lines";
}

TEST_P(ContentServerStoreTest, KillingTheServerUnderLoadLosesNothingAcknowledged) {
  constexpr int kThreads = 8;
  auto server = Start();
  ASSERT_TRUE(server->Ok());
  const int port = server->Port();
  std::vector<int> acknowledged(kThreads, 0);
  std::atomic<int> total{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int n = 0;; ++n) {
        if (RawGet(port, AddLine("crash", std::to_string(t) + ":" + std::to_string(n))).status !=
            200)
          return;
        // Counted only after a 200, so it never claims a line the server did not confirm. Each
        // writer touches its own element, and the main thread reads them after the joins.
        acknowledged[t] = n + 1;
        ++total;
      }
    });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (total < 400 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL leaves the server no chance to flush anything, so what is found later was already in
  // the store. The failing requests that follow are also what ends the writers' endless loops, so
  // the joins must come after this.
  server->Kill();
  for (auto& w : writers) w.join();
  ASSERT_GE(total, 400) << "too few appends before the kill to show anything";

  server = Start();
  ASSERT_TRUE(server->Ok());
  const auto a = RawGet(server->Port(), kBase + "crash");
  ASSERT_EQ(a.status, 200);
  std::size_t stored = 0;
  ExpectEveryAcknowledgedLine(a.body, acknowledged, &stored);
  // At most the one line in flight per writer can be stored without its answer.
  EXPECT_LE(stored, static_cast<std::size_t>(total + kThreads));
}

// What a second machine behind a load balancer does: several processes on one store.
TEST_P(ContentServerStoreTest, SeveralServersOnOneStoreKeepEveryLine) {
  constexpr int kServers = 3, kThreadsPerServer = 3, kPerThread = 150;
  std::vector<std::unique_ptr<ContentServerProcess>> servers;
  for (int s = 0; s < kServers; ++s) {
    servers.push_back(Start());
    ASSERT_TRUE(servers.back()->Ok());
  }
  constexpr int kThreads = kServers * kThreadsPerServer;
  std::vector<int> acknowledged(kThreads, 0);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      // Threads are dealt out in turn, so server 1 gets threads 1, 4 and 7, and all servers append
      // to the same log at the same time.
      const int port = servers[t % kServers]->Port();
      for (int n = 0; n < kPerThread; ++n) {
        if (RawGet(port, AddLine("shared", std::to_string(t) + ":" + std::to_string(n))).status !=
            200)
          return;
        acknowledged[t] = n + 1;
      }
    });
  for (auto& w : writers) w.join();
  std::string first;
  for (int s = 0; s < kServers; ++s) {
    SCOPED_TRACE("server " + std::to_string(s));
    EXPECT_EQ(acknowledged[s], kPerThread);
    const auto a = RawGet(servers[s]->Port(), kBase + "shared");
    ASSERT_EQ(a.status, 200);
    std::size_t stored = 0;
    ExpectEveryAcknowledgedLine(a.body, acknowledged, &stored);
    // Nothing is killed here, so the count must be exact: 9 threads with 150 lines each make 1350.
    EXPECT_EQ(stored, static_cast<std::size_t>(kThreads * kPerThread));
    if (s == 0) first = a.body;
    EXPECT_EQ(a.body, first) << "the servers disagree on the order";
  }
}

// The value selects the store in SetUp, where anything but "Postgres" means SQLite, and also ends
// the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, ContentServerStoreTest, ::testing::Values("SQLite", "Postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
