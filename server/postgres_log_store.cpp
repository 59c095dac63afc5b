// The logs in PostgreSQL, so that several server processes (one per machine behind a
// load balancer) share them. Names and lines are kept as bytes: whatever arrives is
// stored, whatever the database's encoding.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "server/log_store.h"

namespace server {

namespace {

using Deadline = StoreClock::time_point;
constexpr Deadline kNoDeadline = Deadline::max();

// Taken by every process while it creates or updates the schema, so that two starting
// at once do not both try.
constexpr const char* kSchema =
    "SELECT pg_advisory_lock(7407117);"
    "CREATE TABLE IF NOT EXISTS log_lines("
    "  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    "  log BYTEA NOT NULL,"
    "  arrival TIMESTAMPTZ NOT NULL,"
    "  line BYTEA NOT NULL,"
    "  end_line BIGINT NOT NULL)";

constexpr const char* kHasLineCounts =
    "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() AND "
    "table_name = 'log_lines' AND column_name = 'end_line'";

// A table of an earlier version: each line gets its log's running count of served lines
// (its LFs, which the escape form keeps as they are, plus one).
constexpr const char* kMigrate =
    "BEGIN;"
    "ALTER TABLE log_lines ADD COLUMN end_line BIGINT;"
    "UPDATE log_lines SET end_line = counted.upto FROM ("
    "  SELECT seq, sum(length(encode(line, 'escape')) - "
    "length(replace(encode(line, 'escape'), E'\\n', '')) + 1) OVER (PARTITION BY log ORDER BY "
    "seq) AS upto FROM log_lines) counted WHERE log_lines.seq = counted.seq;"
    "ALTER TABLE log_lines ALTER COLUMN end_line SET NOT NULL;"
    "DROP INDEX IF EXISTS log_lines_by_log;"
    "COMMIT";

// Planned once per writer connection: a batch asks it each time.
constexpr const char* kLastSeq =
    "PREPARE veltrano_last_seq AS SELECT coalesce(max(seq), 0) FROM log_lines";

constexpr const char* kIndex =
    "CREATE INDEX IF NOT EXISTS log_lines_by_line ON log_lines(log, end_line);"
    "SELECT pg_advisory_unlock(7407117)";

// The lines of one page, cut once the running size passes the byte budget (the line
// that passes it is still in).
constexpr const char* kSelect =
    "SELECT end_line, line FROM ("
    "  SELECT end_line, line, sum(length(line) + 1) OVER (ORDER BY end_line) AS upto FROM ("
    "    SELECT end_line, line FROM log_lines WHERE log = $1 AND end_line > $2::bigint"
    "    ORDER BY log, end_line LIMIT $3::bigint) rows) page "
    "WHERE upto - length(line) - 1 < $4::bigint ORDER BY end_line";

std::string ErrorOf(PGconn* c) {
  std::string e = c ? PQerrorMessage(c) : "out of memory";
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  return e;
}

std::int64_t BigEndian64(const char* p) {
  std::uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v = (v << 8) | static_cast<unsigned char>(p[k]);
  return static_cast<std::int64_t>(v);
}

// Waits for the connection's socket; false once the deadline has passed.
bool WaitSocket(PGconn* c, short events, Deadline deadline) {
  for (;;) {
    const auto now = StoreClock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    pollfd p{PQsocket(c), events, 0};
    const int n = poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 1, 1000)));
    if (n > 0 || (n < 0 && errno != EINTR)) return true;  // libpq sees what went wrong
  }
}

// One statement (or several, without parameters), its results gathered until the
// deadline. A stopped server answers nothing and never enforces its own
// statement_timeout, so past the deadline the connection is dropped (PQfinish, and
// *c becomes null: PQcancel would itself wait on that server). Gives the last result
// when every one succeeded; the caller clears it. With `named`, `sql` is the name of a
// statement prepared on the connection.
PGresult* Run(PGconn** c, const char* sql, int n, const char* const* values, const int* lengths,
              const int* formats, Deadline deadline, StoreStatus* status, std::string* error,
              bool named = false) {
  *status = StoreStatus::kFailed;
  const int sent = named   ? PQsendQueryPrepared(*c, sql, n, values, lengths, formats, 1)
                   : n < 0 ? PQsendQuery(*c, sql)
                           : PQsendQueryParams(*c, sql, n, nullptr, values, lengths, formats, 1);
  auto drop = [&] {
    PQfinish(*c);
    *c = nullptr;
    *status = StoreStatus::kBusy;
    *error = "PostgreSQL did not answer in time";
    return nullptr;
  };
  if (!sent) return *error = ErrorOf(*c), nullptr;
  for (int f; (f = PQflush(*c)) != 0;) {
    if (f < 0) return *error = ErrorOf(*c), nullptr;
    if (!WaitSocket(*c, POLLIN | POLLOUT, deadline)) return drop();
    if (!PQconsumeInput(*c)) return *error = ErrorOf(*c), nullptr;
  }
  PGresult* last = nullptr;
  bool failed = false;
  for (;;) {
    while (!PQisBusy(*c)) {
      PGresult* r = PQgetResult(*c);
      if (!r) {
        if (!failed) {
          *status = StoreStatus::kOk;
          return last;
        }
        PQclear(last);
        return nullptr;
      }
      const auto st = PQresultStatus(r);
      if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && !failed) {
        failed = true;
        *error = PQresultErrorMessage(r);
        while (!error->empty() && error->back() == '\n') error->pop_back();
      }
      PQclear(last);
      last = r;
    }
    if (!WaitSocket(*c, POLLIN, deadline)) {
      PQclear(last);
      return drop();
    }
    if (!PQconsumeInput(*c)) {
      PQclear(last);
      *error = ErrorOf(*c);
      return nullptr;
    }
  }
}

