/*
 * Tests for the media probe, which opens a file or adopts an already-open format context and
 * reports its container, streams, programs, chapters, tags and a printable description. Most tests
 * share one probe across several loads, so each LoadFile must replace whatever the previous load
 * left behind, and a failed load must leave the probe empty. Each test starts by loading the
 * system libraries. The last tests cover error text, memory use on damaged input, context
 * ownership, missing libraries and file names that look like URLs.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "media/common/FFmpegException.h"
#include "media/common/FFmpegLogger.h"
#include "media/loader/FFmpegLoader.h"
#include "media/loader/UnicodeProtocol.h"
#include "media/probe/AVProbe.h"

namespace {

class ProbeTest : public ::testing::Test {
 protected:
  // Libraries are reloaded before every test because NeedsTheLibraries unloads them part-way
  // through.
  void SetUp() override { LoadSystemLibraries(); }
};

// Each row is one fixture and the facts the probe should report for it; a single probe is reused,
// so stale state from the previous row would fail the next one.
TEST_F(ProbeTest, DescribesWhatTheFixturesHold) {
  struct Case {
    const char* file;
    const char* format;
    // Width, height and the frame rate are -1 for audio-only files, the value the probe reports
    // when no video stream exists.
    int streams, programs, video, audio;
    int width, height, fpsNum, fpsDen;
    int sampleRate, channels;
    const char* videoLanguage;
    const char* audioLanguage;
    // Expected duration in seconds, checked to within 0.1 s.
    double seconds;
  } cases[] = {
      {"mpeg4_aac.mp4", "mov,mp4,m4a,3gp,3g2,mj2", 2, 0, 1, 1, 320, 240, 25, 1, 44100, 2, "und", "und", 3.0},
      {"mpeg2_mp2.mpg", "mpeg", 2, 0, 1, 1, 320, 240, 25, 1, 44100, 2, "", "", 3.0},
      {"h264_aac.mkv", "matroska,webm", 2, 0, 1, 1, 320, 240, 25, 1, 44100, 2, "eng", "fre", 3.0},
      {"tone.mp3", "mp3", 1, 0, 0, 1, -1, -1, -1, -1, 44100, 2, "", "", 3.0},
      {"tone.wav", "wav", 1, 0, 0, 1, -1, -1, -1, -1, 44100, 2, "", "", 2.0},
      {"two_programs.ts", "mpegts", 4, 2, 2, 2, 320, 240, 25, 1, 44100, 2, "", "", 3.0},
      {"sar_16_15.mkv", "matroska,webm", 2, 0, 1, 1, 720, 576, 30000, 1001, 44100, 2, "", "", 2.0},
      {"vidéo_тест_例.mp4", "mov,mp4,m4a,3gp,3g2,mj2", 2, 0, 1, 1, 320, 240, 25, 1, 44100, 2, "und", "und", 3.0},
  };
  TAVProbe probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // ASSERT ends the whole test here, since no later check means anything without an open file.
    ASSERT_TRUE(probe.LoadFile(FixturePath(c.file))) << probe.LastErrMsg();
    EXPECT_EQ(probe.GetFileName(), FixturePath(c.file));
    EXPECT_EQ(probe.GetFormatName(), c.format);
    EXPECT_EQ(probe.StreamCount(), c.streams);
    EXPECT_EQ(probe.ProgramCount(), c.programs);
    EXPECT_EQ(probe.VideoStreamCount(), c.video);
    EXPECT_EQ(probe.AudioStreamCount(), c.audio);
    // FileSize must equal the size on disk, so the probe reports bytes of the whole file, not of
    // the media payload.
    EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(std::filesystem::file_size(FixturePath(c.file))));

    TFileStreamInfo file;
    probe.GetFileStreamInfo(file);
    // Duration is in microseconds, so 3000000 divided by 1e6 gives the 3.0 in the table.
    EXPECT_NEAR(file.Duration / 1e6, c.seconds, 0.1);

    TVideoStreamInfo v;
    // Index -1 asks for the first video stream; on audio-only files this fails and leaves the -1
    // fields the table expects.
    probe.GetVideoStreamInfo(-1, v);
    EXPECT_EQ(v.Width, c.width);
    EXPECT_EQ(v.Height, c.height);
    EXPECT_EQ(v.FrameRateNum, c.fpsNum);
    EXPECT_EQ(v.FrameRateDen, c.fpsDen);
    // Language is compared only when a video stream exists, because a failed lookup gives no
    // language to compare.
    if (c.video > 0) {
      EXPECT_EQ(v.Language, c.videoLanguage);
    }
    TAudioStreamInfo a;
    probe.GetAudioStreamInfo(-1, a);
    EXPECT_EQ(a.SampleRate, c.sampleRate);
    EXPECT_EQ(a.Channels, c.channels);
    EXPECT_EQ(a.Language, c.audioLanguage);
  }
}

TEST_F(ProbeTest, VideoAndAudioRecordsAndTags) {
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(FixturePath("sar_16_15.mkv")));
  TVideoStreamInfo v;
  probe.GetVideoStreamInfo(-1, v);
  // Sample aspect 16/15 on a 720x576 frame gives 16/15 × 1.25 = 1.3333 as the display aspect.
  EXPECT_NEAR(v.DisplayAspectRatio, 16.0 / 15 * 720 / 576, 1e-4);
  EXPECT_EQ(v.PixelFormat, AV_PIX_FMT_YUV420P);
  EXPECT_NE(v.CodecName.find("mpeg2video"), std::string::npos) << v.CodecName;

  ASSERT_TRUE(probe.LoadFile(FixturePath("tone.mp3")));
  TFileStreamInfo f;
  probe.GetFileStreamInfo(f);
  EXPECT_EQ(f.Title, "Test Tone");
  EXPECT_EQ(f.Author, "Tolvane");
  EXPECT_EQ(f.Album, "Fixtures");
  EXPECT_EQ(f.Year, 2010);
  EXPECT_EQ(f.Track, 7);
  EXPECT_EQ(f.Genre, "");
  TAudioStreamInfo a;
  probe.GetAudioStreamInfo(0, a);
  // rfind with position 0 is a starts-with test, so codec names that begin with "mp3" and carry
  // more text still pass.
  EXPECT_EQ(a.CodecName.rfind("mp3", 0), 0u) << a.CodecName;
  EXPECT_GT(a.DurationUS, 2900000);
  // A 128 kbit/s encode, allowed to differ by up to 1000 bit/s.
  EXPECT_NEAR(a.BitRate, 128000, 1000);

  ASSERT_TRUE(probe.LoadFile(FixturePath("h264_aac.mkv")));
  probe.GetFileStreamInfo(f);
  EXPECT_EQ(f.Title, "Tolvane Test Clip");
  EXPECT_EQ(f.Year, 0);  // absent tags read as 0
  // Matroska keeps no frame count: the duration times the rate, 3 s at 25.
  probe.GetVideoStreamInfo(-1, v);
  // 3 s at 25 fps gives 75 frames, with one frame of slack for rounding.
  EXPECT_NEAR(static_cast<double>(v.FrameCount), 75, 1);
  ASSERT_TRUE(probe.LoadFile(FixturePath("mpeg4_aac.mp4")));
  probe.GetVideoStreamInfo(-1, v);
  EXPECT_EQ(v.FrameCount, 75);  // the container's own count

  // A clip stored sideways says how to turn it; cover art says what it is.
  ASSERT_TRUE(probe.LoadFile(FixturePath("rotated_90.mp4")));
  // The rotated clip's video is stream 0, whereas in the cover-art file below the picture is
  // stream 1 after the audio.
  probe.GetVideoStreamInfo(0, v);
  EXPECT_EQ(v.Rotation, 90);
  EXPECT_FALSE(v.AttachedPicture);
  EXPECT_NE(probe.GetInfoText().find(", rotation 90"), std::string::npos);
  ASSERT_TRUE(probe.LoadFile(FixturePath("cover_art.mp3")));
  probe.GetVideoStreamInfo(1, v);
  EXPECT_TRUE(v.AttachedPicture);
  EXPECT_EQ(v.Rotation, 0);
  EXPECT_NE(probe.GetInfoText().find("(attached picture)"), std::string::npos);
}

TEST_F(ProbeTest, InfoTextListsProgramsWithTheirStreams) {
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(FixturePath("two_programs.ts")));
  const std::string text = probe.GetInfoText();
  // The trailing space keeps "Program 1" from also matching a longer number such as "Program 10".
  const size_t p1 = text.find("Program 1 "), p2 = text.find("Program 2 ");
  const size_t s0 = text.find("Stream #0"), s1 = text.find("Stream #1"), s2 = text.find("Stream #2"),
               s3 = text.find("Stream #3");
  ASSERT_NE(p1, std::string::npos) << text;
  ASSERT_NE(p2, std::string::npos) << text;
  // Streams must be printed under their own program: 0 and 1 after program 1, 2 and 3 after
  // program 2.
  EXPECT_TRUE(p1 < s0 && s0 < s1 && s1 < p2 && p2 < s2 && s2 < s3) << text;
  // Searching again after the first match proves stream 0 is not repeated in a second list outside
  // the programs.
  EXPECT_EQ(text.find("Stream #0", s0 + 1), std::string::npos) << "listed twice:\n" << text;
  EXPECT_NE(text.find("@Second"), std::string::npos) << text;
  // The bracketed value is the stream id and 1/90000 the stream time base.
  EXPECT_NE(text.find("Stream #0[0x100], 1/90000: Video: mpeg2video"), std::string::npos) << text;
  EXPECT_NE(text.find(", 25 fps, 25 tbr, 90k tbn"), std::string::npos) << text;
  EXPECT_NE(text.find("Format Name: mpegts\n"), std::string::npos);
  EXPECT_NE(text.find("File Name: " + FixturePath("two_programs.ts") + "\n"), std::string::npos);

  ASSERT_TRUE(probe.LoadFile(FixturePath("sar_16_15.mkv")));
  // 30000/1001 prints as 29.97, and the Matroska millisecond time base of 1/1000 prints as 1k tbn.
  EXPECT_NE(probe.GetInfoText().find(", 29.97 fps, 29.97 tbr, 1k tbn"), std::string::npos)
      << probe.GetInfoText();

  ASSERT_TRUE(probe.LoadFile(FixturePath("tone.mp3")));
  const std::string mp3 = probe.GetInfoText();
  EXPECT_NE(mp3.find("Metadata:\n  title           : Test Tone\n"), std::string::npos) << mp3;
  EXPECT_NE(mp3.find(": Audio: mp3"), std::string::npos) << mp3;
}

// Every stream of any kind with the facts the track choices and the file
// descriptions show, and the chapters.
TEST_F(ProbeTest, StreamEntriesAndChapters) {
  // Expected per-stream facts; fields that do not apply to a stream type are zero or empty.
  struct Entry {
    AVMediaType type;
    const char* codec;
    const char* language;
    const char* title;
    int channels;
    const char* layout;
    int sampleRate, width, height;
    bool isDefault, attachedPicture, textSubtitle;
  };
  // Short aliases keep the table rows readable.
  constexpr AVMediaType V = AVMEDIA_TYPE_VIDEO, A = AVMEDIA_TYPE_AUDIO, S = AVMEDIA_TYPE_SUBTITLE;
  struct Chapter {
    int64_t startUs, endUs;
    const char* title;
  };
  struct Case {
    const char* file;
    std::vector<Entry> streams;
    std::vector<Chapter> chapters;
  } cases[] = {
      {"tracks.mkv",
       {{V, "h264", "", "", 0, "", 0, 320, 240, true, false, false},
        {A, "aac", "eng", "English", 2, "stereo", 44100, 0, 0, true, false, false},
        {A, "aac", "ger", "Deutsch", 1, "mono", 44100, 0, 0, false, false, false},
        {S, "subrip", "eng", "", 0, "", 0, 0, 0, false, false, true},
        {S, "ass", "ger", "Deutsch (styled)", 0, "", 0, 0, 0, false, false, true}},
       {{0, 3000000, "Opening"}, {3000000, 6000000, "Middle"}}},
      {"h264_aac.mkv",
       {{V, "h264", "eng", "", 0, "", 0, 320, 240, false, false, false},
        {A, "aac", "fre", "", 2, "stereo", 44100, 0, 0, false, false, false}},
       {}},
      {"cover_art.mp3",
       {{A, "mp3", "", "", 2, "stereo", 44100, 0, 0, false, false, false},
        {V, "mjpeg", "", "", 0, "", 0, 160, 160, false, true, false}},
       {}},
      {"surround_5_1.mkv",
       {{V, "mpeg4", "", "", 0, "", 0, 320, 240, false, false, false},
        {A, "ac3", "", "", 6, "5.1(side)", 48000, 0, 0, false, false, false}},
       {}},
  };
  TAVProbe probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(probe.LoadFile(FixturePath(c.file))) << probe.LastErrMsg();
    // Entries come back in stream index order, which the Index check below relies on.
    const std::vector<TStreamEntry> entries = probe.StreamEntries();
    ASSERT_EQ(entries.size(), c.streams.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE("stream " + std::to_string(i));
      const TStreamEntry& e = entries[i];
      const Entry& x = c.streams[i];
      EXPECT_EQ(e.Index, static_cast<int>(i));
      EXPECT_EQ(e.Type, x.type);
      EXPECT_EQ(e.Codec, x.codec);
      EXPECT_EQ(e.Language, x.language);
      EXPECT_EQ(e.Title, x.title);
      EXPECT_EQ(e.Channels, x.channels);
      EXPECT_EQ(e.Layout, x.layout);
      EXPECT_EQ(e.SampleRate, x.sampleRate);
      EXPECT_EQ(e.Width, x.width);
      EXPECT_EQ(e.Height, x.height);
      EXPECT_EQ(e.Default, x.isDefault);
      // No fixture here marks a stream forced or carries picture subtitles, so both are expected
      // false for every entry.
      EXPECT_FALSE(e.Forced);
      EXPECT_EQ(e.AttachedPicture, x.attachedPicture);
      EXPECT_EQ(e.TextSubtitle, x.textSubtitle);
      EXPECT_FALSE(e.PictureSubtitle);
    }
    const std::vector<TChapterEntry> chapters = probe.Chapters();
    ASSERT_EQ(chapters.size(), c.chapters.size());
    for (size_t i = 0; i < chapters.size(); ++i) {
      EXPECT_EQ(chapters[i].StartUS, c.chapters[i].startUs) << i;
      EXPECT_EQ(chapters[i].EndUS, c.chapters[i].endUs) << i;
      EXPECT_EQ(chapters[i].Title, c.chapters[i].title) << i;
    }
  }
  // Without a file both lists are empty.
  probe.CloseFile();
  // After CloseFile both lists must be empty rather than keep the last file's data.
  EXPECT_TRUE(probe.StreamEntries().empty());
  EXPECT_TRUE(probe.Chapters().empty());
}

TEST(ProbeText, RatesAndMetadataKeys) {
  EXPECT_EQ(RateText(25, "fps"), ", 25 fps");
  // 30000/1001 is about 29.97003 and is printed with two decimals.
  EXPECT_EQ(RateText(30000.0 / 1001, "fps"), ", 29.97 fps");
  // 90000 is shortened to 90k while 12800 is written out in full.
  EXPECT_EQ(RateText(90000, "tbn"), ", 90k tbn");
  EXPECT_EQ(RateText(12800, "tbn"), ", 12800 tbn");
  EXPECT_EQ(TranslateMetadataKey("TIT2"), "title");
  EXPECT_EQ(TranslateMetadataKey("TRK"), "track");
  // The key lookup is case-sensitive, and unknown keys come back unchanged.
  EXPECT_EQ(TranslateMetadataKey("tit2"), "tit2");  // exact match only
}

TEST_F(ProbeTest, BadFilesGiveTheLibraryTextAndLeaveNothingOpen) {
  TempDir dir;
  struct Case {
    std::string file, text;
  } cases[] = {
      {dir.file("missing.mp4"), "No such file or directory"},
      {FixturePath("not_media.mp4"), "Invalid data found when processing input"},
      {FixturePath("empty.mp4"), "Invalid data found when processing input"},
      {dir.path(), "Is a directory"},
  };
  TAVProbe probe;
  std::vector<std::string> logged;
  // Main-thread delivery is turned off so the callback runs without a main-thread event loop and
  // fills logged before the count check below.
  FFLogger().SetTriggerEventInMainThread(false);
  FFLogger().SetOnLog([&](TFFBaseComponent* sender, uint32_t, TLogLevel level, const std::string& l) {
    // Only error messages from this probe are kept, so messages from other components do not
    // change the count.
    if (sender == &probe && level == llError) logged.push_back(l);
  });
  for (const Case& c : cases) {
    // A good file is opened first so each failure must also clear a loaded file, not just stay
    // empty.
    ASSERT_TRUE(probe.LoadFile(FixturePath("tone.wav")));
    EXPECT_FALSE(probe.LoadFile(c.file));
    // The error text is the file name, a colon and the library's message.
    EXPECT_EQ(probe.LastErrMsg(), c.file + ": " + c.text);
    EXPECT_EQ(probe.FormatContext(), nullptr);
    EXPECT_EQ(probe.StreamCount(), -1);
    EXPECT_EQ(probe.FileSize(), -1);
  }
  FFLogger().SetOnLog(nullptr);
  FFLogger().SetTriggerEventInMainThread(true);
  // Exactly one error log per bad file.
  EXPECT_EQ(logged.size(), std::size(cases));

  // The second argument names the input format to force; an unknown name fails before the file is
  // read.
  EXPECT_FALSE(probe.LoadFile(FixturePath("tone.wav"), "nosuchformat"));
  EXPECT_EQ(probe.LastErrMsg(), "Unknown input format: nosuchformat");

  // A truncated file still opens; its description stays readable.
  ASSERT_TRUE(probe.LoadFile(FixturePath("truncated.mkv"))) << probe.LastErrMsg();
  EXPECT_NE(probe.GetInfoText().find("Video: h264"), std::string::npos);
}

// A 40 kB WAV whose damaged tag list makes a 1.4 GB tag of its sound: the
// library took the size as it stood and allocated and zeroed it whole.
TEST_F(ProbeTest, ADamagedTagSizeCostsNoGigabytes) {
  // Reads VmHWM, the peak resident memory in kB, from the process status; the label is 6
  // characters, so parsing starts right after it.
  const auto peakKilobytes = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1L;
  };
  // Peak resident memory starts over from what is resident now.
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) GTEST_SKIP() << "cannot reset the peak resident memory";
  // Baseline taken after the reset, so the difference is the peak reached while probing.
  const long before = peakKilobytes();
  TAVProbe probe;
  // Whether the damaged file loads is not checked; only memory use matters.
  probe.LoadFile(std::string(TOLVANE_MEDIA_SEEDS) + "/wav_info_tag_claims_gigabytes.wav");
  // 256 × 1024 kB is 256 MB, far below the 1.4 GB the damaged tag size would need.
  EXPECT_LT(peakKilobytes() - before, 256 * 1024);
}

TEST_F(ProbeTest, QueriesWithoutFileOrWithWrongStreams) {
  TAVProbe probe;
  // Without a file the description is empty and LastErrMsg holds a fixed message.
  EXPECT_EQ(probe.GetInfoText(), "");
  EXPECT_EQ(probe.LastErrMsg(), "file not loaded.");
  EXPECT_FALSE(probe.IsVideoStream(0));
  TFileStreamInfo f;
  probe.GetFileStreamInfo(f);
  // Duration and bit rate use -1 to mean unknown.
  EXPECT_EQ(f.Duration, -1);
  EXPECT_EQ(f.BitRate, -1);

  ASSERT_TRUE(probe.LoadFile(FixturePath("tone.mp3")));
  EXPECT_EQ(probe.FirstVideoStream(), -1);
  EXPECT_EQ(probe.VideoStreamCount(), 0);
  TVideoStreamInfo v;
  // Width is set to 99 first to prove that a failed lookup overwrites the record with -1 instead
  // of leaving old values.
  v.Width = 99;
  probe.GetVideoStreamInfo(-1, v);
  EXPECT_EQ(probe.LastErrMsg(), "no video stream.");
  EXPECT_EQ(v.Width, -1);
  EXPECT_EQ(v.FrameRateNum, -1);
  EXPECT_FLOAT_EQ(v.DisplayAspectRatio, -1.0f);
  probe.GetVideoStreamInfo(0, v);
  EXPECT_EQ(probe.LastErrMsg(), "stream #0 is not video stream.");
  TAudioStreamInfo a;
  probe.GetAudioStreamInfo(5, a);
  EXPECT_EQ(probe.LastErrMsg(), "stream index #5 is invalid.");
  EXPECT_EQ(a.SampleRate, -1);
  // A negative index is reported as invalid, not treated as "first stream" as the info getters do.
  EXPECT_FALSE(probe.IsAudioStream(-1));
  EXPECT_EQ(probe.LastErrMsg(), "stream index #-1 is invalid.");
  EXPECT_TRUE(probe.IsAudioStream(0));

  probe.CloseFile();
  EXPECT_EQ(probe.StreamCount(), -1);
  EXPECT_EQ(probe.AudioStreamCount(), -1);
  EXPECT_EQ(probe.FirstAudioStream(), -1);
  EXPECT_EQ(probe.FileSize(), -1);
}

TEST_F(ProbeTest, AdoptedContextStaysOpenForItsOwner) {
  AVFormatContext* ctx = nullptr;
  // The context is opened here, outside the probe, so this test owns it and must close it.
  ASSERT_EQ(lavf.avformat_open_input(&ctx, FixturePath("mpeg4_aac.mp4").c_str(), nullptr, nullptr), 0);
  ASSERT_GE(lavf.avformat_find_stream_info(ctx, nullptr), 0);
  {
    TAVProbe probe;
    probe.AttachContext(ctx);
    // An adopted context is not owned by the probe.
    EXPECT_FALSE(probe.Owned());
    EXPECT_EQ(probe.StreamCount(), 2);
    // CloseFile detaches the context: counts go back to -1, yet the read below shows it stayed
    // open.
    probe.CloseFile();
    EXPECT_EQ(probe.StreamCount(), -1);
    probe.AttachContext(ctx);
  }  // destroyed while attached
  AVPacket* pkt = lavc.av_packet_alloc();
  // A successful read after the probe is destroyed proves neither CloseFile nor the destructor
  // closed the owner's context.
  EXPECT_EQ(lavf.av_read_frame(ctx, pkt), 0);  // still the owner's, still open
  lavc.av_packet_free(&pkt);
  lavf.avformat_close_input(&ctx);
}

TEST_F(ProbeTest, NeedsTheLibraries) {
  // With the engine libraries unloaded, LoadFile and AttachContext must both throw instead of
  // calling into missing code.
  UnloadLibrarySet(EngineLibraries);
  TAVProbe probe;
  try {
    probe.LoadFile(FixturePath("tone.wav"));
    ADD_FAILURE() << "no exception";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "LibAVCodec not loaded.");
  }
  EXPECT_THROW(probe.AttachContext(nullptr), FFmpegException);
  // Reloaded here so later tests in the same process find the libraries.
  LoadSystemLibraries();
}

TEST_F(ProbeTest, FileNamesRoundTripAndOpen) {
  // Names with colons, protocol-like prefixes, non-ASCII text, commas or 3000 characters must come
  // back unchanged after converting to a URL and back.
  for (const std::string& name : std::vector<std::string>{"/tmp/plain.mp4", "a:b.mp4", "file:x.mp4", "http:not-a-url.mp4",
                           "vidéo_тест_例.mp4", "subfile,x", std::string(3000, 'n') + ".mp4",
                           "http://example.invalid/clip.mp4", "pipe:0"}) {
    EXPECT_EQ(URLToFileName(FileNameToURL(name)), name) << name;
  }
  // A name with a colon gets a "file:" prefix so the library does not read "a" as a protocol,
  // while a plain path and a real URL pass through unchanged.
  EXPECT_EQ(FileNameToURL("a:b.mp4"), "file:a:b.mp4");
  EXPECT_EQ(FileNameToURL("/tmp/plain.mp4"), "/tmp/plain.mp4");
  EXPECT_EQ(FileNameToURL("http://example.invalid/clip.mp4"), "http://example.invalid/clip.mp4");

  // Names the library would take for URLs open as files.
  TempDir dir;
  const std::string saved = GetCurrentDir();
  // Working in the temporary directory makes the bare names below relative paths; the saved
  // directory is restored at the end.
  ASSERT_TRUE(SetCurrentDir(dir.path()));
  TAVProbe probe;
  for (const char* name : {"a:b.mp4", "http:x.mp4", "file:y.mp4"}) {
    std::filesystem::copy_file(FixturePath("mpeg4_aac.mp4"), dir.file(name));
    EXPECT_TRUE(probe.LoadFile(name)) << name << ": " << probe.LastErrMsg();
    // The probe reports the name as given, not the "file:" URL it was opened through.
    EXPECT_EQ(probe.GetFileName(), name);
  }
  SetCurrentDir(saved);
}

}  // namespace
