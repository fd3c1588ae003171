// What the trim and crop dialogs share: a player of their own playing one
// file into a video panel, with Play, Pause and Stop, a position bar that
// seeks when released, the time labels, and a line that says why a file
// does not play. The player's position and state events reach the dialog on
// the main thread (the player hands them over); nothing here waits for them.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

#include "media/player/MediaPlay.h"
#include "ui/widgets/PlayerController.h"

class QKeyEvent;
class QLabel;
class QToolButton;
class TSettingsStore;
class TTrackBar2;
class TVideoPanel;

class TPlayerDialog : public QDialog {
  Q_OBJECT
 public:
  ~TPlayerDialog() override;

  TMediaPlayer& Player() { return control_.Player(); }
  // The file's duration from its opening; 0 when it did not open.
  int64_t DurationUs() const { return control_.DurationUs(); }
  // The time last reported by the player (or sought), microseconds.
  int64_t PositionUs() const { return control_.PositionUs(); }
  bool Stopped() const { return stopped_; }
  bool Paused() const { return paused_; }
  // Why the file does not play; empty while it does.
  QString OpenError() const { return openError_; }

  void imgbtnPlayClick();
  void imgbtnpauseClick();
  void imgbtnStopClick();

  // Closing in any way (Ok, Cancel, Escape, the title bar's close button,
  // which is Cancel) stops the player.
  void done(int result) override;

 protected:
  TPlayerDialog(TSettingsStore& settings, QWidget* parent);

  // Opens file into the panel and plays it. False when it cannot be played;
  // the reason is shown and kept in OpenError().
  bool OpenFile(const QString& file);
  // Stops and closes the player; the controls show the stopped state.
  void StopPlayer();
  // Seeks to pts (microseconds from the start), skipped without a duration;
  // exact shows the picture at pts rather than the key frame before it.
  void SeekTo(int64_t pts, bool exact = false);
  // Pauses a playing file (for stepping and for keys that need a still picture).
  void PauseIfPlaying();
  // Keys no control took (a focused button takes Space as its click): Space
  // plays and pauses.
  virtual bool HandleKey(QKeyEvent* event);

  // For subclasses, on the main thread: the file opened (before OpenFile
  // returns); a new position.
  virtual void FileOpened(int64_t durationUs, int frameWidth, int frameHeight) {
    (void)durationUs, (void)frameWidth, (void)frameHeight;
  }
  virtual void PositionChanged(int64_t pts) { (void)pts; }
  // The position bar's Max for the file just opened.
  virtual int PreviewMax() const = 0;
  // The current time as lblTime shows it.
  virtual QString TimeText(int64_t pts) const;

  void keyPressEvent(QKeyEvent* event) override;

  TSettingsStore& settings_;
  TPlayerController control_;
  TMediaPlayer& player_;
  TVideoPanel* imgPreview;
  TTrackBar2* trcPreview;
  QLabel* lblTime;
  QLabel* lblPTS;
  QToolButton* imgbtnPlay;
  QToolButton* imgbtnpause;
  QToolButton* imgbtnStop;
  QLabel* lblMessage;  // why the file does not play

  QString file_;
  QString openError_;
  bool stopped_ = true, paused_ = false;

 private:
  void MediaPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void MediaPlayerPosition(int64_t pts);
  void MediaPlayerState(TPlayState state);
  void ShowPlaying();
  void ShowStopped();
  void trcPreviewMouseDown(QMouseEvent* event);
  void trcPreviewMouseUp(QMouseEvent* event);
};
