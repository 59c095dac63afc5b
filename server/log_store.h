// The logs that "addline.php" appends to: one table log_lines(seq, log, arrival, line,
// end_line), seq ordering the lines of all logs by arrival, end_line counting the lines
// of its log as they are served (every LF of a stored line starts another), in SQLite
// or in PostgreSQL. Appends are committed in groups by one writer thread; each is
// acknowledged only after its commit. Reads run on reader threads of the store's own,
// so that a slow or stopped database never holds the threads that serve files.
#pragma once

#include <chrono>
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

using StoreClock = std::chrono::steady_clock;

// How long a read or an append may wait for the store before it is given up: long
// enough for a commit under load, short enough that a client is told to come back.
inline constexpr std::chrono::milliseconds kStoreDeadline{2000};

enum class StoreStatus {
  kOk,
  kBusy,    // the store was too slow or too far behind; nothing was stored
  kFailed,  // the database refused
};

// Where a read of one log has got to: the count of served lines before it.
struct LogCursor {
  std::int64_t line = 0;
};

// The served lines in a stored line: every LF starts another.
std::int64_t ServedLines(const std::string& stored);
// A stored line whose served lines end before `end`, cut to start at served line `from`
// when that falls inside it.
void CutToCursor(std::int64_t end, std::int64_t from, std::string* stored);

class LogStore {
 public:
  using Done = std::function<void(StoreStatus status, const std::string& error)>;

  // A "postgresql://" or "postgres://" address uses PostgreSQL, anything else is the
  // path of an SQLite file (created when missing). The schema is created when missing
  // and brought up to date when older.
  static std::unique_ptr<LogStore> Open(const std::string& where, std::string* error);
  virtual ~LogStore() = default;
  LogStore(const LogStore&) = delete;
  LogStore& operator=(const LogStore&) = delete;

  // Queues a line; `done` runs once it is committed or has failed (on the writer thread),
  // or with kBusy when the queue is full or the line waited past its deadline (then it
  // was never written).
  void Append(std::string log, std::string line, Done done);

  // Runs `work` on a reader thread with the time by which it must be done, or `late`
  // instead (at once when too much is queued, else on a reader thread or the watch)
  // when it cannot start in time. Exactly one of them runs.
  void Schedule(std::function<void(StoreClock::time_point deadline)> work,
                std::function<void()> late);

  // The next lines of `log` from `cursor`, as served (a stored line may be cut at its
  // start when the cursor falls inside it), advancing it: at most kPageLines stored lines,
  // and no more once kPageBytes are reached. Call it on a reader thread.
  virtual StoreStatus Read(const std::string& log, LogCursor* cursor,
                           std::vector<std::string>* lines, StoreClock::time_point deadline,
                           std::string* error) = 0;

  // The bytes the store takes on disk (the logs' table, or the SQLite file), -1 when it
  // cannot be told by the deadline. Call it on a reader thread.
  virtual std::int64_t StoredBytes(StoreClock::time_point deadline) = 0;

  static constexpr std::size_t kPageLines = 256;
  static constexpr std::size_t kPageBytes = 64u << 10;
  static constexpr std::size_t kReaders = 8;
  static constexpr std::size_t kMaxQueuedReads = 1024;
  static constexpr std::size_t kMaxQueuedLines = 32768;
  static constexpr std::size_t kMaxQueuedBytes = 64u << 20;

 protected:
  struct Pending {
    std::string log, arrival, line;
    Done done;
    StoreClock::time_point deadline;
  };
  LogStore() = default;
  // One transaction holding every line of the batch, in order; each line's end_line
  // continues its log's. kBusy only when nothing can have been stored.
  // `deadline` is the batch's earliest; past it nothing may be left to chance but COMMIT.
  virtual StoreStatus WriteBatch(const std::vector<Pending>& batch, StoreClock::time_point deadline,
                                 std::string* error) = 0;
  void StartWorkers();
  void StopWorkers();  // commits what is queued; the backend's destructor calls it first

 private:
  struct Job {
    std::function<void(StoreClock::time_point)> work;
    std::function<void()> late;
    StoreClock::time_point deadline;
  };
  void Write();
  void ReadJobs();
  void Watch();

  std::mutex mu_;
  std::condition_variable wake_, jobs_cv_, watch_cv_;
  std::deque<Pending> queue_;
  std::size_t queued_bytes_ = 0;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread writer_, watch_;
  std::vector<std::thread> readers_;
};

std::unique_ptr<LogStore> OpenSqliteLogStore(const std::string& path, std::string* error);
std::unique_ptr<LogStore> OpenPostgresLogStore(const std::string& address, std::string* error);

// UTC with milliseconds, e.g. 2026-12-23T02:13:14.123Z.
std::string ArrivalTime();

}  // namespace server
