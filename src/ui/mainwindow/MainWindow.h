// The main window: the title and menu buttons, the file list, the player
// pane, the format box and the output folder. It draws and forwards; the
// settings, the format list's rules and the conversion live in src/jobs.
#pragma once

#include <functional>
#include <memory>

#include <QMainWindow>
#include <QPointer>

#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/SettingsStore.h"
#include "ui/mainwindow/PreviewPane.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TFileAdder;
class TFileListModel;
class TFileListStore;
class TFileListView;
class TFormatBox;
class TRunControl;
class TSizeColumn;
struct TFormatChoice;
class TfrmPreference;
class TfrmSettings;
class QDialog;
class TfrmFileInfo;
class TfrmTrim;
struct TlvFilesRecord;

class TfrmMain : public QMainWindow, public IPaneHost {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  TGlobalObject& Global() { return *global_; }
  TSettingsStore& Settings() { return *settings_; }
  TPreviewPane& Pane() { return *pane_; }
  TFileListModel& Files() { return *files_; }
  TFileAdder& Adder() { return *adder_; }
  TRunControl& Runs() { return *runs_; }
  TSizeColumn& Sizes() { return *sizes_; }
  // For the output settings dialog: the expected size of the selected file
  // (else the first) converted with choice, which need not be saved. The
  // answer comes later as Sizes().Estimated with the key returned; empty
  // when the list is empty.
  QString EstimateCurrentFile(const TFormatChoice& choice);
  // The trim dialog, made at its first use and kept; null before.
  TfrmTrim* TrimDialog() const { return frmTrim_; }

  // Files named on the command line (or dropped) go to the list.
  void AddPaths(const QStringList& paths);
  void AppendLog(const QString& line);
  void FlushLog();

  // Commands (menus, buttons, shortcuts).
  void btnAddClick();
  void btnRemoveClick();
  void btnClearClick();
  void btnStartClick();
  void btnOptionsClick();
  void btnBrowsClick();
  void btnOpenClick();
  void mniCropClick();
  void mniTrimClick();
  void mniWaterMarkClick();
  void mniInformationClick();
  void mniTracksClick();
  // A converted row's output: opened in its program, or shown in its folder.
  void mniOpenOutputClick();
  void mniShowInFolderClick();
  // The row's output when the last run converted it and it is still there; else empty.
  QString ConvertedOutput(int row) const;
  void mniHelpClick();
  void mniSupportClick();
  void mniAboutClick();
  void menubtnPreferenceClick();
  void menubtnWebsiteClick();

  // IPaneHost
  int RowCount() const override;
  int SelectedRow() const override;
  void SelectRow(int row) override;
  QString RowFile(int row) const override;
  void RunAdd() override { btnAddClick(); }
  void Log(const QString& line) override { AppendLog(line); }

 signals:
  // The exit question was answered Yes: conversions and playback stop.
  void Closing();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void FormCreate();
  void FormShow();
  void BuildTop(QWidget* top);
  void BuildMenus();
  QWidget* BuildBottom();
  void BuildFormatList();
  void FormatChosen(int code, const QString& caption);
  void UpdateEditMenu();
  // The list as it was left, from the list file; kept there from then on.
  void RestoreList();
  void FilesAdded(int rows);
  void RunStarted();
  void RunEnded();
  // The row the editing dialogs work on: the selected one, else the first.
  int EditedRow();
  // When the dialog closes with Ok: apply writes what it decided into the
  // row's record, and the row is shown again.
  void WriteWhenAccepted(QDialog* dialog, int row, std::function<void(TlvFilesRecord&)> apply);
  QAction* Command(const QString& text, const char* name, const QKeySequence& key, void (TfrmMain::*slot)());

  std::unique_ptr<TGlobalObject> global_;
  std::unique_ptr<TSettingsStore> settings_;
  bool shown_ = false;

  QLabel* lbl_appname = nullptr;
  QToolButton* menubtnFile = nullptr;
  QToolButton* menubtnEdit = nullptr;
  QToolButton* menubtnHelp = nullptr;
  QToolButton* menubtnPreference = nullptr;
  QToolButton* menubtnWebsite = nullptr;
  QMenu* mnuFile = nullptr;
  QMenu* mnuEdit = nullptr;
  QMenu* mnuHelp = nullptr;
  QAction* actAdd = nullptr;
  QAction* actRemove = nullptr;
  QAction* actClear = nullptr;
  QAction* actStart = nullptr;
  QAction* actSettings = nullptr;
  QAction* actExit = nullptr;
  QAction* actCrop = nullptr;
  QAction* actTrim = nullptr;
  QAction* actWaterMark = nullptr;
  QAction* actInformation = nullptr;
  QAction* actTracks = nullptr;
  QAction* actOpenOutput = nullptr;
  QAction* actShowInFolder = nullptr;
  QAction* actHelp = nullptr;
  QAction* actPreference = nullptr;

  QToolButton* btnAdd = nullptr;
  QToolButton* btnRemove = nullptr;
  QToolButton* btnClear = nullptr;
  QToolButton* btnEdit = nullptr;
  TFileListModel* files_ = nullptr;
  std::unique_ptr<TFileListStore> listStore_;
  QString listRefused_;  // why the list file was set aside; told once shown
  bool listWriteFailed_ = false;
  QString settingsUnsaved_;  // why settings cannot be saved; told once shown
  TFileListView* lvFIles = nullptr;
  // Owned here, not by Qt: they go (their checks and the run stopped) after
  // the destructor's last list write but before the settings they read.
  std::unique_ptr<TFileAdder> adder_;
  std::unique_ptr<TRunControl> runs_;
  TSizeColumn* sizes_ = nullptr;
  TPreviewPane* pane_ = nullptr;
  TFormatBox* formatBox_ = nullptr;
  QPushButton* btnOptions = nullptr;
  QLineEdit* edDirectory = nullptr;
  QPushButton* btnBrows = nullptr;
  QPushButton* btnOpen = nullptr;
  QPushButton* btnStart = nullptr;
  QPlainTextEdit* mmoLog = nullptr;
  // Lines on their way to the log, added a burst at a time (FlushLog).
  QStringList pendingLog_;
  bool logFlushQueued_ = false;
  // Created on first use and kept.
  TfrmSettings* frmSettings = nullptr;
  TfrmPreference* frmPreference = nullptr;
  TfrmTrim* frmTrim_ = nullptr;
  TfrmFileInfo* frmFileInfo_ = nullptr;
};
