// Chosen sound and subtitle tracks, subtitle files beside the source and
// burnt-in subtitles, read back with an independent reader.
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "media/common/FFmpegLogger.h"
#include "media/engine/ConvertEngine.h"
#include "media/picture/Bitmap.h"

namespace {

// tracks.mkv: 0 video 320x240 25 fps 6 s; 1 sound eng "English" (default,
// stereo); 2 sound ger "Deutsch" (mono); 3 subrip eng 1.0-2.5, 3.0-4.5;
// 4 ass ger "Deutsch (styled)" at the same times. tracks.fr.srt beside it:
// 1.5-3.0, 3.5-5.0.
std::string Tracks() { return FixturePath("tracks.mkv"); }
std::string FrenchSrt() { return FixturePath("tracks.fr.srt"); }

TTrackChoice Track(int stream, const std::string& codec = "", const std::string& file = "") {
  TTrackChoice t;
  t.File = file;
  t.Stream = stream;
  t.Codec = codec;
  return t;
}

// Each stream's type, codec, channels, language, title and default and forced flags.
std::vector<std::map<std::string, std::string>> StreamLabels(const std::string& file) {
  const ProcessResult r = RunProcess(
      {"/usr/bin/ffprobe", "-v", "error", "-show_entries",
       "stream=codec_type,codec_name,channels:stream_tags=language,title:stream_disposition=default,forced", "-of",
       "compact", file});
  std::vector<std::map<std::string, std::string>> streams;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part;
    std::getline(parts, part, '|');
    if (part != "stream") continue;
    while (std::getline(parts, part, '|')) {
      const size_t eq = part.find('=');
      if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
    streams.push_back(fields);
  }
  return streams;
}

// The start and length of each line of a subtitle stream, in seconds. MP4's
// empty samples between lines (two bytes) are no lines.
std::vector<std::pair<double, double>> SubtitleTimes(const std::string& file, int subtitleStream = 0) {
  const ProcessResult r =
      RunProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "s:" + std::to_string(subtitleStream),
                  "-show_entries", "packet=pts_time,duration_time,size", "-of", "csv=p=0", file});
  std::vector<std::pair<double, double>> times;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    double start = 0, length = 0;
    int size = 0;
    if (sscanf(line.c_str(), "%lf,%lf,%d", &start, &length, &size) == 3 && size > 2) times.emplace_back(start, length);
  }
  return times;
}

// Times within 30 ms: the fixture's embedded lines sit on its pictures' clock,
// which starts 21 ms early (the sound's encoder delay), and move with it.
void ExpectTimes(const std::vector<std::pair<double, double>>& got,
                 const std::vector<std::pair<double, double>>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i].first, expected[i].first, 0.03);
    EXPECT_NEAR(got[i].second, expected[i].second, 0.03);
  }
}

class TracksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadSystemLibraries();
    FFLogger().SetLogLevel(llError);
  }
  void TearDown() override { FFLogger().SetLogLevel(llInfo); }

  // Converts input to output with the record; returns the task's notice
  // (ExceptionMsg set to the set-up's error when that failed).
  TTerminateInfo Convert(const std::string& input, const std::string& output, TOutputOptions out,
                         const std::string& inputLines = "") {
    TConvertEngine engine;
    TTerminateInfo notice;
    engine.OnTerminate = [&](TCustomConvertEngine*, const TTerminateInfo& info) {
      if (info.TaskIndex == 0) notice = info;
    };
    TInputOptions in;
    in.ExtOptions = inputLines;
    const int task = engine.AddTask(input, &in);
    if (task < 0) return {0, false, true, engine.LastError()};
    if (!engine.SetOutputFile(task, output, &out)) return {0, false, true, engine.LastError()};
    engine.StartTask(0);
    return notice;
  }

  TempDir dir;
};

