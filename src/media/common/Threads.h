// Threads that say when they are done, and the signal they say it with.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A manual-reset event: stays set until Reset, wakes every waiter.
class TSignal {
 public:
  explicit TSignal(bool initiallySet = false) : set_(initiallySet) {}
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
