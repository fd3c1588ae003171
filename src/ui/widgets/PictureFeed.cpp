#include "ui/widgets/PictureFeed.h"

#include <cstring>

#include "media/picture/Bitmap.h"

TPictureFeed::TPictureFeed(QObject* parent) : QObject(parent) {}

void TPictureFeed::Hook(const TBitmap& picture, int64_t ptsUs) {
  if (picture.Empty()) return;
  QImage copy(picture.Width(), picture.Height(), QImage::Format_BGR888);
  if (copy.isNull()) return;
  for (int r = 0; r < picture.Height(); ++r)
    std::memcpy(copy.scanLine(r), picture.ScanLine(r), static_cast<size_t>(picture.Width()) * 3);
  std::lock_guard<std::mutex> g(lock_);
  // A seek starts the times again: what waits from before never shows.
  if (!waiting_.empty() && ptsUs <= waiting_.back().Pts) waiting_.clear();
  if (waiting_.size() >= kWaiting) waiting_.pop_front();
  waiting_.push_back({ptsUs, std::move(copy)});
}

void TPictureFeed::ShowPicture(const TDisplayPicture& picture, const TDisplayRect&) {
  if (picture.PtsUs < 0) return;  // the sound's waveform
  {
    std::lock_guard<std::mutex> g(lock_);
    while (!waiting_.empty() && waiting_.front().Pts < picture.PtsUs) waiting_.pop_front();
    if (waiting_.empty() || waiting_.front().Pts != picture.PtsUs) return;
    shown_ = std::move(waiting_.front());
    waiting_.pop_front();
    hasShown_ = true;
  }
  if (notifyPending_.exchange(true)) return;
  // Dropped with the feed if it is gone by the time the main thread looks.
  QMetaObject::invokeMethod(
      this,
      [this] {
        notifyPending_ = false;
        emit PictureShown();
      },
      Qt::QueuedConnection);
}

bool TPictureFeed::TakePicture(QImage* picture, int64_t* ptsUs) {
  std::lock_guard<std::mutex> g(lock_);
  if (!hasShown_) return false;
  hasShown_ = false;
  *picture = std::move(shown_.Picture);
  *ptsUs = shown_.Pts;
  shown_ = TTimed();
  return true;
}

void TPictureFeed::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  waiting_.clear();
  shown_ = TTimed();
  hasShown_ = false;
}

void TPictureFeed::GetClientSize(int& width, int& height) {
  // The player only times and hands over its pictures here; any area does.
  width = 2;
  height = 2;
}
