// Asynchronous tasks as C++20 coroutines, resumed by the frame loop on the main thread.
//
//   platform::Task Load(...) {
//     co_await platform::NextFrame();
//     co_await platform::WaitSeconds(clock, 2);
//     platform::WaitFor loaded{[req = request.get()] { return req->IsDone(); }};
//     co_await loaded;
//   }
//
// Name a WaitFor before awaiting it: GCC 12 destroys a lambda written inside the co_await
// expression twice, which frees its captured shared_ptr twice.
//   scheduler.Start(Load(...));
//
// A task runs synchronously up to its first co_await when started. A task never
// cancels another; Scheduler::Clear (scene reload) destroys them all.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/coroutine.h"

namespace platform {

class Task {
 public:
  struct promise_type;
  using Handle = coro::coroutine_handle<promise_type>;

  struct promise_type {
    std::function<bool()> ready;  // the awaited condition; empty: resume next frame
    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task();

  bool Done() const { return !handle_ || handle_.done(); }
  Handle Release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }

 private:
  Handle handle_;
};

// Awaitable: resumes when `ready()` holds, checked once per frame (the first check is
// on the next frame, so awaiting always yields at least one frame).
struct WaitFor {
  std::function<bool()> ready;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h) { h.promise().ready = ready; }
  void await_resume() const noexcept {}
};

// Awaitable: resumes on the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h) { h.promise().ready = nullptr; }
  void await_resume() const noexcept {}
};

// Awaitable: resumes on the first frame at which `seconds` of clock time have passed.
WaitFor WaitSeconds(const Clock& clock, float seconds);

class Scheduler {
 public:
  Scheduler() = default;
  ~Scheduler() { Clear(); }
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void Start(Task task);  // runs it up to its first co_await
  void Resume();          // once per frame: resumes every task whose condition holds
  void Clear();           // destroys every task (scene reload)
  int Count() const { return static_cast<int>(tasks_.size() + started_.size()); }

 private:
  std::vector<Task::Handle> tasks_;
  std::vector<Task::Handle> started_;  // started while Resume runs; joined afterwards
  bool resuming_ = false;
};

}  // namespace platform