TEST_F(TracksTest, ChosenSoundTracksKeepTheirOrderLabelsAndChannels) {
  TOutputOptions out;
  out.ChooseTracks = true;
  out.AudioCodec = "aac";
  TTrackChoice german = Track(2);
  german.Default = true;
  TTrackChoice commentary = Track(1);
  commentary.Language = "fre";
  commentary.Title = "Commentary";
  commentary.Forced = true;
  out.AudioTracks = {german, commentary, Track(1, "copy")};
  const std::string file = dir.file("sound.mkv");
  const TTerminateInfo n = Convert(Tracks(), file, out);
  ASSERT_TRUE(n.Finished) << n.ExceptionMsg;

  const auto streams = StreamLabels(file);
  ASSERT_EQ(streams.size(), 4u);  // the picture, then exactly the three tracks; no subtitles
  EXPECT_EQ(streams[0].at("codec_type"), "video");
  struct Expected {
    const char* codec;
    const char* channels;
    const char* language;
    const char* title;
    const char* isDefault;
    const char* forced;
  } expected[] = {{"aac", "1", "ger", "Deutsch", "1", "0"},
                  {"aac", "2", "fre", "Commentary", "0", "1"},
                  {"aac", "2", "eng", "English", "0", "0"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& s = streams[i + 1];
    EXPECT_EQ(s.at("codec_type"), "audio");
    EXPECT_EQ(s.at("codec_name"), expected[i].codec);
    EXPECT_EQ(s.at("channels"), expected[i].channels);
    EXPECT_EQ(s.at("tag:language"), expected[i].language);
    EXPECT_EQ(s.at("tag:title"), expected[i].title);
    EXPECT_EQ(s.at("disposition:default"), expected[i].isDefault);
    EXPECT_EQ(s.at("disposition:forced"), expected[i].forced);
  }
}

TEST_F(TracksTest, SubtitleFileBesideTheSourceIsKeptWithItsLanguage) {
  TOutputOptions out;
  out.ChooseTracks = true;
  out.VideoCodec = "mpeg4";
  TTrackChoice french = Track(0, "copy", FrenchSrt());
  french.Language = "fre";
  french.Default = true;
  out.SubtitleTracks = {french, Track(3, "copy")};
  const std::string file = dir.file("subs.mkv");
  const TTerminateInfo n = Convert(Tracks(), file, out);
  ASSERT_TRUE(n.Finished) << n.ExceptionMsg;

  const auto streams = StreamLabels(file);
  ASSERT_EQ(streams.size(), 3u);  // no sound: the list is empty
  EXPECT_EQ(streams[1].at("codec_name"), "subrip");
  EXPECT_EQ(streams[1].at("tag:language"), "fre");
  EXPECT_EQ(streams[1].at("disposition:default"), "1");
  EXPECT_EQ(streams[2].at("codec_name"), "subrip");
  EXPECT_EQ(streams[2].at("tag:language"), "eng");
  EXPECT_EQ(streams[2].at("disposition:default"), "0");
  ExpectTimes(SubtitleTimes(file, 0), {{1.5, 1.5}, {3.5, 1.5}});
  ExpectTimes(SubtitleTimes(file, 1), {{1.0, 1.5}, {3.0, 1.5}});
}

// Text subtitles become each container's own text format, keeping their times.
TEST_F(TracksTest, TextSubtitlesAreWrittenInEachContainersFormat) {
  struct Case {
    const char* file;
    TTrackChoice track;
    const char* codec;
  } cases[] = {
      {"text.mp4", Track(3), "mov_text"},
      {"styled.mkv", Track(4), "ass"},
      {"plain.mkv", Track(4, "srt"), "subrip"},
      {"french.mp4", Track(0, "", FrenchSrt()), "mov_text"},
      {"web.webm", Track(3), "webvtt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TOutputOptions out;
    out.ChooseTracks = true;
    out.DisableVideo = true;  // the subtitles are what is looked at
    out.SubtitleTracks = {c.track};
    const std::string file = dir.file(c.file);
    const TTerminateInfo n = Convert(Tracks(), file, out);
    ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
    // MP4 keeps the chapters as a text track of its own, which is no subtitle.
    std::vector<std::string> subtitleCodecs;
    for (const auto& s : StreamLabels(file))
      if (s.at("codec_type") == "subtitle") subtitleCodecs.push_back(s.at("codec_name"));
    EXPECT_EQ(subtitleCodecs, std::vector<std::string>{c.codec});
    const bool french = c.track.File == FrenchSrt();
    if (french)
      ExpectTimes(SubtitleTimes(file), {{1.5, 1.5}, {3.5, 1.5}});
    else
      ExpectTimes(SubtitleTimes(file), {{1.0, 1.5}, {3.0, 1.5}});
  }
}

// A start of 2 s and a length of 2.5 s keep the source's 2.0 to 4.5 s: a line
// at 3 s shows at 1 s, one that began before the start shows from 0, and
// lines after the end are gone.
TEST_F(TracksTest, TrimShiftsSubtitlesAndDropsLinesOutsideIt) {
  struct Case {
    const char* file;
    TTrackChoice track;
    const char* inputLines;
    const char* lines;
    std::vector<std::pair<double, double>> times;
  } cases[] = {
      {"copied.mkv", Track(3, "copy"), "ss=2", "t=2.5", {{0, 0.5}, {1.0, 1.5}}},
      {"encoded.mkv", Track(4), "ss=2", "t=2.5", {{0, 0.5}, {1.0, 1.5}}},
      {"beside.mkv", Track(0, "copy", FrenchSrt()), "ss=2", "t=2.5", {{0, 1.0}, {1.5, 1.0}}},
      {"later.mkv", Track(3, "copy"), "ss=2", "t=0.8", {{0, 0.5}}},
      {"output_start.mkv", Track(3), "", "ss=2\nt=2.5", {{0, 0.5}, {1.0, 1.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TOutputOptions out;
    out.ChooseTracks = true;
    out.VideoCodec = "mpeg4";
    out.ExtOptions = c.lines;
    out.SubtitleTracks = {c.track};
    const std::string file = dir.file(c.file);
    const TTerminateInfo n = Convert(Tracks(), file, out, c.inputLines);
    ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
    ExpectTimes(SubtitleTimes(file), c.times);
  }
}

TEST_F(TracksTest, BadTrackChoicesFailTheSetUpNamingWhatIsWrong) {
  const std::string missing = dir.file("clip.de.srt");
  struct Case {
    const char* name;
    std::vector<TTrackChoice> audio, subtitles;
    TBurnSubtitle burn;
    std::string message;
  } cases[] = {
      {"missing file", {}, {Track(0, "copy", missing)}, {}, missing + ": No such file or directory"},
      {"missing burnt file", {}, {}, {missing, 0}, missing + ": No such file or directory"},
      {"no such stream", {Track(9)}, {}, {}, "Sound track 1: " + Tracks() + " has no stream #9"},
      {"wrong kind", {}, {Track(1)}, {}, "Subtitle track 1: stream #1 of " + Tracks() + " is not a subtitle stream (Audio)"},
      {"burnt sound", {}, {}, {"", 2}, "Burnt subtitle: stream #2 of " + Tracks() + " is not a subtitle stream (Audio)"},
      {"no subtitles in the format", {}, {Track(3)}, {}, "Subtitle track 1: the avi format takes no subtitles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOutputOptions out;
    out.ChooseTracks = true;
    out.AudioTracks = c.audio;
    out.SubtitleTracks = c.subtitles;
    out.BurnSubtitle = c.burn;
    const std::string file = dir.file("bad.avi");
    const TTerminateInfo n = Convert(Tracks(), file, out);
    EXPECT_FALSE(n.Finished);
    EXPECT_EQ(n.ExceptionMsg, c.message);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

// Differing pixels of two pictures in the top and the bottom half.
std::pair<int, int> DifferingPixels(const TBitmap& a, const TBitmap& b) {
  int top = 0, bottom = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 3; ++x)
      if (std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]) > 8) ++(y < a.Height() / 2 ? top : bottom);
  return {top, bottom};
}

// A burnt subtitle changes the lower part of the pictures while its line
// shows and nothing else, against the same conversion without it; the
// pictures are coded losslessly, so everything else stays equal.
TEST_F(TracksTest, BurntSubtitlesChangeThePicturesWhileTheyShow) {
  struct Case {
    const char* name;
    std::string input;
    TBurnSubtitle burn;
    const char* inputLines;
    // Output seconds: shown (true) or not.
    std::vector<std::pair<double, bool>> checks;
  } cases[] = {
      {"subrip", Tracks(), {"", 3}, "", {{0.5, false}, {1.5, true}, {2.8, false}}},
      {"styled, trimmed", Tracks(), {"", 4}, "ss=2", {{0.2, true}, {0.8, false}, {1.5, true}}},
      {"file beside", Tracks(), {FrenchSrt(), 0}, "", {{1.2, false}, {2.0, true}}},
      {"file beside, trimmed", Tracks(), {FrenchSrt(), 0}, "ss=2", {{0.5, true}, {1.2, false}, {1.7, true}}},
      {"pictures", FixturePath("picture_subs.mkv"), {"", 1}, "", {{0.5, false}, {1.5, true}, {2.5, false}}},
      {"pictures, trimmed", FixturePath("picture_subs.mkv"), {"", 1}, "ss=1.2", {{0.2, true}, {1.0, false}}},
      // Drawn for 320x240, scaled onto 720x576 pictures.
      {"pictures beside, scaled", FixturePath("pal_720x576.mp4"), {FixturePath("picture_subs.mkv"), 1}, "",
       {{0.5, false}, {1.5, true}}},
      {"10-bit pictures", FixturePath("hdr10_pq.mkv"), {FixturePath("subs.srt"), 0}, "", {{0.2, false}, {0.8, true}}},
      // Stored sideways: the line stands at the foot of the upright picture.
      {"sideways pictures", FixturePath("rotated_90.mp4"), {FixturePath("subs.srt"), 0}, "", {{0.2, false}, {0.8, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TBitmap> pictures[2];
    for (int burnt = 0; burnt < 2; ++burnt) {
      TOutputOptions out;
      out.VideoCodec = "ffv1";
      out.DisableAudio = out.DisableSubtitle = true;
      out.ExtOptions = "t=3";
      if (burnt) out.BurnSubtitle = c.burn;
      const std::string file = dir.file(burnt ? "burnt.mkv" : "plain.mkv");
      const TTerminateInfo n = Convert(c.input, file, out, c.inputLines);
      ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
      pictures[burnt] = DecodeVideoFrames(file, 75);
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    for (auto [seconds, shown] : c.checks) {
      SCOPED_TRACE(seconds);
      const size_t index = static_cast<size_t>(seconds * 25);
      ASSERT_LT(index, pictures[0].size());
      const auto [top, bottom] = DifferingPixels(pictures[0][index], pictures[1][index]);
      EXPECT_EQ(top, 0);
      if (shown)
        EXPECT_GT(bottom, 300);
      else
        EXPECT_EQ(bottom, 0);
    }
  }
}

// The first of two passes opens the files beside the source too.
TEST_F(TracksTest, TwoPassesTakeFilesBesideTheSource) {
  TOutputOptions out;
  out.VideoCodec = "mpeg4";
  out.VideoBitrate = 300000;
  out.TwoPass = true;
  out.ChooseTracks = true;
  out.SubtitleTracks = {Track(0, "copy", FrenchSrt())};
  out.BurnSubtitle = {FrenchSrt(), 0};
  const std::string file = dir.file("two_pass.mkv");
  const TTerminateInfo n = Convert(Tracks(), file, out);
  ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
  ExpectTimes(SubtitleTimes(file), {{1.5, 1.5}, {3.5, 1.5}});
}

TEST_F(TracksTest, BurningIntoCopiedPicturesIsRefused) {
  TOutputOptions out;
  out.VideoCodec = "copy";
  out.BurnSubtitle = {"", 3};
  const TTerminateInfo n = Convert(Tracks(), dir.file("copy.mkv"), out);
  EXPECT_FALSE(n.Finished);
  EXPECT_EQ(n.ExceptionMsg, "-vcodec copy and a burnt subtitle are incompatible (frames are not decoded)");
}

}  // namespace
