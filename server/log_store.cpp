/*
 * Queues appends and reads in memory and runs them on worker threads against whichever database
 * backend was opened. One writer drains the queued lines into batches for the backend's
 * WriteBatch, eight readers run the scheduled jobs, and a watch thread answers what has waited too
 * long. All of them share the two queues, the byte count and the stop flag under one mutex. An
 * entry is moved out of its queue under that mutex by a single thread, which is why its callback
 * runs once. Callbacks run with the mutex released.
 */
#include "server/log_store.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

namespace server {

namespace {

// A batch is bounded so that one commit stays short and its memory small.
constexpr std::size_t kBatchLines = 1024;
constexpr std::size_t kBatchBytes = 4u << 20;
constexpr int kReaderNice = 10;

}  // namespace

// Both parts come from one clock reading, so the milliseconds belong to the second printed.
// Zero-padded fields make the texts sort in time order.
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

// "a\nb" gives 2, an empty line gives 1, and "a\n" gives 2 because the text after the last LF
// counts even when empty.
std::int64_t ServedLines(const std::string& stored) {
  return 1 + std::count(stored.begin(), stored.end(), '\n');
}

// With stored "a\nb\nc" and end 10, the first served line is 10 - 3 = 7, so from 8 skips one and
// leaves "b\nc". A `from` of 7 or less cuts nothing. `from` must be below `end`, or the search
// runs out of LFs.
void CutToCursor(std::int64_t end, std::int64_t from, std::string* stored) {
  std::int64_t skip = from - (end - ServedLines(*stored));
  std::size_t at = 0;
  while (skip-- > 0) at = stored->find('\n', at) + 1;
  stored->erase(0, at);
}

std::unique_ptr<LogStore> LogStore::Open(const std::string& where, std::string* error) {
  if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0)
    return OpenPostgresLogStore(where, error);
  return OpenSqliteLogStore(where, error);
}

void LogStore::Append(std::string log, std::string line, Done done) {
  Pending p{std::move(log), ArrivalTime(), std::move(line), std::move(done),
            StoreClock::now() + kStoreDeadline};
  std::unique_lock lock(mu_);
  if (stopping_ || queue_.size() >= kMaxQueuedLines ||
      queued_bytes_ + p.line.size() > kMaxQueuedBytes) {
    // Copied while the lock is held, since stopping_ may change once it is released. A refusal
    // runs `done` on the caller's thread.
    const bool closing = stopping_;
    lock.unlock();
    if (closing) return p.done(StoreStatus::kFailed, "the store is closing");
    return p.done(StoreStatus::kBusy, "too many lines are waiting for the store");
  }
  // Only the line's text is counted, and before the move empties it. Whoever takes the entry out
  // must subtract the same size.
  queued_bytes_ += p.line.size();
  queue_.push_back(std::move(p));
  lock.unlock();
  wake_.notify_one();
}

void LogStore::Schedule(std::function<void(StoreClock::time_point)> work,
                        std::function<void()> late) {
  std::unique_lock lock(mu_);
  if (stopping_ || jobs_.size() >= kMaxQueuedReads) {
    lock.unlock();
    return late();
  }
  // The deadline is taken under the lock, so jobs_ stays in deadline order and Watch need only
  // look at its front.
  jobs_.push_back({std::move(work), std::move(late), StoreClock::now() + kStoreDeadline});
  lock.unlock();
  jobs_cv_.notify_one();
}

void LogStore::StartWorkers() {
  writer_ = std::thread([this] { Write(); });
  for (std::size_t k = 0; k < kReaders; ++k) readers_.emplace_back([this] { ReadJobs(); });
  watch_ = std::thread([this] { Watch(); });
}

// Must finish while the backend object is still whole, because the writer calls its virtual
// WriteBatch until the queue is empty.
void LogStore::StopWorkers() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  jobs_cv_.notify_all();
  watch_cv_.notify_all();
  for (auto* t : {&writer_, &watch_})
    if (t->joinable()) t->join();
  for (auto& t : readers_)
    if (t.joinable()) t.join();
  readers_.clear();
}

// Lines that arrive while a commit runs wait for the next one, so under load each
// commit carries many lines and the commits per second stay few.
void LogStore::Write() {
  std::vector<Pending> batch, late;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Waking with an empty queue means stopping, so the writer leaves only once nothing is
      // queued.
      if (queue_.empty()) return;
      const auto now = StoreClock::now();
      std::size_t bytes = 0;
      // The first line is taken whatever its size; otherwise one above kBatchBytes would never
      // leave the queue.
      while (!queue_.empty() && batch.size() < kBatchLines &&
             (batch.empty() || bytes + queue_.front().line.size() <= kBatchBytes)) {
        queued_bytes_ -= queue_.front().line.size();
        // While stopping, an expired line is still put in the batch rather than turned away.
        if (queue_.front().deadline < now && !stopping_) {
          late.push_back(std::move(queue_.front()));
        } else {
          bytes += queue_.front().line.size();
          batch.push_back(std::move(queue_.front()));
        }
        queue_.pop_front();
      }
    }
    for (auto& p : late) p.done(StoreStatus::kBusy, "the store was too slow");
    late.clear();
    if (batch.empty()) continue;
    std::string error;
    auto deadline = batch.front().deadline;
    // The front line need not have the earliest deadline: Append computes it before taking the
    // lock, so two callers can queue in the other order.
    for (const auto& p : batch) deadline = std::min(deadline, p.deadline);
    const StoreStatus status = WriteBatch(batch, deadline, &error);
    if (status != StoreStatus::kOk)
      std::fprintf(stderr, "veltrano-content-server: cannot store %zu lines: %s\n", batch.size(),
                   error.c_str());
    // The batch is one transaction, so its lines share one result.
    for (auto& p : batch) p.done(status, error);
    batch.clear();
  }
}

void LogStore::ReadJobs() {
  // Reads yield the processor to the threads that answer files: a flood of reads keeps
  // the store busy, never the files waiting.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kReaderNice);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      jobs_cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.deadline < StoreClock::now())
      job.late();
    else
      job.work(job.deadline);
  }
}

// While every worker waits on a stopped database, what is queued behind them is still
// answered by its deadline.
void LogStore::Watch() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    // A timed poll: an expired entry may wait about 100 ms more before it is noticed.
    watch_cv_.wait_for(lock, std::chrono::milliseconds(100));
    const auto now = StoreClock::now();
    std::vector<Pending> lines;
    std::vector<Job> jobs;
    while (!queue_.empty() && queue_.front().deadline < now) {
      queued_bytes_ -= queue_.front().line.size();
      lines.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    while (!jobs_.empty() && jobs_.front().deadline < now) {
      jobs.push_back(std::move(jobs_.front()));
      jobs_.pop_front();
    }
    if (lines.empty() && jobs.empty()) continue;
    // A callback that called Append or Schedule with mu_ held would deadlock.
    lock.unlock();
    for (auto& p : lines) p.done(StoreStatus::kBusy, "the store was too slow");
    for (auto& j : jobs) j.late();
    lock.lock();
  }
}

}  // namespace server
