/*
 * Queues calls from other threads in one shared Dispatcher and runs them on the thread recorded as
 * main. CallInMainThread queues a pointer to a PendingCall on its stack and sleeps on ran until
 * the main thread marks it done. PostToMainThread queues a heap PendingCall that owns its function
 * and is deleted after running. The main thread drains the queue in ProcessPendingMessages, called
 * from the event loop after the wake-up hook fires, or from WaitServingMainThread.
 */
#include "media/common/MainThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <exception>
#include <mutex>
#include <thread>

namespace {

struct PendingCall {
  // Points at the caller's function for waited calls, and at owned for posted ones.
  const std::function<void()>* fn;
  std::exception_ptr error;
  bool done = false;
  // Set for posted calls: the call owns its function and nobody waits.
  std::unique_ptr<std::function<void()>> owned;
};

struct Dispatcher {
  std::mutex lock;
  std::condition_variable queued;  // a call arrived (main thread waits on it)
  std::condition_variable ran;     // a call finished (workers wait on it)
  // -- protected by lock:
  std::deque<PendingCall*> calls;
  std::function<void()> wakeup;
  // Default-initialised on the thread that first calls D().
  std::thread::id mainThread = std::this_thread::get_id();
};

Dispatcher& D() {
  static Dispatcher d;
  return d;
}

// Captures the program's first thread during static initialisation.
[[maybe_unused]] const bool kMainThreadCaptured = (D(), true);

}  // namespace

void SetMainThread() {
  std::lock_guard<std::mutex> g(D().lock);
  D().mainThread = std::this_thread::get_id();
}

bool IsMainThread() {
  std::lock_guard<std::mutex> g(D().lock);
  return D().mainThread == std::this_thread::get_id();
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

void CallInMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  Dispatcher& d = D();
  // Lives on this stack until the wait below sees done set.
  PendingCall call{&fn, nullptr, false, nullptr};
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> g(d.lock);
    d.calls.push_back(&call);
    // The hook is copied under the lock and called outside it, so the hook may take d.lock itself.
    wakeup = d.wakeup;
  }
  d.queued.notify_all();
  if (wakeup) wakeup();
  std::unique_lock<std::mutex> g(d.lock);
  // done is set under d.lock, so this predicate cannot miss it between its test and the sleep.
  d.ran.wait(g, [&] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

void PostToMainThread(std::function<void()> fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  Dispatcher& d = D();
  auto* call = new PendingCall{nullptr, nullptr, false, std::make_unique<std::function<void()>>(std::move(fn))};
  call->fn = call->owned.get();
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> g(d.lock);
    d.calls.push_back(call);
    wakeup = d.wakeup;
  }
  d.queued.notify_all();
  if (wakeup) wakeup();
}

int ProcessPendingMessages() {
  Dispatcher& d = D();
  int count = 0;
  for (;;) {
    PendingCall* call;
    {
      std::lock_guard<std::mutex> g(d.lock);
      // The lock is dropped while a call runs, so calls queued meanwhile, even by that call, run
      // in this same pass.
      if (d.calls.empty()) break;
      call = d.calls.front();
      d.calls.pop_front();
    }
    if (call->owned) {
      // Nobody waits for a posted call; its failure has nowhere to go.
      try {
        (*call->fn)();
      } catch (...) {
      }
      delete call;
      ++count;
      continue;
    }
    try {
      (*call->fn)();
    } catch (...) {
      // Carried back to the waiting worker, which rethrows it.
      call->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> g(d.lock);
      call->done = true;
    }
    d.ran.notify_all();
    ++count;
  }
  return count;
}

int QueuedMainThreadCalls() {
  std::lock_guard<std::mutex> g(D().lock);
  return static_cast<int>(D().calls.size());
}

int WaitAndProcessPendingMessages(std::chrono::milliseconds timeout) {
  Dispatcher& d = D();
  {
    std::unique_lock<std::mutex> g(d.lock);
    // Returns early once anything is queued; on timeout, ProcessPendingMessages finds an empty
    // queue and returns 0.
    d.queued.wait_for(g, timeout, [&] { return !d.calls.empty(); });
  }
  return ProcessPendingMessages();
}

void SetMainThreadWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> g(D().lock);
  D().wakeup = std::move(wakeup);
}

bool WaitServingMainThread(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  Dispatcher& d = D();
  const bool main = IsMainThread();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Drained outside the lock before sleeping, so a worker that the condition waits for is not
    // stuck behind the main thread.
    if (main) ProcessPendingMessages();
    std::unique_lock<std::mutex> g(d.lock);
    bool finished = false;
    const bool woken = d.queued.wait_until(g, deadline, [&] {
      finished = done();
      return finished || (main && !d.calls.empty());
    });
    if (finished) return true;
    // wait_until returns false only at the deadline with neither condition true.
    if (!woken) return false;
  }
}

void WaitServingMainThread(const std::function<bool()>& done) {
  // Waits in one-hour slices until done() holds.
  while (!WaitServingMainThread(done, std::chrono::hours(1))) {
  }
}

void WakeMainThreadWaiters() {
  Dispatcher& d = D();
  { std::lock_guard<std::mutex> g(d.lock); }
  d.queued.notify_all();
}
