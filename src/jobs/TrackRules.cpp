/*
 * Handles which sound and subtitle tracks a conversion keeps. It loads and saves the rules from
 * the settings and reduces language words to ISO 639-2 bibliographic codes. It lists what a source
 * offers: its own audio and subtitle streams plus subtitle files beside it. It applies the rules
 * to those offers to get the kept tracks and a subtitle to draw into the picture. It also
 * describes what an output format can hold. The usual path is LoadTrackRules, then OfferedTracks,
 * then ApplyTrackRules. Every language comparison goes through LanguageCode, so "de", "deu", "ger"
 * and "German" count as the same language.
 */
#include "jobs/TrackRules.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// The reverse of the parsing in LoadTrackRules. Any value not listed, First among them, is written
// as "first", which parses back to First.
QString RuleText(TTrackRules::Sound s) {
  switch (s) {
    case TTrackRules::Sound::All: return "all";
    case TTrackRules::Sound::Languages: return "languages";
    case TTrackRules::Sound::None: return "none";
    default: return "first";
  }
}
// "none" is written for None and for any value not listed, matching the parse, where any unknown
// text means None.
QString RuleText(TTrackRules::Subtitles s) {
  switch (s) {
    case TTrackRules::Subtitles::All: return "all";
    case TTrackRules::Subtitles::Languages: return "languages";
    default: return "none";
  }
}
}  // namespace

TTrackRules LoadTrackRules(const TSettingsStore& settings) {
  TTrackRules r;
  // Trimmed and lowercased, so " ALL" counts as "all". Empty or unknown text means First.
  const QString audio = settings.Text(TSetting::TrackAudio).trimmed().toLower();
  r.Audio = audio == "all"         ? TTrackRules::Sound::All
            : audio == "languages" ? TTrackRules::Sound::Languages
            : audio == "none"      ? TTrackRules::Sound::None
                                   : TTrackRules::Sound::First;
  const QString subs = settings.Text(TSetting::TrackSubtitles).trimmed().toLower();
  r.Subs = subs == "all"         ? TTrackRules::Subtitles::All
           : subs == "languages" ? TTrackRules::Subtitles::Languages
                                 : TTrackRules::Subtitles::None;
  // Stored lists are reduced to codes with duplicates dropped. A list saved as "en, fr" is used as
  // ger-free ["eng","fre"].
  r.AudioLanguages = ParseLanguageList(settings.Text(TSetting::TrackAudioLanguages));
  r.SubtitleLanguages = ParseLanguageList(settings.Text(TSetting::TrackSubtitleLanguages));
  r.BurnForced = settings.On(TSetting::BurnForcedSubtitles);
  r.KeepSound = settings.On(TSetting::KeepSoundAsIs);
  return r;
}

// All six values go through a single WriteValues call. Language lists are joined with commas,
// which ParseLanguageList splits again. The result is whatever WriteValues reports.
bool SaveTrackRules(TSettingsStore& settings, const TTrackRules& r) {
  auto key = [](TSetting id) { return QString(SettingKey(id).Name); };
  const QString section = TSettingsStore::kSection;
  return settings.Ini().WriteValues({
      {section, key(TSetting::TrackAudio), RuleText(r.Audio)},
      {section, key(TSetting::TrackAudioLanguages), r.AudioLanguages.join(",")},
      {section, key(TSetting::TrackSubtitles), RuleText(r.Subs)},
      {section, key(TSetting::TrackSubtitleLanguages), r.SubtitleLanguages.join(",")},
      {section, key(TSetting::BurnForcedSubtitles), r.BurnForced ? "1" : "0"},
      {section, key(TSetting::KeepSoundAsIs), r.KeepSound ? "1" : "0"},
  });
}

