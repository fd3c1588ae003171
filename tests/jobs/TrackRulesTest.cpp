// The track rules: language words and codes, subtitle files beside a source,
// the choice the rules make from what a file offers, and their settings.
#include <algorithm>

#include <gtest/gtest.h>

#include <QFileInfo>

#include "TestSupport.h"
#include "jobs/TrackRules.h"

namespace {

TEST(TrackRules, LanguageCodesNamesAndLists) {
  // Two-letter codes and English names become three-letter codes, and spaces and case are ignored;
  // "deu" becomes "ger". An unknown three-letter code is kept, but "und", two unknown letters, a
  // digit or an unknown word give an empty code.
  const std::pair<const char*, const char*> codes[] = {
      {"en", "eng"},  {"eng", "eng"}, {"English", "eng"}, {"  fr ", "fre"}, {"deu", "ger"}, {"ger", "ger"},
      {"JPN", "jpn"}, {"xyz", "xyz"},  // three letters the table does not know are kept
      {"und", ""},    {"xx", ""},     {"e1x", ""},        {"", ""},         {"englisch", ""},
  };
  for (auto [word, code] : codes) EXPECT_EQ(LanguageCode(word), code) << word;

  // LanguageName accepts both German codes; a code it does not know comes back unchanged.
  EXPECT_EQ(LanguageName("eng"), "English");
  EXPECT_EQ(LanguageName("deu"), "German");
  EXPECT_EQ(LanguageName("xyz"), "xyz");

  // Commas, semicolons and spaces all separate words. Duplicates are dropped after mapping, so
  // "eng eng en English" gives one "eng", and words without a code are left out.
  const std::pair<const char*, QStringList> lists[] = {
      {"eng, de,fr", {"eng", "ger", "fre"}},
      {"English; German", {"eng", "ger"}},
      {"eng eng en English", {"eng"}},
      {"xx, eng, zz1", {"eng"}},
      {"deu", {"ger"}},
      {"und", {}},
      {"", {}},
  };
  for (const auto& [text, expected] : lists) EXPECT_EQ(ParseLanguageList(text), expected) << text;
  // Lists the words the list parser would drop, in their order; the empty item between doubled
  // commas is not among them.
  EXPECT_EQ(UnknownLanguageWords("eng, xx; German 12"), (QStringList{"xx", "12"}));
  EXPECT_TRUE(UnknownLanguageWords(" eng,, de ").isEmpty());
}

TEST(TrackRules, SubtitleFilesBesideTheSource) {
  TempDir dir;
  // Only the six files in the table below are expected: the source itself, other.srt, clip.txt and
  // clip.part2.srt are not.
  for (const char* name : {"clip.mkv", "clip.srt", "clip.en.srt", "clip.eng.forced.ass", "clip.part2.srt",
                           "other.srt", "clip.txt", "clip.sdh.srt", "clip.English.vtt", "clip.de.ssa"})
    WriteTextFile(dir.file(name), "1\n00:00:01,000 --> 00:00:02,000\nx\n");
  // One expected subtitle file: its name, its three-letter code or empty, its codec and whether it
  // is forced.
  struct Expected {
    const char* name;
    const char* language;
    const char* codec;
    bool forced;
  };
  // clip.srt itself used to be missed; "sdh" is a flag and a language may be
  // named: both used to give wrong languages.
  const Expected expected[] = {
      {"clip.English.vtt", "eng", "webvtt", false}, {"clip.de.ssa", "ger", "ass", false},
      {"clip.en.srt", "eng", "subrip", false},      {"clip.eng.forced.ass", "eng", "ass", true},
      {"clip.sdh.srt", "", "subrip", false},        {"clip.srt", "", "subrip", false},
  };
  std::vector<TSidecarSubtitle> found = SidecarSubtitles(QString::fromStdString(dir.file("clip.mkv")));
  // The found order is not checked, so results are sorted by path to match the table, which is in
  // code-unit order: "clip.English" sorts before "clip.de" because 'E' is below 'd'.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.File < b.File; });
  QStringList names;
  for (const TSidecarSubtitle& f : found) names << QFileInfo(f.File).fileName();
  // The found names are printed when the count differs, so the extra or missing file shows.
  ASSERT_EQ(found.size(), std::size(expected)) << names.join(" ").toStdString();
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(found[i].File, QString::fromStdString(dir.file(expected[i].name)));
    EXPECT_EQ(found[i].Language, expected[i].language);
    EXPECT_EQ(found[i].Codec, expected[i].codec);
    EXPECT_EQ(found[i].Forced, expected[i].forced);
  }
  // A source that does not exist has no subtitle files beside it.
  EXPECT_TRUE(SidecarSubtitles(QString::fromStdString(dir.file("missing.mkv"))).empty());
}

