// Work for a QThreadPool whose hand-off the race detector can follow: Qt
// queues it behind locks the detector cannot see, so without this everything
// the task reads that the starting thread wrote would show as a race.
#pragma once

#include <functional>
#include <utility>

#include <QRunnable>
#include <QThreadPool>

#include "media/common/RaceDetector.h"

class TPoolTask : public QRunnable {
 public:
  explicit TPoolTask(std::function<void()> body) : body_(std::move(body)) { HandOffRelease(this); }
  void run() override {
    HandOffAcquire(this);
    body_();
  }

 private:
  std::function<void()> body_;
};

// Runs body on pool as QThreadPool::start does.
inline void StartOnPool(QThreadPool& pool, std::function<void()> body) {
  pool.start(new TPoolTask(std::move(body)));
}
