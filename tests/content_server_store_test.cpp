// The content server's appends and reads on each store it can use: an SQLite file and a
// real PostgreSQL server (one for the whole run, a fresh database per test).
#include <dirent.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kBase = "/android/veltrano/";
// Compared for exact equality with the header of every answer checked in this file, so a change to
// the server's policy text must be repeated here. `sandbox` without `allow-scripts` is what keeps
// a stored `<script>` line from running in a browser.
const std::string kPolicy = "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:";

// Both values are escaped, so bytes that mean something in a query travel as data. Unescaped, the
// ampersand in "Tips & tricks" would end `s2` after "Tips ".
std::string AddLine(const std::string& log, const std::string& line) {
  return kBase + "addline.php?&s1=" + platform::EscapeURL(log) + "&s2=" + platform::EscapeURL(line);
}

// The shared server of the run when there is one, else one of this process's own.
const PostgresRig* TestPostgres(std::string* why) {
  // Function-local statics make this a single attempt per process: the first caller starts or
  // attaches, later callers get the same rig. A failed start is not tried again; each later call
  // returns null with the same error text. `rig` and `error` come before `ok` because its
  // initializer uses them.
  static PostgresRig rig;
  static std::string error;
  static const bool ok = [] {
    // A shared directory that cannot be attached to is no failure yet: control falls through to
    // starting a server of this process's own.
    if (!PostgresRig::SharedDir().empty() && rig.Attach(PostgresRig::SharedDir())) return true;
    // Static so that the captureless `atexit` handler can name it. It is constructed before the
    // handler is registered, so the handler runs before the string is destroyed. The process id
    // keeps test processes running side by side out of each other's directories.
    static const std::string own = "/tmp/veltrano-pg-own-" + std::to_string(getpid());
    if (!rig.Start(own, "-c fsync=off", &error)) return false;
    std::atexit([] { PostgresRig::Stop(own); });
    return true;
  }();
  *why = error;
  // Null tells the caller to skip rather than fail, with the reason left in `why`.
  return ok ? &rig : nullptr;
}