namespace {
// Two-letter code, bibliographic code, terminology code, English name.
struct TLanguage {
  const char *Two, *Bib, *Term, *Name;
};
// Containers store ISO 639-2; Matroska the bibliographic codes, MP4 either.
const TLanguage kLanguages[] = {
    {"en", "eng", "eng", "English"},    {"de", "ger", "deu", "German"},     {"fr", "fre", "fra", "French"},
    {"es", "spa", "spa", "Spanish"},    {"it", "ita", "ita", "Italian"},    {"pt", "por", "por", "Portuguese"},
    {"nl", "dut", "nld", "Dutch"},      {"sv", "swe", "swe", "Swedish"},    {"no", "nor", "nor", "Norwegian"},
    {"da", "dan", "dan", "Danish"},     {"fi", "fin", "fin", "Finnish"},    {"pl", "pol", "pol", "Polish"},
    {"cs", "cze", "ces", "Czech"},      {"sk", "slo", "slk", "Slovak"},     {"hu", "hun", "hun", "Hungarian"},
    {"ro", "rum", "ron", "Romanian"},   {"el", "gre", "ell", "Greek"},      {"tr", "tur", "tur", "Turkish"},
    {"ru", "rus", "rus", "Russian"},    {"uk", "ukr", "ukr", "Ukrainian"},  {"bg", "bul", "bul", "Bulgarian"},
    {"hr", "hrv", "hrv", "Croatian"},   {"sr", "srp", "srp", "Serbian"},    {"sl", "slv", "slv", "Slovenian"},
    {"et", "est", "est", "Estonian"},   {"lv", "lav", "lav", "Latvian"},    {"lt", "lit", "lit", "Lithuanian"},
    {"is", "ice", "isl", "Icelandic"},  {"ga", "gle", "gle", "Irish"},      {"ca", "cat", "cat", "Catalan"},
    {"eu", "baq", "eus", "Basque"},     {"ar", "ara", "ara", "Arabic"},     {"he", "heb", "heb", "Hebrew"},
    {"fa", "per", "fas", "Persian"},    {"hi", "hin", "hin", "Hindi"},      {"bn", "ben", "ben", "Bengali"},
    {"ta", "tam", "tam", "Tamil"},      {"te", "tel", "tel", "Telugu"},     {"ur", "urd", "urd", "Urdu"},
    {"th", "tha", "tha", "Thai"},       {"vi", "vie", "vie", "Vietnamese"}, {"id", "ind", "ind", "Indonesian"},
    {"ms", "may", "msa", "Malay"},      {"tl", "tgl", "tgl", "Tagalog"},    {"zh", "chi", "zho", "Chinese"},
    {"ja", "jpn", "jpn", "Japanese"},   {"ko", "kor", "kor", "Korean"},     {"la", "lat", "lat", "Latin"},
    {"cy", "wel", "cym", "Welsh"},      {"sq", "alb", "sqi", "Albanian"},   {"mk", "mac", "mkd", "Macedonian"},
    {"hy", "arm", "hye", "Armenian"},   {"ka", "geo", "kat", "Georgian"},   {"af", "afr", "afr", "Afrikaans"},
    {"sw", "swa", "swa", "Swahili"},
};

// True only for a non-empty word made of lowercase ASCII letters. The callers lowercase first.
bool AllLetters(const QString& w) {
  for (QChar c : w)
    if (c < 'a' || c > 'z') return false;
  return !w.isEmpty();
}

// Both sides are reduced to codes first. Two unknown words never match, because an empty code is
// rejected, so "xx" does not equal "xx".
bool SameLanguage(const QString& a, const QString& b) {
  const QString x = LanguageCode(a), y = LanguageCode(b);
  return !x.isEmpty() && x == y;
}
}  // namespace

// Gives the bibliographic code for any of a row's four spellings, in any case. For example, "DE",
// "deu", "ger" and "german" all give "ger". Any other word gives empty.
QString LanguageCode(const QString& word) {
  const QString w = word.trimmed().toLower();
  if (w.isEmpty()) return {};
  for (const TLanguage& l : kLanguages)
    if (w == l.Two || w == l.Bib || w == l.Term || w == QString(l.Name).toLower()) return l.Bib;
  // Any other three letters may be a code this table does not know.
  return w.size() == 3 && AllLetters(w) && w != "und" ? w : QString();
}

