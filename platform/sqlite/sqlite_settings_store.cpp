#include "platform/sqlite/sqlite_settings_store.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/log.h"
#include "platform/null/memory_settings_store.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Long enough to outwait another instance's write, short enough not to freeze the frame loop.
constexpr int kBusyTimeoutMs = 2000;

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

class SqliteSettingsStore : public SettingsStore {
 public:
  struct Attempt {
    Outcome outcome = Outcome::kFailed;
    std::string why;
    std::unique_ptr<SqliteSettingsStore> store;
  };

  static Attempt Open(const std::string& path);

  bool HasKey(const std::string& key) override {
    StmtUse use(has_.get());
    int rc = BindKey(has_.get(), key);
    if (rc == SQLITE_OK) rc = sqlite3_step(has_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) ReadFailed(key, rc);
    return false;
  }

  int GetInt(const std::string& key) override {
    int value = 0;
    Read(key, kInt, [&](sqlite3_stmt* stmt) {
      if (sqlite3_column_type(stmt, 1) == SQLITE_INTEGER) value = sqlite3_column_int(stmt, 1);
    });
    return value;
  }

  float GetFloat(const std::string& key) override {
    float value = 0;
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
    Read(key, kString, [&](sqlite3_stmt* stmt) {
      if (sqlite3_column_type(stmt, 1) != SQLITE_TEXT) return;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      if (text) value.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
    });
    return value;
  }

  void SetInt(const std::string& key, int value) override {
    Write(key, kInt, [&](sqlite3_stmt* stmt) { return sqlite3_bind_int(stmt, 3, value); });
  }

  void SetFloat(const std::string& key, float value) override {
    Write(key, kFloat, [&](sqlite3_stmt* stmt) {
      // SQLite turns NaN into NULL, so a NaN keeps its exact bits as a blob.
      if (std::isnan(value))
        return sqlite3_bind_blob(stmt, 3, &value, sizeof value, SQLITE_TRANSIENT);
      return sqlite3_bind_double(stmt, 3, static_cast<double>(value));
    });
  }

  void SetString(const std::string& key, const std::string& value) override {
    Write(key, kString, [&](sqlite3_stmt* stmt) {
      return sqlite3_bind_text64(stmt, 3, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    });
  }

  void DeleteAll() override {
    StmtUse use(clear_.get());
    const int rc = sqlite3_step(clear_.get());
    if (rc != SQLITE_DONE) {
      Log::Error("settings: could not delete all settings in " + path_ + ": " +
                 ErrorText(db_.get(), rc));
    }
  }

 private:
  SqliteSettingsStore(std::string path, Db db) : path_(std::move(path)), db_(std::move(db)) {}

  static int BindKey(sqlite3_stmt* stmt, const std::string& key) {
    return sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
  }

  template <typename Take>
  void Read(const std::string& key, Kind kind, Take take) {
    StmtUse use(get_.get());
    int rc = BindKey(get_.get(), key);
    if (rc == SQLITE_OK) rc = sqlite3_step(get_.get());
    if (rc == SQLITE_ROW) {
      if (sqlite3_column_int(get_.get(), 0) == kind) take(get_.get());
    } else if (rc != SQLITE_DONE) {
      ReadFailed(key, rc);
    }
  }

  template <typename Bind>
  void Write(const std::string& key, Kind kind, Bind bind) {
    StmtUse use(set_.get());
    int rc = BindKey(set_.get(), key);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(set_.get(), 2, kind);
    if (rc == SQLITE_OK) rc = bind(set_.get());
    if (rc == SQLITE_OK) rc = sqlite3_step(set_.get());
    if (rc != SQLITE_DONE) {
      Log::Error("settings: could not save \"" + key + "\" in " + path_ + ": " +
                 ErrorText(db_.get(), rc));
    }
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

SqliteSettingsStore::Attempt SqliteSettingsStore::Open(const std::string& path) {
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
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return fail(rc, raw, "open");
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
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

  // WAL with a full sync makes each set durable at its commit. Where WAL is unavailable
  // the rollback journal with a full sync is durable too.
  std::string mode;
  rc = Run(raw, "PRAGMA journal_mode=WAL", &mode);
  if (rc != SQLITE_OK) return fail(rc, raw, "set journal mode");
  if (mode != "wal") Log::Debug("settings: " + path + " uses journal mode " + mode);
  rc = Run(raw, "PRAGMA synchronous=FULL");
  if (rc != SQLITE_OK) return fail(rc, raw, "set synchronous");

  if (shape.empty()) {
    rc = Run(raw,
             "CREATE TABLE IF NOT EXISTS settings("
             "key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)");
    if (rc != SQLITE_OK) return fail(rc, raw, "create table");
  }

  std::unique_ptr<SqliteSettingsStore> store(new SqliteSettingsStore(path, std::move(db)));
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
  SqliteSettingsStore::Attempt attempt = SqliteSettingsStore::Open(path);
  if (attempt.outcome == Outcome::kUnreadable) {
    std::string target, why;
    if (!MoveAside(path, &target, &why)) {
      Log::Error("settings: " + path + " is not a readable settings store (" + attempt.why +
                 ") and " + why + "; settings are kept in memory for this run only");
      return std::make_unique<MemorySettingsStore>();
    }
    Log::Warning("settings: " + path + " is not a readable settings store (" + attempt.why +
                 "); moved it to " + target + " and started a fresh store");
    attempt = SqliteSettingsStore::Open(path);
  }
  if (attempt.outcome != Outcome::kOpen) {
    Log::Error("settings: cannot open " + path + " (" + attempt.why +
               "); settings are kept in memory for this run only");
    return std::make_unique<MemorySettingsStore>();
  }
  return std::move(attempt.store);
}

}  // namespace platform