// Lines of a log body; "L<n>" lines are counted by a reader that keeps nothing.
std::vector<std::string> SplitLines(const std::string& body) {
  // An empty line is kept as an empty string, while text after the last LF is dropped: "a\n\nb"
  // gives "a" and "". A body cut off in mid-line therefore counts one line less.
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const auto eol = body.find('\n', pos);
    if (eol == std::string::npos) break;
    out.push_back(body.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return out;
}

// Runs each test once per store, chosen by the parameter. `db` is what the server is given as its
// store, and a non-null `pg` is how tests and helpers tell PostgreSQL from SQLite. Both stores
// must show the same behaviour except where a test branches on `pg`.
class ContentServerStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir.Write("root/page.html", "<p>page</p>");
    if (GetParam() == "Postgres") {
      std::string why;
      pg = TestPostgres(&why);
      // Skipping in SetUp keeps the test body from running, so the bodies may take `db` as set
      // whenever they run on PostgreSQL.
      if (!pg) GTEST_SKIP() << "PostgreSQL cannot start here, so its cases are skipped: " << why;
      static int counter = 0;
      std::string error;
      // Several test processes can share one PostgreSQL server, so the process id is part of the
      // name and the counter separates the tests within a process, as in t1234_0 and t1234_1.
      const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
      ASSERT_TRUE(pg->NewDatabase(name, &db, &error)) << error;
    } else {
      db = dir / "logs.db";
    }
  }

  // Uses EXPECT because an ASSERT cannot return from a function with a result. The process comes
  // back even when it failed to start, which is why callers assert `Ok()` again before using its
  // port. Each call uses the same root and store, so calling it twice gives two servers on one
  // store.
  std::unique_ptr<ContentServerProcess> Start(const std::vector<std::string>& extra = {}) {
    auto s = std::make_unique<ContentServerProcess>(dir / "root", db, extra);
    EXPECT_TRUE(s->Ok()) << "the content server did not start on " << db;
    return s;
  }

  // Many lines at once, written beside the server as another writer would.
  void Seed(const std::string& log, int count) {
    // The server must have started on this store before, as it is what creates the table.
    // `end_line` has to continue the log's running count of served lines: after one stored line
    // with `end_line` 1, the rows for g = 0, 1, 2 get 2, 3, 4. `log` is pasted into the SQL as it
    // is, so it must hold no quote.
    if (pg) {
      PGconn* c = PQconnectdb(db.c_str());
      PGresult* r = PQexec(
          c, ("INSERT INTO log_lines(log, arrival, line, end_line) SELECT convert_to('" + log +
              "', 'UTF8'), now(), convert_to('L' || g || ' ' || repeat('x', 40), 'UTF8'), "
              "coalesce((SELECT max(end_line) FROM log_lines WHERE log = convert_to('" +
              log + "', 'UTF8')), 0) + g + 1 FROM generate_series(0, " + std::to_string(count - 1) +
              ") g")
                 .c_str());
      // EXPECT rather than ASSERT, so that the result and the connection are still released after
      // a failure.
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
      PQclear(r);
      PQfinish(c);
      return;
    }
    sqlite3* s = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
    // The running server has the same file open. Without a timeout, a lock it holds at this moment
    // would make the insert fail at once with SQLITE_BUSY.
    sqlite3_busy_timeout(s, 5000);
    // The recursive part yields n = 0 to count - 1, one row each, and `printf('%.40c', 'x')`
    // repeats the x 40 times, so the text matches the PostgreSQL branch. The first row comes
    // unconditionally, so `count` must be at least 1.
    const std::string sql =
        "WITH RECURSIVE g(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM g WHERE n + 1 < " +
        std::to_string(count) + ") INSERT INTO log_lines(log, arrival, line, end_line) SELECT '" +
        log +
        "', 'now', 'L' || n || ' ' || printf('%.40c', 'x'), (SELECT coalesce(max(end_line), " +
        "0) FROM log_lines WHERE log = '" + log + "') + n + 1 FROM g";
    EXPECT_EQ(sqlite3_exec(s, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(s);
    sqlite3_close(s);
  }

  ScratchDir dir{"store"};
  // Stays null for SQLite.
  const PostgresRig* pg = nullptr;
  // A file path for SQLite, a libpq connection string for PostgreSQL.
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
  // The two logs are written in turn, so their lines are interleaved in the store and a read that
  // mixed up logs would show. The NUL line is built with an explicit length of 8, without which it
  // would end at "nul".
  for (const auto& line : lines) {
    ASSERT_EQ(RawGet(server->Port(), AddLine("Veltrano_UserReports.html", line)).status, 200);
    ASSERT_EQ(RawGet(server->Port(), AddLine("device-1", "d:" + line)).status, 200);
  }
  std::string html, plain;
  for (const auto& line : lines) {
    // The server ends each stored line with one LF, so the empty line comes back as a bare LF and
    // not as nothing.
    html += line + "\n";
    plain += "d:" + line + "\n";
  }
  struct Log {
    std::string name, type, body;
  };
  // The type follows the exact ending of the log's name: `.html` is served as HTML, while `.htm`
  // and a name without an ending are plain text. The confining headers are expected on all three.
  for (const Log& log : {Log{"Veltrano_UserReports.html", "text/html; charset=utf-8", html},
                         Log{"device-1", "text/plain; charset=utf-8", plain},
                         Log{"notes.htm", "text/plain; charset=utf-8", "x\n"}}) {
    SCOPED_TRACE(log.name);
    // The first two logs were filled above; this one gets its single line when its turn comes.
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

  const std::size_t n = lines.size();
  // `from` is the number of lines to skip. With 7 lines stored, from=6 gives the last one, and
  // from=7 or from=1000 gives an empty body with 200. An empty, negative or partly numeric value
  // is refused, and so is one too large for 64 bits. `first` has no meaning in the rows that
  // expect 400.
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
    // With `first` equal to n the loop adds nothing, so the expected body is empty.
    for (std::size_t k = r.first; k < n; ++k) want += "d:" + lines[k] + "\n";
    EXPECT_EQ(a.body, want);
  }
  EXPECT_EQ(RawGet(server->Port(), kBase + "no-such-log").status, 404);
  // An absent log stays 404 with `from` as well, so a follower can tell it from a log it has read
  // to the end.
  EXPECT_EQ(RawGet(server->Port(), kBase + "no-such-log?from=3").status, 404);

  // A page under the root is confined too; the store's lines outlive the process.
  EXPECT_EQ(RawGet(server->Port(), kBase + "page.html").Header("Content-Security-Policy"), kPolicy);
  // The explicit stop comes first because `server = Start()` launches the new process before the
  // assignment destroys the old object; without it, the two would overlap on the store.
  EXPECT_EQ(server->Stop(), 0);
  server = Start();
  EXPECT_EQ(RawGet(server->Port(), kBase + "device-1").body, plain);
}

// A seeded line is at most 48 bytes with its LF, so the log is about 2.4 MB. A server holding a
// whole copy for each of 100 readers would need some 240 MB, well over the 64 MiB allowed at the
// end.
TEST_P(ContentServerStoreTest, ALongLogStreamsToManyReadersInBoundedMemory) {
  constexpr int kLines = 50000, kReaders = 100;
  auto server = Start();
  ASSERT_TRUE(server->Ok());
  // Sent through the server, so the log has one counted line before Seed continues its numbering.
  // "first" has no capital L, which is why the readers expect kLines - 1 and not kLines.
  ASSERT_EQ(RawGet(server->Port(), AddLine("big", "first")).status, 200);
  Seed("big", kLines - 1);

  // Each reader keeps only counts: "L" starts every seeded line and is no hex digit, so
  // the chunk framing cannot add any.
  std::vector<long> counted(kReaders, 0);
  std::vector<char> ended(kReaders, false);  // not vector<bool>: each reader writes its own
  std::atomic<long> peak_kib{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&, r] {
      const int fd = testing_support::ConnectFrom("127.0.0.1", server->Port());
      // Leaves this reader's count at 0 and its end flag false, so the checks after the join
      // report it.
      if (fd < 0) return;
      // Twenty seconds of silence make `recv` fail and end the loop, so a stalled server shows up
      // as a missing end of stream instead of a hanging test.
      timeval tv{20, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      testing_support::SendAllBytes(
          fd, "GET " + kBase + "big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      char buf[16 << 10];
      std::string tail;
      bool head = true;
      for (;;) {
        const ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0) break;
        std::string_view chunk(buf, static_cast<std::size_t>(got));
        if (head) {
          const auto end = chunk.find("\r\n\r\n");
          if (end == std::string_view::npos) continue;
          // The head goes before counting starts, as header names and values may contain an L.
          chunk.remove_prefix(end + 4);
          head = false;
        }
        for (char c : chunk) counted[r] += c == 'L';
        tail += chunk;
        // The last 16 bytes are carried over from one `recv` to the next, so the 5-byte end mark
        // is found even when it arrives split, while the reader's memory stays constant.
        if (tail.size() > 16) tail.erase(0, tail.size() - 16);
        // One reader samples for all. Since no other thread writes `peak_kib`, the separate
        // compare and store cannot lose a higher value.
        if (r == 0) {
          const long now = testing_support::ProcessMemoryKiB(server->Pid(), "VmRSS");
          if (now > peak_kib) peak_kib = now;
        }
      }
      // The zero-length chunk that ends a chunked body. A connection that broke off after the last
      // data would give the right count but not these bytes.
      ended[r] = tail.size() >= 5 && tail.substr(tail.size() - 5) == "0\r\n\r\n";
      close(fd);
    });
  for (auto& t : readers) t.join();
  for (int r = 0; r < kReaders; ++r) {
    EXPECT_EQ(counted[r], kLines - 1) << "reader " << r;
    EXPECT_TRUE(ended[r]) << "reader " << r << " got no end of the stream";
  }
  // VmHWM is the kernel's own record of the highest resident size, so it also covers peaks between
  // two samples. `peak_kib` serves just to explain a failure.
  const long hwm = testing_support::ProcessMemoryKiB(server->Pid(), "VmHWM");
  // A reading of 0 would satisfy the upper bound below without having measured anything.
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
  // `next[t]` is the number expected from thread t. The lines "0:0", "1:0", "0:1" leave it at {2,
  // 1}; a second "0:1" would then be compared with 2 and reported.
  std::vector<int> next(acknowledged.size(), 0);
  *total = 0;
  for (const auto& line : SplitLines(body)) {
    const auto colon = line.find(':');
    // An ASSERT here leaves this function but not the calling test, which goes on with `total`
    // counted so far.
    ASSERT_NE(colon, std::string::npos) << line;
    const std::size_t t = std::stoul(line.substr(0, colon));
    const int n = std::stoi(line.substr(colon + 1));
    // Must come before `next[t]` is touched, because t is read from the served text.
    ASSERT_LT(t, acknowledged.size()) << line;
    EXPECT_EQ(n, next[t]) << "thread " << t << ": out of order or twice";
    // Picks up from the number just seen, so one gap gives one failure instead of one for each
    // line after it.
    next[t] = n + 1;
    ++*total;
  }
  // At least, not exactly: a line can be stored while its answer is lost in the kill. A thread
  // with 12 acknowledged lines may have 13 in the log.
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
      // Each writer waits for its answer before sending the next line, so it has at most one line
      // in flight. The loop has no end of its own; the first answer other than 200, which the kill
      // brings about, stops it.
      for (int n = 0;; ++n) {
        if (RawGet(port, AddLine("crash", std::to_string(t) + ":" + std::to_string(n))).status !=
            200)
          return;
        acknowledged[t] = n + 1;
        ++total;
      }
    });
  // The time limit keeps a slow or failing server from holding the test for ever; the check after
  // the join tells whether 400 appends were reached.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (total < 400 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The kill has to come before the joins: it is what ends the writers, and it must hit while they
  // are still sending.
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
      // Threads are dealt out in turn: 0, 3 and 6 write to server 0, threads 1, 4 and 7 to server
      // 1, the rest to server 2.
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
    // Looks at threads 0 to 2, the first writer of each server. The other six are covered by the
    // stored total of 9 * 150 = 1350.
    EXPECT_EQ(acknowledged[s], kPerThread);
    const auto a = RawGet(servers[s]->Port(), kBase + "shared");
    ASSERT_EQ(a.status, 200);
    std::size_t stored = 0;
    ExpectEveryAcknowledgedLine(a.body, acknowledged, &stored);
    EXPECT_EQ(stored, static_cast<std::size_t>(kThreads * kPerThread));
    // The first server's answer becomes the reference, so lines committed through different
    // processes must have one order for all readers.
    if (s == 0) first = a.body;
    EXPECT_EQ(a.body, first) << "the servers disagree on the order";
  }
  // Each process numbers its lines after the others' commits: a follower's ?from=N gets
  // exactly what follows its first N lines.
  std::vector<std::size_t> starts{0};
  // `starts[k]` is the byte offset at which line k begins. As the body ends with an LF, the last
  // entry equals its size and stands for the position after all lines.
  for (std::size_t at = first.find('\n'); at != std::string::npos; at = first.find('\n', at + 1))
    starts.push_back(at + 1);
  // Sampling every 61st line reaches all servers, because 61 leaves a remainder of 1 on division
  // by 3: from=0 goes to server 0, 61 to server 1, 122 to server 2.
  for (std::size_t from = 0; from < starts.size(); from += 61) {
    SCOPED_TRACE("from " + std::to_string(from));
    const auto a =
        RawGet(servers[from % kServers]->Port(), kBase + "shared?from=" + std::to_string(from));
    EXPECT_EQ(a.body, first.substr(starts[from]));
  }
}

