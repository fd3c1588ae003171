/*
 * Supplies the real services: message boxes from QMessageBox, Qt's file dialog with the program's
 * folder chooser, and the platform's desktop, power, disc and session objects. Current builds one
 * function-local set on first use; Services hands it out by reference and InstallServices
 * overwrites its members in place, so every caller sees a swap at once. TMessageJobQuestions asks
 * through whichever Messages is installed, so a test's fake receives the job builder's questions
 * too.
 */
#include "ui/app/Services.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include "ui/dialogs/FolderChooser.h"
#include "ui/platform/DesktopServices.h"

namespace {

QMessageBox::Icon BoxIcon(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
  }
  // Reached only for a value outside the four enumerators.
  return QMessageBox::NoIcon;
}

class TBoxMessages : public IMessages {
 public:
  void Show(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon) override {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
  }
  bool Ask(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon) override {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Enter answers Yes, since Yes is the default button.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
  }
};

class TDialogFileChooser : public IFileChooser {
 public:
  QStringList OpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filters) override {
    return QFileDialog::getOpenFileNames(parent, caption, folder, filters);
  }
  QString ChooseFolder(QWidget* parent, const QString& startFolder) override {
    // Created by its first caller and kept, as users expect the chooser to
    // keep its size between showings.
    static QPointer<TfmDirectory> chooser;
    // The chooser is rebuilt when it was deleted (the QPointer then reads null) or was made for
    // another parent; deleting the null one does nothing.
    if (!chooser || chooser->parentWidget() != parent) {
      delete chooser.data();
      chooser = new TfmDirectory(parent);
    }
    return chooser->Choose(startFolder);
  }
};

TServices& Current() {
  static TBoxMessages messages;
  static TDialogFileChooser files;
  static TServices services{&messages, &files, &SystemDesktop(), &SystemPowerOff(), &SystemDiscCheck(),
                             &SystemSession()};
  return services;
}

}  // namespace

TServices& Services() { return Current(); }

TServices InstallServices(const TServices& services) {
  TServices& current = Current();
  // Copied before any member changes, so the caller gets the complete previous set to install
  // back.
  TServices previous = current;
  if (services.Messages) current.Messages = services.Messages;
  if (services.Files) current.Files = services.Files;
  if (services.Desktop) current.Desktop = services.Desktop;
  if (services.Power) current.Power = services.Power;
  if (services.Disc) current.Disc = services.Disc;
  if (services.Session) current.Session = services.Session;
  return previous;
}

bool TMessageJobQuestions::AskDefaultFrameSize(const QString& text) {
  return Services().Messages->Ask(parent_, QApplication::applicationDisplayName(), text, TMsgIcon::Question);
}

void TMessageJobQuestions::WarnOutputFolder(const QString& text) {
  Services().Messages->Show(parent_, QApplication::applicationDisplayName(), text, TMsgIcon::Warning);
}

void TMessageJobQuestions::Notice(const QString&) {
  // Encoder substitutions are shown by the settings dialog before a run and
  // logged by the engine; a box per file would interrupt a batch.
}