// Looks the code up after normalizing it, so "en" gives "English". An unknown code returns the
// input exactly as given, not its normalized form.
QString LanguageName(const QString& code) {
  const QString c = LanguageCode(code);
  for (const TLanguage& l : kLanguages)
    if (c == l.Bib) return l.Name;
  return code;
}

namespace {
// Commas, semicolons and whitespace all separate words, and runs of them count once. "en, fr;de"
// gives three words.
QStringList LanguageWords(const QString& text) {
  static const QRegularExpression kSeparators("[,;\\s]+");
  return text.split(kSeparators, Qt::SkipEmptyParts);
}
}  // namespace

// Keeps each unrecognized word in its original spelling, and keeps repeats, so it can be shown
// back to the user as typed.
QStringList UnknownLanguageWords(const QString& text) {
  QStringList unknown;
  for (const QString& word : LanguageWords(text))
    if (LanguageCode(word).isEmpty()) unknown << word;
  return unknown;
}

// Keeps the order of first appearance and drops repeats after normalizing. "en eng fr" gives
// ["eng","fre"].
QStringList ParseLanguageList(const QString& text) {
  QStringList codes;
  for (const QString& word : LanguageWords(text)) {
    const QString code = LanguageCode(word);
    if (!code.isEmpty() && !codes.contains(code)) codes << code;
  }
  return codes;
}

// Finds subtitle files named after the source: for "clip.mkv", files such as "clip.srt" or
// "clip.en.forced.srt" in the same folder.
std::vector<TSidecarSubtitle> SidecarSubtitles(const QString& source) {
  std::vector<TSidecarSubtitle> found;
  const QFileInfo info(source);
  const QString base = info.completeBaseName();
  // A name with no base, such as ".mkv", has nothing to match against.
  if (base.isEmpty()) return found;
  static const std::pair<const char*, const char*> kKinds[] = {
      {"srt", "subrip"}, {"ass", "ass"}, {"ssa", "ass"}, {"vtt", "webvtt"}};
  const QDir dir = info.absoluteDir();
  // Names alone first, compared as the bytes on disk: a folder of thousands
  // of videos is read once per build, and only the few names that match are
  // made into strings and looked at on disk.
  QStringList names;
  // The dot is part of the prefix, so "clip2.srt" is not taken for "clip".
  const QByteArray prefix = QFile::encodeName(base + ".");
  if (DIR* folder = opendir(QFile::encodeName(dir.path()).constData())) {
    while (const dirent* entry = readdir(folder)) {
      // This is a byte comparison, so it is case-sensitive: "Clip.srt" does not match "clip.mkv".
      if (std::strncmp(entry->d_name, prefix.constData(), static_cast<size_t>(prefix.size())) != 0) continue;
      const QString name = QFile::decodeName(entry->d_name);
      // The source itself and any non-file entries are left out.
      if (name != info.fileName() && QFileInfo(dir.filePath(name)).isFile()) names << name;
    }
    closedir(folder);
  }
  // Sorted because readdir gives no fixed order. Offers, and burn choices made by position, stay
  // the same from run to run.
  names.sort();
  for (const QString& name : names) {
    if (!QFileInfo(dir.filePath(name)).isReadable()) continue;
    // base.size() + 1 skips the base and its dot.
    const QString rest = name.mid(base.size() + 1);  // "en.forced.srt", or only "srt"
    // From the whole name: "srt" alone has no suffix of its own.
    const QString extension = QFileInfo(name).suffix().toLower();
    const char* codec = nullptr;
    // The extension is lowercased, so ".SRT" counts. Both "ass" and "ssa" are given the "ass"
    // codec.
    for (auto [ext, c] : kKinds)
      if (extension == ext) codec = c;
    if (!codec) continue;
    TSidecarSubtitle s;
    s.File = dir.absoluteFilePath(name);
    s.Codec = codec;
    // For "en.forced.srt" the words are ["en","forced"]. For "srt" alone nothing is left, and the
    // file is accepted with no language.
    const QStringList words = rest.chopped(extension.size()).split('.', Qt::SkipEmptyParts);
    // Only the base name itself or language and flag words: "clip.part2.srt"
    // belongs to another video. "sdh" is a flag, not a language code.
    bool ours = true;
    // The first language word wins: "clip.en.de.srt" is taken as "eng". "sdh" is ignored, and a
    // word that is neither a flag nor a language rejects the file.
    for (const QString& w : words) {
      if (w.compare("forced", Qt::CaseInsensitive) == 0) {
        s.Forced = true;
      } else if (w.compare("sdh", Qt::CaseInsensitive) != 0) {
        const QString code = LanguageCode(w);
        if (code.isEmpty())
          ours = false;
        else if (s.Language.isEmpty())
          s.Language = code;
      }
    }
    if (ours) found.push_back(s);
  }
  return found;
}