// A stored line with LFs inside is served as several lines, and `from` counts those: a
// follower that has read N lines asks for ?from=N and misses nothing, even inside a line.
TEST_P(ContentServerStoreTest, FromCountsTheLinesAsServed) {
  auto server = Start();
  ASSERT_TRUE(server->Ok());
  // Serving adds one LF to each stored line, so "d\r\ne\n" becomes "d\r", "e" and an empty line.
  // The four stored lines give seven served ones.
  for (const std::string line : {"a\nb", "c", "d\r\ne\n", "f"})
    ASSERT_EQ(RawGet(server->Port(), AddLine("multi", line)).status, 200);
  ASSERT_EQ(RawGet(server->Port(), AddLine("other", "x\ny")).status, 200);
  const std::vector<std::string> served = {"a", "b", "c", "d\r", "e", "", "f"};
  // Runs past the end on purpose: 7 and 8 must both give 200 and an empty body. from=1 begins
  // inside the first stored line and returns from "b" on.
  for (std::size_t from = 0; from <= served.size() + 1; ++from) {
    SCOPED_TRACE(from);
    const auto a = RawGet(server->Port(), kBase + "multi?from=" + std::to_string(from));
    EXPECT_EQ(a.status, 200);
    std::string want;
    for (std::size_t k = from; k < served.size(); ++k) want += served[k] + "\n";
    EXPECT_EQ(a.body, want);
  }
  // Each log counts its own lines.
  EXPECT_EQ(RawGet(server->Port(), kBase + "other?from=1").body, "y\n");
}

