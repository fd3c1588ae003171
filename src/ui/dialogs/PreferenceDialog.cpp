/*
 * Edits the stored preferences: the snapshot folder, size and format, JPEG quality, work priority,
 * the track rules for new files, and how many conversions run at once. Each time the program shows
 * the dialog, FormShow reloads every control from settings_, so the controls never keep a
 * cancelled edit. Ok gathers the controls into TPreferences and TTrackRules, refuses unknown
 * language words, and writes both. It stays open when a write fails. Each snapshot pair keeps at
 * least one box checked, and the quality slider and spin box mirror each other and are enabled
 * only with JPG.
 */
#include "ui/dialogs/PreferenceDialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include "jobs/TrackRules.h"
#include "jobs/settings/Preferences.h"
#include "ui/app/Services.h"
#include "ui/app/SlotGuard.h"

TfrmPreference::TfrmPreference(const TGlobalObject& global, QWidget* parent)
    : QDialog(parent), settings_(global.SettingsFile()) {
  setObjectName("frmPreference");
  setWindowTitle(tr("Preference"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(10);

  auto* snapshot = new QGroupBox(tr("Snapshot"), this);
  snapshot->setObjectName("grpSnapshot");
  auto* grid = new QGridLayout(snapshot);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  grid->setColumnStretch(1, 1);

  auto* lblFolder = new QLabel(tr("Snapshot folder:"), snapshot);
  edtSnapDirectory = new QLineEdit(snapshot);
  edtSnapDirectory->setObjectName("edtSnapDirectory");
  edtSnapDirectory->setReadOnly(true);
  edtSnapDirectory->setAccessibleName(tr("Snapshot folder"));
  lblFolder->setBuddy(edtSnapDirectory);
  btnOpen = new QPushButton(tr("O&pen"), snapshot);
  btnOpen->setObjectName("btnOpen");
  btnOpen->setToolTip(tr("Open the snapshot folder"));
  btnBrows = new QPushButton(tr("&Browse..."), snapshot);
  btnBrows->setObjectName("btnBrows");
  btnBrows->setToolTip(tr("Choose the snapshot folder"));
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edtSnapDirectory, 1);
  folderRow->addWidget(btnOpen);
  folderRow->addWidget(btnBrows);
  // The folder gets the dialog's whole width.
  grid->addWidget(lblFolder, 0, 0, 1, 2);
  grid->addLayout(folderRow, 1, 0, 1, 2);

  // Makes the two check boxes of one row through the reference arguments, so the caller's members
  // are set, and returns their row layout.
  auto pair = [snapshot](QCheckBox*& first, const char* firstName, const QString& firstText, QCheckBox*& second,
                         const char* secondName, const QString& secondText) {
    first = new QCheckBox(firstText, snapshot);
    first->setObjectName(firstName);
    second = new QCheckBox(secondText, snapshot);
    second->setObjectName(secondName);
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    row->addWidget(first);
    row->addWidget(second);
    row->addStretch(1);
    return row;
  };
  grid->addWidget(new QLabel(tr("Snapshot size:"), snapshot), 2, 0);
  grid->addLayout(pair(ckFullSize, "ckFullSize", tr("F&ull Size"), ckSmallSize, "ckSmallSize", tr("&Small Size")), 2, 1);
  grid->addWidget(new QLabel(tr("Snapshot format:"), snapshot), 3, 0);
  grid->addLayout(pair(ckBmp, "ckBmp", tr("B&MP"), ckJpg, "ckJpg", tr("&JPG")), 3, 1);

  auto* lblQuality = new QLabel(tr("Jpg Compression &Quality:"), snapshot);
  trcCmp = new QSlider(Qt::Horizontal, snapshot);
  trcCmp->setObjectName("trcCmp");
  // The slider and the spin box share the range 1 to 100, so mirroring one into the other never
  // clamps a value.
  trcCmp->setRange(1, 100);
  trcCmp->setPageStep(10);
  trcCmp->setAccessibleName(tr("JPEG quality"));
  spedCmp = new QSpinBox(snapshot);
  spedCmp->setObjectName("spedCmp");
  spedCmp->setRange(1, 100);
  spedCmp->setAccessibleName(tr("JPEG quality"));
  lblQuality->setBuddy(spedCmp);
  const QString hint = tr("JPEG quality from 1 to 100: a higher value gives a better picture and a larger file.");
  for (QWidget* w : {static_cast<QWidget*>(lblQuality), static_cast<QWidget*>(trcCmp), static_cast<QWidget*>(spedCmp)})
    w->setToolTip(hint);
  auto* qualityRow = new QHBoxLayout;
  qualityRow->addWidget(trcCmp, 1);
  qualityRow->addWidget(spedCmp);
  grid->addWidget(lblQuality, 4, 0);
  grid->addLayout(qualityRow, 4, 1);
  auto* note = new QLabel(tr("(The higher the value, the better the image quality.)"), snapshot);
  note->setObjectName("lblCmpNote");
  grid->addWidget(note, 5, 1);
  layout->addWidget(snapshot);

  rdGrpPriority = new QGroupBox(tr("Work priority"), this);
  rdGrpPriority->setObjectName("rdGrpPriority");
  auto* priorityRow = new QHBoxLayout(rdGrpPriority);
  priorities_ = new QButtonGroup(this);
  const char* names[] = {"rbIdle", "rbNormal", "rbLower", "rbLowest"};
  // QT_TR_NOOP only marks the captions for translation; tr translates them when each button is
  // made.
  const char* captions[] = {QT_TR_NOOP("&Idle"), QT_TR_NOOP("&Normal"), QT_TR_NOOP("&Lower"), QT_TR_NOOP("Lo&west")};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(tr(captions[i]), rdGrpPriority);
    radio->setObjectName(names[i]);
    // The button id is its index: Idle 0, Normal 1, Lower 2, Lowest 3. PriorityIndex reads this id
    // back.
    priorities_->addButton(radio, i);
    priorityRow->addWidget(radio);
  }
  priorityRow->addStretch(1);
  rdGrpPriority->setToolTip(tr("The priority of the conversions' work beside other programs"));
  layout->addWidget(rdGrpPriority);

  // The tracks a newly added file keeps until the user chooses its own.
  grpTracks = new QGroupBox(tr("Tracks"), this);
  grpTracks->setObjectName("grpTracks");
  auto* tracks = new QGridLayout(grpTracks);
  tracks->setHorizontalSpacing(8);
  tracks->setVerticalSpacing(8);
  // Column 3 holds the language boxes, so they take the spare width.
  tracks->setColumnStretch(3, 1);
  const QString languagesHint =
      tr("Languages best first, separated by commas: three-letter codes (eng, ger), two-letter codes (en, de) or "
         "names (English)");
  auto ruleRow = [&](int row, const QString& label, QComboBox*& combo, const char* comboName,
                     const QStringList& items, const QString& languagesLabel, QLineEdit*& languages,
                     const char* languagesName) {
    combo = new QComboBox(grpTracks);
    combo->setObjectName(comboName);
    combo->addItems(items);
    auto* lbl = new QLabel(label, grpTracks);
    lbl->setBuddy(combo);
    languages = new QLineEdit(grpTracks);
    languages->setObjectName(languagesName);
    languages->setPlaceholderText("eng, ger");
    languages->setToolTip(languagesHint);
    auto* lblLanguages = new QLabel(languagesLabel, grpTracks);
    lblLanguages->setBuddy(languages);
    tracks->addWidget(lbl, row, 0);
    tracks->addWidget(combo, row, 1);
    tracks->addWidget(lblLanguages, row, 2);
    tracks->addWidget(languages, row, 3);
  };
  ruleRow(0, tr("Sound trac&ks:"), cmbTrackAudio, "cmbTrackAudio", {tr("First"), tr("All"), tr("Preferred languages")},
          tr("Lan&guages:"), edtAudioLanguages, "edtAudioLanguages");
  ruleRow(1, tr("Subti&tles:"), cmbTrackSubtitles, "cmbTrackSubtitles",
          {tr("None"), tr("All"), tr("Preferred languages")}, tr("L&anguages:"), edtSubtitleLanguages, "edtSubtitleLanguages");
  edtAudioLanguages->setAccessibleName(tr("Preferred sound languages"));
  edtSubtitleLanguages->setAccessibleName(tr("Preferred subtitle languages"));
  ckBurnForced = new QCheckBox(tr("Burn &forced subtitles into the picture"), grpTracks);
  ckBurnForced->setObjectName("ckBurnForced");
  ckBurnForced->setToolTip(tr("A forced subtitle in the language of the kept sound is drawn into the pictures"));
  ckKeepSound = new QCheckBox(tr("K&eep sound as it is (Matroska)"), grpTracks);
  ckKeepSound->setObjectName("ckKeepSound");
  ckKeepSound->setToolTip(tr("Matroska outputs copy the sound tracks instead of encoding them again"));
  tracks->addWidget(ckBurnForced, 2, 0, 1, 4);
  tracks->addWidget(ckKeepSound, 3, 0, 1, 4);
  layout->addWidget(grpTracks);
  auto* jobsRow = new QHBoxLayout;
  auto* lblJobs = new QLabel(tr("Con&versions at once:"), this);
  spedJobs = new QSpinBox(this);
  spedJobs->setObjectName("spedJobs");
  // 0 is shown as "Automatic"; the top is the number of hardware threads, but never less than 1.
  // For example, 8 threads give 0 to 8.
  spedJobs->setRange(0, std::max(QThread::idealThreadCount(), 1));
  spedJobs->setSpecialValueText(tr("Automatic"));
  spedJobs->setToolTip(
      tr("How many files the window converts at the same time. Automatic runs one at a time for encoders that use "
         "every core (H.264, H.265, AV1, VP9) and several for those that use one."));
  lblJobs->setBuddy(spedJobs);
  jobsRow->addWidget(lblJobs);
  jobsRow->addWidget(spedJobs);
  jobsRow->addStretch(1);
  layout->addLayout(jobsRow);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  btnDefault = new QPushButton(tr("&Default"), this);
  btnDefault->setObjectName("btnDefault");
  btnOk = new QPushButton(tr("&Ok"), this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  btnCancel = new QPushButton(tr("&Cancel"), this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnDefault);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  connect(trcCmp, &QSlider::valueChanged, spedCmp, &QSpinBox::setValue);
  // The two connections do not loop, because setValue emits nothing when the value does not
  // change.
  connect(spedCmp, &QSpinBox::valueChanged, trcCmp, &QSlider::setValue);
  connect(ckFullSize, &QCheckBox::toggled, this, [this](bool on) {
    // Unchecking a box whose partner is also unchecked checks it again. For example, with Small
    // off, unchecking Full turns Full back on.
    if (!on) KeepOneOfPair(ckFullSize, ckSmallSize);
  });
  connect(ckSmallSize, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) KeepOneOfPair(ckSmallSize, ckFullSize);
  });
  connect(ckBmp, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) KeepOneOfPair(ckBmp, ckJpg);
  });
  connect(ckJpg, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) KeepOneOfPair(ckJpg, ckBmp);
    // This reads the box after the pair rule, which may have checked JPG again.
    trcCmp->setEnabled(ckJpg->isChecked());
    spedCmp->setEnabled(ckJpg->isChecked());
  });
  connect(cmbTrackAudio, &QComboBox::currentIndexChanged, this, &TfrmPreference::EnableLanguageBoxes);
  connect(cmbTrackSubtitles, &QComboBox::currentIndexChanged, this, &TfrmPreference::EnableLanguageBoxes);
  connect(btnOpen, &QPushButton::clicked, this, Guarded(this, &TfrmPreference::btnOpenClick));
  connect(btnBrows, &QPushButton::clicked, this, Guarded(this, &TfrmPreference::btnBrowsClick));
  connect(btnDefault, &QPushButton::clicked, this, Guarded(this, &TfrmPreference::btnDefaultClick));
  connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmPreference::btnOkClick));
  // Cancel saves nothing; the next showing reloads the stored values.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(520, 500);
}

