#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/JobBuilder.h"

namespace {

class NotedQuestions : public TJobQuestions {
 public:
  bool AskDefaultFrameSize(const QString&) override { return true; }
  void WarnOutputFolder(const QString&) override {}
  void Notice(const QString& text) override { notices << text; }
  QStringList notices;
};

TStreamEntry Entry(int index, AVMediaType type, const char* codec, const char* language, bool isDefault = false) {
  TStreamEntry e;
  e.Index = index;
  e.Type = type;
  e.Codec = codec;
  e.Language = language;
  e.Default = isDefault;
  e.TextSubtitle = type == AVMEDIA_TYPE_SUBTITLE && std::string(codec) != "hdmv_pgs_subtitle";
  e.PictureSubtitle = type == AVMEDIA_TYPE_SUBTITLE && !e.TextSubtitle;
  return e;
}

// A film: pictures, English and German sound, English text, German ASS
// and English picture subtitles; a French subtitle file lies beside it.
struct Film {
  TempDir dir;
  TSettingsStore settings{QString::fromStdString(dir.file("s.ini"))};
  TProfileStore profile{TOLVANE_PROFILE_FILE};
  NotedQuestions questions;
  TJobBuilder builder{settings, profile, questions};
  TSourceFacts source;
  TlvFilesRecord record;
  QString sidecar;
  Film() {
    builder.SetOutputFolder(QString::fromStdString(dir.path()));
    source.VideoStreamCount = 1;
    source.Width = 640, source.Height = 360, source.FrameRate = 25, source.Seconds = 10;
    source.SampleRate = 48000;
    source.AudioCodec = "aac";
    source.VideoCodec = "h264";
    source.Streams = {Entry(0, AVMEDIA_TYPE_VIDEO, "h264", ""),
                      Entry(1, AVMEDIA_TYPE_AUDIO, "aac", "eng", true),
                      Entry(2, AVMEDIA_TYPE_AUDIO, "ac3", "ger"),
                      Entry(3, AVMEDIA_TYPE_SUBTITLE, "subrip", "eng", true),
                      Entry(4, AVMEDIA_TYPE_SUBTITLE, "ass", "ger"),
                      Entry(5, AVMEDIA_TYPE_SUBTITLE, "hdmv_pgs_subtitle", "eng")};
    record.SourceFile = QString::fromStdString(dir.file("film.mkv"));
    WriteTextFile(dir.file("film.mkv"), "");
    WriteTextFile(dir.file("film.fr.srt"), "1\n00:00:01,000 --> 00:00:02,000\nBonjour\n");
    sidecar = QString::fromStdString(dir.file("film.fr.srt"));
  }
  TOutputOptions Build(int code) {
    TInputOptions in;
    TOutputOptions out;
    TlvFilesRecord r = record;
    builder.PrepareOptions(code, r, in, out);
    builder.BuildConversionOptions(code, out, source, r, in);
    return out;
  }
};

// "stream:codec:language" for each track, with "*" for the default flag.
std::string Tracks(const std::vector<TTrackChoice>& tracks) {
  std::string text;
  for (const TTrackChoice& t : tracks)
    text += (text.empty() ? "" : " ") + (t.File.empty() ? std::to_string(t.Stream) : "fr.srt") + ":" +
            (t.Codec.empty() ? "-" : t.Codec) + ":" + t.Language + (t.Default ? "*" : "");
  return text;
}

}  // namespace

