/*
 * Runs coroutine tasks from the frame loop: Start runs one up to its first suspension, and Resume
 * then advances those whose condition holds. Ownership of the coroutine passes from Task to
 * Scheduler, which destroys it when done or in Clear.
 */
#include "platform/tasks.h"

#include <exception>
#include <string>

#include "platform/log.h"

namespace platform {

void Task::promise_type::unhandled_exception() {
  // A task that throws ends there; the frame loop goes on.
  try {
    // Rethrowing gives access to the current exception's type; returning normally then takes the
    // coroutine to its final suspension.
    throw;
  } catch (const std::exception& e) {
    Log::Error(std::string("task ended by an exception: ") + e.what());
  } catch (...) {
    Log::Error("task ended by an unknown exception");
  }
}

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = other.handle_;
    other.handle_ = {};
  }
  return *this;
}

Task::~Task() {
  if (handle_) handle_.destroy();
}

WaitFor WaitSeconds(const Clock& clock, float seconds) {
  const float until = clock.Time() + seconds;
  // The clock is captured by reference and must outlive the wait.
  return WaitFor{[&clock, until] { return clock.Time() >= until; }};
}

void Scheduler::Start(Task task) {
  Task::Handle h = task.Release();
  if (!h) return;
  h.resume();
  // final_suspend suspends, so a finished coroutine stays allocated until destroyed here.
  if (h.done()) {
    h.destroy();
    return;
  }
  (resuming_ ? started_ : tasks_).push_back(h);
}

void Scheduler::Resume() {
  // While this is set, Start appends to started_, so tasks_ does not grow under the loop.
  resuming_ = true;
  // Tasks started during this pass wait for the next frame, as a fresh co_await would.
  for (std::size_t k = 0; k < tasks_.size(); ++k) {
    Task::Handle h = tasks_[k];
    auto& ready = h.promise().ready;
    if (ready && !ready()) continue;
    h.resume();
  }
  // Compacts in place, keeping the order of unfinished tasks.
  std::size_t kept = 0;
  for (Task::Handle h : tasks_) {
    if (h.done())
      h.destroy();
    else
      tasks_[kept++] = h;
  }
  tasks_.resize(kept);
  tasks_.insert(tasks_.end(), started_.begin(), started_.end());
  started_.clear();
  resuming_ = false;
}

void Scheduler::Clear() {
  for (Task::Handle h : tasks_) h.destroy();
  for (Task::Handle h : started_) h.destroy();
  tasks_.clear();
  started_.clear();
}

}  // namespace platform
