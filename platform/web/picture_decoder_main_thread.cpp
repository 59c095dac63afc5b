// The browser build runs on one thread: pictures queued for decoding are decoded at the end
// of a frame, within a budget, instead of on a worker.
#include <chrono>
#include <utility>

#include "platform/sdl/picture_decoder.h"

namespace platform {

namespace {

// What decoding may add to one frame; at least one picture is decoded per frame.
constexpr double kDecodeBudgetMs = 6.0;

}  // namespace

PictureDecoder::PictureDecoder() = default;

PictureDecoder::~PictureDecoder() = default;

void PictureDecoder::Enqueue(const std::shared_ptr<PictureJob>& job, bool urgent) {
  (urgent ? urgent_ : ahead_).push_back(job);
}

void PictureDecoder::Finish(const std::shared_ptr<PictureJob>& job) {
  int expected = PictureJob::Queued;
  if (job->state.compare_exchange_strong(expected, PictureJob::Decoding)) Decode(*job, &abandon_);
}

std::vector<std::shared_ptr<PictureJob>> PictureDecoder::TakeFinished() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  bool decoded_one = false;
  while (!urgent_.empty() || !ahead_.empty()) {
    if (decoded_one &&
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() >= kDecodeBudgetMs)
      break;
    auto& queue = urgent_.empty() ? ahead_ : urgent_;
    std::shared_ptr<PictureJob> job = queue.front().lock();
    queue.pop_front();
    if (!job) continue;  // nobody wants it any more
    int expected = PictureJob::Queued;
    if (job->state.compare_exchange_strong(expected, PictureJob::Decoding)) {
      Decode(*job, &abandon_);
      decoded_one = true;
    }
    finished_.push_back(std::move(job));
  }
  return std::exchange(finished_, {});
}

void PictureDecoder::Run() {}

}  // namespace platform
