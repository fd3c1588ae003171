/*
 * Turns the stored snapshot and conversion keys into a TPreferences and back, and decides which
 * snapshot folder is used. LoadPreferences reads each key through TSettingsStore and then repairs
 * combinations and ranges. SavePreferences writes everything in a single WriteValues call on the
 * store's TIniFile, so the file is replaced once. UsableSnapFolder and ChooseSnapFolder fall back
 * to the default clipyard folder, creating it when needed, and store whichever folder they settle
 * on.
 */
#include "jobs/settings/Preferences.h"

#include "jobs/settings/GlobalObject.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QThread>

namespace {

// Asks QDir to create the default folder and any missing parents. The mkpath result is not
// checked, so the path is returned even when it could not be made.
QString Clipyard() {
  const QString folder = TSettingsStore::DefaultClipyard();
  QDir().mkpath(folder);
  return folder;
}

// Blanks and control characters off both ends.
QString TrimControls(const QString& text) {
  // Every code unit at or below the space counts as a blank, including tabs, newlines and NUL.
  // Both loops stop where begin meets end, so an all-blank text gives an empty string.
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= ' ') ++begin;
  while (end > begin && text[end - 1].unicode() <= ' ') --end;
  return text.mid(begin, end - begin);
}

}  // namespace

TPreferences LoadPreferences(const TSettingsStore& settings) {
  TPreferences p;
  p.SnapFolder = settings.SnapOutPutDir();
  p.FullSize = settings.SnapFullSize();
  p.SmallSize = settings.SnapSmallSize();
  p.Bmp = settings.SnapBmp();
  p.Jpg = settings.SnapJpg();
  if (!p.FullSize && !p.SmallSize) p.FullSize = true;
  if (!p.Bmp && !p.Jpg) p.Bmp = true;
  p.Quality = std::clamp(settings.JpgCmp(), 1, 100);
  const int priority = settings.Priority();
  p.Priority = priority >= 0 && priority <= 3 ? priority : -1;
  // Caps the job count at the core count QThread reports, raised to at least 1 when that count is
  // zero or unknown. A stored 0 (automatic) stays 0, and 16 stored on an 8-core machine gives 8.
  p.ConvertJobs = std::min(settings.ConvertJobs(), std::max(QThread::idealThreadCount(), 1));
  return p;
}

TPreferences DefaultPreferences() {
  TPreferences p;
  p.SnapFolder = TSettingsStore::DefaultClipyard();
  p.FullSize = true;
  p.SmallSize = false;
  p.Bmp = true;
  p.Jpg = false;
  p.Quality = 20;
  p.Priority = 1;
  p.ConvertJobs = 0;
  return p;
}

bool SavePreferences(TSettingsStore& settings, const TPreferences& p) {
  const QString section = TSettingsStore::kSection;
  auto flag = [](bool on) { return QString(on ? "1" : "0"); };
  std::vector<TIniValue> values = {
      {section, "snapOutPutDir", p.SnapFolder.isEmpty() ? TSettingsStore::DefaultClipyard() : p.SnapFolder},
      {section, "snapBmp", flag(p.Bmp)},
      {section, "snapJpg", flag(p.Jpg)},
      {section, "snapFullSize", flag(p.FullSize)},
      {section, "snapSmallSize", flag(p.SmallSize)}};
  if (p.Quality > 0) values.push_back({section, "jpgCmp", QString::number(p.Quality)});
  if (p.Priority >= 0) values.push_back({section, "priority", QString::number(p.Priority)});
  values.push_back({section, "ConvertJobs", QString::number(std::max(p.ConvertJobs, 0))});
  return settings.Ini().WriteValues(values);
}

QString UsableSnapFolder(TSettingsStore& settings) {
  const QString stored = settings.SnapOutPutDir();
  if (TGlobalObject::IsFolderWritable(stored)) return stored;
  const QString folder = Clipyard();
  settings.SetSnapOutPutDir(folder);
  return folder;
}

TFolderChoice ChooseSnapFolder(TSettingsStore& settings, const QString& current, const QString& chosen) {
  TFolderChoice choice;
  if (chosen.isEmpty() || chosen == current) return choice;
  // A chosen path shorter than four characters is refused with a message while Changed stays
  // false, so nothing is stored.
  if (chosen.size() < 4) {
    choice.Message = QCoreApplication::translate("Preferences", "The path %1 is not a valid directory.").arg(chosen);
    return choice;
  }
  choice.Changed = true;
  if (TGlobalObject::IsFolderWritable(chosen)) {
    choice.Folder = chosen;
  } else {
    choice.Message = QCoreApplication::translate("Preferences",
                                                 "You login as %1 .You don't have permission to write to directory:%2")
                         .arg(TrimControls(TGlobalObject::GetLoginName()), chosen);
    choice.Folder = Clipyard();
  }
  settings.SetSnapOutPutDir(choice.Folder);
  return choice;
}