void TfrmPreference::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events, such as a restore from minimized, skip the reload, so unsaved edits
  // remain.
  if (!e->spontaneous()) FormShow();
}

void TfrmPreference::KeepOneOfPair(QCheckBox* box, QCheckBox* partner) {
  // Checks box again only when partner is also unchecked.
  if (!partner->isChecked()) box->setChecked(true);
}

int TfrmPreference::PriorityIndex() const { return priorities_->checkedId(); }

void TfrmPreference::SetPriority(int index) {
  // No button is checked for a stored value outside the list; it is kept.
  priorities_->setExclusive(false);
  for (QAbstractButton* b : priorities_->buttons()) b->setChecked(priorities_->id(b) == index);
  priorities_->setExclusive(true);
}

namespace {
// The combo boxes' rows, in the order of their items.
constexpr TTrackRules::Sound kSoundRows[] = {TTrackRules::Sound::First, TTrackRules::Sound::All,
                                             TTrackRules::Sound::Languages};
constexpr TTrackRules::Subtitles kSubtitleRows[] = {TTrackRules::Subtitles::None, TTrackRules::Subtitles::All,
                                                    TTrackRules::Subtitles::Languages};
// Index of the Languages row in both combo boxes and in both tables above.
constexpr int kLanguagesRow = 2;

template <typename T, size_t N>
int RowOf(const T (&rows)[N], T value) {
  for (size_t i = 0; i < N; ++i)
    if (rows[i] == value) return static_cast<int>(i);
  // A value missing from the table maps to row 0.
  return 0;
}
}  // namespace

