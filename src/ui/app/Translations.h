#pragma once

#include <QLocale>
#include <QStringList>
#include <QTranslator>

// The windows' texts in the user's language: the program's own translation
// and Qt's (its standard buttons and dialogs). What is not found stays English.
class TTranslations {
 public:
  TTranslations() = default;
  TTranslations(const TTranslations&) = delete;
  TTranslations& operator=(const TTranslations&) = delete;
  ~TTranslations();

  // Where tolvane_<locale>.qm is looked for: beside the program (a build
  // tree) and the installed share folder beside its bin folder.
  static QStringList Folders();
  // Installs the translations of locale into the application; true when the
  // program's own was found in one of folders.
  bool Install(const QLocale& locale, const QStringList& folders = Folders());
  // The folder the program's translation came from; empty when none.
  QString LoadedFrom() const { return loadedFrom_; }

 private:
  QTranslator own_;
  QTranslator qt_;
  bool ownInstalled_ = false;
  bool qtInstalled_ = false;
  QString loadedFrom_;
};
