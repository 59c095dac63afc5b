// The logs that "addline.php" appends to: one table log_lines(seq, log, arrival, line),
// seq ordering the lines of all logs by arrival, in SQLite or in PostgreSQL. Appends are
// committed in groups by one writer thread; each is acknowledged only after its commit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

// Where a read of one log has got to.
struct LogCursor {
  std::int64_t after_seq = -1;  // -1 before the first page
  std::int64_t skip = 0;        // lines left out at the start (the first page only)
};

class LogStore {
 public:
  using Done = std::function<void(bool ok, const std::string& error)>;

  // A "postgresql://" or "postgres://" address uses PostgreSQL, anything else is the
  // path of an SQLite file (created when missing). The schema is created when missing.
  static std::unique_ptr<LogStore> Open(const std::string& where, std::string* error);
  virtual ~LogStore() = default;
  LogStore(const LogStore&) = delete;
  LogStore& operator=(const LogStore&) = delete;

  // Queues a line; `done` runs once it is committed or has failed, on the writer thread.
  void Append(std::string log, std::string line, Done done);
  // The next lines of `log` after `cursor`, advancing it: at most kPageLines lines, and no
  // more once kPageBytes are reached. False only on a database error.
  virtual bool Read(const std::string& log, LogCursor* cursor, std::vector<std::string>* lines,
                    std::string* error) = 0;

  static constexpr std::size_t kPageLines = 256;
  static constexpr std::size_t kPageBytes = 64u << 10;

 protected:
  struct Pending {
    std::string log, arrival, line;
    Done done;
  };
  LogStore() = default;
  // One transaction holding every line of the batch, in order.
  virtual bool WriteBatch(const std::vector<Pending>& batch, std::string* error) = 0;
  void StartWriter();
  void StopWriter();  // commits what is queued; the backend's destructor calls it first

 private:
  void Write();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::thread writer_;
};

std::unique_ptr<LogStore> OpenSqliteLogStore(const std::string& path, std::string* error);
std::unique_ptr<LogStore> OpenPostgresLogStore(const std::string& address, std::string* error);

// UTC with milliseconds, e.g. 2026-12-23T02:13:14.123Z.
std::string ArrivalTime();

}  // namespace server