StoreStatus Exec(PGconn** c, const char* sql, Deadline deadline, std::string* error) {
  StoreStatus status;
  PQclear(Run(c, sql, -1, nullptr, nullptr, nullptr, deadline, &status, error));
  return status;
}

class PostgresLogStore final : public LogStore {
 public:
  explicit PostgresLogStore(std::string address) : address_(std::move(address)) {}

  ~PostgresLogStore() override {
    StopWorkers();
    PQfinish(writer_);
    for (PGconn* c : idle_) PQfinish(c);
  }

  bool Init(std::string* error) {
    StoreStatus status;
    writer_ = Connect(StoreClock::now() + std::chrono::seconds(10), &status, error);
    if (!writer_) return false;
    if (Exec(&writer_, kSchema, kNoDeadline, error) != StoreStatus::kOk) {
      *error = "cannot create the tables in PostgreSQL: " + *error;
      return false;
    }
    PGresult* has =
        Run(&writer_, kHasLineCounts, -1, nullptr, nullptr, nullptr, kNoDeadline, &status, error);
    const bool counted = has && PQntuples(has) > 0;
    PQclear(has);
    if (status != StoreStatus::kOk) return *error = "cannot read the schema: " + *error, false;
    if (!counted) {
      const auto start = StoreClock::now();
      if (Exec(&writer_, kMigrate, kNoDeadline, error) != StoreStatus::kOk) {
        std::string ignored;
        Exec(&writer_, "ROLLBACK", kNoDeadline, &ignored);
        *error = "cannot count the served lines of the logs: " + *error;
        return false;
      }
      std::fprintf(stderr,
                   "veltrano-content-server: counted the served lines of the logs in %.1f s\n",
                   std::chrono::duration<double>(StoreClock::now() - start).count());
    }
    if (Exec(&writer_, kIndex, kNoDeadline, error) != StoreStatus::kOk) {
      *error = "cannot index the logs in PostgreSQL: " + *error;
      return false;
    }
    StartWorkers();
    return true;
  }

  StoreStatus Read(const std::string& log, LogCursor* cursor, std::vector<std::string>* lines,
                   Deadline deadline, std::string* error) override {
    StoreStatus status;
    PGconn* c = Acquire(deadline, &status, error);
    if (!c) return status;
    const std::string from = std::to_string(cursor->line);
    const std::string limit = std::to_string(kPageLines);
    const std::string budget = std::to_string(kPageBytes);
    const char* values[] = {log.data(), from.c_str(), limit.c_str(), budget.c_str()};
    const int lengths[] = {static_cast<int>(log.size()), 0, 0, 0};
    const int formats[] = {1, 0, 0, 0};
    PGresult* r = Run(&c, kSelect, 4, values, lengths, formats, deadline, &status, error);
    if (r) {
      for (int row = 0; row < PQntuples(r); ++row) {
        const std::int64_t end = BigEndian64(PQgetvalue(r, row, 0));
        lines->emplace_back(PQgetvalue(r, row, 1),
                            static_cast<std::size_t>(PQgetlength(r, row, 1)));
        CutToCursor(end, cursor->line, &lines->back());
        cursor->line = end;
      }
    }
    PQclear(r);
    Release(c);
    return status;
  }

