// Threads that say when they are done, and the signal they say it with.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <thread>

// A manual-reset event: stays set until Reset, wakes every waiter.
class TSignal {
 public:
  explicit TSignal(bool initiallySet = false) : set_(initiallySet) {}
  ~TSignal();
  // Also wakes the main thread's waits (WaitServingMainThread).
  void Set();
  void Reset();
  bool IsSet() const;
  // True when the signal is (or becomes) set within timeout.
  bool Wait(std::chrono::milliseconds timeout);
  void Wait();

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool set_;  // guarded by lock_
};

// A thread that says when it has finished, so that the main thread can wait
// for it while serving its hand-off queue (the thread may be waiting there).
class TWorker {
 public:
  TWorker() = default;
  ~TWorker() { Join(); }
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;
  // Throws std::system_error when the thread cannot be started.
  void Start(std::function<void()> body);
  // Waits for the end of the thread (nothing when none was started).
  void Join();
  bool Started() const { return thread_.joinable(); }
  // Set while no thread runs.
  TSignal& Finished() { return finished_; }

 private:
  std::thread thread_;
  TSignal finished_{true};
};

// One thread that runs what it is handed, in order: work the main thread
// should not wait for, such as freeing what a finished file's work held. It
// starts with the first call and ends with the object, after the last.
class TBackgroundQueue {
 public:
  TBackgroundQueue() = default;
  ~TBackgroundQueue();
  TBackgroundQueue(const TBackgroundQueue&) = delete;
  TBackgroundQueue& operator=(const TBackgroundQueue&) = delete;
  // The call, and everything it holds, ends in the queue's thread; run at
  // once when no thread can be started.
  void Post(std::function<void()> call);
  // Waits until every call handed so far has run. The main thread serves its
  // hand-off queue meanwhile (so does the end of the queue): a call may wait
  // there, as what it frees may tell the main thread of it.
  void Drain();

 private:
  void Loop();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> calls_;  // guarded by lock_
  bool quit_ = false;                       // guarded by lock_
  std::atomic<int> unfinished_{0};           // queued or running
  std::thread thread_;
};

// An event handler that one thread sets or clears while others call it. Each
// call takes the handler as it is at that moment, so one cleared in the
// meantime is never called (a call queued for the main thread before the
// clear does nothing instead of throwing std::bad_function_call).
template <typename Function>
class TGuardedHandler;

template <typename... Args>
class TGuardedHandler<std::function<void(Args...)>> {
 public:
  using Function = std::function<void(Args...)>;
  TGuardedHandler() = default;
  TGuardedHandler(const TGuardedHandler&) = delete;
  TGuardedHandler& operator=(const TGuardedHandler&) = delete;
  // Also takes nullptr, which clears it.
  TGuardedHandler& operator=(Function handler) {
    {
      std::lock_guard<std::mutex> g(lock_);
      handler_.swap(handler);
    }
    return *this;  // the old handler goes here, outside the lock
  }
  Function Get() const {
    std::lock_guard<std::mutex> g(lock_);
    return handler_;
  }
  explicit operator bool() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<bool>(handler_);
  }
  // Calls the handler of this moment, if any.
  void operator()(Args... args) const {
    if (const Function handler = Get()) handler(std::forward<Args>(args)...);
  }

 private:
  mutable std::mutex lock_;
  Function handler_;  // guarded by lock_
};
