/*
 * Turns the paths a user gave into files for the list and screens each one. ExpandPaths flattens
 * folders into sorted file lists without repeats. CheckMediaFile runs cheap file-system checks
 * before it opens the file with the probe and looks for a real audio or video stream.
 * AddDialogFilters builds the Add dialog's filter string from a fixed list of extensions plus
 * those the loaded demuxers name. The three functions share no state.
 */
#include "jobs/MediaScan.h"

#include <algorithm>
#include <set>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "media/loader/FFmpegLibs.h"
#include "media/probe/AVProbe.h"

std::vector<TScanItem> ExpandPaths(const QStringList& paths) {
  std::vector<TScanItem> items;
  // Holds the absolute paths already listed, so a file that is given directly and also found
  // inside a given folder keeps its first place and its first FromFolder flag.
  std::set<QString> seen;
  auto add = [&](const QString& path, bool fromFolder) {
    if (seen.insert(path).second) items.push_back({path, fromFolder});
  };
  for (const QString& given : paths) {
    QFileInfo info(given);
    // Anything that is not a folder is listed as given, even a path that does not exist;
    // CheckMediaFile later says why it cannot be used.
    if (!info.isDir()) {
      add(info.absoluteFilePath(), false);
      continue;
    }
    QStringList found;
    // Subfolders are walked too, and only readable plain files are collected.
    QDirIterator it(info.absoluteFilePath(), QDir::Files | QDir::Readable | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    // The order is case-insensitive over the full path, so "Clip.mp4" and "clip2.mp4" sort as a
    // reader expects rather than by character code.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
      return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    for (const QString& f : found) add(f, true);
  }
  return items;
}

TMediaCheck CheckMediaFile(const QString& path) {
  TMediaCheck check;
  QFileInfo info(path);
  // The file-system checks come first, so a missing, folder or unreadable path gets a precise
  // reason without opening the media libraries.
  if (!info.exists()) {
    check.Reason = QCoreApplication::translate("MediaScan", "the file does not exist");
    return check;
  }
  if (info.isDir()) {
    check.Reason = QCoreApplication::translate("MediaScan", "it is a folder");
    return check;
  }
  if (!info.isReadable()) {
    check.Reason = QCoreApplication::translate("MediaScan", "it cannot be read");
    return check;
  }
  TAVProbe probe;
  if (!probe.LoadFile(path.toStdString())) {
    check.Reason = QCoreApplication::translate("MediaScan", "it is not a video or audio file the libraries can read");
    return check;
  }
  bool media = false;
  AVFormatContext* context = probe.FormatContext();
  // Text shown as pictures (subtitles, ANSI art) is not a video to convert.
  const std::string format = probe.GetFormatName();
  // The scan ends at the first stream that qualifies: an audio stream always does, and a video
  // stream does only when it is not cover art and not text drawn as pictures.
  for (unsigned i = 0; context && i < context->nb_streams && !media; ++i) {
    if (probe.IsAudioStream(static_cast<int>(i))) media = true;
    if (probe.IsVideoStream(static_cast<int>(i))) {
      TVideoStreamInfo video;
      probe.GetVideoStreamInfo(static_cast<int>(i), video);
      media = !video.AttachedPicture && format != "tty" && video.CodecName != "ansi";
    }
  }
  if (!media) {
    check.Reason = QCoreApplication::translate("MediaScan", "it holds no video or audio");
    return check;
  }
  // The length is filled in only for files that pass every check; for rejected files DurationUs
  // stays -1.
  TFileStreamInfo fileInfo;
  probe.GetFileStreamInfo(fileInfo);
  check.DurationUs = fileInfo.Duration;
  check.Ok = true;
  return check;
}

QString AddDialogFilters() {
  // The demuxers list only the extensions they can name; formats found by
  // their content (MPEG program streams, Ogg, ...) name none, so the usual
  // extensions of video and sound files come first.
  static const char* const kUsual[] = {
      "3g2", "3gp",  "aac", "ac3",  "aif", "aiff", "amr", "asf",  "avi", "divx", "dv",   "f4v", "flac", "flv",
      "m2t", "m2ts", "m2v", "m4a",  "m4v", "mka",  "mkv", "mod",  "mov", "mp2",  "mp3",  "mp4", "mpeg", "mpg",
      "mts", "mxf",  "nut", "oga",  "ogg", "ogv",  "opus", "rm",  "rmvb", "tod", "ts",   "vob", "wav",  "webm",
      "wma", "wmv",  "y4m"};
  QStringList patterns;
  for (const char* ext : kUsual) patterns << QString("*.") + ext;
  // Without the demuxer iterator, as before the libraries are loaded, the filter holds only the
  // usual extensions.
  if (lavf.av_demuxer_iterate) {
    void* opaque = nullptr;
    while (const AVInputFormat* format = lavf.av_demuxer_iterate(&opaque)) {
      if (!format->extensions) continue;
      // Each comma-separated entry becomes one lower-case pattern, so "MKV, mka" gives "*.mkv" and
      // "*.mka".
      for (const QString& ext : QString::fromLatin1(format->extensions).split(',', Qt::SkipEmptyParts))
        patterns << "*." + ext.trimmed().toLower();
    }
  }
  // A usual extension that a demuxer also names appears twice until this point, and sorting then
  // mixes both sources into one alphabetical list.
  patterns.removeDuplicates();
  patterns.sort();
  QStringList filters;
  filters << QCoreApplication::translate("TfrmMain", "Media files") + " (" + patterns.join(' ') + ")";
  filters << QCoreApplication::translate("TfrmMain", "Windows Media files (*.wmv *.asf)")
          << QCoreApplication::translate("TfrmMain", "Windows Media Audio files (*.wma)")
          << QCoreApplication::translate("TfrmMain", "3GP files (*.3gp *.3g2)")
          << QCoreApplication::translate("TfrmMain", "All files (*)");
  // Qt file dialogs split a filter string at ";;".
  return filters.join(";;");
}
