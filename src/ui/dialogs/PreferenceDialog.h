// The preferences: the snapshot folder, sizes and formats, the JPEG quality,
// the conversions' work priority and the rules that choose a new file's sound
// and subtitle tracks, all in the settings file's section "settings".
#pragma once

#include <QDialog>

#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/SettingsStore.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

class TfrmPreference : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmPreference(const TGlobalObject& global, QWidget* parent = nullptr);

  void btnOpenClick();
  void btnBrowsClick();
  void btnDefaultClick();
  void btnOkClick();
  // The index of the checked priority, -1 when none is.
  int PriorityIndex() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  // At least one size and one format stay checked: box was just unchecked.
  void KeepOneOfPair(QCheckBox* box, QCheckBox* partner);
  void SetPriority(int index);
  // The languages boxes take text only for "Preferred languages".
  void EnableLanguageBoxes();
  void ShowTrackRules(const struct TTrackRules& rules);

  TSettingsStore settings_;

  QLineEdit* edtSnapDirectory = nullptr;
  QPushButton* btnOpen = nullptr;
  QPushButton* btnBrows = nullptr;
  QCheckBox* ckFullSize = nullptr;
  QCheckBox* ckSmallSize = nullptr;
  QCheckBox* ckBmp = nullptr;
  QCheckBox* ckJpg = nullptr;
  QSlider* trcCmp = nullptr;
  QSpinBox* spedCmp = nullptr;
  QGroupBox* rdGrpPriority = nullptr;
  QButtonGroup* priorities_ = nullptr;
  QGroupBox* grpTracks = nullptr;
  QComboBox* cmbTrackAudio = nullptr;      // First, All, Preferred languages
  QLineEdit* edtAudioLanguages = nullptr;
  QComboBox* cmbTrackSubtitles = nullptr;  // None, All, Preferred languages
  QLineEdit* edtSubtitleLanguages = nullptr;
  QCheckBox* ckBurnForced = nullptr;
  QCheckBox* ckKeepSound = nullptr;
  QSpinBox* spedJobs = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnDefault = nullptr;
};
