/*
 * Lets the user pick an output folder from a tree of directories backed by a QFileSystemModel
 * rooted at "/". Start clears any earlier choice and selects the start folder; Choose does the
 * same and then runs the dialog modally. The model reads folders in the background, so start_
 * keeps the wanted folder, and each directoryLoaded on its path selects it again until the user
 * presses the tree. Ok stores the selection in chosen_ and accepts, except for a folder on an
 * optical disc; Cancel clears chosen_.
 */
#include "ui/dialogs/FolderChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/app/DialogButtons.h"
#include "ui/app/Services.h"
#include "ui/app/SlotGuard.h"

TfmDirectory::TfmDirectory(QWidget* parent) : QDialog(parent) {
  setObjectName("fmDirectory");
  setWindowTitle(tr("Browse"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(tr("Please select an output directory:"), this);
  layout->addWidget(label);

  model_ = new QFileSystemModel(this);
  // The model lists only directories and drives, without the "." and ".." entries.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath("/");
  stview_selectdir = new QTreeView(this);
  stview_selectdir->setObjectName("stview_selectdir");
  stview_selectdir->setModel(model_);
  stview_selectdir->setRootIndex(model_->index("/"));
  // Column 0 holds the name; the size, type and date columns are hidden.
  for (int column = 1; column < model_->columnCount(); ++column) stview_selectdir->hideColumn(column);
  stview_selectdir->header()->hide();
  stview_selectdir->setRootIsDecorated(true);
  stview_selectdir->setSelectionMode(QAbstractItemView::SingleSelection);
  stview_selectdir->setAccessibleName(tr("Folders"));
  label->setBuddy(stview_selectdir);
  layout->addWidget(stview_selectdir, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  const TOkCancel okCancel = MakeOkCancel(this);
  btnOk = okCancel.Ok;
  btnCancel = okCancel.Cancel;
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfmDirectory::btnOkClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfmDirectory::btnCancelClick));
  // Ok is enabled only while some folder is current.
  connect(stview_selectdir->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateOk(); });
  // Once the user picks a folder, the start folder no longer pulls the
  // selection back.
  connect(stview_selectdir, &QTreeView::pressed, this, [this] { start_.clear(); });
  // The tree loads folders in the background: once the folders on the way
  // to the start folder are read, it is shown again.
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
    // The loaded path must be the start folder or one of its parents. For example, with start_
    // "/home/a/b", a load of "/home" matches through "/home/", but "/homeX" does not; "/" gets no
    // second slash.
    if (start_.isEmpty() || !(start_ + "/").startsWith(QDir::cleanPath(path) + (path == "/" ? "" : "/"))) return;
    QModelIndex index = model_->index(start_);
    stview_selectdir->setCurrentIndex(index);
    stview_selectdir->scrollTo(index, QAbstractItemView::PositionAtCenter);
  });
  resize(322, 351);
}

void TfmDirectory::Start(const QString& startFolder) {
  chosen_.clear();
  // An empty name needs its own test because QDir("") stands for the current directory, which
  // exists.
  QString folder = QDir(startFolder).exists() && !startFolder.isEmpty() ? startFolder : QDir::homePath();
  SelectFolder(folder);
}

QString TfmDirectory::Choose(const QString& startFolder) {
  Start(startFolder);
  exec();
  return chosen_;
}

void TfmDirectory::SelectFolder(const QString& folder) {
  start_ = QDir::cleanPath(folder);
  QModelIndex index = model_->index(start_);
  // A folder the model cannot index yet selects nothing now; start_ stays set, so a later
  // directoryLoaded can still select it.
  if (!index.isValid()) return;
  stview_selectdir->setCurrentIndex(index);
  stview_selectdir->scrollTo(index, QAbstractItemView::PositionAtCenter);
  stview_selectdir->expand(index);
  UpdateOk();
}

QString TfmDirectory::SelectedFolder() const {
  QModelIndex index = stview_selectdir->currentIndex();
  return index.isValid() ? model_->filePath(index) : QString();
}

void TfmDirectory::UpdateOk() { btnOk->setEnabled(!SelectedFolder().isEmpty()); }

void TfmDirectory::btnOkClick() {
  QString folder = SelectedFolder();
  if (folder.isEmpty()) return;
  // A folder on an optical disc is refused: chosen_ is cleared and the dialog stays open for
  // another choice.
  if (Services().Disc->IsOnOpticalDisc(folder)) {
    chosen_.clear();
    Services().Messages->Show(this, QApplication::applicationDisplayName(),
                              tr("Output folder cannot be located in CD-ROM.Please select another folder."),
                              TMsgIcon::Information);
    return;
  }
  chosen_ = folder;
  accept();
}

void TfmDirectory::btnCancelClick() {
  chosen_.clear();
  reject();
}
