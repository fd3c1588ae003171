// The progress window: the running file, its time, length, size and
// percentage, the time left, a preview of the output, Pause / Resume / Cancel,
// a snapshot button and the choices for the end of the run. The main window
// fills it from the run's reports; closing it cancels the run.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QTreeWidget>

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

// The preview picture box: the latest picture fitted into it, redrawn by the
// window's timer.
class TPreviewBox : public QWidget {
 public:
  explicit TPreviewBox(QWidget* parent);
  void SetPicture(const QImage& picture) {
    picture_ = picture;
    fitted_ = QImage();
  }
  const QImage& Picture() const { return picture_; }
  // The box as shown: background and fitted picture.
  QImage Shown() const;
  QSize sizeHint() const override { return {372, 210}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void Draw(QPainter& p, const QRect& box) const;
  QImage picture_;
  mutable QImage fitted_;  // picture_ at the size it was last drawn
};

// One row per running file: a small picture and its name, its percentage as
// a bar and its time left. The context menu (mouse, the menu key or
// Shift+F10 on the current row) stops that file alone.
class TRunningFiles : public QTreeWidget {
  Q_OBJECT
 public:
  enum { colFile, colProgress, colLeft };
  // A row's picture changes at most this often.
  static constexpr int kPictureIntervalMs = 500;
  explicit TRunningFiles(QWidget* parent);

  // Adds the task's row when it has none.
  void ShowFile(int task, const QString& source, int percent, double secondsLeft);
  void SetPicture(int task, const QImage& picture);
  void RemoveFile(int task);
  int TaskOfRow(int row) const;
  int RowOfTask(int task) const;
  // The menu the context menu shows for a row (for tests: its actions).
  QMenu* MenuFor(int task);

 signals:
  void StopFileClicked(int task);

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QTreeWidgetItem* ItemOf(int task) const;
  void PopupFor(QTreeWidgetItem* item, const QPoint& at);
  QMenu* menu_ = nullptr;
  QElapsedTimer clock_;  // when each row's picture last changed
};

class TfrmProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmProgress(QWidget* parent = nullptr);

  // A new run: labels cleared, bar at 0, "Open the output folder after
  // conversion" checked, Pause enabled.
  void Reset();
  // Cancel was pressed or the window closed: the buttons say so until
  // RunEnded.
  bool CancelAsked() const { return cancelAsked_; }
  // The run is over; the window closes.
  void RunEnded();

  bool OpenFolderAfter() const;
  bool ShutDownAfter() const;

  void ShowProgress(const QString& source, int taskNumber, int taskCount, int64_t currentUs, int64_t totalUs,
                    int64_t sizeBytes, int percent);
  void ShowEstimate(double fileSecondsLeft, double runSecondsLeft, int64_t finalBytes);
  void SetPreviewPicture(const QImage& picture);
  TPreviewBox* PreviewBox() const { return imgPreview; }
  // The files running now, each with its own row.
  TRunningFiles* RunningFiles() const { return lstRunning; }

 signals:
  void PauseClicked();
  void ResumeClicked();
  void CancelClicked();
  void SnapshotClicked();
  void StopFileClicked(int task);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void btnCancelClick();

  TPreviewBox* imgPreview;
  TRunningFiles* lstRunning;
  QLabel *lblTime, *lblLength, *lblSize, *lblProgress, *lblOutput, *lblRemaining, *lblFinalSize;
  QProgressBar* progbarFile;
  QPushButton *btnPause, *btnResume, *btnCancel;
  QCheckBox *ckShutDown, *ckOpen;
  QToolButton* imgbtnSnap;
  QTimer* Timer1;
  bool running_ = false, cancelAsked_ = false;
};
