// One player as every window that plays a file drives it (the main window's
// pane, the trim, crop and watermark dialogs): the libraries loaded from
// "LibAV" beside the program, the file opened into a display, volume and
// mute kept in the settings, the position bar's arithmetic, seeks that hold
// back the reports from before them or follow a dragged bar at a bounded
// rate, and the file left at its start, paused, when it ended.
//
// The windows keep what they show (buttons, labels, their own states); the
// controller keeps the player and the playing file's duration and position.
// The player's file-open, position and state events reach the handlers on
// the main thread. Position and state events that come while the controller
// stops or replaces the file are dropped: they are about the old file.
//
// Destroy it before the display it plays into (a member of the window does
// that: members go before the window's child widgets).
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "media/player/MediaPlay.h"

class QMouseEvent;
class TPlayerDisplay;
class TSettingsStore;
class TTrackBar2;

class TPlayerController : public QObject {
  Q_OBJECT
 public:
  // Main thread. The file opened (during Open): its duration in
  // microseconds (-1 without one) and picture size (-1 without video); the
  // handler may set the size the player draws at.
  using TFileOpenHandler =
      std::function<void(int64_t durationUs, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight)>;
  using TPositionHandler = std::function<void(int64_t ptsUs)>;
  using TStateHandler = std::function<void(TPlayState state)>;

  // settings keeps "volume" and "mute"; null for none.
  explicit TPlayerController(TSettingsStore* settings, QObject* parent = nullptr);
  // Stops the player; no handler runs any more.
  ~TPlayerController() override;

  TMediaPlayer& Player() { return player_; }
  const TMediaPlayer& Player() const { return player_; }

  void SetOnFileOpen(TFileOpenHandler handler) { onFileOpen_ = std::move(handler); }
  void SetOnPosition(TPositionHandler handler) { onPosition_ = std::move(handler); }
  void SetOnState(TStateHandler handler) { onState_ = std::move(handler); }

  // ---- opening and stopping
  // Loads the player's libraries when they are not loaded yet; false with
  // the loader's reason.
  bool LoadLibraries(QString* why);
  // Loads the libraries if needed and plays file into display from its
  // start; seeking ends and the position goes back to 0. False with the
  // reason (may be empty) in why.
  bool Open(const QString& file, TPlayerDisplay* display, QString* why);
  // Stops and closes the file and waits for the player; seeking ends and
  // the position goes back to 0.
  void Stop();
  // The last Open succeeded and no Stop came since.
  bool IsOpen() const { return open_; }

  // ---- volume and mute
  // The player's volume (0..128); SetVolume also keeps it as "volume".
  void ApplyVolume(int volume);
  void SetVolume(int volume);
  // The player's mute, kept as "mute".
  void SetMuted(bool muted);
  // "mute" as stored: 1 mutes and 0 unmutes the player, other values leave
  // it as it is. The state applied, or false when none was.
  bool ApplyStoredMute(bool* muted = nullptr);

  // ---- the position bar: positions 0..Max over the file's duration
  void SetPositionBar(TTrackBar2* bar) { bar_ = bar; }
  // The playing file's duration in microseconds, as the window set it from
  // the file-open event (0 when none).
  int64_t DurationUs() const { return duration_; }
  void SetDurationUs(int64_t durationUs) { duration_ = durationUs; }
  // The last position reported, or sought to, in microseconds.
  int64_t PositionUs() const { return position_; }
  void SetPositionUs(int64_t ptsUs) { position_ = ptsUs; }
  // The bar's position for a time and the time for a position; false when
  // there is nothing to divide by (no duration or no bar length).
  bool PositionFor(int64_t ptsUs, int* position) const;
  bool TimeFor(int position, int64_t* ptsUs) const;
  // Moves the bar with seeking held, so that its own change is no request
  // to move.
  void SetBarQuietly(int position);
  // The same, with the bar's Max set first.
  void SetBarQuietly(int max, int position);

  // ---- seeking
  // The bar is held, or a seek just went out: positions from before it do
  // not move the bar.
  bool Seeking() const { return seeking_; }
  void SetSeeking(bool seeking);
  // The bar's left button: pressed, positions stop moving the bar; let go,
  // the time to seek to, or false (and seeking ends) when there is none or
  // the window is stopped.
  void BarPressed(const QMouseEvent* event);
  bool BarReleased(const QMouseEvent* event, bool stopped, int64_t* ptsUs);
  // Seeking on for a moment (300 ms), then off.
  void HoldSeeking();
  // Seeks to ptsUs as it is, leaving the bar where it is; reports from
  // before it are held back.
  void Seek(int64_t ptsUs);
  // Seeks to ptsUs, clamped to the file, and moves the bar there; reports
  // from before it are held back. Nothing without a duration. exact shows
  // the picture at ptsUs rather than the key picture before it.
  bool SeekTo(int64_t ptsUs, bool exact = false);
  // Seeks to a bar position at once, then at most once every 120 ms while
  // the bar keeps moving; the last position always goes. Only while a file
  // is open.
  void SeekThrottled(int position);
  // A throttled seek went out less than an interval ago.
  bool ThrottleActive() const { return throttle_.isActive(); }

  // ---- the end of the file
  // The file stays open at its start, paused, ready to play again.
  void RewindPaused();

 private:
  void MediaPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void ThrottleTick();

  TSettingsStore* settings_;
  TTrackBar2* bar_ = nullptr;
  TFileOpenHandler onFileOpen_;
  TPositionHandler onPosition_;
  TStateHandler onState_;
  int64_t duration_ = 0, position_ = 0;  // microseconds
  bool open_ = false;
  // Set while the player is told to stop: its last events are not news.
  bool stopping_ = false;
  bool seeking_ = false;
  QTimer seekHold_;
  int pendingSeek_ = -1;  // bar position waiting for the throttle
  int lastSeek_ = -1;
  QTimer throttle_;
  // Last: destroyed (and so stopped) first.
  TMediaPlayer player_;
};
