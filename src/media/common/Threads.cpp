#include "media/common/Threads.h"

#include "media/common/MainThread.h"
#include "media/common/RaceDetector.h"

TSignal::~TSignal() { ForgetLock(&lock_); }

void TSignal::Set() {
  {
    std::lock_guard<std::mutex> g(lock_);
    set_ = true;
  }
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
  Join();
  finished_.Reset();
  try {
    thread_ = std::thread([this, body = std::move(body)] {
      body();
      finished_.Set();
    });
  } catch (...) {
    finished_.Set();
    throw;
  }
}

void TWorker::Join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  WaitServingMainThread([this] { return finished_.IsSet(); });
  thread_.join();
}
