// The tracks dialog: the sound tracks a file's output keeps (checked, in
// the list's order), its subtitle tracks, and at most one subtitle drawn
// into the picture. Subtitle files beside the source with its name are
// offered with the file's own streams. Ok stores the choice in the record.
#pragma once

#include <QDialog>

#include "jobs/FilesRecord.h"
#include "jobs/TrackRules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

class TfrmTracks : public QDialog {
  Q_OBJECT
 public:
  // rules: what a file nobody chose for gets; box and caption: the chosen
  // output format's abilities, told in a note.
  TfrmTracks(const TTrackRules& rules, const TContainerTracks& box, const QString& caption, QWidget* parent = nullptr);

  // Lists what the record's file offers (read here) and checks what its
  // record holds, or the rules' choice when nothing was chosen. False, with
  // the reason in Error(), when the file cannot be read.
  bool Start(const TlvFilesRecord& record);
  // For a file already read: streams as the probe lists them.
  void Start(const TlvFilesRecord& record, const std::vector<TStreamEntry>& streams);
  // The choice as shown (Decided set).
  TTrackSelection Selection() const;
  void Apply(TlvFilesRecord& record) const { record.Tracks = Selection(); }
  const QString& Error() const { return error_; }

  void btnDefaultClick();
  void MoveSound(int by);

 private:
  void Show(const TTrackSelection& selection);
  void UpdateButtons();

  TTrackRules rules_;
  std::vector<TTrackOffer> offers_;
  QString error_;
  QLabel* lblFile;
  QLabel* lblNote;
  QListWidget* lstSound;
  QListWidget* lstSubtitles;
  QPushButton* btnUp;
  QPushButton* btnDown;
  QComboBox* cmbBurn;
  QCheckBox* chkKeepSound;
  QPushButton* btnDefault;
  QPushButton* btnOk;
  QPushButton* btnCancel;
};
