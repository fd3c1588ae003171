/*
 * Builds the tracks dialog and moves a file's track choice between a TTrackSelection and its
 * widgets. Start probes the record's source file for its streams, turns them into offers_ with
 * OfferedTracks, and hands Show either the record's own selection, when it is Decided, or the
 * rules' choice. Show fills the sound list, the subtitle list and the burn box, and each real item
 * carries its index into offers_ under kOfferRole. Selection reads them back in row order, so the
 * sound list's order is the order kept. Placeholder rows carry no index, so MoveSound and
 * Selection both pass over them.
 */
#include "ui/dialogs/TracksDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "media/loader/FFmpegLoader.h"
#include "media/probe/AVProbe.h"
#include "ui/app/DialogButtons.h"

namespace {
// Every real item stores its offers_ index here and the placeholder rows store nothing. offers_ is
// reassigned only in Start, right before Show rebuilds every list, so the stored indexes stay
// valid.
constexpr int kOfferRole = Qt::UserRole + 1;  // the item's index in the offers

// Both track lists share this setup: one row selectable at a time and a minimum height.
QListWidget* TrackList(QWidget* parent, const char* name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setMinimumHeight(72);
  return list;
}
}  // namespace

TfrmTracks::TfrmTracks(const TTrackRules& rules, const TContainerTracks& box, const QString& caption,
                       QWidget* parent)
    : QDialog(parent), rules_(rules) {
  setObjectName("frmTracks");
  setWindowTitle(tr("Tracks"));
  auto* layout = new QVBoxLayout(this);
  lblFile = new QLabel(this);
  lblFile->setObjectName("lblFile");
  lblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(lblFile);

  auto* grid = new QGridLayout;
  auto* soundLabel = new QLabel(tr("&Sound tracks (kept in this order):"), this);
  lstSound = TrackList(this, "lstSound");
  soundLabel->setBuddy(lstSound);
  btnUp = new QPushButton(tr("Move &up"), this);
  btnUp->setObjectName("btnUp");
  btnDown = new QPushButton(tr("Move do&wn"), this);
  btnDown->setObjectName("btnDown");
  auto* moves = new QVBoxLayout;
  moves->addWidget(btnUp);
  moves->addWidget(btnDown);
  moves->addStretch();
  grid->addWidget(soundLabel, 0, 0, 1, 2);
  grid->addWidget(lstSound, 1, 0);
  grid->addLayout(moves, 1, 1);
  auto* subtitleLabel = new QLabel(tr("Su&btitle tracks:"), this);
  lstSubtitles = TrackList(this, "lstSubtitles");
  subtitleLabel->setBuddy(lstSubtitles);
  grid->addWidget(subtitleLabel, 2, 0, 1, 2);
  grid->addWidget(lstSubtitles, 3, 0);
  grid->setRowStretch(1, 1);
  grid->setRowStretch(3, 1);
  layout->addLayout(grid, 1);

  auto* burnRow = new QHBoxLayout;
  auto* burnLabel = new QLabel(tr("Draw &into the picture:"), this);
  cmbBurn = new QComboBox(this);
  cmbBurn->setObjectName("cmbBurn");
  cmbBurn->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbBurn->setMinimumContentsLength(24);
  burnLabel->setBuddy(cmbBurn);
  burnRow->addWidget(burnLabel);
  burnRow->addWidget(cmbBurn, 1);
  layout->addLayout(burnRow);
  chkKeepSound = new QCheckBox(tr("&Keep sound as it is (Matroska)"), this);
  chkKeepSound->setObjectName("chkKeepSound");
  chkKeepSound->setToolTip(tr("Matroska outputs copy the sound tracks instead of encoding them again"));
  // Only a Matroska output offers copying the sound. Show and Selection still set and read the box
  // while it is disabled.
  chkKeepSound->setEnabled(box.Matroska);
  layout->addWidget(chkKeepSound);
  lblNote = new QLabel(ContainerTracksNote(box, caption), this);
  lblNote->setObjectName("lblNote");
  lblNote->setWordWrap(true);
  // The note row stays hidden when ContainerTracksNote has nothing to say for this format.
  lblNote->setVisible(!lblNote->text().isEmpty());
  layout->addWidget(lblNote);
  // Without picture support the burn box is disabled, but it is still filled, and Selection still
  // reads it.
  cmbBurn->setEnabled(box.Pictures);

  auto* buttons = new QHBoxLayout;
  btnDefault = new QPushButton(tr("&Rules"), this);
  btnDefault->setObjectName("btnDefault");
  btnDefault->setToolTip(tr("The tracks the preferences' rules choose"));
  const TOkCancel ok = MakeOkCancel(this);
  btnOk = ok.Ok;
  btnCancel = ok.Cancel;
  buttons->addWidget(btnDefault);
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  connect(btnUp, &QPushButton::clicked, this, [this] { MoveSound(-1); });
  connect(btnDown, &QPushButton::clicked, this, [this] { MoveSound(1); });
  connect(lstSound, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  connect(btnDefault, &QPushButton::clicked, this, &TfrmTracks::btnDefaultClick);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(560, 440);
}

// Probes the file again on every call. A failed load or a thrown exception leaves streams empty
// with the message in error_. The dialog is filled anyway, so it can still be shown and closed,
// and the result is true only when no error was recorded.
bool TfrmTracks::Start(const TlvFilesRecord& record) {
  error_.clear();
  std::vector<TStreamEntry> streams;
  // The engine libraries are loaded only when they are not loaded already.
  if (!AreLoaded(EngineLibraries)) LoadLibrarySet(EngineLibraries);
  TAVProbe probe;
  try {
    if (probe.LoadFile(record.SourceFile.toStdString()))
      streams = probe.StreamEntries();
    else
      error_ = QString::fromStdString(probe.LastErrMsg());
  } catch (const std::exception& e) {
    error_ = e.what();
  }
  Start(record, streams);
  return error_.isEmpty();
}

void TfrmTracks::Start(const TlvFilesRecord& record, const std::vector<TStreamEntry>& streams) {
  offers_ = OfferedTracks(record.SourceFile, streams);
  lblFile->setText(QFileInfo(record.SourceFile).fileName());
  setWindowTitle(tr("Tracks - %1").arg(QFileInfo(record.SourceFile).fileName()));
  // A decided record is shown exactly as stored, even with nothing checked. Only an undecided one
  // gets the rules' choice.
  Show(record.Tracks.Decided ? record.Tracks : ApplyTrackRules(rules_, offers_));
}

// Rebuilds every list from nothing. The rows' kOfferRole indexes refer to the current offers_.
void TfrmTracks::Show(const TTrackSelection& selection) {
  lstSound->clear();
  lstSubtitles->clear();
  cmbBurn->clear();
  // Data -1 marks no burned subtitle. Selection ignores any value outside offers_.
  cmbBurn->addItem(tr("(nothing)"), -1);
  auto add = [this](QListWidget* list, int index, bool checked) {
    auto* item = new QListWidgetItem(TrackOfferText(offers_[index]), list);
    item->setData(kOfferRole, index);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  };
  // Matches on File and Stream and returns -1 for a pick that the offers no longer contain, so a
  // stale pick is dropped without notice.
  auto indexOf = [this](const TTrackPick& pick) {
    for (size_t i = 0; i < offers_.size(); ++i)
      if (offers_[i].Pick.File == pick.File && offers_[i].Pick.Stream == pick.Stream) return static_cast<int>(i);
    return -1;
  };
  // Sound: the chosen ones first, in their order; then the others as the file has them.
  std::vector<int> shown;
  // Only audio offers are accepted here. For example, with audio streams 1, 2 and 3 and
  // selection.Audio = [3, 1], the list shows 3 and 1 checked, then 2 unchecked.
  for (const TTrackPick& pick : selection.Audio)
    if (const int i = indexOf(pick); i >= 0 && offers_[i].Stream.Type == AVMEDIA_TYPE_AUDIO) {
      add(lstSound, i, true);
      shown.push_back(i);
    }
  for (size_t i = 0; i < offers_.size(); ++i) {
    const TTrackOffer& o = offers_[i];
    const int index = static_cast<int>(i);
    if (o.Stream.Type == AVMEDIA_TYPE_AUDIO && std::find(shown.begin(), shown.end(), index) == shown.end())
      add(lstSound, index, false);
    // Subtitles keep the file's order and also fill the burn box. The box stays on "(nothing)"
    // unless an offer equals selection.Burn.
    if (o.Stream.Type == AVMEDIA_TYPE_SUBTITLE) {
      add(lstSubtitles, index, std::find(selection.Subtitles.begin(), selection.Subtitles.end(), o.Pick) !=
                                   selection.Subtitles.end());
      cmbBurn->addItem(TrackOfferText(o), index);
      if (o.Pick == selection.Burn) cmbBurn->setCurrentIndex(cmbBurn->count() - 1);
    }
  }
  chkKeepSound->setChecked(selection.KeepSound);
  // Selecting the first row gives UpdateButtons a real row to judge.
  if (lstSound->count() > 0) lstSound->setCurrentRow(0);
  if (lstSubtitles->count() > 0) lstSubtitles->setCurrentRow(0);
  // Placeholders go in after the current row is set and have no kOfferRole, so they are never
  // returned and never moved.
  if (lstSound->count() == 0) new QListWidgetItem(tr("(no sound tracks)"), lstSound);
  if (lstSubtitles->count() == 0) new QListWidgetItem(tr("(no subtitles)"), lstSubtitles);
  UpdateButtons();
}

// Decided is always true, so Apply marks the record as chosen even when every box is unchecked.
TTrackSelection TfrmTracks::Selection() const {
  TTrackSelection t;
  t.Decided = true;
  auto checked = [this](const QListWidget* list, std::vector<TTrackPick>& into) {
    for (int r = 0; r < list->count(); ++r) {
      const QListWidgetItem* item = list->item(r);
      const QVariant index = item->data(kOfferRole);
      if (index.isValid() && item->checkState() == Qt::Checked) into.push_back(offers_[index.toInt()].Pick);
    }
  };
  checked(lstSound, t.Audio);
  checked(lstSubtitles, t.Subtitles);
  // The "(nothing)" entry yields -1 and leaves Burn at its default value.
  const int burn = cmbBurn->currentData().toInt();
  if (burn >= 0 && burn < static_cast<int>(offers_.size())) t.Burn = offers_[burn].Pick;
  t.KeepSound = chkKeepSound->isChecked();
  return t;
}

// Discards the changes made in the dialog and shows the rules' choice for the same offers.
void TfrmTracks::btnDefaultClick() { Show(ApplyTrackRules(rules_, offers_)); }

// by is -1 for up and 1 for down. An off-end move, such as row 0 by -1 giving to = -1, or a
// placeholder row does nothing. takeItem and insertItem keep the item's check state and data.
void TfrmTracks::MoveSound(int by) {
  const int row = lstSound->currentRow();
  const int to = row + by;
  if (row < 0 || to < 0 || to >= lstSound->count() || !lstSound->item(row)->data(kOfferRole).isValid()) return;
  QListWidgetItem* item = lstSound->takeItem(row);
  lstSound->insertItem(to, item);
  lstSound->setCurrentRow(to);
  UpdateButtons();
}

// Each button is enabled only on a real row that is not already at that end of the list.
void TfrmTracks::UpdateButtons() {
  const int row = lstSound->currentRow();
  const bool real = row >= 0 && lstSound->item(row)->data(kOfferRole).isValid();
  btnUp->setEnabled(real && row > 0);
  btnDown->setEnabled(real && row + 1 < lstSound->count());
}