void TfrmPreference::EnableLanguageBoxes() {
  // A language box is enabled only when its combo box shows the Languages row.
  edtAudioLanguages->setEnabled(cmbTrackAudio->currentIndex() == kLanguagesRow);
  edtSubtitleLanguages->setEnabled(cmbTrackSubtitles->currentIndex() == kLanguagesRow);
}

void TfrmPreference::ShowTrackRules(const TTrackRules& r) {
  // A sound rule the dialog does not offer (none) shows as the first row.
  cmbTrackAudio->setCurrentIndex(RowOf(kSoundRows, r.Audio));
  edtAudioLanguages->setText(r.AudioLanguages.join(", "));
  cmbTrackSubtitles->setCurrentIndex(RowOf(kSubtitleRows, r.Subs));
  edtSubtitleLanguages->setText(r.SubtitleLanguages.join(", "));
  ckBurnForced->setChecked(r.BurnForced);
  ckKeepSound->setChecked(r.KeepSound);
  // Called directly because setCurrentIndex emits no signal when the index does not change.
  EnableLanguageBoxes();
}

void TfrmPreference::FormShow() {
  TPreferences p = LoadPreferences(settings_);
  // The stored folder is replaced by what UsableSnapFolder returns before it is shown.
  p.SnapFolder = UsableSnapFolder(settings_);
  edtSnapDirectory->setText(p.SnapFolder);
  // Puts the start of a long path in view.
  edtSnapDirectory->setCursorPosition(0);
  // Both boxes of a pair are set before either rule can run.
  for (auto [box, on] : {std::pair{ckFullSize, p.FullSize}, {ckSmallSize, p.SmallSize}, {ckBmp, p.Bmp}, {ckJpg, p.Jpg}}) {
    // The blocker also keeps ckJpg's handler from running, so the quality controls are enabled by
    // hand below.
    const QSignalBlocker quiet(box);
    box->setChecked(on);
  }
  trcCmp->setEnabled(p.Jpg);
  spedCmp->setEnabled(p.Jpg);
  // Setting the spin box moves the slider through the unblocked connection.
  spedCmp->setValue(p.Quality);
  SetPriority(p.Priority);
  ShowTrackRules(LoadTrackRules(settings_));
  spedJobs->setValue(p.ConvertJobs);
  btnOk->setFocus();
}

