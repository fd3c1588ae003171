// Snapshots of the picture on screen: "Snapshot_full" and "Snapshot_small",
// as BMP and/or JPEG files in the snapshot folder, as the preferences say.
// One writer for the main window's player pane and the progress window.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class TSettingsStore;

struct TSnapshotResult {
  // The folder written to (the replacement when the set one was unusable).
  QString Folder;
  // Shown to the user with the caption "Warning" before anything else: the
  // set folder could not be made, and which folder replaced it.
  QString FolderWarning;
  QStringList Written;
  // One line per file that could not be written, naming it.
  QStringList Failures;
  bool Ok() const { return Failures.isEmpty(); }
};

// Writes full and small, each as BMP and as JPEG (quality "jpgCmp") when its
// switches ("snapFullSize"/"snapSmallSize" and "snapBmp"/"snapJpg") are on,
// into "SnapOutPutDir", replacing files of the same names. A folder that
// cannot be made or written is replaced by ~/clipyard, which is saved as the
// new folder. Nothing is written for a null full picture.
TSnapshotResult WriteSnapshots(const QImage& full, const QImage& small, TSettingsStore& settings);
// The same with the small picture made from picture, stretched to smallSize.
TSnapshotResult WriteSnapshots(const QImage& picture, const QSize& smallSize, TSettingsStore& settings);
