// The main window's player pane: the video panel, the position bar with the
// elapsed and total time, Play / Pause / Stop / Previous / Next, the volume
// bar with mute, and the snapshot button. It plays the file list's selected
// row; player events arrive in the main thread.
//
// Keys (on the video, the position bar and the buttons): Space play/pause,
// Left/Right 5 s back/on, Page Up/Down 60 s, Home/End start/end, Up/Down
// volume, M mute. The position bar's tooltip is the time under the mouse.
#pragma once

#include <cstdint>

#include <QString>
#include <QWidget>

#include "media/player/MediaPlay.h"
#include "ui/widgets/PlayerController.h"

class QKeyEvent;
class QLabel;
class QMouseEvent;
class QToolButton;
class TSettingsStore;
class TTrackBar2;
struct TSnapshotResult;
class TVideoPanel;

// What the pane needs of the file list; the main window implements it.
class IPaneHost {
 public:
  virtual ~IPaneHost() = default;
  virtual int RowCount() const = 0;
  virtual int SelectedRow() const = 0;  // -1 when none
  // Selects and focuses row.
  virtual void SelectRow(int row) = 0;
  virtual QString RowFile(int row) const = 0;
  // Runs Add; the pane asks to be told when files came (PlayAfterAdd).
  virtual void RunAdd() = 0;
  virtual void Log(const QString& line) = 0;
};

class TPreviewPane : public QWidget {
  Q_OBJECT
 public:
  TPreviewPane(IPaneHost& host, TSettingsStore& settings, QWidget* parent = nullptr);
  ~TPreviewPane() override;

  // The state at showing: Play enabled, the rest disabled, volume and mute
  // from the settings.
  void FormShow();
  // Reads "volume" and "mute" again (after a dialog that plays changed them).
  void LoadVolume();
  // Stops and closes the player (Start, Remove of the last row, Clear, and
  // before the editing dialogs).
  void imgbtnStopClick();
  // After Add: plays the first row when Play on an empty list asked for it.
  void FilesAdded();
  // The list's selection changed: Previous and Next follow it.
  void UpdatePreviousNext();
  // Plays the selected row from its start (a double click on a row), even
  // while another file is paused; Add when the list is empty.
  void PlaySelected();

  // The buttons' handlers.
  void imgbtnPlayClick();
  void imgbtnPauseClick();
  void imgbtnPreClick();
  void imgbtnNextClick();
  void imgbtnSnapClick();
  // Mute on or off: the player, "mute" and the button's picture.
  void SetMuted(bool muted);

  bool Stopped() const { return stopped_; }
  bool Paused() const { return paused_; }
  TMediaPlayer& Player() { return control_.Player(); }
  TVideoPanel& Panel() { return *pan1; }

  // Whole seconds (negative as 0) as hours without padding, minutes and
  // seconds: 3725 gives "1:02:05".
  static QString ClockText(int64_t seconds);
  // What a snapshot tells the user over parent: the folder's replacement
  // ("Warning"), files that could not be written; then the folder is opened.
  // For the pane's snapshots and the progress window's.
  static void ShowSnapshotResult(QWidget* parent, const TSnapshotResult& result);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OpenRow(int row);
  void MediaPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void MediaPlayerPosition(int64_t pts);
  void MediaPlayerState(TPlayState state);
  void trcPreviewMouseDown(QMouseEvent* event);
  void trcPreviewMouseMove(QMouseEvent* event);
  void trcPreviewMouseUp(QMouseEvent* event);
  void trcVolumeChange();
  // Seeks to pts (clamped to the file) and shows it at once; position
  // reports are held back for a moment so the thumb does not jump back.
  void SeekTo(int64_t pts);
  // The pane's keys; false for keys it leaves to others.
  bool HandleKey(QKeyEvent* event, bool onButton);
  void ShowStopped();

  IPaneHost& host_;
  TSettingsStore& settings_;
  // A member: it is destroyed, and so stopped, before the child widgets,
  // the video panel among them.
  TPlayerController control_;
  TVideoPanel* pan1;
  TTrackBar2* trcPreview;
  TTrackBar2* trcVolume;
  QLabel* lblTime;
  QLabel* lblPTS;
  QToolButton* imgbtnPre;
  QToolButton* imgbtnPlay;
  QToolButton* imgbtnPause;
  QToolButton* imgbtnStop;
  QToolButton* imgbtnNext;
  QToolButton* imgbtnSnap;
  QToolButton* imgbtnMute;
  bool stopped_ = true, paused_ = false, playAfterAdd_ = false;
};
