// The logs in one SQLite file: a writer connection and a few reader connections (WAL
// lets them read while the writer commits).
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "server/log_store.h"

namespace server {

namespace {

// The cursor is the number of the last served line already handed out, so the next page starts
// strictly after it. The index on (log, end_line) made in Init gives rows in this order, so a page
// of a long log needs no sort.
const char kSelect[] =
    "SELECT end_line, line FROM log_lines WHERE log = ?1 AND end_line > ?2 ORDER BY end_line "
    "LIMIT ?3";

// A table of an earlier version has no end_line: each line gets its log's running count
// of served lines (its own LFs plus one), in one transaction.
const char kMigrate[] =
    "ALTER TABLE log_lines ADD COLUMN end_line INTEGER;"
    "UPDATE log_lines SET end_line = counted.upto FROM ("
    "  SELECT seq, sum(length(CAST(line AS BLOB)) - length(CAST(replace(line, char(10), '') AS "
    "BLOB)) + 1) OVER (PARTITION BY log ORDER BY seq) AS upto FROM log_lines) counted "
    "WHERE log_lines.seq = counted.seq;"
    "DROP INDEX IF EXISTS log_lines_by_log;";

// A reader connection with its prepared page query, held either by idle_ or by one running Read.
// The progress handler keeps a raw pointer to this object, so it must stay at one address: the
// unique_ptr may move, the Reader may not.
struct Reader {
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  StoreClock::time_point deadline;
  ~Reader() {
    // The statement goes first, because sqlite3_close refuses a connection that still has
    // statements. Both calls accept null, so a half-opened Reader can be destroyed too.
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
};

class SqliteLogStore final : public LogStore {
 public:
  explicit SqliteLogStore(std::string path) : path_(std::move(path)) {}

