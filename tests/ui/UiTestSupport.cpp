/*
 * Gives each window test its own temporary settings, home and source folders by pointing HOME and
 * TOLVANE_CONFIG_DIR at them in SetUp, and installs the fakes there. TearDown puts back the
 * earlier environment and services. WaitUntil pumps the Qt event loop so that queued work can
 * finish.
 */
#include "UiTestSupport.h"

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "jobs/settings/GlobalObject.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"

void UiTest::SetUp() {
  config_ = std::make_unique<TempDir>();
  home_ = std::make_unique<TempDir>();
  sources_ = std::make_unique<TempDir>();
  oldHome_ = qgetenv("HOME");
  oldConfig_ = qgetenv("TOLVANE_CONFIG_DIR");
  qputenv("HOME", QByteArray::fromStdString(home_->path()));
  qputenv("TOLVANE_CONFIG_DIR", QByteArray::fromStdString(config_->path()));
  // InstallServices returns the set it replaces, which is kept so TearDown can reinstall it.
  previous_ = InstallServices({&messages, &files, &desktop, &power, &disc, &session});
}

void UiTest::TearDown() {
  InstallServices(previous_);
  qputenv("HOME", oldHome_);
  // A null value means the variable was unset before the test, so it is removed rather than set to
  // an empty value.
  if (oldConfig_.isNull())
    qunsetenv("TOLVANE_CONFIG_DIR");
  else
    qputenv("TOLVANE_CONFIG_DIR", oldConfig_);
}

QString UiTest::SettingsFile() const { return ConfigDir() + "/" + kSettingsFileName; }

void UiTest::WriteSettings(const std::string& text) const {
  std::ofstream(SettingsFile().toStdString()) << text;
}

QString UiTest::Copy(const std::string& fixture, const std::string& name) const {
  std::filesystem::copy_file(FixturePath(fixture), sources_->file(name));
  return QString::fromStdString(sources_->file(name));
}

void UiTest::Add(TfrmMain& window, const QStringList& paths) {
  files.NextFiles = paths;
  window.btnAddClick();
  ASSERT_TRUE(WaitUntil([&] { return !window.Adder().Busy(); }));
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}
