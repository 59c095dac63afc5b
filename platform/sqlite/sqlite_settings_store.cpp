#include "platform/sqlite/sqlite_settings_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/log.h"
#include "platform/null/memory_settings_store.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The background writer waits this long for a lock at a time, so that closing stays quick.
constexpr int kWriterBusyMs = 200;

enum Kind { kInt = 0, kFloat = 1, kString = 2 };

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Resets the statement when a call ends, so no read transaction outlives the call (an open
// one would keep the write-ahead log from being checkpointed) and no binding outlives the
// strings it points into.
class StmtUse {
 public:
  explicit StmtUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StmtUse() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  StmtUse(const StmtUse&) = delete;
  StmtUse& operator=(const StmtUse&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

bool IsUnreadable(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string ErrorText(sqlite3* db, int rc) {
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

enum class Outcome { kOpen, kUnreadable, kFailed };

using Value = std::variant<int, float, std::string>;

Kind KindOf(const Value& v) {
  return static_cast<Kind>(v.index());
}

int BindValue(sqlite3_stmt* stmt, int at, const Value& v) {
  if (const int* i = std::get_if<int>(&v)) return sqlite3_bind_int(stmt, at, *i);
  if (const float* f = std::get_if<float>(&v)) {
    // SQLite turns NaN into NULL, so a NaN keeps its exact bits as a blob.
    if (std::isnan(*f)) return sqlite3_bind_blob(stmt, at, f, sizeof *f, SQLITE_TRANSIENT);
    return sqlite3_bind_double(stmt, at, static_cast<double>(*f));
  }
  const std::string& text = std::get<std::string>(v);
  return sqlite3_bind_text64(stmt, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// One change, in the order it was made: a set, or (without a value) deleting everything.
struct Change {
  std::string key;
  std::optional<Value> value;
};

bool IsLockedOut(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Failures of the medium rather than of the change: the value is kept for this run.
bool IsMediumFailure(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_READONLY || primary == SQLITE_FULL || primary == SQLITE_IOERR ||
         primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

class SqliteSettingsStore : public SettingsStore {
 public:
  struct Attempt {
    Outcome outcome = Outcome::kFailed;
    std::string why;
    std::unique_ptr<SqliteSettingsStore> store;
  };

  static Attempt Open(const std::string& path, bool read_only);

  ~SqliteSettingsStore() override {
    if (!writer_.joinable()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // Closing is not a frame: the writer gets a little time to finish what waits.
    drained_.wait_for(lock, std::chrono::milliseconds(kSettingsCloseWaitMs),
                      [&] { return waiting_.empty(); });
    const std::size_t left = waiting_.size();
    stop_ = true;
    lock.unlock();
    wake_.notify_all();
    writer_.join();
    Report();
    if (left > 0)
      Log::Error("settings: gave up saving " + std::to_string(left) + " changes to " + path_ +
                 ": it stayed locked by another program");
  }

  bool HasKey(const std::string& key) override {
    Report();
    if (const auto kept = Kept(key)) return kept->has_value();
    StmtUse use(has_.get());
    int rc = BindKey(has_.get(), key);
    if (rc == SQLITE_OK) rc = sqlite3_step(has_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) ReadFailed(key, rc);
    return false;
  }

  int GetInt(const std::string& key) override {
    int value = 0;
    if (Take<int>(key, &value)) return value;
    Read(key, kInt, [&](sqlite3_stmt* stmt) {
      // Beyond 32 bits the value saturates rather than wrapping into a plausible one.
      if (sqlite3_column_type(stmt, 1) == SQLITE_INTEGER)
        value = static_cast<int>(
            std::clamp<sqlite3_int64>(sqlite3_column_int64(stmt, 1), INT_MIN, INT_MAX));
    });
    return value;
  }

  float GetFloat(const std::string& key) override {
    float value = 0;
    if (Take<float>(key, &value)) return value;
    Read(key, kFloat, [&](sqlite3_stmt* stmt) {
      const int type = sqlite3_column_type(stmt, 1);
      if (type == SQLITE_FLOAT) {
        value = static_cast<float>(sqlite3_column_double(stmt, 1));
      } else if (type == SQLITE_BLOB && sqlite3_column_bytes(stmt, 1) == sizeof value) {
        std::memcpy(&value, sqlite3_column_blob(stmt, 1), sizeof value);
      }
    });
    return value;
  }

  std::string GetString(const std::string& key) override {
    std::string value;
    if (Take<std::string>(key, &value)) return value;
    Read(key, kString, [&](sqlite3_stmt* stmt) {
      if (sqlite3_column_type(stmt, 1) != SQLITE_TEXT) return;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      if (text) value.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
    });
    return value;
  }

  void SetInt(const std::string& key, int value) override { Write({key, Value(value)}); }
  void SetFloat(const std::string& key, float value) override { Write({key, Value(value)}); }
  void SetString(const std::string& key, const std::string& value) override {
    Write({key, Value(value)});
  }
  void DeleteAll() override { Write({"", std::nullopt}); }

  int Unsaved() override {
    Report();
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(waiting_.size());
  }

 private:
  SqliteSettingsStore(std::string path, Db db, bool read_only)
      : path_(std::move(path)), db_(std::move(db)), read_only_(read_only) {}

  static int BindKey(sqlite3_stmt* stmt, const std::string& key) {
    return sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
  }

  // What the changes not in the file say about `key`: nothing, absent, or a value.
  std::optional<std::optional<Value>> Kept(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Newest first; only the waiting ones hold deletions of everything.
    for (const auto* changes : {&waiting_, &kept_}) {
      for (auto it = changes->rbegin(); it != changes->rend(); ++it) {
        if (!it->value) return std::optional<Value>();
        if (it->key == key) return it->value;
      }
    }
    return std::nullopt;
  }

  template <typename T>
  bool Take(const std::string& key, T* out) {
    Report();
    const auto kept = Kept(key);
    if (!kept) return false;
    if (kept->has_value())
      if (const T* v = std::get_if<T>(&**kept)) *out = *v;
    return true;
  }

  template <typename TakeRow>
  void Read(const std::string& key, Kind kind, TakeRow take) {
    StmtUse use(get_.get());
    int rc = BindKey(get_.get(), key);
    if (rc == SQLITE_OK) rc = sqlite3_step(get_.get());
    if (rc == SQLITE_ROW) {
      if (sqlite3_column_int(get_.get(), 0) == kind) take(get_.get());
    } else if (rc != SQLITE_DONE) {
      ReadFailed(key, rc);
    }
  }

  int Apply(const Change& c) {
    sqlite3_stmt* stmt = c.value ? set_.get() : clear_.get();
    StmtUse use(stmt);
    int rc = SQLITE_OK;
    if (c.value) {
      rc = BindKey(stmt, c.key);
      if (rc == SQLITE_OK) rc = sqlite3_bind_int(stmt, 2, KindOf(*c.value));
      if (rc == SQLITE_OK) rc = BindValue(stmt, 3, *c.value);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  void Write(Change c) {
    Report();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!waiting_.empty()) {  // after the ones waiting, never before them
        waiting_.push_back(std::move(c));
        wake_.notify_one();
        return;
      }
    }
    int rc = read_only_ ? SQLITE_READONLY : Apply(c);
    if ((rc & 0xff) == SQLITE_FULL) {
      // The write-ahead log may be what fills the disk: fold it into the file and try again.
      sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      rc = Apply(c);
    }
    if (rc == SQLITE_OK) {
      Settled(c);
      return;
    }
    const std::string what = c.value ? "save \"" + c.key + "\" in " : "delete all settings in ";
    if (IsLockedOut(rc)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!warned_)
        Log::Warning("settings: " + path_ +
                     " is locked by another program; changes are kept "
                     "in memory and saved once it is free");
      warned_ = true;
      waiting_.push_back(std::move(c));
      if (!writer_.joinable()) writer_ = std::thread([this] { WriteInBackground(); });
      wake_.notify_one();
      return;
    }
    Log::Error("settings: could not " + what + path_ + ": " +
               (read_only_ ? std::string("the store is read-only") : ErrorText(db_.get(), rc)));
    if (IsMediumFailure(rc) && c.value) {
      // Kept for this run, so that the user's choice still holds.
      std::lock_guard<std::mutex> lock(mutex_);
      kept_.push_back(std::move(c));
    }
  }

  // A change now in the file replaces what was kept of that key for this run.
  void Settled(const Change& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!c.value) kept_.clear();
    std::erase_if(kept_, [&](const Change& k) { return k.value && k.key == c.key; });
  }

  // The writer's own connection takes what waits, in order, one transaction at a time.
  void WriteInBackground() {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Db db(raw);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(raw, kWriterBusyMs);
      rc = sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (rc != SQLITE_OK) {
      writer_error_ = "cannot open it again: " + ErrorText(raw, rc);
      return;
    }
    const char* sql_set = "INSERT OR REPLACE INTO settings(key, kind, value) VALUES(?1, ?2, ?3)";
    while (!stop_) {
      if (waiting_.empty()) {
        drained_.notify_all();
        wake_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        continue;
      }
      const std::vector<Change> batch(waiting_.begin(), waiting_.end());
      lock.unlock();
      rc = sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      for (std::size_t k = 0; rc == SQLITE_OK && k < batch.size(); ++k) {
        const Change& c = batch[k];
        if (!c.value) {
          rc = sqlite3_exec(raw, "DELETE FROM settings", nullptr, nullptr, nullptr);
          continue;
        }
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(raw, sql_set, -1, &stmt, nullptr);
        Stmt owned(stmt);
        if (rc == SQLITE_OK) rc = BindKey(stmt, c.key);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(stmt, 2, KindOf(*c.value));
        if (rc == SQLITE_OK) rc = BindValue(stmt, 3, *c.value);
        if (rc == SQLITE_OK)
          rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(raw);
      }
      if (rc == SQLITE_OK) rc = sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
      lock.lock();
      if (rc == SQLITE_OK) {
        waiting_.erase(waiting_.begin(),
                       waiting_.begin() + static_cast<std::ptrdiff_t>(batch.size()));
        saved_ += static_cast<int>(batch.size());
      } else if (!IsLockedOut(rc)) {
        // Not a lock that will pass: kept for this run, like any failed write.
        writer_error_ = ErrorText(raw, rc);
        for (std::size_t k = 0; k < batch.size(); ++k) {
          if (waiting_.front().value) kept_.push_back(std::move(waiting_.front()));
          waiting_.pop_front();
        }
      } else {
        wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stop_; });
      }
    }
  }

  // Main thread: what the writer has to tell.
  void Report() {
    std::string error;
    int saved = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      error = std::exchange(writer_error_, {});
      if (waiting_.empty()) {
        saved = std::exchange(saved_, 0);
        if (saved > 0) warned_ = false;
      }
    }
    if (!error.empty())
      Log::Error("settings: could not save waiting changes to " + path_ + ": " + error +
                 "; they last for this run only");
    if (saved > 0)
      Log::Debug("settings: " + path_ + " is free again; " + std::to_string(saved) +
                 " waiting changes saved");
  }

  void ReadFailed(const std::string& key, int rc) {
    Log::Error("settings: could not read \"" + key + "\" from " + path_ + ": " +
               ErrorText(db_.get(), rc));
  }

  std::string path_;
  Db db_;  // before the statements, so that it is closed after they are finalized
  Stmt has_;
  Stmt get_;
  Stmt set_;
  Stmt clear_;
  bool read_only_;

  std::mutex mutex_;  // guards what follows; the writer thread shares it
  std::condition_variable wake_, drained_;
  std::deque<Change> waiting_;  // not yet in the file, oldest first
  std::deque<Change> kept_;     // sets that failed for good: they last for this run
  std::string writer_error_;
  int saved_ = 0;
  bool warned_ = false;
  bool stop_ = false;
  std::thread writer_;  // last: joined before the rest goes
};

// Runs sql to the end; the first column of the first row, if any, goes to first_row.
int Run(sqlite3* db, const char* sql, std::string* first_row = nullptr) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) return rc;
  bool first = true;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    if (first && first_row) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
      first_row->assign(text ? text : "");
    }
    first = false;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Whatever is named settings, as "object-type:column:declared-type:pk;" per column (an
// object without columns gives one row); empty when there is none. SQLite names ignore case.
int TableShape(sqlite3* db, std::string* shape) {
  sqlite3_stmt* raw = nullptr;
  int rc =
      sqlite3_prepare_v2(db,
                         "SELECT m.type, c.name, c.type, c.pk FROM sqlite_schema AS m LEFT JOIN "
                         "pragma_table_info(m.name) AS c "
                         "WHERE m.name = 'settings' COLLATE NOCASE "
                         "ORDER BY c.cid",
                         -1, &raw, nullptr);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) return rc;
  shape->clear();
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    for (int i = 0; i < 4; ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
      *shape += text ? text : "";
      *shape += i < 3 ? ':' : ';';
    }
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

constexpr const char* kExpectedShape = "table:key:TEXT:1;table:kind:INTEGER:0;table:value::0;";

// A path as a file: URI wants it, with the characters a URI gives meaning escaped.
std::string UriPath(const std::string& path) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char byte : path) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A non-empty file without the SQLite header. Caught before SQLite opens it, because SQLite
// would first rewrite a -shm file lying beside it.
bool LacksDatabaseHeader(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0 || ec) return false;
  static constexpr char kHeader[] = "SQLite format 3";  // with its terminating NUL: 16 bytes
  char start[sizeof kHeader] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;  // unreadable for lack of access is not the file's fault
  in.read(start, sizeof start);
  return in.gcount() < static_cast<std::streamsize>(sizeof start) ||
         std::memcmp(start, kHeader, sizeof kHeader) != 0;
}

SqliteSettingsStore::Attempt SqliteSettingsStore::Open(const std::string& path, bool read_only) {
  Attempt attempt;
  if (LacksDatabaseHeader(path)) {
    attempt.outcome = Outcome::kUnreadable;
    attempt.why = "no SQLite header";
    return attempt;
  }
  auto fail = [&](int rc, sqlite3* db, const std::string& what) {
    attempt.outcome = IsUnreadable(rc) ? Outcome::kUnreadable : Outcome::kFailed;
    attempt.why = what + ": " + ErrorText(db, rc);
    return std::move(attempt);
  };

  sqlite3* raw = nullptr;
  int rc = SQLITE_OK;
  if (read_only) {
    // Where nothing can be written, not even the lock files beside it, nothing else can
    // change the store either.
    rc = sqlite3_open_v2(("file:" + UriPath(path) + "?immutable=1").c_str(), &raw,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  } else {
    rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  Db db(raw);
  if (rc != SQLITE_OK) return fail(rc, raw, "open");
  sqlite3_busy_timeout(raw, kSettingsWriteWaitMs);
  // A file that turns out unreadable is moved aside as it was found, not checkpointed into.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

  std::string check;
  rc = Run(raw, "PRAGMA quick_check(1)", &check);
  if (rc != SQLITE_OK) return fail(rc, raw, "check");
  if (check != "ok") {
    attempt.outcome = Outcome::kUnreadable;
    attempt.why = "check: " + check;
    return attempt;
  }

  std::string shape;
  rc = TableShape(raw, &shape);
  if (rc != SQLITE_OK) return fail(rc, raw, "read schema");
  if (!shape.empty() && shape != kExpectedShape) {
    attempt.outcome = Outcome::kUnreadable;
    attempt.why = "its settings table has another shape";
    return attempt;
  }

  if (read_only && shape.empty()) return fail(SQLITE_READONLY, raw, "read");
  // WAL with a full sync makes each set durable at its commit. Where WAL is unavailable
  // the rollback journal with a full sync is durable too.
  std::string mode;
  rc = read_only ? SQLITE_OK : Run(raw, "PRAGMA journal_mode=WAL", &mode);
  if (rc != SQLITE_OK) return fail(rc, raw, "set journal mode");
  if (!read_only && mode != "wal") Log::Debug("settings: " + path + " uses journal mode " + mode);
  rc = read_only ? SQLITE_OK : Run(raw, "PRAGMA synchronous=FULL");
  if (rc != SQLITE_OK) return fail(rc, raw, "set synchronous");

  if (shape.empty()) {
    rc = Run(raw,
             "CREATE TABLE IF NOT EXISTS settings("
             "key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)");
    if (rc != SQLITE_OK) return fail(rc, raw, "create table");
  }

  std::unique_ptr<SqliteSettingsStore> store(
      new SqliteSettingsStore(path, std::move(db), read_only));
  const std::pair<Stmt*, const char*> statements[] = {
      {&store->has_, "SELECT 1 FROM settings WHERE key = ?1"},
      {&store->get_, "SELECT kind, value FROM settings WHERE key = ?1"},
      {&store->set_, "INSERT OR REPLACE INTO settings(key, kind, value) VALUES(?1, ?2, ?3)"},
      {&store->clear_, "DELETE FROM settings"},
  };
  for (const auto& [stmt, sql] : statements) {
    sqlite3_stmt* prepared = nullptr;
    rc = sqlite3_prepare_v3(raw, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    stmt->reset(prepared);
    if (rc != SQLITE_OK) return fail(rc, raw, "prepare");
  }
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  attempt.outcome = Outcome::kOpen;
  attempt.store = std::move(store);
  return attempt;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// "<path>.unreadable-<local time>", with a counter if that name is taken.
std::string AsideName(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".unreadable-" + stamp;
  std::string name = base;
  for (int n = 2; Exists(name) || Exists(name + "-wal") || Exists(name + "-shm"); ++n) {
    name = base + "-" + std::to_string(n);
  }
  return name;
}

// The journal files go along: left behind, SQLite would replay them into the fresh store.
bool MoveAside(const std::string& path, std::string* target, std::string* why) {
  *target = AsideName(path);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string from = path + suffix;
    if (*suffix && !Exists(from)) continue;
    std::error_code ec;
    fs::rename(from, *target + suffix, ec);
    if (ec) {
      *why = "could not rename " + from + ": " + ec.message();
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<SettingsStore> OpenSqliteSettingsStore(const std::string& path) {
  SqliteSettingsStore::Attempt attempt = SqliteSettingsStore::Open(path, false);
  if (attempt.outcome == Outcome::kUnreadable) {
    std::string target, why;
    if (!MoveAside(path, &target, &why)) {
      Log::Error("settings: " + path + " is not a readable settings store (" + attempt.why +
                 ") and " + why + "; settings are kept in memory for this run only");
      return std::make_unique<MemorySettingsStore>();
    }
    Log::Warning("settings: " + path + " is not a readable settings store (" + attempt.why +
                 "); moved it to " + target + " and started a fresh store");
    attempt = SqliteSettingsStore::Open(path, false);
  }
  if (attempt.outcome == Outcome::kFailed && !LacksDatabaseHeader(path) &&
      fs::is_regular_file(path)) {
    // A good store where nothing can be written (a read-only folder): its values still hold.
    SqliteSettingsStore::Attempt read = SqliteSettingsStore::Open(path, true);
    if (read.outcome == Outcome::kOpen) {
      Log::Warning("settings: " + path + " cannot be written (" + attempt.why +
                   "); its settings are read, and changes last for this run only");
      return std::move(read.store);
    }
  }
  if (attempt.outcome != Outcome::kOpen) {
    Log::Error("settings: cannot open " + path + " (" + attempt.why +
               "); settings are kept in memory for this run only");
    return std::make_unique<MemorySettingsStore>();
  }
  return std::move(attempt.store);
}

}  // namespace platform
