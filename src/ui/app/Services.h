// The seams between the windows and the desktop: message boxes, file
// choosers, opening addresses and folders, power-off and the optical-disc
// test. The program installs the real ones; window tests install fakes.
#pragma once

#include <QString>
#include <QStringList>

#include "jobs/JobBuilder.h"

class QWidget;

enum class TMsgIcon { Information, Warning, Error, Question };

class IMessages {
 public:
  virtual ~IMessages() = default;
  virtual void Show(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon) = 0;
  // A Yes/No question; true = Yes.
  virtual bool Ask(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon) = 0;
};

class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  // Existing files; empty = cancelled.
  virtual QStringList OpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filters) = 0;
  // A folder, from the program's folder chooser; empty = cancelled.
  virtual QString ChooseFolder(QWidget* parent, const QString& startFolder) = 0;
};

class IDesktop {
 public:
  virtual ~IDesktop() = default;
  // A web address or a local file or folder, in the user's program for it.
  virtual bool OpenUrl(const QString& address) = 0;
  // The folder that holds file, with the file selected where the file
  // manager can; else the folder.
  virtual void ShowFile(const QString& file) = 0;
};

class IPowerOff {
 public:
  virtual ~IPowerOff() = default;
  // Asks the system to power off; false with *why when it refused.
  virtual bool PowerOff(QString* why) = 0;
};

class IDiscCheck {
 public:
  virtual ~IDiscCheck() = default;
  // True when folder lies on an optical disc (CD, DVD, Blu-ray).
  virtual bool IsOnOpticalDisc(const QString& folder) = 0;
};

class ISession {
 public:
  virtual ~ISession() = default;
  // Keeps the computer from sleeping until ReleaseSleep; false with *why when
  // the system refused (the run goes on).
  virtual bool InhibitSleep(const QString& reason, QString* why) = 0;
  virtual void ReleaseSleep() = 0;
  // One desktop notification; openFolder (when not empty) is offered as an
  // action that shows that file or folder.
  virtual void Notify(const QString& title, const QString& body, const QString& openFolder) = 0;
};

struct TServices {
  IMessages* Messages = nullptr;
  IFileChooser* Files = nullptr;
  IDesktop* Desktop = nullptr;
  IPowerOff* Power = nullptr;
  IDiscCheck* Disc = nullptr;
  ISession* Session = nullptr;
};

// The services in use: the real ones unless a test installed others.
TServices& Services();
// Installs services (each null member keeps the current one); returns the
// previous set so a test can put it back.
TServices InstallServices(const TServices& services);

// The job builder's questions answered with message boxes.
class TMessageJobQuestions : public TJobQuestions {
 public:
  explicit TMessageJobQuestions(QWidget* parent) : parent_(parent) {}
  bool AskDefaultFrameSize(const QString& text) override;
  void WarnOutputFolder(const QString& text) override;
  void Notice(const QString& text) override;

 private:
  QWidget* parent_;
};
