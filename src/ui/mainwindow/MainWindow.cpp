/*
 * Main window: builds its widgets in code and owns the file list model, the adder that checks and
 * lists files, the run control that converts them, the size column's estimates and the preview
 * pane, all wired through Guarded slots. FormCreate makes the global object, the settings and the
 * log first, since every helper built after it takes them; RestoreList then loads the saved list,
 * and FormShow, on the first show, replaces unwritable folders and shows the messages the load
 * left. Edit dialogs write into a row only when accepted and only while that row still holds the
 * same source file. While a run goes, adding, removing, clearing and editing are disabled.
 */
#include "ui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "jobs/FileListStore.h"
#include "jobs/MediaScan.h"
#include "jobs/Snapshots.h"
#include "jobs/settings/ConfigFolder.h"
#include "media/common/FFmpegLogger.h"
#include "media/loader/FFmpegLoader.h"
#include "ui/app/AppLinks.h"
#include "ui/app/Services.h"
#include "ui/app/SlotGuard.h"
#include "ui/dialogs/AboutBox.h"
#include "ui/dialogs/WinCrop.h"
#include "ui/dialogs/WinTrim.h"
#include "ui/dialogs/WaterMarkDialog.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/RunControl.h"
#include "ui/mainwindow/SizeColumn.h"
#include "ui/windows/ProgressWindow.h"
#include "ui/models/FileListModel.h"
#include "ui/widgets/FileListView.h"
#include "ui/dialogs/FileInfo.h"
#include "ui/dialogs/PreferenceDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/TracksDialog.h"
#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/FormatChoice.h"
#include "jobs/settings/GlobalUnit.h"
#include "ui/widgets/FormatBox.h"

