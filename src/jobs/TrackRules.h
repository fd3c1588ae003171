// Which sound and subtitle tracks an output keeps: the rules a file gets
// until the user chooses (preferences, or the command line), subtitle files
// found beside a source, and what each container can hold.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "jobs/FilesRecord.h"
#include "jobs/settings/FormatChoice.h"
#include "jobs/settings/SettingsStore.h"
#include "media/probe/AVProbe.h"

struct TTrackRules {
  enum class Sound { First, All, Languages, None };
  enum class Subtitles { None, All, Languages };
  Sound Audio = Sound::First;
  QStringList AudioLanguages;  // ISO 639-2, best first
  Subtitles Subs = Subtitles::None;
  QStringList SubtitleLanguages;
  bool BurnForced = false;  // a forced subtitle in a kept sound language is drawn in
  bool KeepSound = false;   // Matroska copies sound as it is
  // The command line's subtitle to draw in: "2" (the second subtitle a file
  // offers, its own streams first), a language, or a subtitle file's path.
  QString BurnChoice;
};

TTrackRules LoadTrackRules(const TSettingsStore& settings);
// Writes the six keys in one replacement of the file; false when it cannot be written.
bool SaveTrackRules(TSettingsStore& settings, const TTrackRules& rules);
// "eng, de,fr" -> {"eng", "ger", "fre"}: two-letter codes and common names
// become the three-letter codes containers store; unknown words are dropped.
QStringList ParseLanguageList(const QString& text);
// The words of such a text that name no language, which ParseLanguageList drops.
QStringList UnknownLanguageWords(const QString& text);
// The three-letter code of a language code or name ("en", "eng", "English"); empty unknown.
QString LanguageCode(const QString& word);
// A language code's English name ("eng" -> "English"); the code itself when unknown.
QString LanguageName(const QString& code);

// A subtitle file beside a source with the source's name: clip.srt,
// clip.en.srt, clip.eng.forced.ass; .srt, .ass, .ssa and .vtt.
struct TSidecarSubtitle {
  QString File;      // full path
  QString Language;  // from the name; empty none
  QString Codec;     // "subrip", "ass", "webvtt"
  bool Forced = false;  // "forced" in the name
};
std::vector<TSidecarSubtitle> SidecarSubtitles(const QString& source);

// One track a file offers: a stream of the source or a subtitle file.
struct TTrackOffer {
  TTrackPick Pick;
  TStreamEntry Stream;  // for a subtitle file: its codec, language and title
  bool Sidecar = false;
};
// The sound and subtitle tracks of a source and the files beside it.
std::vector<TTrackOffer> OfferedTracks(const QString& source, const std::vector<TStreamEntry>& streams);

// One line for a track: "2: German (ger), aac, mono, 48 kHz, "Deutsch", default".
QString TrackOfferText(const TTrackOffer& offer);

// The choice the rules make from what a file offers. A BurnChoice that
// matches nothing leaves Burn unset (the caller says why).
TTrackSelection ApplyTrackRules(const TTrackRules& rules, const std::vector<TTrackOffer>& offers);

// What an output format can hold of sound and subtitle tracks.
struct TContainerTracks {
  bool ManySound = false;         // more than one sound track
  bool Subtitles = false;         // subtitle tracks at all (else burn-in only)
  bool PictureSubtitles = false;  // subtitles made of pictures
  bool Matroska = false;          // copies every subtitle kind it holds, and sound when asked
  QString TextEncoder;            // what text subtitles it cannot copy become
  bool Pictures = true;           // the pictures are decoded, so a subtitle can be drawn in
};
// format: the catalogue's container name ("matroska", "mp4", "avi", ...);
// audioOnly: a format without pictures; copiesPictures: the pictures are kept as they are.
TContainerTracks ContainerTracks(const QString& format, bool audioOnly, bool copiesPictures);
// The same for a format's choice: no video encoder is audio only, "copy" keeps the pictures.
TContainerTracks ContainerTracks(const TFormatChoice& choice);
// What the tracks dialog tells of a container, in a sentence or two; empty
// when it keeps everything.
QString ContainerTracksNote(const TContainerTracks& box, const QString& caption);
// Whether a Matroska file holds a subtitle of this codec as it is.
bool MatroskaHoldsSubtitle(const QString& codec);
