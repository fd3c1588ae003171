/*
 * Gives threads a way to report that they have ended. TSignal is a mutex-guarded flag with a
 * condition variable, and TWorker uses one as its finished flag. Setting a TSignal also wakes
 * WaitServingMainThread waiters, so TWorker::Join can wait on it while the main thread keeps
 * serving. TBackgroundQueue starts its one thread on the first Post and runs the calls in order.
 * It counts calls that are queued or running, and Drain waits for that count to reach zero.
 */
#include "media/common/Threads.h"

#include <system_error>

#include "media/common/MainThread.h"
#include "media/common/RaceDetector.h"

TSignal::~TSignal() { ForgetLock(&lock_); }

void TSignal::Set() {
  {
    std::lock_guard<std::mutex> g(lock_);
    set_ = true;
  }
  // Notified after the lock is released, so woken waiters do not block at once on the mutex.
  changed_.notify_all();
  WakeMainThreadWaiters();
}

void TSignal::Reset() {
  std::lock_guard<std::mutex> g(lock_);
  set_ = false;
}

bool TSignal::IsSet() const {
  std::lock_guard<std::mutex> g(lock_);
  return set_;
}

bool TSignal::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, timeout, [&] { return set_; });
}

void TSignal::Wait() {
  std::unique_lock<std::mutex> g(lock_);
  changed_.wait(g, [&] { return set_; });
}

void TWorker::Start(std::function<void()> body) {
  // Assigning to a joinable std::thread calls std::terminate, so any earlier thread is joined
  // first.
  Join();
  finished_.Reset();
  try {
    thread_ = std::thread([this, body = std::move(body)] {
      body();
      finished_.Set();
    });
  } catch (...) {
    // Keeps Finished set while no thread runs, then rethrows the start failure.
    finished_.Set();
    throw;
  }
}

void TWorker::Join() {
  if (!thread_.joinable()) return;
  // A thread cannot join itself (std::thread::join throws), so a Join from the worker's own body
  // detaches it instead.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  WaitServingMainThread([this] { return finished_.IsSet(); });
  thread_.join();
}

TBackgroundQueue::~TBackgroundQueue() {
  Drain();
  {
    std::lock_guard<std::mutex> g(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  ForgetLock(&lock_);
}

void TBackgroundQueue::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Loop(); });
      } catch (const std::system_error&) {
        // No thread to be had: done here, late rather than never.
      }
    }
    if (thread_.joinable()) {
      ++unfinished_;
      calls_.push_back(std::move(call));
      // Marks the call as queued, so the fallback below runs it only when no thread could be had.
      call = nullptr;
    }
  }
  if (call) {
    call();
    return;
  }
  changed_.notify_all();
}

void TBackgroundQueue::Drain() {
  WaitServingMainThread([this] { return unfinished_.load() == 0; });
}

void TBackgroundQueue::Loop() {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    changed_.wait(g, [&] { return !calls_.empty() || quit_; });
    // Quit with calls still queued keeps looping, so every posted call runs before the thread
    // ends.
    if (calls_.empty()) return;
    std::function<void()> call = std::move(calls_.front());
    calls_.pop_front();
    g.unlock();
    call();
    call = nullptr;  // what it held goes here too, not in the caller's thread
    // Decremented only after the call and what it captured are gone, so Drain reaches zero only
    // once everything is freed.
    --unfinished_;
    WakeMainThreadWaiters();
    g.lock();
  }
}