namespace {

QToolButton* MenuButton(QWidget* parent, const QString& text, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setAutoRaise(true);
  b->setProperty("menuButton", true);
  return b;
}

// parent must not be null: its style supplies the icon.
QToolButton* ToolButton(QWidget* parent, const QString& text, const char* name, QStyle::StandardPixmap icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  return b;
}

// The installed user guide, or the one in the source tree when running from
// a build folder.
QString UserGuideFile() {
  const QString program = QCoreApplication::applicationDirPath();
  // Tried in order: an installed share/doc folder beside the program's folder, a docs folder next
  // to the program, then one three levels up. The first that exists wins, with links resolved.
  for (const QString& candidate : {program + "/../share/doc/tolvane/user-guide.html",
                                   program + "/docs/user-guide.html", program + "/../../../docs/user-guide.html"})
    if (QFileInfo::exists(candidate)) return QFileInfo(candidate).canonicalFilePath();
  return {};
}

// The folder itself or its nearest existing parent; home when none. A file
// dialog given a folder that is not there types its name as a file name.
QString ExistingFolder(const QString& folder) {
  QString path = folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  // Walks up one folder at a time and never returns the root itself: for "/data/gone/deeper",
  // "/data" is returned if it is a folder, but when only "/" exists, home is returned. An empty
  // folder also gives home.
  while (!path.isEmpty() && !QDir(path).isRoot()) {
    if (QFileInfo(path).isDir()) return path;
    path = QFileInfo(path).absolutePath();
  }
  return QDir::homePath();
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  // First, because the adder, run control, size column and pane built below take *global_ and
  // *settings_, which FormCreate makes.
  FormCreate();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->setSpacing(6);
  auto* top = new QWidget(central);
  top->setObjectName("pnlTop");
  top->setAttribute(Qt::WA_StyledBackground);
  BuildTop(top);
  layout->addWidget(top);

  auto* tools = new QHBoxLayout;
  tools->setContentsMargins(8, 0, 8, 0);
  btnAdd = ToolButton(central, tr("Add"), "btnAdd", QStyle::SP_FileDialogNewFolder);
  btnRemove = ToolButton(central, tr("Remove"), "btnRemove", QStyle::SP_TrashIcon);
  btnClear = ToolButton(central, tr("Clear"), "btnClear", QStyle::SP_DialogResetButton);
  btnEdit = ToolButton(central, tr("Edit"), "btnEdit", QStyle::SP_FileDialogDetailedView);
  btnAdd->setToolTip(tr("Add files (Ctrl+O)"));
  btnRemove->setToolTip(tr("Remove the selected file (Delete)"));
  btnClear->setToolTip(tr("Remove every file"));
  btnEdit->setToolTip(tr("Trim, crop, effects and watermarks of the selected file"));
  for (QToolButton* b : {btnAdd, btnRemove, btnClear, btnEdit}) tools->addWidget(b);
  tools->addStretch(1);
  layout->addLayout(tools);

  auto* split = new QSplitter(Qt::Horizontal, central);
  split->setObjectName("splMain");
  split->setChildrenCollapsible(false);
  files_ = new TFileListModel(this);
  lvFIles = new TFileListView(split);
  lvFIles->setModel(files_);
  lvFIles->setMinimumWidth(470);
  // The model, the global object and the settings are held by reference here, so they must outlive
  // these helpers; the destructor deletes sizes_ first for that reason.
  adder_ = std::make_unique<TFileAdder>(*files_, *global_, *settings_, this);
  runs_ = std::make_unique<TRunControl>(*files_, *global_, *settings_, this);
  sizes_ = new TSizeColumn(*files_, *global_, *settings_, this);
  pane_ = new TPreviewPane(*this, *settings_, split);
  pane_->setMinimumWidth(330);
  split->addWidget(lvFIles);
  split->addWidget(pane_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  // Starting widths of 530 and 370; later resizes are shared three to two by the stretch factors.
  split->setSizes({530, 370});
  auto* splitRow = new QHBoxLayout;
  splitRow->setContentsMargins(8, 0, 8, 0);
  splitRow->addWidget(split);
  layout->addLayout(splitRow, 1);
  layout->addWidget(BuildBottom());
  setCentralWidget(central);

  BuildMenus();
  BuildFormatList();

  connect(btnAdd, &QToolButton::clicked, this, Guarded(this, &TfrmMain::btnAddClick));
  connect(btnRemove, &QToolButton::clicked, this, Guarded(this, &TfrmMain::btnRemoveClick));
  connect(btnClear, &QToolButton::clicked, this, Guarded(this, &TfrmMain::btnClearClick));
  connect(btnEdit, &QToolButton::clicked, this, Guarded(this, [this] {
            // The states are brought up to date before the menu opens; it pops up just inside the
            // button's lower left corner.
            UpdateEditMenu();
            mnuEdit->popup(btnEdit->mapToGlobal(QPoint(4, btnEdit->height() - 5)));
          }));
  connect(adder_.get(), &TFileAdder::Finished, this, Guarded(this, &TfrmMain::FilesAdded));
  connect(runs_.get(), &TRunControl::RunStarted, this, Guarded(this, &TfrmMain::RunStarted));
  connect(runs_.get(), &TRunControl::RunEnded, this, Guarded(this, &TfrmMain::RunEnded));
  // Emitted from closeEvent before the list is flushed, so the run stops and the estimates pause
  // before the last write.
  connect(this, &TfrmMain::Closing, runs_.get(), &TRunControl::StopAndWait);
  connect(this, &TfrmMain::Closing, sizes_, &TSizeColumn::Pause);
  // The progress window's snapshots: the pane's writer and messages.
  connect(runs_.get(), &TRunControl::SnapshotAsked, this, [this](const QImage& full, const QImage& shown) {
    // Snapshot messages open over the progress window when there is one, else over the main
    // window.
    QWidget* over = runs_->ProgressWindow() ? static_cast<QWidget*>(runs_->ProgressWindow()) : this;
    RunGuarded(over, [&] { TPreviewPane::ShowSnapshotResult(over, WriteSnapshots(full, shown, *settings_)); });
  });
  connect(lvFIles, &TFileListView::PathsDropped, this, Guarded(this, &TfrmMain::AddPaths));
  connect(lvFIles, &QAbstractItemView::doubleClicked, this, Guarded(this, [this] { pane_->PlaySelected(); }));
  // On the selection, not the current row: a click makes its row current
  // before it selects it, and a click off the rows clears only the selection.
  connect(lvFIles->selectionModel(), &QItemSelectionModel::selectionChanged, this, Guarded(this, [this] {
            pane_->UpdatePreviousNext();
            UpdateEditMenu();
          }));
  connect(lvFIles, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    RunGuarded(this, [&] {
      UpdateEditMenu();
      mnuEdit->popup(lvFIles->viewport()->mapToGlobal(pos));
    });
  });
  // The menu's states depend on the row count, so every insertion, removal or reset updates them.
  connect(files_, &QAbstractItemModel::rowsInserted, this, Guarded(this, &TfrmMain::UpdateEditMenu));
  connect(files_, &QAbstractItemModel::rowsRemoved, this, Guarded(this, &TfrmMain::UpdateEditMenu));
  connect(files_, &QAbstractItemModel::modelReset, this, Guarded(this, &TfrmMain::UpdateEditMenu));
  // Dropped paths arrive through the list view's PathsDropped, not through the window.
  setAcceptDrops(false);
  setMinimumSize(914, 566);
  resize(914, 566);
  // Last, so the restored rows meet a built view and a model already connected to UpdateEditMenu.
  RestoreList();
}

TfrmMain::~TfrmMain() {
  // What changed last is written while the list is still there.
  listStore_->Flush();
  // Detaches the callback that reads files_ through this window, so no later write can reach it.
  listStore_->Rows = nullptr;
  // Its samples stop before the list and the settings they read go.
  delete sizes_;
  sizes_ = nullptr;
  // The log callback captures this window; it is removed so no line arrives after the window is
  // gone.
  FFLogger().SetOnLog(nullptr);
}

void TfrmMain::FormCreate() {
  global_ = std::make_unique<TGlobalObject>();
  global_->SetHelpPage(kHelpPageAddress);
  global_->SetWebsitePage(kWebsitePageAddress);
  // The settings file's path comes from the global object, so that object must exist first.
  settings_ = std::make_unique<TSettingsStore>(global_->SettingsFile());
  QApplication::setApplicationDisplayName(global_->ProductName());

  mmoLog = new QPlainTextEdit;
  mmoLog->setObjectName("mmoLog");
  // Parented to the main window but shown as a window of its own; it is deleted with the main
  // window.
  mmoLog->setParent(this, Qt::Window);
  mmoLog->setWindowTitle(tr("Log"));
  mmoLog->setReadOnly(true);
  // At most 5000 lines are kept and older ones dropped; FlushLog trims its batch to this limit.
  mmoLog->setMaximumBlockCount(5000);
  mmoLog->resize(640, 360);
  // The logger hands its lines to the main thread, so this runs there.
  FFLogger().SetOnLog([this](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& line) {
    AppendLog(QString::fromStdString(line));
  });
  // Only the player libraries are loaded here; a failure is only logged. The engine libraries wait
  // for the first Add or the Add dialog.
  SetLibraryPath((QCoreApplication::applicationDirPath() + "/LibAV").toStdString());
  if (!AreLoaded(PlayerLibraries) && !LoadLibrarySet(PlayerLibraries))
    AppendLog(QString::fromStdString(GetLastErrMsg()));
}

void TfrmMain::BuildTop(QWidget* top) {
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(10, 6, 10, 6);
  lbl_appname = new QLabel(top);
  lbl_appname->setObjectName("lbl_appname");
  row->addWidget(lbl_appname);
  row->addStretch(1);
  menubtnFile = MenuButton(top, tr("&File"), "menubtnFile");
  menubtnEdit = MenuButton(top, tr("&Edit"), "menubtnEdit");
  menubtnHelp = MenuButton(top, tr("&Help"), "menubtnHelp");
  menubtnPreference = MenuButton(top, tr("&Preference"), "menubtnPreference");
  menubtnWebsite = MenuButton(top, tr("&Website"), "menubtnWebsite");
  for (QToolButton* b : {menubtnFile, menubtnEdit, menubtnHelp, menubtnPreference, menubtnWebsite}) row->addWidget(b);
  // Without a published web site there is nothing to open.
  menubtnWebsite->setVisible(!global_->WebsitePage().isEmpty());
}

QAction* TfrmMain::Command(const QString& text, const char* name, const QKeySequence& key,
                           void (TfrmMain::*slot)()) {
  // Each command is added to the window itself, so its shortcut works wherever the focus is in the
  // window, whether or not a menu shows it. slot may be null when the caller connects the action
  // itself, as Exit does.
  auto* action = new QAction(text, this);
  action->setObjectName(name);
  if (!key.isEmpty()) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
  }
  if (slot) connect(action, &QAction::triggered, this, Guarded(this, slot));
  addAction(action);
  return action;
}

