// The logs that "addline.php" appends to, kept in one SQLite table
// log_lines(log, seq, arrival, line); seq orders the lines of all logs by arrival.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class LogStore {
 public:
  static std::unique_ptr<LogStore> Open(const std::string& path, std::string* error);
  ~LogStore();
  LogStore(const LogStore&) = delete;
  LogStore& operator=(const LogStore&) = delete;

  bool Append(const std::string& log, const std::string& line, std::string* error);
  // The log's lines in arrival order; false only on a database error.
  bool Lines(const std::string& log, std::vector<std::string>* lines, std::string* error);

 private:
  LogStore() = default;

  std::mutex mu_;  // one connection, so writes are serialized here
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

}  // namespace server