// Embedded audio and subtitle streams come first, in stream order, keyed by stream index. Attached
// pictures (covers) are left out. Sidecar files follow; their path is what sets them apart from
// embedded streams.
std::vector<TTrackOffer> OfferedTracks(const QString& source, const std::vector<TStreamEntry>& streams) {
  std::vector<TTrackOffer> offers;
  for (const TStreamEntry& e : streams) {
    if (!(e.Type == AVMEDIA_TYPE_AUDIO || e.Type == AVMEDIA_TYPE_SUBTITLE) || e.AttachedPicture) continue;
    TTrackOffer o;
    o.Stream = e;
    o.Pick.Stream = e.Index;
    // Normalized, so the rules compare codes. An untagged or "und" stream has an empty language.
    o.Pick.Language = LanguageCode(QString::fromStdString(e.Language));
    offers.push_back(o);
  }
  for (const TSidecarSubtitle& s : SidecarSubtitles(source)) {
    TTrackOffer o;
    o.Sidecar = true;
    o.Pick.File = s.File;
    o.Pick.Stream = 0;
    o.Pick.Language = s.Language;
    // A stream entry is filled in for the sidecar, so labels and rules treat it as an embedded
    // text subtitle. Its title is the file name.
    o.Stream.Index = 0;
    o.Stream.Type = AVMEDIA_TYPE_SUBTITLE;
    o.Stream.Codec = s.Codec.toStdString();
    o.Stream.Language = s.Language.toStdString();
    o.Stream.Title = QFileInfo(s.File).fileName().toStdString();
    o.Stream.Forced = s.Forced;
    o.Stream.TextSubtitle = true;
    offers.push_back(o);
  }
  return offers;
}

