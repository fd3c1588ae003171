// The output folder chooser "Browse": a tree of folders that refuses folders
// on optical discs.
#pragma once

#include <QDialog>

class QFileSystemModel;
class QPushButton;
class QTreeView;

class TfmDirectory : public QDialog {
  Q_OBJECT
 public:
  explicit TfmDirectory(QWidget* parent = nullptr);

  // Shows the chooser modally, starting at startFolder (the home folder when
  // it does not exist); the chosen folder, empty when cancelled.
  QString Choose(const QString& startFolder);

  // The steps of Choose, for callers that show the dialog themselves.
  void Start(const QString& startFolder);
  QString SelectedFolder() const;
  void SelectFolder(const QString& folder);
  const QString& ChosenFolder() const { return chosen_; }
  void btnOkClick();
  void btnCancelClick();

 private:
  void UpdateOk();

  QFileSystemModel* model_;
  QTreeView* stview_selectdir;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QString chosen_;
  QString start_;  // shown again as its folders load
};
