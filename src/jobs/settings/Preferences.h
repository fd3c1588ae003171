// The preferences the preferences dialog edits: snapshot folder, sizes,
// formats and JPEG quality, and the conversions' work priority; how they are
// read, defaulted and written, and which snapshot folders are taken.
#pragma once

#include <QString>

#include "jobs/settings/SettingsStore.h"

struct TPreferences {
  QString SnapFolder;
  bool FullSize = true, SmallSize = true;
  bool Bmp = true, Jpg = true;
  int Quality = 30;   // 1..100
  int Priority = 1;   // 0 idle, 1 normal, 2 lower, 3 lowest; -1 = a stored value outside these, kept
  int ConvertJobs = 0;  // conversions at once: 0 automatic, else 1..the cores
};

// As stored, every box from its own key; a pair stored with both boxes off
// shows its first box on (full size, BMP), so a snapshot always has a size
// and a format. The folder is the stored one, whether writable or not.
TPreferences LoadPreferences(const TSettingsStore& settings);
// "&Default": ~/clipyard, full size and BMP only, quality 20, normal priority,
// conversions at once chosen automatically.
TPreferences DefaultPreferences();
// Writes every key in one replacement of the file (an empty folder as
// ~/clipyard; a priority of -1 leaves the stored one). False when the file
// cannot be written.
bool SavePreferences(TSettingsStore& settings, const TPreferences& preferences);

// The snapshot folder to show: the stored one when it can be written, else
// ~/clipyard, made and stored at once.
QString UsableSnapFolder(TSettingsStore& settings);

// A folder from the folder chooser for the snapshots. Changed: Folder is to
// be shown (it has been stored). Message (caption "Warning") explains a
// refusal or a replacement.
struct TFolderChoice {
  bool Changed = false;
  QString Folder;
  QString Message;
};
TFolderChoice ChooseSnapFolder(TSettingsStore& settings, const QString& current, const QString& chosen);