void TfrmMain::BuildMenus() {
  actAdd = Command(tr("&Add"), "mniAdd", QKeySequence::Open, &TfrmMain::btnAddClick);
  actRemove = Command(tr("&Remove"), "mniRemove", QKeySequence(Qt::Key_Delete), &TfrmMain::btnRemoveClick);
  actClear = Command(tr("C&lear"), "mniClear", {}, &TfrmMain::btnClearClick);
  actStart = Command(tr("&Start"), "mniStart", QKeySequence(Qt::CTRL | Qt::Key_Return), &TfrmMain::btnStartClick);
  actSettings = Command(tr("Se&ttings"), "mniSettings", {}, &TfrmMain::btnOptionsClick);
  // Exit closes the window instead, so closeEvent still asks before the program ends.
  actExit = Command(tr("&Exit"), "mniExit", QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr);
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  actCrop = Command(tr("&Crop"), "mniCrop", {}, &TfrmMain::mniCropClick);
  actTrim = Command(tr("&Trim"), "mniTrim", {}, &TfrmMain::mniTrimClick);
  actWaterMark = Command(tr("&Video Effect && Water Mark"), "mniWaterMark", {}, &TfrmMain::mniWaterMarkClick);
  actInformation = Command(tr("Video &Information"), "mniInformation", QKeySequence(Qt::CTRL | Qt::Key_I),
                           &TfrmMain::mniInformationClick);
  actTracks = Command(tr("Trac&ks"), "mniTracks", {}, &TfrmMain::mniTracksClick);
  actOpenOutput = Command(tr("&Open output"), "mniOpenOutput", {}, &TfrmMain::mniOpenOutputClick);
  actShowInFolder = Command(tr("Show in &folder"), "mniShowInFolder", {}, &TfrmMain::mniShowInFolderClick);
  actHelp = Command(tr("&Help"), "mniHelp", QKeySequence::HelpContents, &TfrmMain::mniHelpClick);
  actPreference = Command(tr("Preference"), "mniPreference", QKeySequence(Qt::CTRL | Qt::Key_Comma),
                          &TfrmMain::menubtnPreferenceClick);

  mnuFile = new QMenu(this);
  mnuFile->setObjectName("mnuFile");
  mnuFile->addActions({actAdd, actRemove, actClear, actStart});
  mnuFile->addSeparator();
  mnuFile->addAction(actSettings);
  mnuFile->addSeparator();
  mnuFile->addAction(actExit);
  mnuEdit = new QMenu(this);
  mnuEdit->setObjectName("suiPopupMenuEdit");
  mnuEdit->addAction(actAdd);
  mnuEdit->addSeparator();
  mnuEdit->addActions({actCrop, actTrim, actWaterMark, actTracks, actInformation});
  mnuEdit->addSeparator();
  mnuEdit->addActions({actRemove, actClear, actStart});
  mnuEdit->addSeparator();
  mnuEdit->addActions({actOpenOutput, actShowInFolder});
  connect(mnuEdit, &QMenu::aboutToShow, this, Guarded(this, &TfrmMain::UpdateEditMenu));
  mnuHelp = new QMenu(this);
  mnuHelp->setObjectName("mnuHelp");
  mnuHelp->addAction(actHelp);
  // The support entry is added only when its address is not empty.
  if (kSupportPageAddress[0] != '\0')
    mnuHelp->addAction(tr("&Support and Contact"), this, &TfrmMain::mniSupportClick)->setObjectName("mniSupport");
  mnuHelp->addAction(tr("Show &Log"), this, [this] {
    // Lines queued but not yet laid out are shown before the window opens.
    FlushLog();
    mmoLog->show();
    mmoLog->raise();
  })->setObjectName("mniLog");
  mnuHelp->addSeparator();
  mnuHelp->addAction(tr("&About"), this, &TfrmMain::mniAboutClick)->setObjectName("mniAbout");

  // Native menu buttons: a click while the menu is open closes it, and the
  // next click opens it again.
  menubtnFile->setMenu(mnuFile);
  menubtnEdit->setMenu(mnuEdit);
  menubtnHelp->setMenu(mnuHelp);
  for (QToolButton* b : {menubtnFile, menubtnEdit, menubtnHelp}) b->setPopupMode(QToolButton::InstantPopup);
  connect(menubtnPreference, &QToolButton::clicked, this, Guarded(this, &TfrmMain::menubtnPreferenceClick));
  connect(menubtnWebsite, &QToolButton::clicked, this, Guarded(this, &TfrmMain::menubtnWebsiteClick));
  // Run now so the actions start out matching an empty list.
  UpdateEditMenu();
}