  ~SqliteLogStore() override {
    {
      // Checkpoint tests the flag only while holding mu_, so it either sees true or is already
      // waiting and gets the notify.
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    closing_cv_.notify_all();
    // Not joinable when Init failed before starting the thread.
    if (checkpointer_.joinable()) checkpointer_.join();
    // Must come before the statements and db_ are released, since WriteBatch uses them.
    StopWorkers();
    sqlite3_finalize(insert_);
    sqlite3_finalize(last_line_);
    sqlite3_finalize(data_version_);
    sqlite3_close(db_);
  }

  bool Init(std::string* error) {
    if (!OpenDb(&db_, error)) return false;
    // Opened read-only, every append would fail later; say so now.
    if (sqlite3_db_readonly(db_, "main") == 1) {
      *error = "the database " + path_ + " is read-only";
      return false;
    }
    // seq is SQLite's row id, so the inserts leave it out and get the next one. IF NOT EXISTS
    // keeps an older table as it is, without end_line, which is why Migrate follows.
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS log_lines("
        "  log TEXT NOT NULL,"
        "  seq INTEGER PRIMARY KEY,"
        "  arrival TEXT NOT NULL,"
        "  line TEXT NOT NULL,"
        "  end_line INTEGER NOT NULL);";
    char* msg = nullptr;
    // The chain stops at its first failure, and its order matters: the index and the statements
    // name end_line, so they can be made only after Migrate has added it. sqlite3_exec fills msg,
    // while a failed prepare leaves it null and the text comes from the connection.
    if (sqlite3_exec(db_, setup, nullptr, nullptr, &msg) != SQLITE_OK || !Migrate(&msg) ||
        sqlite3_exec(db_,
                     "CREATE INDEX IF NOT EXISTS log_lines_by_line ON log_lines(log, end_line)",
                     nullptr, nullptr, &msg) != SQLITE_OK ||
        sqlite3_prepare_v2(db_,
                           "INSERT INTO log_lines(log, arrival, line, end_line) VALUES(?, ?, ?, ?)",
                           -1, &insert_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "SELECT max(end_line) FROM log_lines WHERE log = ?", -1,
                           &last_line_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &data_version_, nullptr) != SQLITE_OK) {
      *error = "cannot use the database " + path_ + ": " + (msg ? msg : sqlite3_errmsg(db_));
      sqlite3_free(msg);
      return false;
    }
    // Checkpoints run beside the writer, so no commit waits for one.
    sqlite3_exec(db_, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
    // Started only now, when every statement WriteBatch needs is prepared.
    StartWorkers();
    checkpointer_ = std::thread([this] { Checkpoint(); });
    return true;
  }

  // Appends one page to lines and moves the cursor past each row taken. A page ends when the rows
  // run out, at kPageLines rows, or once kPageBytes is reached, which the last row may overshoot.
  // After a failed step the rows already appended stay, and the cursor matches them.
  StoreStatus Read(const std::string& log, LogCursor* cursor, std::vector<std::string>* lines,
                   StoreClock::time_point deadline, std::string* error) override {
    std::unique_ptr<Reader> r = Acquire(error);
    if (!r) return StoreStatus::kFailed;
    r->deadline = deadline;
    sqlite3_stmt* st = r->select;
    // SQLITE_STATIC makes SQLite keep the pointer without copying; log outlives the stepping, and
    // the bindings are cleared before the reader goes to another caller.
    sqlite3_bind_text(st, 1, log.data(), static_cast<int>(log.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, cursor->line);
    sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(kPageLines));
    std::size_t bytes = 0;
    int rc = SQLITE_DONE;
    while (bytes < kPageBytes && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      const std::int64_t end = sqlite3_column_int64(st, 0);
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      // Asked after the text, so it is the length of that UTF-8 form; passing it on keeps a line
      // with a zero byte whole.
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st, 1));
      lines->emplace_back(text ? text : "", size);
      // A row may hold several served lines: one with two LFs and end 9 covers 7 to 9, so a cursor
      // at 7 falls inside it. The cut needs the old cursor and therefore comes before the cursor
      // moves to end.
      CutToCursor(end, cursor->line, &lines->back());
      cursor->line = end;
      bytes += size + 1;
    }
    StoreStatus status = StoreStatus::kOk;
    // Stopping at the byte limit leaves rc at SQLITE_ROW, which is no error, so rc counts only for
    // a page below the limit. SQLITE_INTERRUPT comes from the progress handler when the deadline
    // has passed.
    if (bytes < kPageBytes && rc != SQLITE_DONE) {
      status = rc == SQLITE_INTERRUPT ? StoreStatus::kBusy : StoreStatus::kFailed;
      *error = sqlite3_errmsg(r->db);
    }
    // Ends the read transaction; an idle reader left in mid-query would pin its snapshot and keep
    // checkpoints from finishing.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    Release(std::move(r));
    return status;
  }

  std::int64_t StoredBytes(StoreClock::time_point) override {
    std::int64_t total = 0;
    // Fresh commits sit in the -wal file until a checkpoint copies them, so both files count. A
    // missing file adds nothing.
    for (const std::string& file : {path_, path_ + "-wal"}) {
      struct stat st {};
      if (::stat(file.c_str(), &st) == 0) total += st.st_size;
    }
    return total;
  }

 protected:
  // Stores the whole batch in one transaction or none of it, numbering each line after the last
  // one of its log.
  StoreStatus WriteBatch(const std::vector<Pending>& batch, StoreClock::time_point deadline,
                         std::string* error) override {
    // A batch that cannot begin by its deadline is answered "not stored, try again".
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - StoreClock::now());
    // SQLite takes zero or less as "do not wait at all"; with the deadline 20 ms past, -20 becomes
    // 1.
    sqlite3_busy_timeout(db_, static_cast<int>(std::max<long long>(left.count(), 1)));
    // IMMEDIATE takes the write lock here, so waiting for another writer happens before any line
    // is numbered.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      // Nothing began, so nothing was stored: the caller may say so.
      return sqlite3_errcode(db_) == SQLITE_BUSY ? StoreStatus::kBusy : StoreStatus::kFailed;
    }
    // Inside the write lock, so another process's lines cannot take the same numbers.
    // Each log's last line number is kept from one batch to the next while no other
    // connection has committed in between (the file's data version says so).
    std::int64_t version = -1;
    if (sqlite3_step(data_version_) == SQLITE_ROW) version = sqlite3_column_int64(data_version_, 0);
    sqlite3_reset(data_version_);
    // The data version does not change on this connection's own commits, so the counts survive
    // from batch to batch. Past kMaxKnownLogs the whole map is dropped to bound its memory, and
    // the numbers are looked up again.
    if (version < 0 || version != version_ || ends_.size() > kMaxKnownLogs) ends_.clear();
    version_ = version;
    for (const auto& p : batch) {
      auto [at, fresh] = ends_.try_emplace(p.log, 0);
      if (fresh) {
        sqlite3_bind_text(last_line_, 1, p.log.data(), static_cast<int>(p.log.size()),
                          SQLITE_STATIC);
        // max() gives one row even for a log without lines; its NULL reads as 0, so the first
        // single line gets number 1.
        if (sqlite3_step(last_line_) == SQLITE_ROW)
          at->second = sqlite3_column_int64(last_line_, 0);
        sqlite3_reset(last_line_);
        sqlite3_clear_bindings(last_line_);
      }
      // The number stored is that of the row's last served line. With 41 as the log's last, a line
      // without LF gets 42 and a following one with a single LF gets 44.
      at->second += ServedLines(p.line);
      sqlite3_bind_text(insert_, 1, p.log.data(), static_cast<int>(p.log.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert_, 2, p.arrival.data(), static_cast<int>(p.arrival.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(insert_, 3, p.line.data(), static_cast<int>(p.line.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert_, 4, at->second);
      const int rc = sqlite3_step(insert_);
      sqlite3_reset(insert_);
      sqlite3_clear_bindings(insert_);
      if (rc != SQLITE_DONE) {
        *error = sqlite3_errmsg(db_);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return Forget(), StoreStatus::kFailed;
      }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return Forget(), StoreStatus::kFailed;
    }
    return StoreStatus::kOk;
  }

 private:
  // The numbers counted in a batch that did not commit are nobody's.
  void Forget() {
    // A rollback leaves the data version as it was, so without this the next batch would go on
    // from the undone numbers and leave a gap.
    ends_.clear();
    version_ = -1;
  }

  // Brings a table of an earlier version up to date, once, whichever process gets there first.
  bool Migrate(char** msg) {
    // The lock comes before the look at the columns: a second process starting at the same time
    // waits here, then finds end_line and changes nothing.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, msg) != SQLITE_OK) return false;
    sqlite3_stmt* st = nullptr;
    bool has = false;
    if (sqlite3_prepare_v2(db_,
                           "SELECT 1 FROM pragma_table_info('log_lines') WHERE name = 'end_line'",
                           -1, &st, nullptr) == SQLITE_OK)
      has = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    if (!has) {
      const auto start = StoreClock::now();
      // For one log holding "a", a line with one LF, and "d", this sets end_line to 1, 3 and 4. A
      // failure midway also undoes the added column, so the next start begins afresh.
      if (sqlite3_exec(db_, kMigrate, nullptr, nullptr, msg) != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
      }
      std::fprintf(stderr,
                   "veltrano-content-server: counted the served lines of %lld stored lines in "
                   "%.1f s\n",
                   static_cast<long long>(sqlite3_changes64(db_)),
                   std::chrono::duration<double>(StoreClock::now() - start).count());
    }
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, msg) == SQLITE_OK;
  }

  // Even on failure *db may hold a handle that the caller has to close. NOMUTEX drops SQLite's own
  // locking, so a connection must never be used by two threads at once.
  bool OpenDb(sqlite3** db, std::string* error) {
    if (sqlite3_open_v2(path_.c_str(), db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      *error = "cannot open the database " + path_ + ": " + sqlite3_errmsg(*db);
      return false;
    }
    sqlite3_busy_timeout(*db, 5000);
    // A commit survives the process being killed; only a power cut can lose the last ones.
    sqlite3_exec(*db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return true;
  }

  // Runs on its own thread and connection. PASSIVE copies what it can from the WAL without waiting
  // for readers or the writer.
  void Checkpoint() {
    sqlite3* db = nullptr;
    std::string error;
    if (!OpenDb(&db, &error)) {
      std::fprintf(stderr, "veltrano-content-server: no checkpoints: %s\n", error.c_str());
      sqlite3_close(db);
      return;
    }
    std::unique_lock lock(mu_);
    while (!closing_) {
      // No predicate is needed: an early wake-up only brings a checkpoint forward, and the loop
      // tests closing_ again. The lock is dropped during the copy so that Acquire and Release can
      // go on.
      closing_cv_.wait_for(lock, std::chrono::milliseconds(200));
      lock.unlock();
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
    lock.unlock();
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    sqlite3_close(db);
  }

  std::unique_ptr<Reader> Acquire(std::string* error) {
    {
      std::unique_lock lock(mu_);
      readable_.wait(lock, [&] { return !idle_.empty() || open_ < kReaders; });
      if (!idle_.empty()) {
        auto r = std::move(idle_.back());
        idle_.pop_back();
        return r;
      }
      // Claims the slot under the lock, before the slow open outside it, so callers arriving
      // together cannot pass kReaders.
      ++open_;
    }
    auto r = std::make_unique<Reader>();
    if (!OpenDb(&r->db, error) ||
        sqlite3_prepare_v2(r->db, kSelect, -1, &r->select, nullptr) != SQLITE_OK) {
      if (error->empty()) *error = sqlite3_errmsg(r->db);
      std::lock_guard lock(mu_);
      // Gives the slot back and wakes a waiter, which may now try to open a connection itself.
      --open_;
      readable_.notify_one();
      return nullptr;
    }
    // Pages are read once; a small cache keeps many readers' memory low.
    sqlite3_exec(r->db, "PRAGMA cache_size=-512", nullptr, nullptr, nullptr);
    // Called about every 1000 steps of SQLite's virtual machine; a 1 interrupts the query. The
    // deadline starts at the clock's epoch, so Read must set it before stepping.
    sqlite3_progress_handler(
        r->db, 1000,
        [](void* reader) {
          return StoreClock::now() > static_cast<Reader*>(reader)->deadline ? 1 : 0;
        },
        r.get());
    return r;
  }

  void Release(std::unique_ptr<Reader> r) {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(r));
    readable_.notify_one();
  }

  std::string path_;
  sqlite3* db_ = nullptr;  // the writer's, used only on the writer thread
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* last_line_ = nullptr;
  sqlite3_stmt* data_version_ = nullptr;
  // The writer's own: each log's last line number as of data version version_.
  static constexpr std::size_t kMaxKnownLogs = 4096;
  std::unordered_map<std::string, std::int64_t> ends_;
  std::int64_t version_ = -1;

  // Guards idle_, open_ and closing_.
  std::mutex mu_;
  std::condition_variable readable_;
  std::vector<std::unique_ptr<Reader>> idle_;
  // Counts readers both idle and lent out, so it falls only when opening one fails.
  std::size_t open_ = 0;
  bool closing_ = false;
  std::condition_variable closing_cv_;
  std::thread checkpointer_;
};

}  // namespace

std::unique_ptr<LogStore> OpenSqliteLogStore(const std::string& path, std::string* error) {
  auto s = std::make_unique<SqliteLogStore>(path);
  if (!s->Init(error)) return nullptr;
  return s;
}

}  // namespace server
