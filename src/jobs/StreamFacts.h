// The facts of a file's streams and chapters as words, one row each: the
// file information window and `tolvane-convert --info` show the same rows.
#pragma once

#include <QString>
#include <QStringList>

#include "media/probe/AVProbe.h"

struct TStreamFacts {
  QString Index;     // "1"
  QString Kind;      // "Video", "Audio", "Subtitle", ...
  QString Codec;     // "aac"; "?" when the libraries do not know it
  QString Language;  // "eng (English)"; empty untagged
  QString Title;
  QString Details;   // "2 channels, stereo, 44100 Hz", "320x240", "text"
  QString Flags;     // "default, forced, cover"
};
TStreamFacts StreamFacts(const TStreamEntry& stream);

struct TChapterFacts {
  QString Start, End;  // "0:00:03.000"
  QString Title;
};
TChapterFacts ChapterFacts(const TChapterEntry& chapter);