QWidget* TfrmMain::BuildBottom() {
  auto* bottom = new QWidget(this);
  bottom->setObjectName("pnlBottom");
  auto* grid = new QGridLayout(bottom);
  grid->setContentsMargins(8, 0, 8, 0);
  grid->setHorizontalSpacing(6);
  auto* formatLabel = new QLabel(tr("F&ormat:"), bottom);
  formatBox_ = new TFormatBox(bottom, true);
  formatLabel->setBuddy(formatBox_);
  btnOptions = new QPushButton(tr("Settings"), bottom);
  btnOptions->setObjectName("btnOptions");
  btnOptions->setToolTip(tr("Frame size, encoders, rates and volume of this format"));
  auto* folderLabel = new QLabel(tr("O&utput folder:"), bottom);
  edDirectory = new QLineEdit(bottom);
  edDirectory->setObjectName("edDirectory");
  edDirectory->setReadOnly(true);
  folderLabel->setBuddy(edDirectory);
  btnBrows = new QPushButton(tr("&Browse..."), bottom);
  btnBrows->setObjectName("btnBrows");
  btnOpen = new QPushButton(tr("Ope&n"), bottom);
  btnOpen->setObjectName("btnOpen");
  btnOpen->setToolTip(tr("Open the output folder"));
  btnStart = new QPushButton(tr("Start"), bottom);
  btnStart->setObjectName("btnStart");
  btnStart->setToolTip(tr("Convert the checked files (Ctrl+Return)"));
  btnStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  btnStart->setMinimumSize(110, 52);
  QFont big = btnStart->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.2);
  btnStart->setFont(big);
  grid->addWidget(formatLabel, 0, 0);
  grid->addWidget(formatBox_, 0, 1);
  grid->addWidget(btnOptions, 0, 2, 1, 2);
  grid->addWidget(folderLabel, 1, 0);
  grid->addWidget(edDirectory, 1, 1);
  grid->addWidget(btnBrows, 1, 2);
  grid->addWidget(btnOpen, 1, 3);
  // Start spans both rows of the last column; column 1, the format box and the folder, takes the
  // spare width.
  grid->addWidget(btnStart, 0, 4, 2, 1);
  grid->setColumnStretch(1, 1);
  connect(btnOptions, &QPushButton::clicked, this, Guarded(this, &TfrmMain::btnOptionsClick));
  connect(btnBrows, &QPushButton::clicked, this, Guarded(this, &TfrmMain::btnBrowsClick));
  connect(btnOpen, &QPushButton::clicked, this, Guarded(this, &TfrmMain::btnOpenClick));
  connect(btnStart, &QPushButton::clicked, this, Guarded(this, &TfrmMain::btnStartClick));
  connect(formatBox_, &TFormatBox::EntryChosen, this, Guarded(this, &TfrmMain::FormatChosen));
  return bottom;
}

