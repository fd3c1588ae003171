/*
 * Builds the main window as a read-only log pane, sends the media logger's lines into it, and
 * loads the player libraries from the LibAV folder beside the program, logging either the loader's
 * error or a success line.
 */
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include "media/common/FFmpegLogger.h"
#include "media/loader/FFmpegLoader.h"

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Tolvane Video Converter");
  mmoLog = new QPlainTextEdit(this);
  mmoLog->setReadOnly(true);
  // Caps the pane at 5000 lines; Qt drops the oldest ones beyond that, so a long run cannot grow
  // the log without bound.
  mmoLog->setMaximumBlockCount(5000);
  setCentralWidget(mmoLog);
  resize(800, 500);

  // The logger hands its lines to the main thread, so this runs there.
  FFLogger().SetOnLog([this](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& line) {
    AppendLog(QString::fromStdString(line));
  });
  LoadPlayerLibraries();
}

// Clears the callback before the window goes: the lambda captures this, and a later log line would
// otherwise reach a destroyed window.
TfrmMain::~TfrmMain() { FFLogger().SetOnLog(nullptr); }

void TfrmMain::AppendLog(const QString& line) { mmoLog->appendPlainText(line); }

void TfrmMain::LoadPlayerLibraries() {
  SetLibraryPath((QCoreApplication::applicationDirPath() + "/LibAV").toStdString());
  // On failure the loader's last error text is logged and the success line is skipped.
  if (!LoadLibrarySet(PlayerLibraries)) {
    AppendLog(QString::fromStdString(GetLastErrMsg()));
    return;
  }
  AppendLog(tr("Media libraries loaded."));
}
