// The crop and picture-effects dialog: the playing source on the left with
// the crop rectangle over it, and on the right the output as the
// conversion will make it (cropped, with the effects drawn by the
// conversion's own renderer) ten times a second. Tabs "Effect" (brightness,
// contrast, saturation, exposure) and "Crop" (margins in preview pixels,
// and finding black borders). Ok stores margins, source-pixel crop and
// effects in the file's record. Made anew for every use.
//
// Threads: the player's hook runs on its video thread and only copies the
// picture into captured_ under captureLock_; the 100 ms timer on the main
// thread takes it from there. Everything else runs on the main thread.
#pragma once

#include <atomic>
#include <mutex>

#include <QImage>
#include <QTimer>

#include "jobs/CropRules.h"
#include "jobs/FilesRecord.h"
#include "jobs/effects/WatermarkRenderer.h"
#include "media/picture/Bitmap.h"
#include "ui/dialogs/PlayerDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class TRectTracker;

// A picture box: its picture fitted by FitPicture over its background colour.
class TPictureBox : public QWidget {
  Q_OBJECT
 public:
  explicit TPictureBox(QWidget* parent = nullptr);
  // picture is already at the fitted size for this box (or empty).
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

class TfrmCrop : public TPlayerDialog {
  Q_OBJECT
 public:
  // The preview boxes' size (the source box is the player's panel).
  static constexpr int kBoxWidth = 420, kBoxHeight = 303;

  explicit TfrmCrop(TSettingsStore& settings, QWidget* parent = nullptr);
  ~TfrmCrop() override;

  // Loads the controls from the record, opens its file and shows the dialog
  // (window-modal, open()).
  void Start(const TlvFilesRecord& record);
  // What Ok stores: margins, source-pixel crop, zoom, effects and the two
  // process flags. False, with the record left as it is, when the file did
  // not open.
  bool Apply(TlvFilesRecord& record) const;

  // The state the controls show.
  QRect PictureArea() const { return area_; }
  QSize VideoSize() const { return video_; }
  TCropMargins Margins() const { return margins_; }
  TCropMargins SourceMargins() const { return source_; }
  // The record with the effect values of the sliders, as the preview draws it.
  TlvFilesRecord EffectRecord() const;

  // The live preview: the last picture taken from the player, the output
  // bitmap made of it (cropped, effects drawn), and how many were made.
  const TBitmap& SourcePicture() const { return sourcePicture_; }
  int64_t SourcePts() const { return sourcePts_; }
  const TBitmap& OutputBitmap() const { return output_; }
  int64_t PreviewCount() const { return previewCount_; }
  // Pictures taken from the player's hook (any thread may ask).
  int64_t CapturedCount() const { return capturedCount_.load(); }

  void btnOkClick();
  void btnDefaultClick();
  void btnCropResetClick();
  void btnEffectResetClick();
  void btnAutoDetectClick();
  // Redraws the output from the last captured picture (Timer1, 100 ms).
  void Timer1Timer();

 protected:
  void FileOpened(int64_t durationUs, int frameWidth, int frameHeight) override;
  int PreviewMax() const override { return 1000; }

 private:
  void BuildEffectTab(QWidget* tab);
  void BuildCropTab(QWidget* tab);
  void LoadEffects(const TlvFilesRecord& record);
  // Margins as near to wanted as the area allows (a rectangle of at least
  // kMinCropRectSize).
  TCropMargins FittedMargins(const TCropMargins& wanted) const;
  void ShowMargins();
  void SetMargins(const TCropMargins& margins, bool recomputeSource);
  void spedChange(TMarginSide side, int value);
  void RectTrackerChange(const QRect& rect);
  void trcVolumeChange();
  void SetMuted(bool muted);
  void EnableCropAndEffects(bool on);
  // The hook: copies the player's picture (video thread).
  void MediaPlayerHook(const TBitmap& picture, int64_t pts);
  // Takes a newly captured picture into sourcePicture_; false when none came.
  bool TakeCaptured();
  void RenderOutput();

  TPictureBox* imgOutput;
  TRectTracker* RectTracker;
  QTabWidget* tabs_;
  QSpinBox* spedUp;
  QSpinBox* spedLeft;
  QSpinBox* spedRight;
  QSpinBox* spedDown;
  QPushButton* btnCropReset;
  QPushButton* btnAutoDetect;
  QLabel* lblDetect;
  QSlider* trcBrightness;
  QSlider* trcContrast;
  QSlider* trcSaturation;
  QSlider* trcExposure;
  QSpinBox* spedtBrightness;
  QSpinBox* spedtContrast;
  QSpinBox* spedtSaturation;
  QSpinBox* spedtExposure;
  QPushButton* btnEffectReset;
  QCheckBox* chkProcessText;
  QCheckBox* chkProcessImage;
  QComboBox* cmbZoom;
  TTrackBar2* trcVolume;
  QToolButton* imgbtnMute;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* btnDefault;
  QTimer Timer1;

  TlvFilesRecord record_;  // as given to Start
  bool loaded_ = false;    // the file opened: Ok stores
  bool hasVideo_ = false;
  QSize video_;
  QRect area_;
  TCropMargins margins_, source_;
  bool showingMargins_ = false;  // the spin edits are written by the dialog

  // -- guarded by captureLock_: written by the hook, taken by the timer.
  std::mutex captureLock_;
  TBitmap captured_;
  int64_t capturedPts_ = 0;
  bool capturedNew_ = false;
  std::atomic<int64_t> capturedCount_{0};

  // -- main thread
  TBitmap sourcePicture_;
  int64_t sourcePts_ = 0;
  bool haveSource_ = false;
  bool outputDirty_ = false;
  TBitmap output_;
  int64_t previewCount_ = 0;
  TWatermarkRenderer renderer_;
  TBlackBorderDetector detector_;
};