void TfrmMain::BuildFormatList() {
  std::array<bool, kFormatGroupCount> folded{};
  // The box opens with each group folded as saved and on the saved format's name.
  for (int g = 0; g < kFormatGroupCount; ++g) folded[g] = settings_->GroupFolded(g);
  formatBox_->Build(folded, settings_->FormatName());
}

void TfrmMain::FormatChosen(int code, const QString& caption) {
  settings_->SetFormatName(caption);
  settings_->SetFormatCode(code);
  // Saved first, so the estimates are refreshed for the new format.
  sizes_->Refresh();
}

void TfrmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // showEvent also comes on every later show; shown_ lets FormShow run only the first time.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TfrmMain::FormShow() {
  pane_->FormShow();
  // An output or snapshot folder that cannot be written is replaced by
  // ~/clipyard, and the replacement is saved.
  QString output = settings_->OutPutDir();
  if (!TGlobalObject::IsFolderWritable(output)) {
    output = TSettingsStore::DefaultClipyard();
    // mkpath creates the replacement folder when it is missing, before it is saved.
    QDir().mkpath(output);
    settings_->SetOutPutDir(output);
  }
  if (!TGlobalObject::IsFolderWritable(settings_->SnapOutPutDir())) {
    QDir().mkpath(TSettingsStore::DefaultClipyard());
    settings_->SetSnapOutPutDir(TSettingsStore::DefaultClipyard());
  }
  edDirectory->setText(output);
  // The messages RestoreList gathered during construction wait until the window is on screen; each
  // is cleared so it is shown once.
  if (!listRefused_.isEmpty()) {
    Services().Messages->Show(this, QApplication::applicationDisplayName(), listRefused_, TMsgIcon::Warning);
    listRefused_.clear();
  }
  if (!settingsUnsaved_.isEmpty()) {
    Services().Messages->Show(this, QApplication::applicationDisplayName(), settingsUnsaved_, TMsgIcon::Warning);
    settingsUnsaved_.clear();
  }
  global_->SetVersionText(TGlobalObject::ReadFileVersion());
  lbl_appname->setText(global_->ProductName() + global_->VersionText());
  // Trimming then prepending one space gives exactly one space between name and version; an empty
  // version text leaves the name and a trailing space.
  const QString title = global_->ProductName() + global_->VersionText().trimmed().prepend(' ');
  // The desktop adds the display name to every title unless the title is it,
  // so the main window would read its name twice.
  QApplication::setApplicationDisplayName(title);
  setWindowTitle(title);
  BuildFormatList();
  UpdateEditMenu();
}

void TfrmMain::closeEvent(QCloseEvent* e) {
  // The format list is hidden before the question is asked.
  formatBox_->HideList();
  // A "no" keeps the window open, and nothing is saved or stopped.
  if (!Services().Messages->Ask(this, tr("Warning"), tr("Do you really want to exit?"), TMsgIcon::Question)) {
    e->ignore();
    return;
  }
  {
    std::array<bool, kFormatGroupCount> folded = formatBox_->FoldingState();
    for (int g = 0; g < kFormatGroupCount; ++g) settings_->SetGroupFolded(g, folded[g]);
  }
  // Order: the folding is saved, Closing stops the run and waits and pauses the estimates, then
  // the list is written in its final state, then playback stops and the log window closes.
  emit Closing();
  listStore_->Flush();
  pane_->imgbtnStopClick();
  mmoLog->close();
  e->accept();
}

void TfrmMain::AppendLog(const QString& line) {
  // A conversion tells a few dozen lines at its start and its end, and a long
  // run's files end many a second: the log takes them a burst at a time, one
  // layout for each instead of one for every line.
  pendingLog_ << line;
  // Only the first line of a burst queues a flush; the others join pendingLog_ until FlushLog runs
  // from the event loop, so forty lines in one handler become one append.
  if (logFlushQueued_) return;
  logFlushQueued_ = true;
  QMetaObject::invokeMethod(this, &TfrmMain::FlushLog, Qt::QueuedConnection);
}

void TfrmMain::FlushLog() {
  // Cleared first, so a line appended after this point queues a new flush.
  logFlushQueued_ = false;
  if (pendingLog_.isEmpty()) return;
  // Only the newest lines the log keeps are worth laying out.
  const qsizetype keep = mmoLog->maximumBlockCount();
  // With 6000 pending and 5000 kept, the oldest 1000 are dropped before joining; a limit of 0
  // keeps them all.
  if (keep > 0 && pendingLog_.size() > keep) pendingLog_.erase(pendingLog_.begin(), pendingLog_.end() - keep);
  mmoLog->appendPlainText(pendingLog_.join('\n'));
  pendingLog_.clear();
}

