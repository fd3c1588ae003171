// The progress window: the running file, its time, length, size and
// percentage, the time left, a preview of the output, Pause / Resume / Cancel,
// a snapshot button and the choices for the end of the run. The main window
// fills it from the run's reports; closing it cancels the run.
#pragma once

#include <QDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

// The preview picture box: the latest picture fitted into it, redrawn by the
// window's timer.
class TPreviewBox : public QWidget {
 public:
  explicit TPreviewBox(QWidget* parent);
  void SetPicture(const QImage& picture) { picture_ = picture; }
  const QImage& Picture() const { return picture_; }
  // The box as shown: background and fitted picture.
  QImage Shown() const;
  QSize sizeHint() const override { return {372, 210}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void Draw(QPainter& p, const QRect& box) const;
  QImage picture_;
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

 signals:
  void PauseClicked();
  void ResumeClicked();
  void CancelClicked();
  void SnapshotClicked();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void btnCancelClick();

  TPreviewBox* imgPreview;
  QLabel *lblTime, *lblLength, *lblSize, *lblProgress, *lblOutput, *lblRemaining, *lblFinalSize;
  QProgressBar* progbarFile;
  QPushButton *btnPause, *btnResume, *btnCancel;
  QCheckBox *ckShutDown, *ckOpen;
  QToolButton* imgbtnSnap;
  QTimer* Timer1;
  bool running_ = false, cancelAsked_ = false;
};
