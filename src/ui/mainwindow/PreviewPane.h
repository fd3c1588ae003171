// The main window's player pane: the video panel, the position bar with the
// elapsed and total time, Play / Pause / Stop / Previous / Next, the volume
// bar with mute, and the snapshot button.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;
class TSettingsStore;
class TTrackBar2;

// What the pane needs of the file list; the main window implements it.
class IPaneHost {
 public:
  virtual ~IPaneHost() = default;
  virtual int RowCount() const = 0;
  virtual int SelectedRow() const = 0;  // -1 when none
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
  void PlaySelected();

  bool Stopped() const { return stopped_; }
  bool Paused() const { return paused_; }

 private:
  IPaneHost& host_;
  TSettingsStore& settings_;
  QWidget* pan1;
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