  std::int64_t StoredBytes(Deadline deadline) override {
    StoreStatus status;
    std::string error;
    PGconn* c = Acquire(deadline, &status, &error);
    if (!c) return -1;
    PGresult* r = Run(&c, "SELECT pg_total_relation_size('log_lines')", 0, nullptr, nullptr,
                      nullptr, deadline, &status, &error);
    const std::int64_t bytes = r && PQntuples(r) == 1 ? BigEndian64(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    Release(c);
    return bytes;
  }

 protected:
  StoreStatus WriteBatch(const std::vector<Pending>& batch, Deadline deadline,
                         std::string* error) override {
    StoreStatus status;
    if (writer_ && PQstatus(writer_) != CONNECTION_OK) {
      PQfinish(writer_);
      writer_ = nullptr;
    }
    if (!writer_) {
      prepared_ = false;
      planned_.reset();
      if (!(writer_ = Connect(deadline, &status, error))) return status;
    }
    if (!prepared_) {
      if ((status = Exec(&writer_, kLastSeq, deadline, error)) != StoreStatus::kOk)
        return Abandon(status);
      prepared_ = true;
    }
    // The table lock makes the commits of every process take turns, so seq and each
    // log's line numbers grow in commit order and a reader following a log with ?from=N
    // never skips a line that committed late. Readers are not held up by it. The last seq
    // tells whether another process has committed since this one did.
    PGresult* top = Run(&writer_,
                        "BEGIN; LOCK TABLE log_lines IN SHARE ROW EXCLUSIVE MODE; "
                        "EXECUTE veltrano_last_seq",
                        -1, nullptr, nullptr, nullptr, deadline, &status, error);
    const std::int64_t last_seq =
        top && PQntuples(top) == 1 ? std::atoll(PQgetvalue(top, 0, 0)) : -1;
    PQclear(top);
    if (status != StoreStatus::kOk) return Abandon(status);
    if (last_seq < 0 || last_seq != last_seq_ || ends_.size() > kMaxKnownLogs) ends_.clear();
    last_seq_ = -1;
    // Each row's line number is counted here from its log's last one when that is known,
    // else in the database from the lines stored before this statement. A batch whose
    // logs are all known is a statement that depends only on its count of lines, planned
    // once for each count.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::vector<std::string> numbers;
    std::unordered_map<std::string_view, std::int64_t> in_batch;
    numbers.reserve(batch.size());
    values.reserve(batch.size() * 4);
    bool all_known = true;
    for (const Pending& p : batch) {
      const auto known = ends_.find(p.log);
      std::int64_t upto = in_batch[p.log] += ServedLines(p.line);
      if (known != ends_.end())
        upto += known->second;
      else
        all_known = false;
      const char* count = numbers.emplace_back(std::to_string(upto)).c_str();
      values.insert(values.end(), {p.log.data(), p.arrival.c_str(), p.line.data(), count});
      lengths.insert(lengths.end(),
                     {static_cast<int>(p.log.size()), 0, static_cast<int>(p.line.size()), 0});
      formats.insert(formats.end(), {1, 0, 1, 0});
    }
    auto insert = [&](bool look_up) {
      std::string sql = "INSERT INTO log_lines(log, arrival, line, end_line) VALUES ";
      for (std::size_t k = 0; k < batch.size(); ++k) {
        const std::string log = "$" + std::to_string(4 * k + 1) + "::bytea";
        const std::string n = "$" + std::to_string(4 * k + 4) + "::bigint";
        // NOLINTBEGIN(performance-inefficient-string-concatenation): a few rows a batch
        sql += (k ? ",(" : "(") + log + ",$" + std::to_string(4 * k + 2) + "::timestamptz,$" +
               std::to_string(4 * k + 3) + "::bytea," +
               (look_up && !ends_.count(batch[k].log)
                    ? "coalesce((SELECT max(end_line) FROM log_lines WHERE log = " + log +
                          "), 0) + " + n
                    : n) +
               ")";
        // NOLINTEND(performance-inefficient-string-concatenation)
      }
      return sql + " RETURNING seq, end_line";
    };
    PGresult* rows = nullptr;
    const std::size_t size = batch.size();
    if (all_known && size <= kMostPlanned) {
      const std::string name = "veltrano_insert_" + std::to_string(size);
      if (!planned_[size]) {
        status =
            Exec(&writer_, ("PREPARE " + name + " AS " + insert(false)).c_str(), deadline, error);
        if (status != StoreStatus::kOk) return Abandon(status);
        planned_[size] = true;
      }
      rows = Run(&writer_, name.c_str(), static_cast<int>(values.size()), values.data(),
                 lengths.data(), formats.data(), deadline, &status, error, true);
    } else {
      rows = Run(&writer_, insert(true).c_str(), static_cast<int>(values.size()), values.data(),
                 lengths.data(), formats.data(), deadline, &status, error);
    }
    if (status != StoreStatus::kOk) {
      PQclear(rows);
      return Abandon(status);
    }
    // Rows are numbered in the order they were inserted, which is the batch's.
    std::vector<std::pair<std::int64_t, std::int64_t>> stored;
    for (int row = 0; rows && row < PQntuples(rows); ++row)
      stored.emplace_back(BigEndian64(PQgetvalue(rows, row, 0)),
                          BigEndian64(PQgetvalue(rows, row, 1)));
    PQclear(rows);
    std::sort(stored.begin(), stored.end());
    // Once COMMIT is sent its outcome is the database's: answering before it knows would
    // be a guess, and a "not stored" that was stored would be stored twice on a retry.
    status = Exec(&writer_, "COMMIT", kNoDeadline, error);
    if (status != StoreStatus::kOk) return ends_.clear(), StoreStatus::kFailed;
    if (stored.size() != batch.size()) return ends_.clear(), StoreStatus::kOk;
    for (std::size_t k = 0; k < batch.size(); ++k) ends_[batch[k].log] = stored[k].second;
    last_seq_ = stored.back().first;
    return StoreStatus::kOk;
  }

 private:
  // Ends a transaction that did not commit: a dropped connection takes it along.
  StoreStatus Abandon(StoreStatus status) {
    if (writer_) {
      std::string ignored;
      if (Exec(&writer_, "ROLLBACK", StoreClock::now() + kStoreDeadline, &ignored) !=
              StoreStatus::kOk &&
          writer_) {
        PQfinish(writer_);
        writer_ = nullptr;
      }
    }
    return status;
  }

  PGconn* Connect(Deadline deadline, StoreStatus* status, std::string* error) {
    *status = StoreStatus::kFailed;
    // connect_timeout bounds each address tried; the deadline bounds the whole.
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"2", address_.c_str(), nullptr};
    PGconn* c = PQconnectStartParams(keys, values, 1);
    auto fail = [&](StoreStatus s) -> PGconn* {
      *status = s;
      *error = "cannot connect to PostgreSQL: " +
               (s == StoreStatus::kBusy ? std::string("no answer in time") : ErrorOf(c));
      PQfinish(c);
      return nullptr;
    };
    if (!c || PQstatus(c) == CONNECTION_BAD) return fail(StoreStatus::kFailed);
    for (auto st = PGRES_POLLING_WRITING; st != PGRES_POLLING_OK; st = PQconnectPoll(c)) {
      if (st == PGRES_POLLING_FAILED) return fail(StoreStatus::kFailed);
      if (!WaitSocket(c, st == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline))
        return fail(StoreStatus::kBusy);
    }
    PQsetnonblocking(c, 1);
    // Notices ("already exists, skipping") are not failures; failures come back as errors.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    // A page is a short walk along the (log, end_line) index; before the table has
    // statistics the planner would rather sort the whole log for each page. The costs
    // that this makes up would start the JIT compiler (200 ms) for a statement of 1 ms.
    std::string ignored;
    if (Exec(&c, "SET enable_sort = off; SET enable_bitmapscan = off; SET jit = off", deadline,
             &ignored) == StoreStatus::kBusy ||
        !c) {
      *status = StoreStatus::kBusy;
      *error = "cannot connect to PostgreSQL: no answer in time";
      PQfinish(c);
      return nullptr;
    }
    *status = StoreStatus::kOk;
    return c;
  }

