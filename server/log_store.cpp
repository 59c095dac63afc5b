#include "server/log_store.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace server {

namespace {

// A batch is bounded so that one commit stays short and its memory small.
constexpr std::size_t kBatchLines = 1024;
constexpr std::size_t kBatchBytes = 4u << 20;

}  // namespace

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

std::unique_ptr<LogStore> LogStore::Open(const std::string& where, std::string* error) {
  if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0)
    return OpenPostgresLogStore(where, error);
  return OpenSqliteLogStore(where, error);
}

void LogStore::Append(std::string log, std::string line, Done done) {
  Pending p{std::move(log), ArrivalTime(), std::move(line), std::move(done)};
  std::unique_lock lock(mu_);
  if (stopping_) {
    lock.unlock();
    p.done(false, "the store is closing");
    return;
  }
  queue_.push_back(std::move(p));
  lock.unlock();
  wake_.notify_one();
}

void LogStore::StartWriter() {
  writer_ = std::thread([this] { Write(); });
}

void LogStore::StopWriter() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

// Lines that arrive while a commit runs wait for the next one, so under load each
// commit carries many lines and the commits per second stay few.
void LogStore::Write() {
  std::vector<Pending> batch;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::size_t bytes = 0;
      while (!queue_.empty() && batch.size() < kBatchLines &&
             (batch.empty() || bytes + queue_.front().line.size() <= kBatchBytes)) {
        bytes += queue_.front().line.size();
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    std::string error;
    const bool ok = WriteBatch(batch, &error);
    if (!ok)
      std::fprintf(stderr, "veltrano-content-server: cannot store %zu lines: %s\n", batch.size(),
                   error.c_str());
    for (auto& p : batch) p.done(ok, error);
    batch.clear();
  }
}

}  // namespace server