void TfrmPreference::btnOpenClick() {
  // A text of two characters or fewer counts as no folder, so nothing opens.
  if (edtSnapDirectory->text().size() <= 2) return;
  // The stored folder, which Brows and showing keep in step with the box.
  const QString folder = settings_.SnapOutPutDir();
  // The folder is created first if it does not exist, so there is something to open.
  QDir().mkpath(folder);
  Services().Desktop->OpenUrl(folder);
}

void TfrmPreference::btnBrowsClick() {
  const QString current = edtSnapDirectory->text();
  // ChooseSnapFolder judges the folder the picker returned against the current one and gives a
  // message, a changed flag and the folder to show.
  const TFolderChoice choice = ChooseSnapFolder(settings_, current, Services().Files->ChooseFolder(this, current));
  if (!choice.Message.isEmpty()) Services().Messages->Show(this, tr("Warning"), choice.Message, TMsgIcon::Warning);
  if (choice.Changed) edtSnapDirectory->setText(choice.Folder);
}

void TfrmPreference::btnDefaultClick() {
  const TPreferences p = DefaultPreferences();
  edtSnapDirectory->setText(p.SnapFolder);
  // Check before unchecking, so the pair rule never refuses.
  ckFullSize->setChecked(p.FullSize);
  // Both boxes that may be turned on are set first; Small and JPG follow.
  ckBmp->setChecked(p.Bmp);
  ckSmallSize->setChecked(p.SmallSize);
  ckJpg->setChecked(p.Jpg);
  spedCmp->setValue(p.Quality);
  SetPriority(p.Priority);
  // Default-constructed rules are the track defaults.
  ShowTrackRules(TTrackRules{});
  spedJobs->setValue(p.ConvertJobs);
}

