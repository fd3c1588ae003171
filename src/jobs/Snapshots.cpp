/*
 * Writes a picture from the screen, and a smaller copy of it, as up to four files in the snapshot
 * folder: full or small, as BMP or JPEG, each pair chosen by its settings switch. It first settles
 * the folder: one that cannot be made or used is swapped for the default, which is saved, and a
 * warning is recorded. Each write then adds its path to Written or a line to Failures. The second
 * overload makes the small copy only when a small file will be written, then hands over to the
 * first.
 */
#include "jobs/Snapshots.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>

#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/SettingsStore.h"

namespace {

bool UsableFolder(const QString& folder) {
  return !folder.isEmpty() && QDir().mkpath(folder) && TGlobalObject::IsFolderWritable(folder);
}

}  // namespace

TSnapshotResult WriteSnapshots(const QImage& full, const QImage& small, TSettingsStore& settings) {
  TSnapshotResult result;
  // A null picture returns an empty result: no folder, no files, and Ok() is true because Failures
  // is empty.
  if (full.isNull() || full.width() <= 0) return result;
  QString folder = settings.SnapOutPutDir();
  if (!UsableFolder(folder)) {
    const QString fallback = TSettingsStore::DefaultClipyard();
    result.FolderWarning =
        QCoreApplication::translate("Snapshots", "Cannot create output directory:%1.It will create default directory %2!")
            .arg(folder, fallback);
    QDir().mkpath(fallback);
    // The default is saved, so the next snapshot goes straight there without repeating the
    // warning.
    settings.SetSnapOutPutDir(fallback);
    folder = fallback;
  }
  result.Folder = folder;

  const bool wantFull = settings.SnapFullSize(), wantSmall = settings.SnapSmallSize();
  const bool bmp = settings.SnapBmp(), jpg = settings.SnapJpg();
  const int quality = settings.JpgCmp();
  const QDir dir(folder);
  // A null image counts as a failure, not a skip. If the small switch is on but small is null, a
  // failure line is recorded for each small file.
  auto write = [&](const QImage& image, const char* name, const char* format, int q) {
    const QString file = dir.filePath(name);
    // A quality of -1 lets Qt use the format's default quality. BMP ignores it.
    if (!image.isNull() && image.save(file, format, q))
      result.Written << file;
    else
      result.Failures << QCoreApplication::translate("Snapshots", "Cannot write the snapshot file %1").arg(file);
  };
  if (wantFull && bmp) write(full, "Snapshot_full.bmp", "BMP", -1);
  if (wantSmall && bmp) write(small, "Snapshot_small.bmp", "BMP", -1);
  if (wantFull && jpg) write(full, "Snapshot_full.jpg", "JPG", quality);
  if (wantSmall && jpg) write(small, "Snapshot_small.jpg", "JPG", quality);
  return result;
}

TSnapshotResult WriteSnapshots(const QImage& picture, const QSize& smallSize, TSettingsStore& settings) {
  QImage small;
  // Made only when it is to be written.
  if (!picture.isNull() && !smallSize.isEmpty() && settings.SnapSmallSize() && (settings.SnapBmp() || settings.SnapJpg()))
    small = picture.scaled(smallSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return WriteSnapshots(picture, small, settings);
}
