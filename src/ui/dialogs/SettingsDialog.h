// The output settings dialog: the chosen format's frame size, encoders, bit
// rates, frame rate, zoom, sample rate, channels and volume. It draws and
// forwards; what it shows, checks and writes is decided in
// jobs/settings/FormatSettings.
#pragma once

#include <array>
#include <functional>

#include <QDialog>

#include "jobs/settings/FormatSettings.h"
#include "jobs/settings/GlobalObject.h"

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QSpinBox;
class QTimer;
class QLabel;
class QPushButton;
class TFormatBox;

class TfrmSettings : public QDialog {
  Q_OBJECT
 public:
  TfrmSettings(const TGlobalObject& global, QWidget* parent = nullptr);

  // Which encoders the loaded libraries lack (tests replace the libraries' answer).
  void SetEncoderResolver(TEncoderResolver resolver) { resolver_ = std::move(resolver); }
  int ChosenCode() const { return code_; }
  // Asks for the expected size of the selected file with a choice; returns
  // the question's key (empty: no file to ask about). Answers come to
  // EstimateArrived.
  std::function<QString(const TFormatChoice&)> RequestEstimate;
  void EstimateArrived(const QString& key, qint64 bytes, const QString& error);
  QString ChosenCaption() const { return caption_; }

  void btnDefaultClick();
  void btnOkClick();
  // Leaving a typed box checks it.
  void cmbVideoSizeExit() { CheckTypedBox(TChoiceList::VideoSize); }
  void cmbVideoBitRateExit() { CheckTypedBox(TChoiceList::VideoBitRate); }
  void cmbSamplerateExit() { CheckTypedBox(TChoiceList::SampleRate); }
  void cmbAudioBitRateExit() { CheckTypedBox(TChoiceList::AudioBitRate); }

 signals:
  // OK wrote the choices and made the format current.
  void Saved();

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void FormShow();
  void FormatChosen(int code, const QString& caption);
  void LoadFormat(int code);
  void ShowChoices(const std::array<TListChoice, kChoiceListCount>& choices);
  void FillEncoderOffers(QComboBox* box, bool video);
  void EnableControls();
  void CheckTypedBox(TChoiceList list);
  void UpdateEstimate();
  // The rate modes and speeds the shown video encoder offers, showing rate.
  void ShowRateControl(const TRateControl& rate);
  void RateModeChanged();
  void VideoEncoderChanged();
  TRateControl CurrentRate() const;
  TRateMode ShownMode() const;
  TFormatSave CurrentChoices() const;
  QComboBox* Box(TChoiceList list) const { return boxes_[ListNo(list)]; }

  TSettingsStore settings_;
  TProfileStore profile_;
  TEncoderResolver resolver_;
  int code_ = kDefaultFormatCode;
  QString caption_;
  TFormatView view_;
  // Stored values a pick list cannot show (a frame rate not among its items,
  // an unknown zoom): written back unchanged unless an item is chosen.
  std::array<QString, kChoiceListCount> kept_;
  QString keptZoom_;

  TFormatBox* formatBox_ = nullptr;
  QGroupBox* grpVideo = nullptr;
  QGroupBox* grpAudio = nullptr;
  QComboBox* cmbVideoSize = nullptr;
  QComboBox* cmbVideoEncoder = nullptr;
  QComboBox* cmbVideoBitRate = nullptr;
  QComboBox* cmbFrameRate = nullptr;
  QComboBox* cmbZoom = nullptr;
  QComboBox* cmbSamplerate = nullptr;
  QComboBox* cmbAudioEncoder = nullptr;
  QComboBox* cmbChannel = nullptr;
  QComboBox* cmbAudioBitRate = nullptr;
  QComboBox* cmbVolume = nullptr;
  QLabel* lblSizeEstimate = nullptr;
  QGroupBox* grpRate = nullptr;
  QComboBox* cmbRateMode = nullptr;
  QLabel* lblRateMode = nullptr;
  QLabel* lblQuality = nullptr;
  QSpinBox* spnQuality = nullptr;
  QLabel* lblTargetSize = nullptr;
  QDoubleSpinBox* spnTargetSize = nullptr;
  QLabel* lblSpeed = nullptr;
  QComboBox* cmbSpeed = nullptr;
  QLabel* lblRateHint = nullptr;
  const TRateScale* shownScale_ = nullptr;
  QString pendingEstimate_;  // the key of the size asked for
  QTimer* estimateDelay_ = nullptr;  // a question once the choices settle
  void AskEstimate();  // the scale the quality and speed boxes show
  QPushButton* btnDefault = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  std::array<QComboBox*, kChoiceListCount> boxes_{};
  std::array<QLabel*, kChoiceListCount> labels_{};
  QLabel* lblZoom = nullptr;
};