void TfrmPreference::btnOkClick() {
  TPreferences p;
  p.SnapFolder = edtSnapDirectory->text();
  p.FullSize = ckFullSize->isChecked();
  p.SmallSize = ckSmallSize->isChecked();
  p.Bmp = ckBmp->isChecked();
  p.Jpg = ckJpg->isChecked();
  p.Quality = spedCmp->value();
  p.Priority = PriorityIndex();
  p.ConvertJobs = spedJobs->value();
  TTrackRules rules;
  // No selection (index -1) is clamped to row 0.
  rules.Audio = kSoundRows[std::clamp(cmbTrackAudio->currentIndex(), 0, kLanguagesRow)];
  rules.Subs = kSubtitleRows[std::clamp(cmbTrackSubtitles->currentIndex(), 0, kLanguagesRow)];
  // A word that names no language would be dropped without a trace: say so and keep the dialog open.
  for (QLineEdit* box : {edtAudioLanguages, edtSubtitleLanguages}) {
    // Only enabled boxes are checked. The first with unknown words gets a warning and the focus,
    // and nothing is saved.
    const QStringList unknown = box->isEnabled() ? UnknownLanguageWords(box->text()) : QStringList();
    if (unknown.isEmpty()) continue;
    Services().Messages->Show(this, tr("Warning"),
                              tr("Unknown language: %1. Use three-letter codes such as eng, two-letter codes such as "
                                 "en, or names.")
                                  .arg(unknown.join(", ")),
                              TMsgIcon::Warning);
    box->setFocus();
    return;
  }
  rules.AudioLanguages = ParseLanguageList(edtAudioLanguages->text());
  rules.SubtitleLanguages = ParseLanguageList(edtSubtitleLanguages->text());
  rules.BurnForced = ckBurnForced->isChecked();
  rules.KeepSound = ckKeepSound->isChecked();
  // The preferences are written first; if that fails, the track rules are not written, and the
  // dialog stays open either way.
  if (!SavePreferences(settings_, p) || !SaveTrackRules(settings_, rules)) {
    Services().Messages->Show(this, tr("Warning"), tr("The settings cannot be written to %1.").arg(settings_.FileName()),
                              TMsgIcon::Error);
    return;
  }
  accept();
}
