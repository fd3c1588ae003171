// The preferences: the snapshot folder, sizes and formats, the JPEG quality
// and the conversions' work priority, all in the settings file's section
// "settings".
#pragma once

#include <QDialog>

#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/SettingsStore.h"

class QButtonGroup;
class QCheckBox;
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
  QSpinBox* spedJobs = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnDefault = nullptr;
};
