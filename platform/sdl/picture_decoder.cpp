// The worker thread that decodes pictures off the frame.
#include "platform/sdl/picture_decoder.h"

#include <utility>
#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace platform {

// worker_ is the last member declared, so the mutex, conditions, queues and stop_ exist before Run
// can touch them.
PictureDecoder::PictureDecoder() : worker_([this] { Run(); }) {}

PictureDecoder::~PictureDecoder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  abandon_.store(true, std::memory_order_relaxed);
  wake_.notify_all();
  worker_.join();
}

void PictureDecoder::Enqueue(const std::shared_ptr<PictureJob>& job, bool urgent) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (urgent ? urgent_ : ahead_).push_back(job);
  }
  wake_.notify_one();
}

void PictureDecoder::Finish(const std::shared_ptr<PictureJob>& job) {
  // Run makes the same exchange from Queued to Decoding, so only one of the two threads decodes a
  // queued job.
  int expected = PictureJob::Queued;
  if (job->state.compare_exchange_strong(expected, PictureJob::Decoding)) {
    Decode(*job);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Run takes mutex_ after decoding and before it notifies, so the state cannot settle unnoticed
  // between this test and the sleep.
  settled_.wait(lock, [&] {
    const int s = job->state.load(std::memory_order_acquire);
    return s != PictureJob::Queued && s != PictureJob::Decoding;
  });
}

std::vector<std::shared_ptr<PictureJob>> PictureDecoder::TakeFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(finished_, {});
}

void PictureDecoder::Run() {
  bool background = false;
  for (;;) {
    std::shared_ptr<PictureJob> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !urgent_.empty() || !ahead_.empty(); });
      if (stop_) return;
      auto& queue = urgent_.empty() ? ahead_ : urgent_;
      job = queue.front().lock();
      queue.pop_front();
    }
    if (!job) continue;  // nobody wants it any more
#if defined(__linux__)
    // The worker of downloads gives way to the frame loop on a busy machine; their budget
    // counts this thread's own CPU time, so the lower priority refuses nothing more.
    if (job->downloaded && !background)
      background = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10) == 0;
#endif
    int expected = PictureJob::Queued;
    if (job->state.compare_exchange_strong(expected, PictureJob::Decoding)) Decode(*job, &abandon_);
    {
      // Handed back, so that the last reference (and the texture) is dropped on the main thread.
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.push_back(std::move(job));
    }
    settled_.notify_all();
  }
}

}  // namespace platform