// What each container keeps of every track the rules choose.
TEST(JobsTracks, EachContainerKeepsWhatItCanHold) {
  Film film;
  TTrackRules all;
  all.Audio = TTrackRules::Sound::All;
  all.Subs = TTrackRules::Subtitles::All;
  film.builder.SetTrackRules(all);
  const struct {
    int code;
    const char* audio;
    const char* subtitles;
  } kCases[] = {
      {402, "1:-:eng* 2:-:ger", "3:copy:eng* 4:copy:ger 5:copy:eng fr.srt:copy:fre"},  // Matroska
      {400, "1:-:eng* 2:-:ger", "3:mov_text:eng* 4:mov_text:ger fr.srt:mov_text:fre"},  // MP4: no picture subtitles
      {404, "1:-:eng* 2:-:ger", "3:webvtt:eng* 4:webvtt:ger fr.srt:webvtt:fre"},        // WebM
      {204, "1:-:eng* 2:-:ger", ""},                                                     // AVI: none
      {100, "1:-:eng*", ""},                                                             // 3GP: one sound track
      {300, "1:-:eng*", ""},                                                             // MP3
      {406, "1:-:eng* 2:-:ger", "3:copy:eng* 4:copy:ger 5:copy:eng fr.srt:copy:fre"},  // Matroska, copied
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    film.questions.notices.clear();
    const TOutputOptions out = film.Build(c.code);
    EXPECT_TRUE(out.ChooseTracks);
    EXPECT_EQ(Tracks(out.AudioTracks), c.audio);
    EXPECT_EQ(Tracks(out.SubtitleTracks), c.subtitles);
    EXPECT_LT(out.BurnSubtitle.Stream, 0);
  }
  // MP4 says why the picture subtitle is left out.
  film.questions.notices.clear();
  film.Build(400);
  EXPECT_TRUE(film.questions.notices.join("\n").contains("picture subtitles")) << film.questions.notices.join("\n").toStdString();

  // The first sound track alone and no subtitles, unless told: the rules of a first start.
  film.builder.SetTrackRules(TTrackRules{});
  const TOutputOptions plain = film.Build(402);
  EXPECT_EQ(Tracks(plain.AudioTracks), "1:-:eng*");
  EXPECT_TRUE(plain.SubtitleTracks.empty());
}

// The user's own choice: order, default flag, burn-in, sound kept as it is;
// a burn-in a format cannot do fails the file instead of being dropped.
TEST(JobsTracks, ChosenTracksOrderBurnAndKeptSound) {
  Film film;
  film.record.Tracks.Decided = true;
  film.record.Tracks.Audio = {{"", 2, "ger"}, {"", 1, "eng"}};
  film.record.Tracks.Subtitles = {{film.sidecar, 0, "fre"}};
  film.record.Tracks.Burn = {"", 4, "ger"};
  TOutputOptions out = film.Build(402);
  EXPECT_EQ(Tracks(out.AudioTracks), "2:-:ger* 1:-:eng");
  EXPECT_EQ(Tracks(out.SubtitleTracks), "fr.srt:copy:fre");
  EXPECT_EQ(out.SubtitleTracks[0].File, film.sidecar.toStdString());
  EXPECT_EQ(out.BurnSubtitle.File, "");
  EXPECT_EQ(out.BurnSubtitle.Stream, 4);

  film.record.Tracks.KeepSound = true;
  out = film.Build(402);
  EXPECT_EQ(Tracks(out.AudioTracks), "2:copy:ger* 1:copy:eng");
  out = film.Build(400);  // only Matroska copies
  EXPECT_EQ(Tracks(out.AudioTracks), "2:-:ger* 1:-:eng");

  EXPECT_THROW(film.Build(406), TJobError);  // pictures copied: nothing can be drawn in
  EXPECT_THROW(film.Build(300), TJobError);  // no pictures at all

  // Forced subtitles are drawn in only in the kept sound's language; a
  // rule's burn-in a format cannot do is left out with a word; a number
  // beyond the subtitles fails.
  film.record.Tracks = {};
  TTrackRules rules;
  rules.BurnForced = true;
  film.source.Streams[4].Forced = true;
  film.builder.SetTrackRules(rules);
  EXPECT_LT(film.Build(402).BurnSubtitle.Stream, 0) << "German forced lines under English sound";
  film.source.Streams[3].Forced = true;
  EXPECT_EQ(film.Build(402).BurnSubtitle.Stream, 3);
  film.questions.notices.clear();
  out = film.Build(406);
  EXPECT_LT(out.BurnSubtitle.Stream, 0);
  EXPECT_FALSE(film.questions.notices.isEmpty());
  rules.BurnChoice = "9";
  film.builder.SetTrackRules(rules);
  EXPECT_THROW(film.Build(402), TJobError);
  rules.BurnChoice = "4";  // the source's three, then the file beside it
  film.builder.SetTrackRules(rules);
  out = film.Build(402);
  EXPECT_EQ(out.BurnSubtitle.File, film.sidecar.toStdString());
}
