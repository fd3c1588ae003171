// The trim dialog: plays a file with a range bar whose two thumbs choose
// the part to keep, in seconds, or at a picture with the editing keys (I and
// O set the start and end at the current picture, comma and period step a
// picture back and on, Space plays and pauses). Ok stores the range in the
// file's record; the rules are TTrimRules'. Made once and used again.
#pragma once

#include <QTimer>

#include "jobs/FilesRecord.h"
#include "jobs/TrimRules.h"
#include "ui/dialogs/PlayerDialog.h"

class QLineEdit;
class QPushButton;

class TfrmTrim : public TPlayerDialog {
  Q_OBJECT
 public:
  explicit TfrmTrim(TSettingsStore& settings, QWidget* parent = nullptr);

  // Opens the record's file at its stored range and shows the dialog
  // (window-modal, open()).
  void Start(const TlvFilesRecord& record);
  // What Ok stores: TrimStart and TrimLength of the chosen range. False,
  // with the record left as it is, when no range could be chosen (the file
  // did not play, or it is shorter than a second).
  bool Apply(TlvFilesRecord& record) const;

  const TTrimRules& Rules() const { return rules_; }
  TTrimRange Range() const { return range_; }

  void btnOkClick();
  void btnDefaultClick();
  // The editing keys: I, O, comma, period.
  void SetStartHere();
  void SetEndHere();
  void StepBack();
  void StepForward();

 protected:
  void FileOpened(int64_t durationUs, int frameWidth, int frameHeight) override;
  int PreviewMax() const override;
  QString TimeText(int64_t pts) const override;
  bool HandleKey(QKeyEvent* event) override;

 private:
  // The time of the picture on screen.
  int64_t PictureTime();
  void trcPositionChange();
  void ShowRange();
  // Shows the picture at pts a moment after the thumbs stop moving.
  void ShowPictureAt(int64_t pts);

  TTrackBar2* trcPosition;
  QLineEdit* edtStart;
  QLineEdit* edtTrimLength;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* btnDefault;

  TTrimRules rules_;
  TTrimRange range_;
  TlvFilesRecord record_;  // the trim the dialog was opened with
  int64_t frameUs_ = 40000;  // one picture of the file
  bool rangeLoaded_ = false;  // range_ holds this file's range
  bool showingRange_ = false;
  QTimer pictureSeek_;
  int64_t pictureSeekPts_ = 0;
};
