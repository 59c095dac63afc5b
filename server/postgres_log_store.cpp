// The logs in PostgreSQL, so that several server processes (one per machine behind a
// load balancer) share them. Names and lines are kept as bytes: whatever arrives is
// stored, whatever the database's encoding.
#include <libpq-fe.h>

#include <cstring>

#include "server/log_store.h"

namespace server {

namespace {

constexpr std::size_t kReaders = 8;

// Taken by every process while it creates the schema, so that two starting at once
// do not both try.
constexpr const char* kSchema =
    "SELECT pg_advisory_lock(7407117);"
    "CREATE TABLE IF NOT EXISTS log_lines("
    "  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    "  log BYTEA NOT NULL,"
    "  arrival TIMESTAMPTZ NOT NULL,"
    "  line BYTEA NOT NULL);"
    "CREATE INDEX IF NOT EXISTS log_lines_by_log ON log_lines(log, seq);"
    "SELECT pg_advisory_unlock(7407117);";

// The lines of one page, cut once the running size passes the byte budget (the line
// that passes it is still in).
constexpr const char* kSelect =
    "SELECT seq, line FROM ("
    "  SELECT seq, line, sum(length(line) + 1) OVER (ORDER BY seq) AS upto FROM ("
    "    SELECT seq, line FROM log_lines WHERE log = $1 AND seq > $2::bigint"
    "    ORDER BY log, seq OFFSET $4::bigint LIMIT $3::bigint) rows) page "
    "WHERE upto - length(line) - 1 < $5::bigint ORDER BY seq";

std::string ErrorOf(PGconn* c) {
  std::string e = c ? PQerrorMessage(c) : "out of memory";
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  return e;
}

bool Exec(PGconn* c, const char* sql, std::string* error) {
  PGresult* r = PQexec(c, sql);
  const auto st = PQresultStatus(r);
  const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  if (!ok) *error = PQresultErrorMessage(r);
  PQclear(r);
  while (!error->empty() && error->back() == '\n') error->pop_back();
  return ok;
}

// A connection that is known to work, reconnecting once if it was lost.
bool Usable(PGconn* c, std::string* error) {
  if (PQstatus(c) == CONNECTION_OK) return true;
  PQreset(c);
  if (PQstatus(c) == CONNECTION_OK) return true;
  *error = ErrorOf(c);
  return false;
}

std::int64_t BigEndian64(const char* p) {
  std::uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v = (v << 8) | static_cast<unsigned char>(p[k]);
  return static_cast<std::int64_t>(v);
}

class PostgresLogStore final : public LogStore {
 public:
  explicit PostgresLogStore(std::string address) : address_(std::move(address)) {}

  ~PostgresLogStore() override {
    StopWriter();
    PQfinish(writer_);
    for (PGconn* c : idle_) PQfinish(c);
  }

  bool Init(std::string* error) {
    writer_ = Connect(error);
    if (!writer_) return false;
    if (!Exec(writer_, kSchema, error)) {
      *error = "cannot create the tables in PostgreSQL: " + *error;
      return false;
    }
    StartWriter();
    return true;
  }

  bool Read(const std::string& log, LogCursor* cursor, std::vector<std::string>* lines,
            std::string* error) override {
    PGconn* c = Acquire(error);
    if (!c) return false;
    const std::string after = std::to_string(cursor->after_seq);
    const std::string limit = std::to_string(kPageLines);
    const std::string skip = std::to_string(cursor->after_seq < 0 ? cursor->skip : 0);
    const std::string budget = std::to_string(kPageBytes);
    const char* values[] = {log.data(), after.c_str(), limit.c_str(), skip.c_str(), budget.c_str()};
    const int lengths[] = {static_cast<int>(log.size()), 0, 0, 0, 0};
    const int formats[] = {1, 0, 0, 0, 0};
    PGresult* r = PQexecParams(c, kSelect, 5, nullptr, values, lengths, formats, 1);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    if (ok) {
      for (int row = 0; row < PQntuples(r); ++row) {
        cursor->after_seq = BigEndian64(PQgetvalue(r, row, 0));
        lines->emplace_back(PQgetvalue(r, row, 1),
                            static_cast<std::size_t>(PQgetlength(r, row, 1)));
      }
    } else {
      *error = PQresultErrorMessage(r);
      while (!error->empty() && error->back() == '\n') error->pop_back();
    }
    PQclear(r);
    Release(c);
    return ok;
  }

 protected:
  bool WriteBatch(const std::vector<Pending>& batch, std::string* error) override {
    if (!Usable(writer_, error)) return false;
    // The table lock makes the commits of every process take turns, so seq grows in
    // commit order and a reader following a log with ?from=N never skips a line that
    // committed late. Readers are not held up by it.
    if (!Exec(writer_, "BEGIN; LOCK TABLE log_lines IN SHARE ROW EXCLUSIVE MODE", error)) {
      std::string ignored;
      Exec(writer_, "ROLLBACK", &ignored);
      return false;
    }
    std::string sql = "INSERT INTO log_lines(log, arrival, line) VALUES ";
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    values.reserve(batch.size() * 3);
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const std::string n = std::to_string(3 * k + 1);
      sql += (k ? ",($" : "($") + n + ",$" + std::to_string(3 * k + 2) + "::timestamptz,$" +
             std::to_string(3 * k + 3) + ")";
      const Pending& p = batch[k];
      values.insert(values.end(), {p.log.data(), p.arrival.c_str(), p.line.data()});
      lengths.insert(lengths.end(),
                     {static_cast<int>(p.log.size()), 0, static_cast<int>(p.line.size())});
      formats.insert(formats.end(), {1, 0, 1});
    }
    PGresult* r = PQexecParams(writer_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), lengths.data(), formats.data(), 0);
    const bool inserted = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!inserted) {
      *error = PQresultErrorMessage(r);
      while (!error->empty() && error->back() == '\n') error->pop_back();
    }
    PQclear(r);
    std::string ignored;
    if (!inserted) return Exec(writer_, "ROLLBACK", &ignored), false;
    return Exec(writer_, "COMMIT", error);
  }

 private:
  PGconn* Connect(std::string* error) {
    PGconn* c = PQconnectdb(address_.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      *error = "cannot connect to PostgreSQL: " + ErrorOf(c);
      PQfinish(c);
      return nullptr;
    }
    // Notices ("already exists, skipping") are not failures; failures come back as errors.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    // A page is a short walk along the (log, seq) index; before the table has statistics
    // the planner would rather sort the whole log for each page.
    std::string ignored;
    Exec(c, "SET enable_sort = off; SET enable_bitmapscan = off", &ignored);
    return c;
  }

  PGconn* Acquire(std::string* error) {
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
    if (c && Usable(c, error)) return c;
    if (c) {
      PQfinish(c);
    }
    c = Connect(error);
    if (!c) {
      std::lock_guard lock(mu_);
      --open_;
      readable_.notify_one();
    }
    return c;
  }

  void Release(PGconn* c) {
    std::lock_guard lock(mu_);
    idle_.push_back(c);
    readable_.notify_one();
  }

  std::string address_;
  PGconn* writer_ = nullptr;  // used only on the writer thread once started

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