void TfrmMain::RestoreList() {
  listStore_ = std::make_unique<TFileListStore>();
  TListLoad load = listStore_->Load();
  // A settings folder that cannot be written is told once, at the start; the
  // list's own writes then fail without a word of their own.
  settingsUnsaved_ = ConfigFolderProblem();
  // When the folder already has a problem, this is set at once, so OnWriteFailed only logs and
  // shows no second message.
  listWriteFailed_ = !settingsUnsaved_.isEmpty();
  listRefused_ = load.Refused;
  // Partial outputs the load removed are only logged.
  for (const QString& part : load.RemovedParts) AppendLog(tr("Removed the partial output %1").arg(part));
  files_->RestoreRows(std::move(load.Rows));
  if (files_->Count() > 0) SelectRow(0);
  // The store reads the rows through this callback whenever it writes; the destructor clears it.
  listStore_->Rows = [this] { return files_->SavedRows(); };
  listStore_->OnWriteFailed = [this](const QString& error) {
    AppendLog(error);
    // Told once: the next change tries again.
    if (listWriteFailed_) return;
    listWriteFailed_ = true;
    Services().Messages->Show(this, QApplication::applicationDisplayName(),
                              error + "\n" + tr("The list will not be there at the next start."), TMsgIcon::Warning);
  };
  connect(files_, &TFileListModel::ListChanged, this, [this](bool now) {
    // true writes at once; false marks the list changed and leaves the write to the store.
    if (now)
      listStore_->WriteNow();
    else
      listStore_->Changed();
  });
}

void TfrmMain::UpdateEditMenu() {
  // Returns early when called before BuildMenus made the actions or before the model exists.
  if (!actCrop || !files_) return;
  // No run control yet counts as idle.
  const bool idle = !runs_ || !runs_->Running();
  bool selected = idle && RowCount() > 0 && SelectedRow() >= 0;
  for (QAction* a : {actCrop, actTrim, actWaterMark, actTracks, actInformation, actRemove}) a->setEnabled(selected);
  // Information stays enabled during a run, unlike the other edit actions, as long as a row is
  // selected.
  actInformation->setEnabled(RowCount() > 0 && SelectedRow() >= 0);
  // Open output and Show in folder depend only on the selected row's finished output, even during
  // a run.
  const bool converted = !ConvertedOutput(SelectedRow()).isEmpty();
  actOpenOutput->setEnabled(converted);
  actShowInFolder->setEnabled(converted);
  actClear->setEnabled(idle && RowCount() > 0);
  actStart->setEnabled(idle && RowCount() > 0);
  actAdd->setEnabled(idle);
  btnAdd->setEnabled(idle);
  btnRemove->setEnabled(selected);
  btnClear->setEnabled(idle && RowCount() > 0);
  btnStart->setEnabled(idle && RowCount() > 0);
}

namespace {

// The output of a row the last run converted, when it is still there.
QString ConvertedOutputOf(const TFileListModel& files, int row) {
  // Empty unless the row exists, its progress reads exactly "100%", a destination is set and a
  // file is there.
  if (row < 0 || row >= files.Count()) return {};
  const TFileRow& r = files.Row(row);
  if (r.Progress != "100%" || r.Record.DestFile.isEmpty() || !QFileInfo(r.Record.DestFile).isFile()) return {};
  return r.Record.DestFile;
}

}  // namespace

QString TfrmMain::ConvertedOutput(int row) const { return files_ ? ConvertedOutputOf(*files_, row) : QString(); }

void TfrmMain::mniOpenOutputClick() {
  const QString output = ConvertedOutput(SelectedRow());
  if (output.isEmpty()) return;
  if (!Services().Desktop->OpenUrl(output))
    Services().Messages->Show(this, tr("Warning"), tr("No program opens %1.").arg(output), TMsgIcon::Warning);
}

void TfrmMain::mniShowInFolderClick() {
  const QString output = ConvertedOutput(SelectedRow());
  if (!output.isEmpty()) Services().Desktop->ShowFile(output);
}

void TfrmMain::AddPaths(const QStringList& paths) {
  // Ignored during a run; an empty list returns here, so no Finished signal comes for it.
  if (paths.isEmpty() || runs_->Running()) return;
  adder_->Add(paths);
}

void TfrmMain::FilesAdded(int rows) {
  // A row is selected when there was none; the focus moves to the list only when rows were added.
  if (files_->Count() > 0 && SelectedRow() < 0) SelectRow(0);
  if (rows > 0) lvFIles->setFocus();
  UpdateEditMenu();
  pane_->FilesAdded();
}

void TfrmMain::btnAddClick() {
  if (runs_->Running()) return;
  // The libraries are loaded first: the dialog's filters come from them.
  if (!AreLoaded(EngineLibraries)) LoadLibrarySet(EngineLibraries);
  QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  // Starts in the folder of the last row's source file when there are rows, else the system's
  // movies folder; ExistingFolder falls back to a parent or home.
  if (files_->Count() > 0) folder = QFileInfo(files_->Row(files_->Count() - 1).Record.SourceFile).absolutePath();
  QStringList chosen =
      Services().Files->OpenFiles(this, tr("Add files"), ExistingFolder(folder), AddDialogFilters());
  if (!chosen.isEmpty()) AddPaths(chosen);
}

