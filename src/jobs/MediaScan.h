// What the file list needs before it shows a file: the files behind the paths
// a user gave (folders searched), and whether each is media with its length.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

struct TScanItem {
  QString Path;  // absolute
  bool FromFolder = false;  // found inside a given folder (then skipped quietly when not media)
};

// The files of paths in the order given; each folder is replaced by the
// files below it, sorted by name. A path given twice is listed once.
std::vector<TScanItem> ExpandPaths(const QStringList& paths);

struct TMediaCheck {
  bool Ok = false;
  int64_t DurationUs = -1;
  QString Reason;  // why not, when !Ok
};

// Opens path with the media libraries (loaded by the caller); Ok when it
// holds a video stream that is not cover art, or an audio stream. Safe to
// call from several threads at once.
TMediaCheck CheckMediaFile(const QString& path);

// The Add dialog's filters: media files (the usual extensions merged with
// those the loaded demuxers name), the Windows Media and 3GP groups, all files.
QString AddDialogFilters();