// A store of an earlier version (no line counts) is brought up to date at start.
TEST_P(ContentServerStoreTest, AnEarlierTableIsCountedAtStart) {
  std::string error;
  // Both branches create the table without `end_line`, then put a line of "new" between those of
  // "old", so a count that ran over the whole table instead of per log would give wrong positions.
  if (pg) {
    PGconn* c = PQconnectdb(db.c_str());
    PGresult* r = PQexec(
        c,
        "CREATE TABLE log_lines(seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, log BYTEA "
        "NOT NULL, arrival TIMESTAMPTZ NOT NULL, line BYTEA NOT NULL);"
        "CREATE INDEX log_lines_by_log ON log_lines(log, seq);"
        "INSERT INTO log_lines(log, arrival, line) VALUES ('old', now(), decode('610a62', 'hex')), "
        "('new', now(), 'z'), ('old', now(), 'c'), ('old', now(), decode('ff0a5c64', 'hex'))");
    ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
  } else {
    sqlite3* s = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
    // The cast turns the blob into TEXT without changing its bytes, which gets bytes that are not
    // UTF-8 into the column.
    ASSERT_EQ(sqlite3_exec(s,
                           "CREATE TABLE log_lines(log TEXT NOT NULL, seq INTEGER PRIMARY KEY, "
                           "arrival TEXT NOT NULL, line TEXT NOT NULL);"
                           "CREATE INDEX log_lines_by_log ON log_lines(log, seq);"
                           "INSERT INTO log_lines(log, arrival, line) VALUES ('old', 'x', 'a' || "
                           "char(10) || 'b'), ('new', 'x', 'z'), ('old', 'x', 'c'), ('old', 'x', "
                           "CAST(X'ff0a5c64' AS TEXT))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(s);
    sqlite3_close(s);
  }
  auto server = Start();
  ASSERT_TRUE(server->Ok());
  // An append after the upgrade has to continue the computed count: the three old stored lines are
  // served as five, so this one is the sixth and from=5 returns it alone.
  ASSERT_EQ(RawGet(server->Port(), AddLine("old", "e")).status, 200);
  EXPECT_EQ(RawGet(server->Port(), kBase + "old").body, "a\nb\nc\n\xff\n\\d\ne\n");
  EXPECT_EQ(RawGet(server->Port(), kBase + "old?from=1").body, "b\nc\n\xff\n\\d\ne\n");
  // Starts inside the third stored line of the log, which works only if the LFs within old lines
  // were counted too.
  EXPECT_EQ(RawGet(server->Port(), kBase + "old?from=4").body, "\\d\ne\n");
  EXPECT_EQ(RawGet(server->Port(), kBase + "new").body, "z\n");
  // Once counted, a second start has nothing to do.
  EXPECT_EQ(server->Stop(), 0);
  server = Start();
  EXPECT_EQ(RawGet(server->Port(), kBase + "old?from=5").body, "e\n");
}

// The processes of a PostgreSQL server of this test's own: its postmaster and backends.
std::vector<pid_t> ClusterProcesses(const std::string& data_dir) {
  // The first line of postmaster.pid is the process id. If the file is absent the number stays 0
  // and the result is empty, which the caller's size check catches.
  std::ifstream in(data_dir + "/postmaster.pid");
  pid_t postmaster = 0;
  in >> postmaster;
  std::vector<pid_t> pids;
  if (postmaster <= 0) return pids;
  pids.push_back(postmaster);
  DIR* proc = opendir("/proc");
  // If /proc cannot be opened, the loop does not run and the postmaster alone is returned.
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    // Entries that are not process ids, such as "meminfo", convert to 0 and are skipped.
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself contain spaces and parentheses, so the fields are
    // read from after the last one. From "12 (postgres) S 7" this takes state S and parent 7. A
    // process that has ended since the listing leaves empty text and is skipped.
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream(text.substr(paren + 2)) >> state >> parent;
    if (parent == postmaster) pids.push_back(pid);
  }
  if (proc) closedir(proc);
  return pids;
}

// A database that stops answering (PostgreSQL stopped with SIGSTOP) or holds its write
// lock (SQLite): files are answered at once all along, reads and appends get 503 with
// Retry-After by their deadline, a 503 append is never stored, and all is well after.
TEST_P(ContentServerStoreTest, AStoreThatStopsAnsweringNeverHoldsTheFiles) {
  dir.Write("root/data/links.dat", "#links#");
  PostgresRig own;
  // This test freezes the database server, which would stall every other test using the shared
  // one, so it starts its own and points `db` there.
  const std::string own_dir = "/tmp/veltrano-pg-stop-" + std::to_string(getpid());
  if (pg) {
    std::string error;
    if (!own.Start(own_dir, "-c fsync=off", &error)) GTEST_SKIP() << error;
    ASSERT_TRUE(own.NewDatabase("stop", &db, &error)) << error;
  }
  // Stops the private PostgreSQL server on every way out from here, an ASSERT's early return
  // included. It is declared before `server`, so it is destroyed after it and the content server
  // goes first. The empty name used for SQLite makes it do nothing.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      if (!dir.empty()) PostgresRig::Stop(dir);
    }
  } cleanup{pg ? own_dir : ""};
  auto server = Start();
  ASSERT_TRUE(server->Ok());
  const int port = server->Port();
  // Shows that the store works, for an append and for a read, before it is made to hang.
  ASSERT_EQ(RawGet(port, AddLine("log", "before")).status, 200);
  ASSERT_EQ(RawGet(port, kBase + "log").status, 200);

  std::vector<pid_t> frozen;
  sqlite3* locker = nullptr;
  if (pg) {
    frozen = ClusterProcesses(own_dir + "/data");
    ASSERT_GE(frozen.size(), 2u);
    // Stopped processes keep their sockets open, so the content server gets silence rather than an
    // error. From here until SIGCONT no ASSERT may be added: returning early would leave the
    // processes frozen and destroy running threads.
    for (pid_t p : frozen) kill(p, SIGSTOP);
  } else {
    ASSERT_EQ(sqlite3_open(db.c_str(), &locker), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without writing anything. Readers are not shut
    // out by it, hence the different read status expected below.
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::seconds(4);
  std::mutex mu;
  std::vector<int> read_status;
  std::map<std::string, int> appended;  // line -> status
  double slowest_store_answer = 0;
  bool retry_after = true;
  std::vector<std::thread> clients;
  for (int t = 0; t < 16; ++t)
    clients.emplace_back([&, t] {
      for (int n = 0; Clock::now() < until; ++n) {
        // Threads 0 to 3 append and the other 12 read.
        const bool append = t < 4;
        const std::string line = std::to_string(t) + ":" + std::to_string(n);
        const auto start = Clock::now();
        const auto a = RawGet(port, append ? AddLine("log", line) : kBase + "log");
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        // Taken after the request is answered, so the lock guards the shared results without
        // making the clients wait for one another's requests.
        std::lock_guard lock(mu);
        slowest_store_answer = std::max(slowest_store_answer, took);
        if (a.status == 503) retry_after = retry_after && !a.Header("Retry-After").empty();
        if (append)
          appended[line] = a.status;
        else
          read_status.push_back(a.status);
      }
    });
  double slowest_file = 0;
  // The file is fetched by the main thread while all 16 clients press on the store, so any waiting
  // it does comes from a server occupied with them.
  while (Clock::now() < until) {
    const auto start = Clock::now();
    const auto a = RawGet(port, kBase + "data/links.dat");
    EXPECT_EQ(a.status, 200);
    slowest_file =
        std::max(slowest_file, std::chrono::duration<double>(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& c : clients) c.join();
  // For SQLite `frozen` is empty, and for PostgreSQL `locker` is null, so each store is released
  // by its own step.
  for (pid_t p : frozen) kill(p, SIGCONT);
  if (locker) {
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
  }

  EXPECT_LT(slowest_file, 0.5) << "a file waited for the store";
  EXPECT_LT(slowest_store_answer, 4.0) << "an answer waited past its deadline";
  EXPECT_TRUE(retry_after) << "a 503 without Retry-After";
  for (int st : read_status) EXPECT_EQ(st, pg ? 503 : 200);
  for (const auto& [line, st] : appended) EXPECT_EQ(st, 503) << line;
  // The loops over the results pass when there are none, so both kinds of request must have been
  // answered at least once.
  EXPECT_FALSE(read_status.empty());
  EXPECT_FALSE(appended.empty());

  // Back to normal, and no line that was refused was stored.
  int status = 0;
  // Allows 100 tries, 100 ms apart, for the server to find its store again. Refused tries also
  // carry "after", so the exact body below proves that these too left nothing behind.
  for (int k = 0; k < 100 && status != 200; ++k) {
    status = RawGet(port, AddLine("log", "after")).status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(status, 200);
  EXPECT_EQ(RawGet(port, kBase + "log").body, "before\nafter\n");
}

// Appends need no login, so each address has a rate and the store a size: past them an
// append is answered 429 or 507 and stored nowhere, while reads and files go on.
TEST_P(ContentServerStoreTest, AppendsAreBoundedPerAddressAndInTotal) {
  dir.Write("root/data/links.dat", "#links#");
  {
    auto server = Start({"--append-rate", "10"});  // a burst of 50
    ASSERT_TRUE(server->Ok());
    std::map<int, int> statuses;
    std::string retry_after;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 80; ++n) {
      const auto a = RawGet(server->Port(), AddLine("rated", std::to_string(n)));
      ++statuses[a.status];
      if (a.status == 429) retry_after = a.Header("Retry-After");
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(statuses[200], 50);
    // The ceiling grows with the time taken: after 0.5 s, at most 51 + 5 = 56 may have been
    // accepted.
    EXPECT_LE(statuses[200], 51 + static_cast<int>(10 * took)) << took << " s";
    // Any status other than 200 or 429 would make the sum fall short of 80.
    EXPECT_EQ(statuses[200] + statuses[429], 80);
    EXPECT_EQ(retry_after, "1");
    const auto stored = SplitLines(RawGet(server->Port(), kBase + "rated").body);
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(statuses[200]));
    // Another address has its own allowance.
    const int fd = testing_support::ConnectFrom("127.0.0.2", server->Port());
    ASSERT_TRUE(testing_support::SendAllBytes(
        fd,
        "GET " + AddLine("rated", "other") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    char buf[16] = {};
    // Waits for 15 bytes, enough for the 12 of "HTTP/1.1 200", and leaves the last byte of the
    // zeroed buffer as the terminator the string below needs.
    EXPECT_GT(recv(fd, buf, sizeof buf - 1, MSG_WAITALL), 0);
    EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 200", 0), 0u) << buf;
    close(fd);
  }
  // The first server ended with its scope, so this one has the store to itself. The lines stored
  // above are still in it.
  auto server = Start({"--max-store-mb", "1"});
  ASSERT_TRUE(server->Ok());
  // Lines that do not compress, as PostgreSQL would compress them on disk.
  std::string big(60 << 10, 'x');
  // A fixed seed gives the same letters on every run, and the unsigned arithmetic wraps by
  // definition.
  std::uint32_t seed = 1;
  for (char& c : big)
    c = static_cast<char>('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
  int ok = 0, full = 0;
  for (int n = 0; n < 40; ++n) {
    const int status = RawGet(server->Port(), AddLine("big", big)).status;
    ok += status == 200;
    full += status == 507;
  }
  // One MiB holds about 17 lines of 60 KiB. The range from 8 to 24 leaves room on both sides for
  // what the store adds and for how often it is measured.
  EXPECT_GE(ok, 8);
  EXPECT_LE(ok, 24);  // the store is measured as it goes
  EXPECT_EQ(ok + full, 40);
  // Exactly the accepted lines are there, so a 507 means that nothing was stored.
  EXPECT_EQ(SplitLines(RawGet(server->Port(), kBase + "big").body).size(),
            static_cast<std::size_t>(ok));
  EXPECT_EQ(RawGet(server->Port(), kBase + "data/links.dat").status, 200);
}

// The parameter also becomes the ending of the test's name. "Postgres" must match the text SetUp
// compares with, as any other value selects SQLite.
INSTANTIATE_TEST_SUITE_P(Stores, ContentServerStoreTest, ::testing::Values("SQLite", "Postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
