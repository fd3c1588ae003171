/*
 * Shows a task's pictures in a window that an installed factory makes: the worker thread stores
 * the picture and its time, and the main thread builds the window on first use, paints it and
 * records whether the user closed it. The factory is process-wide and guarded by a mutex.
 */
#include "media/engine/Previewer.h"

#include "media/common/FFUtils.h"
#include "media/common/MainThread.h"

namespace {
std::mutex gFactoryLock;
TPreviewWindowFactory gFactory;  // guarded by gFactoryLock
}  // namespace

void SetPreviewWindowFactory(TPreviewWindowFactory factory) {
  std::lock_guard<std::mutex> g(gFactoryLock);
  gFactory = std::move(factory);
}

bool HasPreviewWindowFactory() {
  std::lock_guard<std::mutex> g(gFactoryLock);
  return static_cast<bool>(gFactory);
}

TPreviewer::~TPreviewer() {
  if (window_) CallInMainThread([this] { window_.reset(); });
}

bool TPreviewer::ShowPicture(const TBitmap* bitmap, int frameNumber, int64_t pts) {
  if (closed_) return false;
  bitmap_ = bitmap;
  frameNumber_ = frameNumber;
  pts_ = pts;
  CallInMainThread([this] { PaintPicture(); });
  return !closed_;
}

void TPreviewer::PaintPicture() {
  if (closed_) return;
  if (!window_) {
    TPreviewWindowFactory factory;
    {
      std::lock_guard<std::mutex> g(gFactoryLock);
      // Copied under the lock so the factory itself runs without holding it.
      factory = gFactory;
    }
    if (factory) window_ = factory();
    if (!window_) {
      // Without a factory, or when it yields no window, the previewer stays closed and later calls
      // return at once.
      closed_ = true;  // nowhere to show pictures
      return;
    }
  }
  window_->Paint(*bitmap_, TimeToText(pts_));
  closed_ = window_->IsClosed();
}