void TfrmMain::btnRemoveClick() {
  const int i = SelectedRow();
  if (i < 0 || runs_->Running()) return;
  files_->RemoveRow(i);
  if (files_->Count() == 0) {
    pane_->imgbtnStopClick();
  } else {
    // The row that followed, or the new last row.
    SelectRow(std::min(i, files_->Count() - 1));
  }
  UpdateEditMenu();
}

void TfrmMain::btnClearClick() {
  if (files_->Count() == 0 || runs_->Running()) return;
  files_->Clear();
  pane_->imgbtnStopClick();
  UpdateEditMenu();
}

void TfrmMain::btnStartClick() {
  if (runs_->Running()) return;
  // The preview stops before the run begins, so one player plays at a time.
  pane_->imgbtnStopClick();
  runs_->Start();
}

void TfrmMain::RunStarted() {
  // The conversion itself has the processor; the estimates wait for its end.
  sizes_->Pause();
  // Disabled here directly; UpdateEditMenu sets them again from the run state after the run ends.
  for (QWidget* w : std::initializer_list<QWidget*>{btnAdd, btnRemove, btnClear, btnStart}) w->setEnabled(false);
  for (QAction* a : {actAdd, actRemove, actClear, actStart}) a->setEnabled(false);
}

void TfrmMain::RunEnded() {
  sizes_->Refresh();
  // Only Add is enabled directly; UpdateEditMenu sets the rest from the idle state.
  btnAdd->setEnabled(true);
  actAdd->setEnabled(true);
  UpdateEditMenu();
}

void TfrmMain::btnOptionsClick() {
  // The box's current folding is saved first, so the settings dialog starts from it.
  std::array<bool, kFormatGroupCount> folded = formatBox_->FoldingState();
  for (int g = 0; g < kFormatGroupCount; ++g) settings_->SetGroupFolded(g, folded[g]);
  // Made once and reused; its connections are made only then, so they are never doubled.
  if (!frmSettings) {
    frmSettings = new TfrmSettings(*global_, this);
    // OK made a format current and may have changed the folding.
    connect(frmSettings, &TfrmSettings::Saved, this, Guarded(this, &TfrmMain::BuildFormatList));
    // The format's choices changed (or another format is current).
    connect(frmSettings, &TfrmSettings::Saved, sizes_, &TSizeColumn::Refresh);
    frmSettings->RequestEstimate = [this](const TFormatChoice& choice) { return EstimateCurrentFile(choice); };
    connect(sizes_, &TSizeColumn::Estimated, frmSettings, &TfrmSettings::EstimateArrived);
  }
  frmSettings->open();
}

void TfrmMain::btnBrowsClick() {
  QString folder = Services().Files->ChooseFolder(this, edDirectory->text());
  // An empty answer leaves the folder as it was.
  if (folder.isEmpty()) return;
  settings_->SetOutPutDir(folder);
  edDirectory->setText(folder);
}

void TfrmMain::btnOpenClick() {
  QString folder = edDirectory->text();
  // Created first, so a folder removed since it was chosen can still be opened.
  QDir().mkpath(folder);
  Services().Desktop->OpenUrl(folder);
}

int TfrmMain::EditedRow() {
  // With rows but no selection, the first row is selected and edited; -1 only for an empty list.
  if (RowCount() <= 0) return -1;
  int row = SelectedRow();
  if (row < 0) {
    row = 0;
    SelectRow(0);
  }
  return row;
}

void TfrmMain::WriteWhenAccepted(QDialog* dialog, int row, std::function<void(TlvFilesRecord&)> apply) {
  const QString source = files_->Record(row).SourceFile;
  // The row is found again by its file: the list may not be the same by then.
  connect(
      dialog, &QDialog::finished, this,
      [this, row, source, apply = std::move(apply)](int result) {
        // With row 2 removed while the dialog was open and another file moved into index 2, the
        // source no longer matches and nothing is written. The connection is single-shot, so a
        // reused dialog writes at most once per opening.
        if (result == QDialog::Accepted && row < files_->Count() && files_->Record(row).SourceFile == source) {
          RunGuarded(this, [&] {
            apply(files_->Record(row));
            // Reported after the change, so the view and the list store see the new record.
            files_->RecordChanged(row);
          });
        }
      },
      Qt::SingleShotConnection);
}

void TfrmMain::mniCropClick() {
  const int row = EditedRow();
  if (row < 0) return;
  pane_->imgbtnStopClick();
  auto* crop = new TfrmCrop(*settings_, this);
  crop->setAttribute(Qt::WA_DeleteOnClose);
  WriteWhenAccepted(crop, row, [crop](TlvFilesRecord& r) { crop->Apply(r); });
  // The dialog's volume and mute are the pane's too.
  connect(crop, &QDialog::finished, pane_, &TPreviewPane::LoadVolume);
  crop->Start(files_->Record(row));
}

void TfrmMain::mniTrimClick() {
  const int row = EditedRow();
  if (row < 0) return;
  pane_->imgbtnStopClick();
  // The trim dialog is made once and reused; each opening adds a new single-shot write for the row
  // edited now.
  if (!frmTrim_) frmTrim_ = new TfrmTrim(*settings_, this);
  WriteWhenAccepted(frmTrim_, row, [trim = frmTrim_](TlvFilesRecord& r) { trim->Apply(r); });
  frmTrim_->Start(files_->Record(row));
}


