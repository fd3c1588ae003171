/*
 * Installs the program's and Qt's translators and removes them on destruction. The flags record
 * what went in, so each is removed only if installed and repeated Install calls add no second
 * copy. Qt's file comes from Qt's own translations folder, the program's from the first listed
 * folder that loads.
 */
#include "ui/app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

TTranslations::~TTranslations() {
  if (ownInstalled_) QCoreApplication::removeTranslator(&own_);
  if (qtInstalled_) QCoreApplication::removeTranslator(&qt_);
}

QStringList TTranslations::Folders() {
  const QString program = QCoreApplication::applicationDirPath();
  return {program + "/translations", program + "/../share/tolvane/translations"};
}

bool TTranslations::Install(const QLocale& locale, const QStringList& folders) {
  // English is the source language: nothing to load, and a stray
  // translation of another language never stands in for it.
  if (locale.language() == QLocale::English || locale.language() == QLocale::C) return false;
  // A failed load leaves the flag false, so the next call tries Qt's translation again.
  if (!qtInstalled_ && qt_.load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    qtInstalled_ = QCoreApplication::installTranslator(&qt_);
  // Once the program's translation is in, a later call, even for another locale, keeps it.
  if (ownInstalled_) return true;
  for (const QString& folder : folders) {
    // The first folder that loads decides: if installing then fails, later folders are not tried.
    if (!own_.load(locale, "tolvane", "_", folder)) continue;
    ownInstalled_ = QCoreApplication::installTranslator(&own_);
    if (ownInstalled_) loadedFrom_ = folder;
    return ownInstalled_;
  }
  return false;
}