TTrackSelection ApplyTrackRules(const TTrackRules& rules, const std::vector<TTrackOffer>& offers) {
  TTrackSelection t;
  t.KeepSound = rules.KeepSound;
  std::vector<const TTrackOffer*> sound, subtitles;
  // Every offer that is not audio is treated as a subtitle. OfferedTracks yields only these two
  // kinds.
  for (const TTrackOffer& o : offers) (o.Stream.Type == AVMEDIA_TYPE_AUDIO ? sound : subtitles).push_back(&o);
  // Picks follow the order of the rule's language list, not the file's order, and each pick
  // appears once. With languages [ger, eng] and sound #1 eng, #2 ger, the result is [#2, #1].
  auto byLanguage = [](const std::vector<const TTrackOffer*>& from, const QStringList& languages) {
    std::vector<TTrackPick> picks;
    for (const QString& language : languages)
      for (const TTrackOffer* o : from)
        if (SameLanguage(o->Pick.Language, language) && std::find(picks.begin(), picks.end(), o->Pick) == picks.end())
          picks.push_back(o->Pick);
    return picks;
  };
  switch (rules.Audio) {
    case TTrackRules::Sound::None:
      break;
    case TTrackRules::Sound::All:
      for (const TTrackOffer* o : sound) t.Audio.push_back(o->Pick);
      break;
    case TTrackRules::Sound::Languages:
      t.Audio = byLanguage(sound, rules.AudioLanguages);
      // A film in none of the languages still keeps its sound.
      if (t.Audio.empty() && !sound.empty()) t.Audio.push_back(sound.front()->Pick);
      break;
    case TTrackRules::Sound::First:
      if (!sound.empty()) t.Audio.push_back(sound.front()->Pick);
      break;
  }
  switch (rules.Subs) {
    case TTrackRules::Subtitles::None:
      break;
    case TTrackRules::Subtitles::All:
      for (const TTrackOffer* o : subtitles) t.Subtitles.push_back(o->Pick);
      break;
    case TTrackRules::Subtitles::Languages:
      // Unlike sound, subtitles have no fallback: if no language matches, none are kept.
      t.Subtitles = byLanguage(subtitles, rules.SubtitleLanguages);
      break;
  }
  // The burn choice is read as a number first, then as an existing file path, then as a language
  // word. A number is a 1-based position among the subtitle offers, embedded ones before sidecars.
  if (!rules.BurnChoice.isEmpty()) {
    const QString want = rules.BurnChoice.trimmed();
    bool isNumber = false;
    const int n = want.toInt(&isNumber);
    if (isNumber) {
      // "0", or a number beyond the count, leaves nothing burned.
      if (n >= 1 && n <= static_cast<int>(subtitles.size())) t.Burn = subtitles[n - 1]->Pick;
    } else if (QFileInfo(want).isFile()) {
      // A file named directly is burned from its stream 0, with no language.
      t.Burn = TTrackPick{QFileInfo(want).absoluteFilePath(), 0, {}};
    } else {
      for (const TTrackOffer* o : subtitles)
        if (SameLanguage(o->Pick.Language, want)) {
          t.Burn = o->Pick;
          break;
        }
    }
    // A subtitle drawn into the picture is not also kept as a subtitle track.
    std::erase(t.Subtitles, t.Burn);
  } else if (rules.BurnForced) {
    // The forced subtitle of the sound the output keeps first: the lines a
    // viewer of that language needs (foreign speech, signs).
    const QString language = t.Audio.empty() ? QString() : t.Audio.front().Language;
    // Takes the first forced subtitle whose language matches the first kept sound, or where either
    // language is unknown. With English sound and forced subtitles ger then eng, ger is skipped
    // and eng is burned. With no kept sound, the first forced subtitle is burned.
    for (const TTrackOffer* o : subtitles) {
      if (!o->Stream.Forced) continue;
      if (!language.isEmpty() && !o->Pick.Language.isEmpty() && !SameLanguage(language, o->Pick.Language)) continue;
      t.Burn = o->Pick;
      std::erase(t.Subtitles, o->Pick);
      break;
    }
  }
  return t;
}

// Format names are compared trimmed and lowercased. Audio-only output holds no pictures, and every
// other field keeps its default. Copied pictures cannot have anything drawn into them, so Pictures
// is false then too.
TContainerTracks ContainerTracks(const QString& format, bool audioOnly, bool copiesPictures) {
  TContainerTracks c;
  const QString f = format.trimmed().toLower();
  if (audioOnly) {
    c.Pictures = false;
    return c;
  }
  c.Pictures = !copiesPictures;
  // Only Matroska holds picture subtitles; text subtitles go in as SubRip.
  if (f == "matroska") {
    c.ManySound = c.Subtitles = c.PictureSubtitles = c.Matroska = true;
    c.TextEncoder = "srt";
  } else if (f == "webm") {
    c.ManySound = c.Subtitles = true;
    c.TextEncoder = "webvtt";
  } else if (f == "mp4" || f == "ipod" || f == "mov" || f == "m4v" || f == "psp") {
    c.ManySound = c.Subtitles = true;
    c.TextEncoder = "mov_text";
  } else if (f == "avi" || f == "asf" || f == "mpeg" || f == "vob" || f == "mpegts" || f == "dvd") {
    c.ManySound = true;
  }
  return c;
}

