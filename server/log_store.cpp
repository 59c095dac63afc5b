#include "server/log_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace server {

namespace {

// UTC with milliseconds, e.g. 2026-12-23T02:13:14.123Z.
std::string ArrivalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms.count()));
  return buf;
}

}  // namespace

std::unique_ptr<LogStore> LogStore::Open(const std::string& path, std::string* error) {
  std::unique_ptr<LogStore> s(new LogStore);
  if (sqlite3_open_v2(path.c_str(), &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    *error = "cannot open the database " + path + ": " + sqlite3_errmsg(s->db_);
    return nullptr;
  }
  sqlite3_busy_timeout(s->db_, 5000);
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS log_lines("
      "  log TEXT NOT NULL,"
      "  seq INTEGER PRIMARY KEY,"
      "  arrival TEXT NOT NULL,"
      "  line TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS log_lines_by_log ON log_lines(log, seq);";
  char* msg = nullptr;
  if (sqlite3_exec(s->db_, setup, nullptr, nullptr, &msg) != SQLITE_OK ||
      sqlite3_prepare_v2(s->db_, "INSERT INTO log_lines(log, arrival, line) VALUES(?, ?, ?)", -1,
                         &s->insert_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(s->db_, "SELECT line FROM log_lines WHERE log = ? ORDER BY seq", -1,
                         &s->select_, nullptr) != SQLITE_OK) {
    *error = "cannot use the database " + path + ": " + (msg ? msg : sqlite3_errmsg(s->db_));
    sqlite3_free(msg);
    return nullptr;
  }
  return s;
}

LogStore::~LogStore() {
  sqlite3_finalize(insert_);
  sqlite3_finalize(select_);
  sqlite3_close(db_);
}

bool LogStore::Append(const std::string& log, const std::string& line, std::string* error) {
  const std::string arrival = ArrivalTime();
  std::lock_guard lock(mu_);
  sqlite3_reset(insert_);
  sqlite3_bind_text(insert_, 1, log.data(), static_cast<int>(log.size()), SQLITE_STATIC);
  sqlite3_bind_text(insert_, 2, arrival.data(), static_cast<int>(arrival.size()), SQLITE_STATIC);
  sqlite3_bind_text(insert_, 3, line.data(), static_cast<int>(line.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  sqlite3_clear_bindings(insert_);
  if (rc != SQLITE_DONE) {
    *error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

bool LogStore::Lines(const std::string& log, std::vector<std::string>* lines, std::string* error) {
  std::lock_guard lock(mu_);
  sqlite3_reset(select_);
  sqlite3_bind_text(select_, 1, log.data(), static_cast<int>(log.size()), SQLITE_STATIC);
  int rc;
  while ((rc = sqlite3_step(select_)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select_, 0));
    lines->emplace_back(text ? text : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(select_, 0)));
  }
  sqlite3_reset(select_);
  sqlite3_clear_bindings(select_);
  if (rc != SQLITE_DONE) {
    *error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

}  // namespace server
