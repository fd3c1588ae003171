// Which sound and subtitle tracks an output keeps: the rules a file gets
// until the user chooses (preferences, or the command line), subtitle files
// found beside a source, and what each container can hold.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "jobs/FilesRecord.h"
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

// The choice the rules make from what a file offers.
TTrackSelection ApplyTrackRules(const TTrackRules& rules, const std::vector<TTrackOffer>& offers);
