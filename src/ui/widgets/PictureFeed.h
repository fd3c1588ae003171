// Hands a player's pictures to the main thread with their time, at the
// moment the player shows them.
//
// The player's hook (on its video thread) gives each decoded picture in RGB
// and its time; the feed keeps a copy. As the player's display it learns
// which picture is on screen (on the play thread) and passes that one with
// its time to the main thread, where PictureShown fires. A slow main thread
// sees only the newest picture; nothing waits for it.
//
// Use: give the player the feed as its display, Hook() as its hook handler,
// and Hook on. Stop the player (Stop(true)) before the feed is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include <QImage>
#include <QObject>

#include "media/player/PlayerDisplay.h"

class TBitmap;

class TPictureFeed : public QObject, public TPlayerDisplay {
  Q_OBJECT
 public:
  explicit TPictureFeed(QObject* parent = nullptr);

  // The player's hook handler: copies the picture (video thread).
  void Hook(const TBitmap& picture, int64_t ptsUs);
  // The picture on screen now and its time; false when none came since the
  // last call. Main thread.
  bool TakePicture(QImage* picture, int64_t* ptsUs);
  // Forgets the pictures on their way (after Stop).
  void Clear();

  // TPlayerDisplay (play thread, GetClientSize on the main thread).
  void GetClientSize(int& width, int& height) override;
  void ShowPicture(const TDisplayPicture& picture, const TDisplayRect& rect) override;
  void FillBackground(const TDisplayRect&) override {}

 signals:
  // A picture is ready for TakePicture (queued to the main thread).
  void PictureShown();

 private:
  struct TTimed {
    int64_t Pts = 0;
    QImage Picture;
  };
  // Decoded pictures wait here until shown: the player's queue is short, so
  // a few suffice; older ones were dropped by the player.
  static constexpr size_t kWaiting = 6;

  std::mutex lock_;
  std::deque<TTimed> waiting_;  // guarded by lock_, oldest first
  TTimed shown_;                // guarded by lock_
  bool hasShown_ = false;       // guarded by lock_
  std::atomic<bool> notifyPending_{false};
};