void TfrmMain::mniWaterMarkClick() {
  const int row = EditedRow();
  if (row < 0) return;
  // One player plays at a time.
  pane_->imgbtnStopClick();
  // Any earlier watermark dialog, found by that object name among direct children, is deleted
  // before a new one; deleting null does nothing.
  delete findChild<TfrmWaterMark*>("frmWaterMark", Qt::FindDirectChildrenOnly);
  auto* dialog = new TfrmWaterMark(files_->Record(row), settings_.get(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString source = files_->Record(row).SourceFile;
  connect(dialog, &QDialog::accepted, this, [this, dialog, row, source] {
    // Only into the row it was opened for, and only items that were loaded.
    if (row >= RowCount() || files_->Record(row).SourceFile != source || !dialog->ItemsLoaded()) return;
    files_->Record(row).WaterMarks = dialog->WaterMarks();
    files_->RecordChanged(row);
  });
  dialog->open();
}
void TfrmMain::mniTracksClick() {
  const int row = EditedRow();
  if (row < 0) return;
  const int code = settings_->FormatCode();
  const TFormatChoice choice = ReadFormatChoice(settings_->Ini(), TProfileStore(global_->ProfileFile()), code);
  // The dialog gets the track rules from the settings and the tracks that the current format's
  // container allows.
  auto* dialog = new TfrmTracks(LoadTrackRules(*settings_), ContainerTracks(choice), FormatCaption(code), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // When Start fails, the dialog is never shown: its error is shown instead and it is deleted at
  // once.
  if (!dialog->Start(files_->Record(row))) {
    Services().Messages->Show(this, tr("Tracks"), dialog->Error(), TMsgIcon::Warning);
    delete dialog;
    return;
  }
  WriteWhenAccepted(dialog, row, [dialog](TlvFilesRecord& r) { dialog->Apply(r); });
  dialog->open();
}

void TfrmMain::mniInformationClick() {
  if (!frmFileInfo_) frmFileInfo_ = new TfrmFileInfo(this);
  const int row = SelectedRow();
  // An empty file name is passed when no row is selected.
  frmFileInfo_->ShowFile(RowCount() > 0 && row >= 0 ? RowFile(row) : QString());
  frmFileInfo_->open();
}

void TfrmMain::mniHelpClick() {
  const QString page = global_->HelpPage();
  const QString guide = UserGuideFile();
  if (page.isEmpty() && guide.isEmpty()) {
    Services().Messages->Show(this, QApplication::applicationDisplayName(),
                              tr("The user guide is not installed."), TMsgIcon::Information);
    return;
  }
  // The web page first; the installed guide when no browser took it.
  if (!page.isEmpty() && Services().Desktop->OpenUrl(page)) return;
  if (!guide.isEmpty() && Services().Desktop->OpenUrl(guide)) return;
  // The guide is there: what is missing is a program for it, and the user
  // can still open it by hand.
  QString text = tr("No program could open the user guide.");
  if (!guide.isEmpty()) text += "\n\n" + tr("The guide is at:") + "\n" + QDir::toNativeSeparators(guide);
  if (!page.isEmpty()) text += "\n\n" + tr("On the web:") + "\n" + page;
  Services().Messages->Show(this, QApplication::applicationDisplayName(), text, TMsgIcon::Warning);
}

void TfrmMain::mniSupportClick() { Services().Desktop->OpenUrl(kSupportPageAddress); }

void TfrmMain::mniAboutClick() {
  auto* about = new TfrmAbout(*global_, this);
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->open();
}

void TfrmMain::menubtnPreferenceClick() {
  if (!frmPreference) frmPreference = new TfrmPreference(*global_, this);
  frmPreference->open();
}

void TfrmMain::menubtnWebsiteClick() { Services().Desktop->OpenUrl(global_->WebsitePage()); }

QString TfrmMain::EstimateCurrentFile(const TFormatChoice& choice) {
  // The selected row, or row 0 when none is selected.
  const int row = SelectedRow() >= 0 ? SelectedRow() : 0;
  return sizes_->EstimateChoice(row, choice);
}

int TfrmMain::RowCount() const { return files_ ? files_->Count() : 0; }

int TfrmMain::SelectedRow() const {
  if (!lvFIles || !lvFIles->selectionModel()) return -1;
  QModelIndexList rows = lvFIles->selectionModel()->selectedRows();
  // With several rows selected, the last in the selection's list counts.
  return rows.isEmpty() ? -1 : rows.last().row();
}

void TfrmMain::SelectRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  QModelIndex index = files_->index(row, 0);
  // Makes the row current and leaves it the only one selected; the selection change then updates
  // the pane and the edit menu.
  lvFIles->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  lvFIles->scrollTo(index);
  lvFIles->setFocus();
}

QString TfrmMain::RowFile(int row) const {
  return row >= 0 && row < RowCount() ? files_->Row(row).Record.SourceFile : QString();
}
