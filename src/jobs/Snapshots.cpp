#include "jobs/Snapshots.h"

#include <algorithm>

#include <QDir>

#include "jobs/settings/GlobalUnit.h"

namespace {

bool UsableFolder(const QString& folder) {
  return !folder.isEmpty() && QDir().mkpath(folder) && TGlobalObject::IsFolderWritable(folder);
}

}  // namespace

TSnapshotResult WriteSnapshots(const QImage& picture, const QSize& smallSize, TSettingsStore& settings) {
  TSnapshotResult result;
  if (picture.isNull() || picture.width() <= 0) return result;
  QString folder = settings.SnapOutPutDir();
  if (!UsableFolder(folder)) {
    const QString fallback = TSettingsStore::DefaultClipyard();
    result.FolderWarning =
        "Cannot create output directory:" + folder + ".It will create default directory " + fallback + "!";
    QDir().mkpath(fallback);
    settings.SetSnapOutPutDir(fallback);
    folder = fallback;
  }
  result.Folder = folder;

  const bool full = settings.SnapFullSize(), small = settings.SnapSmallSize();
  const bool bmp = settings.SnapBmp(), jpg = settings.SnapJpg();
  const int quality = std::clamp(settings.JpgCmp(), 0, 100);
  QImage smallPicture;
  if (small && (bmp || jpg) && !smallSize.isEmpty())
    smallPicture = picture.scaled(smallSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

  const QDir dir(folder);
  auto write = [&](const QImage& image, const char* name, const char* format, int q) {
    const QString file = dir.filePath(name);
    if (!image.isNull() && image.save(file, format, q))
      result.Written << file;
    else
      result.Failures << "Cannot write the snapshot file " + file;
  };
  if (full && bmp) write(picture, "Snapshot_full.bmp", "BMP", -1);
  if (small && bmp) write(smallPicture, "Snapshot_small.bmp", "BMP", -1);
  if (full && jpg) write(picture, "Snapshot_full.jpg", "JPG", quality);
  if (small && jpg) write(smallPicture, "Snapshot_small.jpg", "JPG", quality);
  return result;
}