// A track as the test names it: "#2" for a stream of the source, the file's
// name for a subtitle file.
QString PickName(const TTrackPick& p) {
  return p.File.isEmpty() ? QString("#%1").arg(p.Stream) : QFileInfo(p.File).fileName();
}
QStringList PickNames(const std::vector<TTrackPick>& picks) {
  QStringList names;
  for (const TTrackPick& p : picks) names << PickName(p);
  return names;
}

TEST(TrackRules, TheRulesChooseFromWhatAFileOffers) {
  TempDir dir;
  // Both subtitle files are empty and are still expected among the offers, with their language
  // taken from the name.
  WriteTextFile(dir.file("clip.fr.srt"), "");
  WriteTextFile(dir.file("clip.eng.forced.srt"), "");
  auto stream = [](int index, AVMediaType type, const char* language, bool forced = false) {
    TStreamEntry e;
    e.Index = index;
    e.Type = type;
    e.Language = language;
    e.Forced = forced;
    e.TextSubtitle = type == AVMEDIA_TYPE_SUBTITLE;
    return e;
  };
  // An attached picture is a video stream, and so is stream 0; neither of them appears in the
  // offers.
  TStreamEntry cover = stream(5, AVMEDIA_TYPE_VIDEO, "");
  cover.AttachedPicture = true;
  const std::vector<TStreamEntry> streams = {
      stream(0, AVMEDIA_TYPE_VIDEO, ""),           stream(1, AVMEDIA_TYPE_AUDIO, "eng"),
      stream(2, AVMEDIA_TYPE_AUDIO, "deu"),        stream(3, AVMEDIA_TYPE_SUBTITLE, "eng"),
      stream(4, AVMEDIA_TYPE_SUBTITLE, "ger", true), cover,
  };
  const std::vector<TTrackOffer> offers = OfferedTracks(QString::fromStdString(dir.file("clip.mkv")), streams);
  QStringList offered;
  for (const TTrackOffer& o : offers) offered << PickName(o.Pick) + ":" + o.Pick.Language;
  // Sound and subtitle streams come first, in index order, with "deu" given as "ger". The files
  // beside the source follow, sorted by name.
  EXPECT_EQ(offered, (QStringList{"#1:eng", "#2:ger", "#3:eng", "#4:ger", "clip.eng.forced.srt:eng",
                                  "clip.fr.srt:fre"}));

  using S = TTrackRules::Sound;
  using T = TTrackRules::Subtitles;
  struct Case {
    const char* what;
    S audio;
    QStringList audioLanguages;
    T subs;
    QStringList subtitleLanguages;
    bool burnForced;
    QStringList expectedAudio, expectedSubtitles;
    QString expectedBurn;  // empty: none
  };
  // "languages in their order" follows the rule's order: ger then eng gives #2 then #1, and fre
  // then ger gives the French file then #4. In the burn case, German sound makes the German forced
  // #4 the burn-in, and #4 is then missing from the "all" subtitle list. With the first sound
  // kept, English, the forced English file is burnt.
  const Case cases[] = {
      {"first, no subtitles", S::First, {}, T::None, {}, false, {"#1"}, {}, ""},
      {"all", S::All, {}, T::All, {}, false, {"#1", "#2"}, {"#3", "#4", "clip.eng.forced.srt", "clip.fr.srt"}, ""},
      {"languages in their order", S::Languages, {"ger", "eng"}, T::Languages, {"fre", "ger"}, false,
       {"#2", "#1"}, {"clip.fr.srt", "#4"}, ""},
      {"no sound of the languages keeps the first", S::Languages, {"jpn"}, T::Languages, {"jpn"}, false, {"#1"},
       {}, ""},
      {"no sound", S::None, {}, T::None, {}, false, {}, {}, ""},
      {"burn the forced subtitle of the first kept sound", S::Languages, {"ger"}, T::All, {}, true, {"#2"},
       {"#3", "clip.eng.forced.srt", "clip.fr.srt"}, "#4"},
      {"burn a forced subtitle file", S::First, {}, T::None, {}, true, {"#1"}, {}, "clip.eng.forced.srt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTrackRules rules;
    rules.Audio = c.audio;
    rules.AudioLanguages = c.audioLanguages;
    rules.Subs = c.subs;
    rules.SubtitleLanguages = c.subtitleLanguages;
    rules.BurnForced = c.burnForced;
    // KeepSound takes BurnForced's value only so each case can check that it is passed through to
    // the selection.
    rules.KeepSound = c.burnForced;
    const TTrackSelection t = ApplyTrackRules(rules, offers);
    EXPECT_EQ(PickNames(t.Audio), c.expectedAudio);
    EXPECT_EQ(PickNames(t.Subtitles), c.expectedSubtitles);
    // A Burn whose Stream is below zero means nothing is burnt.
    EXPECT_EQ(t.Burn.Stream < 0 ? QString() : PickName(t.Burn), c.expectedBurn);
    EXPECT_EQ(t.KeepSound, c.burnForced);
    // A selection made by the rules is never marked as decided.
    EXPECT_FALSE(t.Decided);
  }
}

TEST(TrackRules, SavedAndLoadedFromTheSettings) {
  TempDir dir;
  const QString file = QString::fromStdString(dir.file("s.ini"));
  // The file holds no track keys, so every rule loads at its default.
  WriteTextFile(dir.file("s.ini"), "[settings]\nFormatCode=203\n");
  TSettingsStore settings(file);
  const TTrackRules defaults = LoadTrackRules(settings);
  EXPECT_EQ(defaults.Audio, TTrackRules::Sound::First);
  EXPECT_EQ(defaults.Subs, TTrackRules::Subtitles::None);
  EXPECT_FALSE(defaults.BurnForced);
  EXPECT_FALSE(defaults.KeepSound);

  TTrackRules r;
  r.Audio = TTrackRules::Sound::Languages;
  r.AudioLanguages = {"ger", "eng"};
  r.Subs = TTrackRules::Subtitles::All;
  r.SubtitleLanguages = {"fre"};
  r.BurnForced = true;
  r.KeepSound = true;
  ASSERT_TRUE(SaveTrackRules(settings, r));
  // A fresh store on the same file reads back what SaveTrackRules wrote.
  const TTrackRules back = LoadTrackRules(TSettingsStore(file));
  EXPECT_EQ(back.Audio, r.Audio);
  EXPECT_EQ(back.AudioLanguages, r.AudioLanguages);
  EXPECT_EQ(back.Subs, r.Subs);
  EXPECT_EQ(back.SubtitleLanguages, r.SubtitleLanguages);
  EXPECT_TRUE(back.BurnForced);
  EXPECT_TRUE(back.KeepSound);
  // Saving the rules leaves the file's other keys in place.
  EXPECT_EQ(TSettingsStore(file).FormatCode(), 203) << "other keys are kept";

  // Written by hand: any case, names and unknown words.
  WriteTextFile(dir.file("s.ini"),
                "[settings]\nTrackAudio=LANGUAGES\nTrackAudioLanguages=German, xx\nTrackSubtitles=bogus\n");
  // "LANGUAGES" matches in any case, "German, xx" keeps only "ger", and the unknown "bogus" falls
  // back to no subtitles.
  const TTrackRules hand = LoadTrackRules(TSettingsStore(file));
  EXPECT_EQ(hand.Audio, TTrackRules::Sound::Languages);
  EXPECT_EQ(hand.AudioLanguages, QStringList{"ger"});
  EXPECT_EQ(hand.Subs, TTrackRules::Subtitles::None);
}

}  // namespace
