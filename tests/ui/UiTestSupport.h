// Fakes for the windows' seams and a fixture that gives each window test its
// own settings folder and home folder.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "TestSupport.h"
#include "ui/app/Services.h"

struct TShownMessage {
  QString Caption, Text;
  TMsgIcon Icon;
};

class TFakeMessages : public IMessages {
 public:
  void Show(QWidget*, const QString& caption, const QString& text, TMsgIcon icon) override {
    Shown.push_back({caption, text, icon});
  }
  bool Ask(QWidget*, const QString& caption, const QString& text, TMsgIcon icon) override {
    Asked.push_back({caption, text, icon});
    if (Answers.empty()) return DefaultAnswer;
    bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  std::vector<TShownMessage> Shown, Asked;
  std::deque<bool> Answers;
  bool DefaultAnswer = true;
};

class TFakeFiles : public IFileChooser {
 public:
  QStringList OpenFiles(QWidget*, const QString&, const QString& folder, const QString& filters) override {
    LastFilters = filters;
    LastFolder = folder;
    ++OpenCalls;
    return NextFiles;
  }
  QString ChooseFolder(QWidget*, const QString& start) override {
    LastStart = start;
    return NextFolder;
  }
  QStringList NextFiles;
  QString NextFolder, LastStart, LastFilters, LastFolder;
  int OpenCalls = 0;
};

class TFakeDesktop : public IDesktop {
 public:
  bool OpenUrl(const QString& address) override {
    Opened << address;
    return Opens;
  }
  void ShowFile(const QString& file) override { Shown << file; }
  QStringList Opened, Shown;
  bool Opens = true;  // false: no program takes any address
};

class TFakePower : public IPowerOff {
 public:
  bool PowerOff(QString* why) override {
    ++Calls;
    if (!Allow && why) *why = "refused by the test";
    return Allow;
  }
  int Calls = 0;
  bool Allow = true;
};

class TFakeDisc : public IDiscCheck {
 public:
  bool IsOnOpticalDisc(const QString& folder) override { return DiscFolders.contains(folder); }
  QStringList DiscFolders;
};

class TFakeSession : public ISession {
 public:
  bool InhibitSleep(const QString&, QString* why) override {
    ++Inhibits;
    Inhibited = Allow;
    if (!Allow && why) *why = "refused by the test";
    return Allow;
  }
  void ReleaseSleep() override { Inhibited = false; }
  void Notify(const QString& title, const QString& body, const QString& folder) override {
    Notes << title + ": " + body;
    NoteFolders << folder;
  }
  int Inhibits = 0;
  bool Inhibited = false, Allow = true;
  QStringList Notes, NoteFolders;
};

class TfrmMain;

// Each test: its own TOLVANE_CONFIG_DIR and HOME, the fakes installed.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString ConfigDir() const { return QString::fromStdString(config_->path()); }
  QString HomeDir() const { return QString::fromStdString(home_->path()); }
  QString SettingsFile() const;
  // Writes lines into the settings file before a window reads it.
  void WriteSettings(const std::string& text) const;
  // A folder of the test's own for source files.
  const TempDir& Sources() const { return *sources_; }
  // A copy of a fixture in Sources() under a new name (so several rows can hold it).
  QString Copy(const std::string& fixture, const std::string& name) const;
  // Adds files through the Add button, the fake chooser answering, and waits for the adder.
  void Add(TfrmMain& window, const QStringList& paths);

  TFakeMessages messages;
  TFakeFiles files;
  TFakeDesktop desktop;
  TFakePower power;
  TFakeDisc disc;
  TFakeSession session;

 private:
  std::unique_ptr<TempDir> config_, home_, sources_;
  QByteArray oldHome_, oldConfig_;
  TServices previous_;
};

// Runs the event loop until done() or timeoutMs passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