  PGconn* Acquire(Deadline deadline, StoreStatus* status, std::string* error) {
    PGconn* c = nullptr;
    {
      std::unique_lock lock(mu_);
      readable_.wait(lock, [&] { return !idle_.empty() || open_ < kReaders; });
      if (!idle_.empty()) {
        c = idle_.back();
        idle_.pop_back();
      } else {
        ++open_;
      }
    }
    if (c && PQstatus(c) == CONNECTION_OK) return c;
    PQfinish(c);
    c = Connect(deadline, status, error);
    if (!c) Release(nullptr);
    return c;
  }

  // Gives a connection back; a dropped one (null) frees its place.
  void Release(PGconn* c) {
    std::lock_guard lock(mu_);
    if (c)
      idle_.push_back(c);
    else
      --open_;
    readable_.notify_one();
  }

  std::string address_;
  PGconn* writer_ = nullptr;  // used only on the writer thread once started
  // The writer's own: each log's last line number as of the commit that gave seq last_seq_.
  static constexpr std::size_t kMaxKnownLogs = 4096;
  std::unordered_map<std::string, std::int64_t> ends_;
  std::int64_t last_seq_ = -1;
  bool prepared_ = false;  // kLastSeq on writer_
  // The batch sizes whose INSERT is prepared on writer_.
  static constexpr std::size_t kMostPlanned = 64;
  std::bitset<kMostPlanned + 1> planned_;

  std::mutex mu_;
  std::condition_variable readable_;
  std::vector<PGconn*> idle_;
  std::size_t open_ = 0;
};

}  // namespace

std::unique_ptr<LogStore> OpenPostgresLogStore(const std::string& address, std::string* error) {
  auto s = std::make_unique<PostgresLogStore>(address);
  if (!s->Init(error)) return nullptr;
  return s;
}

}  // namespace server