TContainerTracks ContainerTracks(const TFormatChoice& choice) {
  // No video encoder means audio-only output. The encoder "copy", in any case, means the pictures
  // are copied.
  const QString encoder = choice.VideoEncoder.trimmed();
  return ContainerTracks(choice.Format, encoder.isEmpty(), encoder.compare("copy", Qt::CaseInsensitive) == 0);
}

// The match is exact and case-sensitive against the codec names listed here.
bool MatroskaHoldsSubtitle(const QString& codec) {
  static const char* kHeld[] = {"subrip", "ass", "ssa", "webvtt", "dvd_subtitle", "hdmv_pgs_subtitle", "dvb_subtitle",
                                "text"};
  for (const char* k : kHeld)
    if (codec == k) return true;
  return false;
}

// For example "#2: English (eng), aac, stereo, 48 kHz, default". A sidecar is headed by its file
// name and leaves out the title, which is that same name.
QString TrackOfferText(const TTrackOffer& o) {
  const TStreamEntry& e = o.Stream;
  QStringList parts;
  const QString language = o.Pick.Language.isEmpty() ? QCoreApplication::translate("TrackRules", "unknown language")
                                                      : LanguageName(o.Pick.Language) + " (" + o.Pick.Language + ")";
  parts << language;
  if (!e.Codec.empty()) parts << QString::fromStdString(e.Codec);
  if (e.Type == AVMEDIA_TYPE_AUDIO) {
    if (!e.Layout.empty())
      parts << QString::fromStdString(e.Layout);
    else if (e.Channels > 0)
      parts << QCoreApplication::translate("TrackRules", "%1 channels").arg(e.Channels);
    // The rate is shown to at most four significant digits: 48000 gives "48", 44100 gives "44.1".
    if (e.SampleRate > 0) parts << QString("%1 kHz").arg(e.SampleRate / 1000.0, 0, 'g', 4);
  }
  if (e.Type == AVMEDIA_TYPE_SUBTITLE) parts << (e.PictureSubtitle ? QCoreApplication::translate("StreamFacts", "pictures")
                                                      : QCoreApplication::translate("StreamFacts", "text"));
  if (!e.Title.empty() && !o.Sidecar) parts << "\"" + QString::fromStdString(e.Title) + "\"";
  if (e.Default) parts << QCoreApplication::translate("StreamFacts", "default");
  if (e.Forced) parts << QCoreApplication::translate("StreamFacts", "forced");
  const QString head = o.Sidecar ? QFileInfo(o.Pick.File).fileName() : QString("#%1").arg(o.Pick.Stream);
  return head + ": " + parts.join(", ");
}

// One note per line. The result is empty when the format holds several sound tracks, subtitles of
// both kinds, and drawable pictures.
QString ContainerTracksNote(const TContainerTracks& box, const QString& caption) {
  const QString name = "\u201c" + caption + "\u201d";
  QStringList notes;
  if (!box.ManySound) notes << QCoreApplication::translate("TrackRules", "%1 keeps one sound track: the first one checked.").arg(name);
  if (!box.Subtitles)
    notes << (box.Pictures ? QCoreApplication::translate("TrackRules", "%1 holds no subtitles; one can be drawn into the picture.")
                           : QCoreApplication::translate("TrackRules", "%1 holds no subtitles."))
                 .arg(name);
  else if (!box.PictureSubtitles)
    notes << QCoreApplication::translate("TrackRules",
                                         "%1 keeps text subtitles as %2; picture subtitles can only be drawn into the picture.")
                 .arg(name, box.TextEncoder == "webvtt" ? QString("WebVTT") : box.TextEncoder);
  // This note is given only when subtitles are held. Otherwise the shorter "holds no subtitles"
  // wording above already covers it.
  if (!box.Pictures && box.Subtitles)
    notes << QCoreApplication::translate("TrackRules", "%1 copies the pictures as they are: nothing can be drawn into them.")
                 .arg(name);
  return notes.join("\n");
}
