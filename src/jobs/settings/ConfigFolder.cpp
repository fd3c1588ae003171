/*
 * Works out the settings folder from two environment variables, falling back to the home folder.
 * It also checks whether settings can be saved there without creating anything: the check climbs
 * to the nearest existing ancestor, then asks TGlobalObject::IsFolderWritable about it.
 */
#include "jobs/settings/ConfigFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "jobs/settings/GlobalObject.h"

QString ConfigFolder() {
  const QByteArray overrideDir = qgetenv("TOLVANE_CONFIG_DIR");
  if (!overrideDir.isEmpty()) return QString::fromUtf8(overrideDir);
  QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  const QString base = xdg.isEmpty() ? QDir::homePath() + "/.config" : QString::fromUtf8(xdg);
  return base + "/tolvane";
}

QString ConfigFolderProblem() {
  const QString folder = ConfigFolder();
  QFileInfo at(QDir(folder).absolutePath());
  while (!at.exists() && !at.isRoot()) at = QFileInfo(at.absolutePath());
  QString why;
  if (!at.isDir())
    why = QCoreApplication::translate("Settings", "%1 is not a folder").arg(QDir::toNativeSeparators(at.filePath()));
  else if (TGlobalObject::IsFolderWritable(at.filePath(), &why))
    return {};
  return QCoreApplication::translate("Settings",
                                     "Settings cannot be saved in %1 (%2); changes will not be kept.")
      .arg(QDir::toNativeSeparators(folder), why);
}
