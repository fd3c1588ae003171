/*
 * Runs whole conversions through TConvertEngine on small fixture files and reads the outputs back
 * with a reference prober, to check codecs, sizes, rates, durations and error texts. A test adds a
 * task with AddTask and SetOutputFile, giving each option as a name=value line, then starts the
 * run with StartTask. OnTerminate reports each task and then a final notice with TaskIndex -1,
 * possibly from worker threads, and Notices gathers them under a lock. StartTask(0) has finished
 * the run when it returns; with higher counts a test serves the main thread's queue until the
 * final notice arrives. Refusals surface as an FFmpegException or as a false return with
 * LastError, and run-time failures as the notice's Exception flag and message.
 */
#include <cmath>
#include <filesystem>
#include <thread>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/engine/ConvertEngine.h"
#include "media/loader/FFmpegLoader.h"
#include "media/picture/Bitmap.h"

namespace {

std::string Clip() { return FixturePath("h264_aac.mkv"); }  // 320x240, 25 fps, 3 s, AAC

// Collects termination notices from any thread.
struct Notices {
  // The lock guards list because OnTerminate may be called on worker threads. Tests that read list
  // directly do so once the run has ended, and ConcurrentFailures takes the lock itself.
  std::mutex lock;
  std::vector<TTerminateInfo> list;
  void Attach(TConvertEngine& engine) {
    // The engine argument is unused; notices are kept in arrival order.
    engine.OnTerminate = [this](TCustomConvertEngine*, const TTerminateInfo& info) {
      std::lock_guard<std::mutex> g(lock);
      list.push_back(info);
    };
  }
  bool HasFinal() {
    std::lock_guard<std::mutex> g(lock);
    // Only a -1 in last place counts, so the run is over only when the final notice is the latest
    // one recorded.
    return !list.empty() && list.back().TaskIndex == -1;
  }
  // Serves the main thread's queue until the final notice came.
  void WaitFinal() {
    // Up to 600 rounds of 50 ms, about 30 s in all; each round also runs whatever was posted to
    // the main thread.
    for (int i = 0; i < 600 && !HasFinal(); ++i) WaitAndProcessPendingMessages(std::chrono::milliseconds(50));
    ASSERT_TRUE(HasFinal());
  }
  std::vector<int> Indices() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<int> out;
    for (auto& n : list) out.push_back(n.TaskIndex);
    return out;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  // Errors only, so the many refused options below do not flood the output; TearDown sets the
  // level back to llInfo.
  void SetUp() override {
    LoadSystemLibraries();
    FFLogger().SetLogLevel(llError);
  }
  void TearDown() override { FFLogger().SetLogLevel(llInfo); }

  // Adds one task converting input to output with the given option lines.
  int Add(TConvertEngine& engine, const std::string& input, const std::string& output, const std::string& lines,
          const std::string& inputLines = "") {
    // inputLines feed the input options and lines feed the output ones. A refusal is recorded as a
    // failed expectation carrying LastError, and the index is still returned, -1 included.
    TInputOptions in;
    in.ExtOptions = inputLines;
    int task = engine.AddTask(input, &in);
    EXPECT_GE(task, 0) << engine.LastError();
    TOutputOptions out;
    out.ExtOptions = lines;
    EXPECT_TRUE(engine.SetOutputFile(task, output, &out)) << engine.LastError();
    return task;
  }

  // Converts synchronously; returns the task's notice.
  TTerminateInfo Convert(const std::string& output, const std::string& lines, const std::string& input = Clip(),
                         TConvertEngine* use = nullptr) {
    // A caller's engine is used when one is given, so settings made on it beforehand, such as
    // SetPreviewBitmap, apply to the conversion.
    TConvertEngine own;
    TConvertEngine& engine = use ? *use : own;
    Notices notices;
    notices.Attach(engine);
    Add(engine, input, output, lines);
    // With 0 the run completes before StartTask returns, so both the task's notice and the final
    // -1 must already be listed. That expected list of {0, -1} holds only when the engine had no
    // earlier task. The task's own notice is returned, or a default one if none came.
    engine.StartTask(0);
    EXPECT_EQ(notices.Indices(), (std::vector<int>{0, -1}));
    return notices.list.empty() ? TTerminateInfo{} : notices.list.front();
  }

  TempDir dir;
};

// Each case opens the clip afresh with reset options and applies one option; an empty message
// means no exception is expected, and otherwise the exception text must match exactly. The range
// cases pin the limits: t from 0.000001 s, vol up to 25600, threads up to 1024 and ar up to
// 1000000. In rc_override, segments are split at '/' and the second number may not be below the
// first.
TEST_F(EngineTest, RefusedOptionValuesGiveTheirMessages) {
  struct Case {
    const char* name;
    const char* value;
    const char* message;  // "" = accepted
  } cases[] = {
      {"qscale", "0", "qscale must be > 0.0 and <= 255"},
      {"qscale", "255", ""},
      {"qscale", "255.5", "qscale must be > 0.0 and <= 255"},
      {"vtag", "XVI", "video tag parameter must be 4 chars"},
      {"atag", "mp4a", ""},
      {"croptop", "500", "Vertical crop dimensions are outside the range of the original image.\n"
                         "Remember to crop first and scale second."},
      {"cropright", "320", "Horizontal crop dimensions are outside the range of the original image.\n"
                           "Remember to crop first and scale second."},
      {"metadata", "nokey", "Missing ="},
      {"padtop", "8", "Please use vfilters=pad"},
      {"pass", "3", "pass number can be only 1 or 2"},
      {"aspect", "4:0", "Incorrect aspect ratio specification."},
      {"r", "fast", "Incorrect frame rate"},
      {"s", "huge", "Incorrect frame size"},
      {"pix_fmt", "nosuch", "Unknown pixel format requested for pix_fmt: nosuch"},
      {"sample_fmt", "nosuch", "Unknown sample format requested for sample_fmt: nosuch"},
      {"sample_fmt", "s16", ""},
      {"vbsf", "nosuch", "Unknown bitstream filter nosuch"},
      {"streamid", "3", "Invalid value \"3\" for option \"streamid\", required syntax is \"index:value\""},
      {"t", "soon", "Invalid duration specification for t: soon"},
      {"intra_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
      {"frobnicate", "1", "Unrecognized option 'frobnicate'"},
      {"threads", "2", ""},
      {"newvideo", "", "At least one output file must be specified"},
      {"vpre", "nosuchpreset", "Preset \"nosuchpreset\" not found"},
      {"vol", "loud", "'loud' is not a valid integer value"},
      // Numbers outside their ranges would overflow the arithmetic that uses them.
      {"t", "0", "Invalid value \"0\" for option \"t\": must be from 0.000001 s to 2147483647 s"},
      {"t", "-1", "Invalid value \"-1\" for option \"t\": must be from 0.000001 s to 2147483647 s"},
      {"ss", "-2147483648", "Invalid value \"-2147483648\" for option \"ss\": must be from 0 s to 2147483647 s"},
      {"ss", "9223372036854.775807",
       "Invalid value \"9223372036854.775807\" for option \"ss\": must be from 0 s to 2147483647 s"},
      {"itsoffset", "9223372036854",
       "Invalid value \"9223372036854\" for option \"itsoffset\": must be from -2147483647 s to 2147483647 s"},
      {"vol", "2147483647", "Invalid value \"2147483647\" for option \"vol\": must be from 0 to 25600"},
      {"vol", "25600", ""},
      {"dc", "-2147483648", "Invalid value \"-2147483648\" for option \"dc\": must be from 8 to 11"},
      {"croptop", "-2147483648",
       "Invalid value \"-2147483648\" for option \"croptop\": must be from 0 to 2147483647"},
      {"cropleft", "-2", "Invalid value \"-2\" for option \"cropleft\": must be from 0 to 2147483647"},
      {"rc_override", "0,0,-2147483648",
       "Invalid value \"-2147483648\" for option \"rc_override\": must be from -10000 to 255"},
      {"rc_override", "10,5,2", "Invalid value \"5\" for option \"rc_override\": must be from 10 to 2147483647"},
      {"rc_override", "0,10,2/20,30,-50", ""},
      {"threads", "-1", "Invalid value \"-1\" for option \"threads\": must be from 0 to 1024"},
      {"ar", "99999999999", "Invalid value \"99999999999\" for option \"ar\": must be from 0 to 1000000"},
      {"vframes", "-5", "Invalid value \"-5\" for option \"vframes\": must be from 0 to 2147483647"},
      {"muxdelay", "inf", "'inf' is not a valid floating point value"},
      {"qscale", "nan", "'nan' is not a valid floating point value"},
      {"aspect", "1e300", "Incorrect aspect ratio specification."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    TFFmpeg task;
    task.ResetOptions();
    ASSERT_TRUE(task.OpenInputFile(Clip())) << task.LastErrMsg();
    try {
      task.ApplyOption(c.name, c.value);
      EXPECT_STREQ(c.message, "");
    } catch (const FFmpegException& e) {
      EXPECT_EQ(e.what(), std::string(c.message));
    }
  }
  TFFmpeg task;
  task.ResetOptions();
  ASSERT_TRUE(task.OpenInputFile(Clip()));
  task.ApplyOption("croptop", "20");
  task.ApplyOption("metadata", "title=A=B");
  task.ApplyOption("vtag", "XVID");
  // Accepted options land in Settings: croptop=20 leaves 240 - 20 = 220 rows, metadata splits at
  // the first '=' only, and vtag's first character lands in the tag's low byte.
  EXPECT_EQ(task.Settings().FrameHeight, 220);
  EXPECT_EQ(task.Settings().Metadata.back(), (std::pair<std::string, std::string>{"title", "A=B"}));
  EXPECT_EQ(task.Settings().Kinds[skVideo].CodecTag & 0xFF, static_cast<uint32_t>('X'));
}

TEST_F(EngineTest, RecordNumbersPassTheOptionChecks) {
  TConvertEngine engine;
  // Options set as numeric fields go through the same range checks as typed lines; the
  // RecordingTime message quotes "0 s" where a typed line quotes "0". A refused output leaves no
  // file behind.
  const int task = engine.AddTask(Clip());
  ASSERT_GE(task, 0);
  TOutputOptions loud;
  loud.AudioVolume = 2147483647;
  EXPECT_FALSE(engine.SetOutputFile(task, dir.file("loud.mkv"), &loud));
  EXPECT_EQ(engine.LastError(), "Invalid value \"2147483647\" for option \"vol\": must be from 0 to 25600");
  TOutputOptions never;
  never.RecordingTime = 0;
  EXPECT_FALSE(engine.SetOutputFile(task, dir.file("never.mkv"), &never));
  EXPECT_EQ(engine.LastError(), "Invalid value \"0 s\" for option \"t\": must be from 0.000001 s to 2147483647 s");
  EXPECT_FALSE(std::filesystem::exists(dir.file("loud.mkv")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("never.mkv")));
}

// Every stream of a re-encoded output starts at the time asked for and lasts
// the length asked for, however far back the input had to seek.
TEST_F(EngineTest, StartsAndLengthsCutEveryStream) {
  struct Case {
    const char* input;
    const char* inputLines;
    const char* lines;
    const char* file;
    double seconds;
  } cases[] = {
      // The key pictures are a second apart: 1.5 s seeks back to 1.0 s.
      {"h264_aac.mkv", "ss=1.5", "vcodec=mpeg4\nacodec=aac\nt=1", "in_ss.mp4", 1.0},
      {"h264_aac.mkv", "", "vcodec=mpeg4\nacodec=aac\nss=1.5\nt=1", "out_ss.mp4", 1.0},
      {"h264_aac.mkv", "ss=1.3", "acodec=pcm_s16le\nt=0.7", "sound.wav", 0.7},
      {"h264_aac.mkv", "ss=2.2", "vcodec=mpeg4\nacodec=aac", "to_end.mkv", 0.8},
      // MPEG program streams leave most video packets without a time stamp.
      {"mpeg2_mp2.mpg", "", "vcodec=mpeg4\nacodec=mp2\nt=1", "ps.mkv", 1.0},
      {"mpeg2_mp2.mpg", "ss=0.9", "vcodec=mpeg2video\nacodec=mp2\nt=1.2", "ps.mpg", 1.2},
  };
  // Input ss=1.5 and output ss=1.5 must both give one second; ss=2.2 with no t runs to the end of
  // the 3 s clip, which is 0.8 s.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.inputLines + " " + c.lines);
    TConvertEngine engine;
    Notices notices;
    notices.Attach(engine);
    Add(engine, FixturePath(c.input), dir.file(c.file), c.lines, c.inputLines);
    engine.StartTask(0);
    ASSERT_FALSE(notices.list.empty());
    ASSERT_TRUE(notices.list[0].Finished) << notices.list[0].ExceptionMsg;
    const ProbedFile p = ProbeWithReference(dir.file(c.file));
    ASSERT_FALSE(p.streams.empty());
    // A field the reader reports as N/A counts as 0.
    auto seconds = [](const std::string& text) { return text == "N/A" ? 0.0 : std::stod(text); };
    // MPEG program streams begin every stream a little after 0: the streams
    // start together, within one picture (40 ms) or one audio frame.
    double first = 1e9;
    for (const auto& s : p.streams) first = std::min(first, seconds(s.at("start_time")));
    // ps.mpg may begin up to 0.6 s after 0; the other outputs must begin within 50 ms of it.
    EXPECT_LT(first, c.file == std::string("ps.mpg") ? 0.6 : 0.05);
    for (const auto& s : p.streams) {
      SCOPED_TRACE(s.at("codec_type"));
      EXPECT_LT(seconds(s.at("start_time")) - first, 0.05);
      if (s.at("codec_type") == "video") {
        // The clip is 25 fps, so one second is 25 ± 1 pictures; audio is held to its duration only
        // when the reader gives one.
        EXPECT_NEAR(std::stoi(s.at("nb_read_frames")), c.seconds * 25, 1.0);
      } else if (s.at("duration") != "N/A") {
        EXPECT_NEAR(std::stod(s.at("duration")), c.seconds, 0.05);
      }
    }
    // The whole file's duration may be off by up to 70 ms.
    EXPECT_NEAR(std::stod(p.format.at("duration")), c.seconds, 0.07);
  }
}

// A start at or past the end converts nothing: the task fails naming both
// times, and no output stays behind.
TEST_F(EngineTest, StartAtOrPastTheEndFails) {
  // The clip is 3.023 s long, so a start at 10 or 99 s fails whether ss is given on the input side
  // or the output side; both messages name input #0.
  for (auto [inputLines, lines, message] :
       {std::tuple{"ss=10", "vcodec=mpeg4", "The start time 10.000 s is at or past the end of input #0 (3.023 s long)"},
        {"", "vcodec=mpeg4\nss=99", "The start time 99.000 s is at or past the end of input #0 (3.023 s long)"}}) {
    SCOPED_TRACE(message);
    TConvertEngine engine;
    Notices notices;
    notices.Attach(engine);
    Add(engine, Clip(), dir.file("late.mkv"), lines, inputLines);
    engine.StartTask(0);
    ASSERT_FALSE(notices.list.empty());
    EXPECT_TRUE(notices.list[0].Exception);
    EXPECT_EQ(notices.list[0].ExceptionMsg, message);
    EXPECT_FALSE(std::filesystem::exists(dir.file("late.mkv")));
  }
}

// Pictures stored sideways are turned upright when encoded; copies keep the
// turn for the player.
TEST_F(EngineTest, RotationTurnsPicturesOrTravelsWithCopies) {
  const std::string input = FixturePath("rotated_90.mp4");
  struct Case {
    const char* lines;
    const char* width;
    const char* height;
    const char* rotation;  // "" = none
  } cases[] = {
      {"vcodec=mpeg4", "240", "320", ""},
      {"vcodec=mpeg4\ns=120x160", "120", "160", ""},
      {"vcodec=copy\nacodec=copy", "320", "240", "-90"},
  };
  // Encoding turns 320×240 into 240×320, an explicit size is kept as given, and stream copy keeps
  // the stored 320×240 with a -90 rotation; the outputs are turned0.mp4 to turned2.mp4, in order.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string out = dir.file("turned" + std::to_string(n++) + ".mp4");
    TTerminateInfo notice = Convert(out, c.lines, input);
    ASSERT_TRUE(notice.Finished) << notice.ExceptionMsg;
    const ProbedFile p = ProbeWithReference(out);
    auto* v = p.Stream("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->at("width"), c.width);
    EXPECT_EQ(v->at("height"), c.height);
    EXPECT_EQ(v->count("rotation") ? v->at("rotation") : "", c.rotation);
  }
  // The upright picture is the stored one turned clockwise: the stored top
  // row becomes the right-hand column.
  std::vector<TBitmap> stored = DecodeVideoFrames(input, 1), turned = DecodeVideoFrames(dir.file("turned0.mp4"), 1);
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(turned.size(), 1u);
  for (int x : {10, 160, 300}) {
    const uint8_t* s = stored[0].ScanLine(2) + x * 3;
    // Stored row 2 at column x is compared with turned row x near its right end, at column 237 of
    // 240; the allowance of 24 steps absorbs the loss of re-encoding.
    const uint8_t* t = turned[0].ScanLine(x) + (240 - 3) * 3;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[k], t[k], 24) << x;
  }
}

TEST_F(EngineTest, CoverArtIsNotVideo) {
  // The mp3's cover picture must not become a video stream: the mp4 holds audio only, about 2 s
  // long. A dv output, which needs video, is refused before any file is made.
  const std::string input = FixturePath("cover_art.mp3");
  TTerminateInfo n = Convert(dir.file("cover.mp4"), "", input);
  ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
  const ProbedFile p = ProbeWithReference(dir.file("cover.mp4"));
  EXPECT_EQ(p.Stream("video"), nullptr);
  ASSERT_NE(p.Stream("audio"), nullptr);
  EXPECT_NEAR(std::stod(p.format.at("duration")), 2.0, 0.1);

  TConvertEngine engine;
  const int task = engine.AddTask(input);
  EXPECT_FALSE(engine.SetOutputFile(task, dir.file("cover.dv"), nullptr));
  EXPECT_EQ(engine.LastError(), "The source has no video stream, and the dv format needs one");
  EXPECT_FALSE(std::filesystem::exists(dir.file("cover.dv")));
}

TEST_F(EngineTest, OutputLinesFillDefaultsAndNewStreams) {
  TConvertEngine engine;
  int task = engine.AddTask(Clip());
  ASSERT_GE(task, 0);
  TOutputOptions out;
  // Lines are split at \r\n, at \n and at the literal <CRLF>, and the upper-case VFILTERS is
  // accepted with everything after its first '='. Three video streams result: the first two use
  // mpeg4 and the third uses libx264.
  out.ExtOptions = "vcodec=mpeg4\r\nnewvideo=\nvcodec=libx264<CRLF>newvideo=\nVFILTERS=scale=160:120";
  ASSERT_TRUE(engine.SetOutputFile(task, dir.file("three.mkv"), &out)) << engine.LastError();
  std::vector<std::string> encoders;
  for (const auto& ost : engine.Task(task)->OutputStreams())
    if (ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) encoders.push_back(ost.Encoder->name);
  EXPECT_EQ(encoders, (std::vector<std::string>{"mpeg4", "mpeg4", "libx264"}));
  EXPECT_EQ(engine.Task(task)->Settings().VFilters, "scale=160:120");

  // An input line vn=1 keeps video out of the output; an= (empty) drops audio.
  TConvertEngine e2;
  TInputOptions in;
  // vn=1 on the input side leaves only audio in the output; an= with an empty value leaves only
  // video.
  in.ExtOptions = "vn=1";
  int t2 = e2.AddTask(Clip(), &in);
  ASSERT_TRUE(e2.SetOutputFile(t2, dir.file("novideo.mkv")));
  ASSERT_EQ(e2.Task(t2)->OutputStreams().size(), 1u);
  EXPECT_EQ(e2.Task(t2)->OutputStreams()[0].Stream->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
  TOutputOptions noAudio;
  noAudio.ExtOptions = "an=";
  TConvertEngine e3;
  int t3 = e3.AddTask(Clip());
  ASSERT_TRUE(e3.SetOutputFile(t3, dir.file("noaudio.mkv"), &noAudio));
  ASSERT_EQ(e3.Task(t3)->OutputStreams().size(), 1u);
  EXPECT_EQ(e3.Task(t3)->OutputStreams()[0].Stream->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
}

TEST_F(EngineTest, SetupFailures) {
  TConvertEngine engine;
  // A missing input gives -1 and the path followed by the system's text; the clip's task then goes
  // through the output checks below one by one.
  EXPECT_EQ(engine.AddTask(dir.file("missing.mkv")), -1);
  EXPECT_EQ(engine.LastError(), dir.file("missing.mkv") + ": No such file or directory");
  int task = engine.AddTask(Clip());
  EXPECT_FALSE(engine.SetOutputFile(task, dir.file("out.unknownext")));
  EXPECT_EQ(engine.LastError(), "Unable to find a suitable output format for '" + dir.file("out.unknownext") + "'");
  EXPECT_FALSE(engine.SetOutputFile(task, dir.file("nodir/out.mp4")));
  EXPECT_EQ(engine.LastError(), dir.file("nodir/out.mp4") + ": No such file or directory");
  EXPECT_FALSE(engine.SetOutputFile(task, Clip()));  // would overwrite its own input
  TOutputOptions o;
  o.VideoCodec = "nosuchcodec";
  EXPECT_FALSE(engine.SetOutputFile(task, dir.file("x.mp4"), &o));
  EXPECT_EQ(engine.LastError(), "new_video_stream fail: Unknown encoder 'nosuchcodec'");
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.mp4")));

  TOutputOptions experimental;
  experimental.AudioCodec = "vorbis";
  EXPECT_FALSE(engine.SetOutputFile(task, dir.file("x.ogg"), &experimental));
  EXPECT_EQ(engine.LastError(),
            "new_audio_stream fail: encoder 'vorbis' is experimental and might produce bad results.\r\n"
            "Add '-strict experimental' if you want to use it.\r\nOr use the non experimental encoder 'libvorbis'.");

  // Twenty outputs, not more.
  TOutputOptions null;
  null.FileFormat = "null";
  // null outputs named out0 to out19 are all taken, and the 21st is refused: one task holds at
  // most twenty outputs.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(engine.SetOutputFile(task, "out" + std::to_string(i), &null)) << i;
  EXPECT_FALSE(engine.SetOutputFile(task, "out20", &null));
  EXPECT_EQ(engine.LastError(), "max output files 20 reached");
  // Intervals below 100 ms are raised to 100; 101 is kept.
  engine.SetProgressInterval(50);
  EXPECT_EQ(engine.ProgressInterval(), 100);
  engine.SetProgressInterval(101);
  EXPECT_EQ(engine.ProgressInterval(), 101);
}

TEST_F(EngineTest, ConversionsReadBackAsAsked) {
  struct Case {
    const char* file;
    const char* lines;
    const char* videoCodec;
    int width, height;
    const char* fps;
    int frames;  // -1: not checked
    const char* audioCodec;
    double seconds;
  } cases[] = {
      {"a.mp4", "vcodec=mpeg4\nacodec=aac", "mpeg4", 320, 240, "25/1", 75, "aac", 3.0},
      {"b.mkv", "vcodec=copy\nacodec=copy", "h264", 320, 240, "25/1", 75, "aac", 3.0},
      {"c.avi", "vcodec=mpeg4\ns=160x120\nvframes=10", "mpeg4", 160, 120, "25/1", 10, "mp3", -1},
      {"d.mp4", "vcodec=libx264\nvpre=fast\nt=1", "h264", 320, 240, "25/1", 25, "aac", 1.0},
      {"e.mpg", "target=dvd", "mpeg2video", 720, 576, "25/1", -1, "ac3", 3.0},
      {"e2.mpg", "target=ntsc-svcd", "mpeg2video", 480, 480, "30000/1001", -1, "mp2", 3.0},
      {"e3.mpg", "target=pal-vcd", "mpeg1video", 352, 288, "25/1", -1, "mp2", 3.0},
      {"f.mkv", "vcodec=mpeg4\nr=10\nvsync=1", "mpeg4", 320, 240, "10/1", -1, "vorbis", 3.0},
      // DV counts audio samples per picture: packets must follow each other without gaps.
      {"g.dv", "target=ntsc-dv", "dvvideo", 720, 480, "30000/1001", -1, "pcm_s16le", 3.0},
  };
  // The clip is 3 s at 25 fps: 75 pictures in full, 10 with vframes=10 and 25 with t=1. target=dvd
  // on this 25 fps clip gives 720×576. Without an acodec line, avi ends up with mp3 and mkv with
  // vorbis. c.avi's duration is not checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string out = dir.file(c.file);
    TTerminateInfo notice = Convert(out, c.lines);
    ASSERT_FALSE(notice.Exception) << notice.ExceptionMsg;
    EXPECT_TRUE(notice.Finished);
    ProbedFile probed = ProbeWithReference(out);
    auto* v = probed.Stream("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->at("codec_name"), c.videoCodec);
    EXPECT_EQ(std::stoi(v->at("width")), c.width);
    EXPECT_EQ(std::stoi(v->at("height")), c.height);
    EXPECT_EQ(v->at("avg_frame_rate"), c.fps);
    if (c.frames >= 0) {
      EXPECT_EQ(std::stoi(v->at("nb_read_frames")), c.frames);
    }
    auto* a = probed.Stream("audio");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->at("codec_name"), c.audioCodec);
    if (c.seconds > 0) {
      EXPECT_NEAR(std::stod(probed.format.at("duration")), c.seconds, 0.15);
    }
  }
  // A 29.97 fps input makes the DVD target NTSC.
  const std::string ntsc = dir.file("ntsc.mpg");
  ASSERT_FALSE(Convert(ntsc, "target=dvd", FixturePath("sar_16_15.mkv")).Exception);
  ProbedFile ntscProbed = ProbeWithReference(ntsc);
  auto* v = ntscProbed.Stream("video");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->at("height"), "480");
  EXPECT_EQ(v->at("avg_frame_rate"), "30000/1001");
}

// Fixed quality, filters that change time or pixel aspect, and frame limits
// on encoded sound reach the file.
TEST_F(EngineTest, QualityFiltersAndLimitsReadBack) {
  struct Case {
    const char* file;
    const char* lines;
    const char* input;
    const char* kind;   // the stream checked
    const char* field;  // what the reader says of it
    const char* value;
  } cases[] = {
      {"fps.mkv", "vcodec=mpeg4\nvf=fps=10", "h264_aac.mkv", "video", "nb_read_frames", "30"},
      {"setsar.mp4", "vcodec=mpeg4\nvf=setsar=2/1", "h264_aac.mkv", "video", "sample_aspect_ratio", "2:1"},
      {"wide.mp4", "vcodec=mpeg4\nvf=scale=640:240", "h264_aac.mkv", "video", "display_aspect_ratio", "4:3"},
      // What the crop dialog writes for a letterboxed picture with its top cut.
      {"lbox.mp4", "vcodec=mpeg4\ncroptop=8\naspect=4:3\nvf=crop=320:232:0:8,scale=320:240,pad=320:240:0:0",
       "mpeg4_aac.mp4", "video", "sample_aspect_ratio", "1:1"},
      {"aframes.mkv", "vcodec=copy\nacodec=mp2\naframes=10", "h264_aac.mkv", "audio", "nb_read_packets", "10"},
  };
  // fps=10 over 3 s gives 30 pictures. Scaling to 640×240 keeps the display aspect at 4:3, so the
  // stored pixels become 1:2, since 640 × 1/2 ÷ 240 = 4/3. aframes=10 leaves 10 audio packets.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string out = dir.file(c.file);
    TTerminateInfo n = Convert(out, c.lines, FixturePath(c.input));
    ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
    const ProbedFile p = ProbeWithReference(out);
    auto* stream = p.Stream(c.kind);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->at(c.field), c.value);
  }
  const ProbedFile fps = ProbeWithReference(dir.file("fps.mkv"));
  EXPECT_NEAR(std::stod(fps.format.at("duration")), 3.0, 0.1);

  // Each picture is coded at the quality asked for.
  std::vector<uintmax_t> sizes;
  // A lower qscale codes finer, so q2 must come out larger than q10, q10 larger than q31, and q2
  // more than twice q31.
  for (const char* q : {"2", "10", "31"}) {
    const std::string out = dir.file(std::string("q") + q + ".avi");
    ASSERT_TRUE(Convert(out, std::string("vcodec=mpeg4\nqscale=") + q).Finished);
    sizes.push_back(std::filesystem::file_size(out));
  }
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[2]);
  EXPECT_GT(sizes[0], sizes[2] * 2);
}

TEST_F(EngineTest, SubtitlesAreCopiedOrReencoded) {
  // With no subtitle line the srt becomes ass, scodec=copy keeps subrip, and scodec=webvtt
  // converts; each output keeps both cues.
  for (auto [lines, codec] : {std::pair{"", "ass"}, {"scodec=copy", "subrip"}, {"scodec=webvtt", "webvtt"}}) {
    SCOPED_TRACE(lines);
    const std::string out = dir.file(std::string("subs_") + codec + ".mkv");
    TTerminateInfo n = Convert(out, lines, FixturePath("subs.srt"));
    ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
    ProbedFile probed = ProbeWithReference(out);
    auto* s = probed.Stream("subtitle");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->at("codec_name"), codec);
    EXPECT_EQ(s->at("nb_read_frames"), "2");
  }
}

TEST_F(EngineTest, AudioSyncFillsAJumpWithSilence) {
  // The sound jumps half a second ahead after one second: with audio sync
  // the jump becomes silence, without it the sound closes up.
  for (auto [lines, seconds] : {std::pair{"async=1", 2.5}, {"", 2.0}}) {
    SCOPED_TRACE(lines);
    // gap1.wav holds the async run and gap0.wav the run without it.
    const std::string out = dir.file(std::string("gap") + (*lines ? "1" : "0") + ".wav");
    TTerminateInfo n = Convert(out, lines, FixturePath("audio_gap.mkv"));
    ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
    ProbedFile probed = ProbeWithReference(out);
    ASSERT_NE(probed.Stream("audio"), nullptr);
    EXPECT_NEAR(std::stod(probed.format.at("duration")), seconds, 0.05);
  }
}

TEST_F(EngineTest, VideoSyncDuplicatesAndDropsFrames) {
  // The clip is 25 fps, so r=50 needs duplicates, r=10 needs drops, and r=25 needs neither;
  // StartTask(0) returns after the run, so the counters are final.
  for (auto [rate, dups, drops] : {std::tuple{"50", true, false}, {"10", false, true}, {"25", false, false}}) {
    SCOPED_TRACE(rate);
    TConvertEngine engine;
    Notices notices;
    notices.Attach(engine);
    Add(engine, Clip(), dir.file(std::string("sync") + rate + ".avi"), std::string("vcodec=mpeg4\nr=") + rate);
    engine.StartTask(0);
    EXPECT_EQ(engine.Task(0)->FramesDup() > 0, dups) << engine.Task(0)->FramesDup();
    EXPECT_EQ(engine.Task(0)->FramesDrop() > 0, drops) << engine.Task(0)->FramesDrop();
  }
}

TEST_F(EngineTest, VolumeScalesAndClipsSamples) {
  // ApplyVolume with 512 doubles each 16-bit sample. 100 becomes 200, while 20000 would be 40000
  // and clips to 32767, and -40000 clips to -32768.
  AVFrame* f = lavu.av_frame_alloc();
  f->format = AV_SAMPLE_FMT_S16;
  f->nb_samples = 3;
  lavu.av_channel_layout_default(&f->ch_layout, 1);
  ASSERT_GE(lavu.av_frame_get_buffer(f, 0), 0);
  auto* s = reinterpret_cast<int16_t*>(f->data[0]);
  s[0] = 20000, s[1] = -20000, s[2] = 100;
  ApplyVolume(f, 512);
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[1], -32768);
  EXPECT_EQ(s[2], 200);
  lavu.av_frame_free(&f);
}

TEST_F(EngineTest, LimitsAndFailuresLeaveSoundFiles) {
  // A file-size limit ends the loop soon after the output passes it.
  const std::string limited = dir.file("limited.mkv");
  // At 2000 kbit/s the 100000-byte limit is passed well before 3 s. The output may overshoot the
  // limit, but not past 400000 bytes, and it still holds its video stream.
  TTerminateInfo n = Convert(limited, "vcodec=mpeg4\nb=2000k\nfs=100000");
  EXPECT_TRUE(n.Finished) << n.ExceptionMsg;
  EXPECT_LT(std::filesystem::file_size(limited), 400000u);
  ProbedFile limitedProbed = ProbeWithReference(limited);
  EXPECT_NE(limitedProbed.Stream("video"), nullptr);

  // An encoder that refuses its parameters: no output file stays behind, and
  // the message ends with the library's own reason.
  const std::string odd = dir.file("odd.mp4");
  // x264opts names an option the encoder rejects: the message starts with the stream's own text
  // and contains the library's bad-option reason.
  n = Convert(odd, "vcodec=libx264\nx264opts=nosuch=1");
  EXPECT_TRUE(n.Exception);
  EXPECT_EQ(n.ExceptionMsg.rfind("Error while opening encoder for output stream #0.0 (Video)", 0), 0u)
      << n.ExceptionMsg;
  EXPECT_NE(n.ExceptionMsg.find(" : bad option 'nosuch'"), std::string::npos) << n.ExceptionMsg;
  EXPECT_FALSE(std::filesystem::exists(odd));

  // Stream copy cannot change volume or feed preview pictures.
  n = Convert(dir.file("vol.mkv"), "vcodec=copy\nacodec=copy\nvol=300");
  // With copied audio, vol=300 is refused while vol=256 passes; 256 is the unchanged level, as the
  // doubling at 512 above implies.
  EXPECT_EQ(n.ExceptionMsg, "-acodec copy and -vol are incompatible (frames are not decoded)");
  EXPECT_FALSE(Convert(dir.file("vol256.mkv"), "vcodec=copy\nacodec=copy\nvol=256").Exception);
  TConvertEngine engine;
  // Preview pictures need decoded frames, so with video copied the engine passed to Convert
  // refuses them.
  engine.SetPreviewBitmap(true);
  n = Convert(dir.file("preview.mkv"), "vcodec=copy", Clip(), &engine);
  EXPECT_EQ(n.ExceptionMsg, "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
  // A vhook line is refused with copied video for the same reason.
  n = Convert(dir.file("plugin.mkv"), std::string("vcodec=copy\nvhook=") + TOLVANE_DRAWBOX + " 0 0 64 64 235");
  EXPECT_EQ(n.ExceptionMsg, "-vcodec copy and -vhook are incompatible (frames are not decoded)");
}

TEST_F(EngineTest, DamagedInputsAndAFullDisk) {
  // Garbage in the middle of the file: logged and skipped, the rest converts.
  const std::string damaged = dir.file("damaged.mkv");
  std::filesystem::copy_file(Clip(), damaged);
  {
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    const auto size = std::filesystem::file_size(damaged);
    // A twentieth of the file, starting two fifths of the way in, is overwritten with filler
    // bytes. The conversion must still finish and keep more than 40 of the clip's 75 pictures.
    f.seekp(static_cast<std::streamoff>(size * 2 / 5));
    std::string junk(size / 20, '\xAB');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  TTerminateInfo n = Convert(dir.file("from_damaged.avi"), "vcodec=mpeg4", damaged);
  EXPECT_TRUE(n.Finished) << n.ExceptionMsg;
  ProbedFile damagedProbed = ProbeWithReference(dir.file("from_damaged.avi"));
  auto* v = damagedProbed.Stream("video");
  ASSERT_NE(v, nullptr);
  EXPECT_GT(std::stoi(v->at("nb_read_frames")), 40);

  // A truncated input ends early; the output is closed properly.
  n = Convert(dir.file("from_truncated.mp4"), "vcodec=mpeg4", FixturePath("truncated.mkv"));
  // At least half a second must come out of truncated.mkv.
  EXPECT_TRUE(n.Finished) << n.ExceptionMsg;
  ProbedFile probed = ProbeWithReference(dir.file("from_truncated.mp4"));
  ASSERT_NE(probed.Stream("video"), nullptr);
  EXPECT_GT(std::stod(probed.format.at("duration")), 0.5);

  // A failure half way removes what was written: it must not pass for a converted file.
  n = Convert(dir.file("failed_half_way.avi"), "vcodec=mpeg4\nxerror=1", damaged);
  // xerror=1 turns the damaged input's decoding error into a failure of the task, and the
  // half-written output is deleted.
  EXPECT_TRUE(n.Exception);
  EXPECT_EQ(n.ExceptionMsg, "Error while decoding stream #0.1 (Audio)");
  EXPECT_FALSE(std::filesystem::exists(dir.file("failed_half_way.avi")));

  // A full disk fails the task with the system's text; the device stays.
  n = Convert("/dev/full", "f=matroska\nvcodec=mpeg4");
  // Writes to /dev/full fail with ENOSPC; the failure cleanup must leave the device node itself in
  // place.
  EXPECT_TRUE(n.Exception);
  EXPECT_NE(n.ExceptionMsg.find("No space left on device"), std::string::npos) << n.ExceptionMsg;
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(EngineTest, TwoPassEncoding) {
  const std::string log = dir.file("stats");
  const std::string vstats = dir.file("vstats.log");
  // Pass 1 writes its statistics to the log prefix with -0.log appended, and writes one line per
  // picture to vstats_file.
  TTerminateInfo n =
      Convert(dir.file("pass1.avi"), "vcodec=mpeg4\nb=300k\npass=1\npasslogfile=" + log + "\nvstats_file=" + vstats);
  ASSERT_FALSE(n.Exception) << n.ExceptionMsg;
  EXPECT_GT(std::filesystem::file_size(log + "-0.log"), 0u);
  // One statistics line per encoded picture.
  std::ifstream stats(vstats);
  int lines = 0;
  for (std::string line; std::getline(stats, line); ++lines) EXPECT_EQ(line.rfind("frame= ", 0), 0u) << line;
  EXPECT_EQ(lines, 75);
  n = Convert(dir.file("pass2.avi"), "vcodec=mpeg4\nb=300k\npass=2\npasslogfile=" + log);
  EXPECT_FALSE(n.Exception) << n.ExceptionMsg;
  ProbedFile pass2 = ProbeWithReference(dir.file("pass2.avi"));
  ASSERT_NE(pass2.Stream("video"), nullptr);
  EXPECT_EQ(std::stoi(pass2.Stream("video")->at("nb_read_frames")), 75);

  // A second pass without a first-pass log fails, naming the file it looked for.
  n = Convert(dir.file("nolog.avi"), "vcodec=mpeg4\npass=2\npasslogfile=" + dir.file("nolog"));
  EXPECT_EQ(n.ExceptionMsg,
            "Cannot read file: Error reading log file \"" + dir.file("nolog") + "-0.log\" for pass-2 encoding");
}

TEST_F(EngineTest, NoticeOrderForEveryRunMode) {
  // threads is the count passed to StartTask: 0 finishes the run before returning, 1 runs the
  // tasks one at a time, and 2 runs two side by side, so task 1 is already running or done.
  // ThreadShare is half the cores, at least 1, when two tasks run side by side, and 0 otherwise;
  // on 8 cores that is 4.
  for (int threads : {0, 1, 2}) {
    SCOPED_TRACE(threads);
    TConvertEngine engine;
    Notices notices;
    notices.Attach(engine);
    for (int i = 0; i < 3; ++i) Add(engine, Clip(), dir.file(Format("n%d_%d.mkv", threads, i)), "vcodec=mpeg4");
    engine.StartTask(threads);
    if (threads == 2) {
      EXPECT_TRUE(engine.Task(1)->Running || engine.Task(1)->TerminateNotified);
    }
    // Tasks side by side share the cores among their codecs; one alone takes all.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_EQ(engine.Task(0)->ThreadShare, threads == 2 && cores > 0 ? std::max(1, cores / 2) : 0);
    notices.WaitFinal();
    auto order = notices.Indices();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.back(), -1);
    // Only the final notice's place is fixed. Side by side the tasks may end in any order, so they
    // are sorted first; one at a time they must end as 0, 1, 2.
    std::sort(order.begin(), order.end() - 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1}));
    if (threads < 2) {
      EXPECT_EQ(notices.Indices(), (std::vector<int>{0, 1, 2, -1}));
    }
    for (auto& n : notices.list) EXPECT_TRUE(n.Finished && !n.Exception) << n.ExceptionMsg;
    // A finished run still refuses AddTask until ClearTasks is called; the second call checks the
    // exception's text.
    EXPECT_THROW(engine.AddTask(Clip()), FFmpegException);  // finished, not yet cleared
    try {
      engine.AddTask(Clip());
    } catch (const FFmpegException& e) {
      EXPECT_STREQ(e.what(), "Cannot AddTask while working.");
    }
    engine.ClearTasks();
    EXPECT_GE(engine.AddTask(Clip()), 0);
  }
}

TEST_F(EngineTest, StopEndsTheRunningTaskAndNotifiesTheRest) {
  TConvertEngine engine;
  Notices notices;
  notices.Attach(engine);
  // Rate emulation keeps the first task busy for its three seconds.
  for (int i = 0; i < 3; ++i) Add(engine, Clip(), dir.file(Format("s%d.mkv", i)), "vcodec=mpeg4", "re=1");
  // After about 300 ms of serving the main thread, Stop(true) ends task 0 part way. Every task's
  // notice then has Finished and Exception both false, and only the final notice is Finished.
  engine.StartTask(1);
  for (int i = 0; i < 10; ++i) WaitAndProcessPendingMessages(std::chrono::milliseconds(30));
  engine.Stop(true);
  notices.WaitFinal();
  ASSERT_EQ(notices.Indices(), (std::vector<int>{0, 1, 2, -1}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(notices.list[i].Finished) << i;
    EXPECT_FALSE(notices.list[i].Exception) << notices.list[i].ExceptionMsg;
  }
  EXPECT_TRUE(notices.list[3].Finished);
  // The stopped output still got its trailer and plays.
  ProbedFile stopped = ProbeWithReference(dir.file("s0.mkv"));
  EXPECT_NE(stopped.Stream("video"), nullptr);
}

// An open run takes tasks while it works and ends only once closed; a free
// place starts a task at once; a stop ends it even with nothing running.
TEST_F(EngineTest, AnOpenRunTakesTasksUntilClosed) {
  TConvertEngine engine;
  Notices notices;
  notices.Attach(engine);
  Add(engine, Clip(), dir.file("o0.mkv"), "vcodec=mpeg4");
  // OpenRun keeps the run alive after its tasks end, and StartTask(2) with one task leaves a place
  // free. Tasks added after the start wait until QueueAddedTasks, and until then RemoveTask may
  // take them back; once they are queued it throws.
  engine.OpenRun();
  engine.StartTask(2);  // one place stays free
  Add(engine, Clip(), dir.file("o1.mkv"), "vcodec=mpeg4");
  // Not queued yet: it may still be taken back.
  const int taken = Add(engine, Clip(), dir.file("gone.mkv"), "vcodec=mpeg4");
  engine.RemoveTask(taken);
  engine.QueueAddedTasks();
  EXPECT_TRUE(engine.Task(1)->Running || engine.Task(1)->TerminateNotified) << "a free place starts it at once";
  EXPECT_THROW(engine.RemoveTask(1), FFmpegException);  // queued: no longer
  for (int i = 0; i < 200 && notices.Indices().size() < 2; ++i)
    WaitAndProcessPendingMessages(std::chrono::milliseconds(50));
  ASSERT_EQ(notices.Indices().size(), 2u);
  WaitAndProcessPendingMessages(std::chrono::milliseconds(100));
  EXPECT_FALSE(notices.HasFinal()) << "all tasks ended, but the run is open";
  Add(engine, Clip(), dir.file("o2.mkv"), "vcodec=mpeg4");
  engine.CloseRun();  // queues the last one
  notices.WaitFinal();
  auto order = notices.Indices();
  std::sort(order.begin(), order.end() - 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1}));
  for (auto& n : notices.list) EXPECT_TRUE(n.Finished && !n.Exception) << n.ExceptionMsg;
  EXPECT_FALSE(std::filesystem::exists(dir.file("gone.mkv")));
  // An ended task of a long run is freed; the run's calls pass over it.
  engine.RetireTask(0);
  // After RetireTask, Task and InputProbe give nullptr for that index, and Pause, Resume and Stop
  // run past the gap.
  EXPECT_EQ(engine.Task(0), nullptr);
  EXPECT_EQ(engine.InputProbe(0, 0), nullptr);
  engine.Pause();
  engine.Resume();
  engine.Stop(true);

  // Stopped while it waits for tasks: over at once.
  TConvertEngine idle;
  Notices stopped;
  stopped.Attach(idle);
  Add(idle, Clip(), dir.file("i0.mkv"), "vcodec=mpeg4");
  idle.OpenRun();
  idle.StartTask(1);
  for (int i = 0; i < 200 && stopped.Indices().empty(); ++i) WaitAndProcessPendingMessages(std::chrono::milliseconds(50));
  // Stop(false) while the run waits for more tasks brings the final notice at once, right after
  // task 0's.
  idle.Stop(false);
  stopped.WaitFinal();
  EXPECT_EQ(stopped.Indices(), (std::vector<int>{0, -1}));
}

// A long run retires each task from its notice, in the main thread; a stop
// that waits serves that thread meanwhile, and must not see the task it waits
// on freed under it.
TEST_F(EngineTest, ATaskRetiredWhileAStopWaitsOnItGoesAfterTheStop) {
  TConvertEngine engine;
  Add(engine, Clip(), dir.file("r0.mkv"), "vcodec=mpeg4");
  engine.StartTask(1);
  // While paused the task cannot end by itself, so it is still running when Stop comes.
  engine.Pause();  // still running when the stop comes
  TFFmpeg* task = engine.Task(0);
  // Starts true so the check fails if the posted call never ran; the call records whether the task
  // was freed inside it.
  bool goneInTheStop = true;
  // Posted from elsewhere, as the notice's call is: it runs while the stop
  // waits, once the task has ended.
  std::thread([&] {
    // The posted call runs when the main thread is served, which happens inside Stop(true). It
    // spins until the task has ended and been notified, then retires it, and the freeing must wait
    // until Stop has returned.
    PostToMainThread([&] {
      while (task->Running || !task->TerminateNotified) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      engine.RetireTask(0);
      goneInTheStop = engine.Task(0) == nullptr;
    });
  }).join();
  engine.Stop(true);
  EXPECT_FALSE(goneInTheStop);
  EXPECT_EQ(engine.Task(0), nullptr) << "retired once the stop was done";
}

TEST_F(EngineTest, TaskWithoutOutputFailsAndTheRunGoesOn) {
  TConvertEngine engine;
  Notices notices;
  notices.Attach(engine);
  // A task whose output was refused fails at run time with the no-output message, and the next
  // task still runs and finishes.
  int bad = engine.AddTask(Clip());
  EXPECT_FALSE(engine.SetOutputFile(bad, dir.file("bad.unknownext")));
  Add(engine, Clip(), dir.file("good.mkv"), "vcodec=mpeg4");
  engine.StartTask(0);
  ASSERT_EQ(notices.Indices(), (std::vector<int>{0, 1, -1}));
  EXPECT_TRUE(notices.list[0].Exception);
  EXPECT_EQ(notices.list[0].ExceptionMsg, "At least one output file must be specified");
  EXPECT_TRUE(notices.list[1].Finished);

  // RemoveTask moves later tasks up.
  engine.ClearTasks();
  Add(engine, Clip(), dir.file("r0.mkv"), "vcodec=mpeg4");
  Add(engine, FixturePath("mpeg4_aac.mp4"), dir.file("r1.mkv"), "vcodec=mpeg4");
  // Removing task 0 moves the mpeg4_aac task to index 0.
  engine.RemoveTask(0);
  ASSERT_EQ(engine.TaskCount(), 1);
  EXPECT_EQ(engine.InputProbe(0, 0)->GetFileName(), FixturePath("mpeg4_aac.mp4"));
}

TEST_F(EngineTest, ProgressReportsCarryTimesAndEndWithTheFinalOne) {
  TConvertEngine engine;
  engine.SetProgressInterval(100);
  std::vector<TProgressInfo> reports;
  // Each report is copied, since only a pointer to it is passed.
  engine.OnProgress = [&](TCustomConvertEngine*, PProgressInfo p) { reports.push_back(*p); };
  Notices notices;
  notices.Attach(engine);
  // Task 0 reads at playback speed for about 3 s with pictures, while task 1 is an audio-only mp3
  // output. The last report, the final one, is task 1's and carries -1 for the picture number and
  // the rate.
  Add(engine, Clip(), dir.file("p.mkv"), "vcodec=mpeg4", "re=1");
  Add(engine, Clip(), dir.file("p.mp3"), "");
  engine.StartTask(1);
  notices.WaitFinal();
  ASSERT_GE(reports.size(), 4u);
  const TProgressInfo& last = reports.back();
  EXPECT_EQ(last.FileIndex, -1);
  EXPECT_EQ(last.TaskIndex, 1);
  EXPECT_EQ(last.FrameNumber, -1);  // audio only
  EXPECT_EQ(last.FPS, -1);
  EXPECT_NEAR(last.CurrentDuration / 1e6, 3.0, 0.2);
  EXPECT_NEAR(last.TotalDuration / 1e6, 3.0, 0.1);
  int videoReports = 0;
  for (const TProgressInfo& p : reports)
    if (p.TaskIndex == 0) {
      ++videoReports;
      EXPECT_GT(p.FrameNumber, 0);
    }
  EXPECT_GE(videoReports, 5);  // about every 100 ms for three seconds
}

}  // namespace

// A GIF made through palettegen/paletteuse keeps the palette made for its
// pictures; without them the encoder's fixed 3-3-2 palette is used. Fixed
// palette colours have red and green in steps of 36 and blue in steps of 85.
TEST_F(EngineTest, GifKeepsThePaletteTheFiltersMade) {
  struct Case {
    const char* file;
    const char* lines;
    bool ownPalette;
  } cases[] = {
      {"fixed.gif", "vcodec=gif", false},
      {"palette.gif", "vcodec=gif\nvf=split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse", true},
      {"scaled.gif", "vcodec=gif\ns=160x120\nvf=split[a][b];[a]palettegen[p];[b][p]paletteuse", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string out = dir.file(c.file);
    TTerminateInfo n = Convert(out, c.lines);
    ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
    const std::vector<TBitmap> frames = DecodeVideoFrames(out, 1);
    ASSERT_EQ(frames.size(), 1u);
    const TBitmap& f = frames[0];
    int offGrid = 0;
    for (int y = 0; y < f.Height(); ++y) {
      const uint8_t* row = f.ScanLine(y);
      for (int x = 0; x < f.Width(); ++x) {
        const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
        // A pixel counts as off the grid when any of its three values is not a multiple of its
        // step. A filter-made palette must put more than a tenth of the pixels there, and the
        // fixed palette none.
        offGrid += r % 36 != 0 || g % 36 != 0 || b % 85 != 0;
      }
    }
    if (c.ownPalette)
      EXPECT_GT(offGrid, f.Width() * f.Height() / 10);
    else
      EXPECT_EQ(offGrid, 0);
  }
}

// Sizes, rates, channel counts and sample rates an encoder or muxer would
// refuse become the nearest it takes, with the display aspect kept.
TEST_F(EngineTest, EncodersGetTheNearestSizeAndRateTheyTake) {
  struct Case {
    const char* file;
    const char* lines;
    const char* input;
    int width, height;
    const char* fps;
    double aspect;
    int channels = 0, sampleRate = 0;  // of the sound; 0: not checked
  } cases[] = {
      {"a.mp4", "vcodec=libx264", "camera_720x405.mpg", 720, 404, "25/1", 16.0 / 9},
      {"b.mp4", "vcodec=libx264\ns=161x121", "h264_aac.mkv", 160, 120, "25/1", 4.0 / 3},
      {"c.avi", "vcodec=libxvid\nvf=pad=321:241:0:0", "h264_aac.mkv", 320, 240, "25/1", 321.0 / 241},
      {"d.mpg", "vcodec=mpeg1video", "phone_15fps.mp4", 320, 240, "24000/1001", 4.0 / 3},
      {"e.mpg", "vcodec=mpeg1video\nvf=pad=330:250:5:5", "phone_15fps.mp4", 330, 250, "24000/1001", 33.0 / 25},
      {"f.mpg", "vcodec=mpeg2video\nb=4M", "cinema_4096x2160.mkv", 4094, 2158, "25/1", 4096.0 / 2160},
      {"g.3gp", "vcodec=h263\nacodec=aac", "h264_aac.mkv", 352, 288, "25/1", 4.0 / 3},
      {"h.dv", "vcodec=dvvideo\nr=25\nar=48000", "h264_aac.mkv", 720, 576, "25/1", 4.0 / 3},
      // 5.1 sound: downmixed for stereo encoders and muxers, typed counts
      // above the encoder's most brought down to it.
      {"i.mpg", "vcodec=mpeg1video\nacodec=mp2", "surround_5_1.mkv", 320, 240, "25/1", 4.0 / 3, 2, 48000},
      {"j.wmv", "vcodec=wmv2\nacodec=wmav2\nar=44100", "surround_5_1.mkv", 320, 240, "25/1", 4.0 / 3, 2, 44100},
      {"k.dv", "vcodec=dvvideo\nr=25\nar=22050", "surround_5_1.mkv", 720, 576, "25/1", 4.0 / 3, 2, 32000},
      {"l.avi", "vcodec=mpeg4\nacodec=ac3\nac=8\nar=44100", "surround_5_1.mkv", 320, 240, "25/1", 4.0 / 3, 6, 44100},
      {"m.avi", "vcodec=mpeg4\nacodec=libmp3lame\nac=6\nar=96000", "surround_5_1.mkv", 320, 240, "25/1", 4.0 / 3, 2,
       48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string out = dir.file(c.file);
    TTerminateInfo notice = Convert(out, c.lines, FixturePath(c.input));
    ASSERT_FALSE(notice.Exception) << notice.ExceptionMsg;
    ProbedFile probed = ProbeWithReference(out);
    auto* v = probed.Stream("video");
    ASSERT_NE(v, nullptr);
    // libx264 takes 720×405 as 404 lines and 161×121 as 160×120, and libxvid drops the padded odd
    // column and row. mpeg1video takes 24000/1001 for a 15 fps source, and mpeg2video trims
    // 4096×2160 to 4094×2158; in each case the display aspect stays the source's.
    EXPECT_EQ(std::stoi(v->at("width")), c.width);
    EXPECT_EQ(std::stoi(v->at("height")), c.height);
    EXPECT_EQ(v->at("avg_frame_rate"), c.fps);
    const std::string dar = v->at("display_aspect_ratio");
    const size_t colon = dar.find(':');
    ASSERT_NE(colon, std::string::npos) << dar;
    // stod reads the number before the colon, so the display aspect a:b becomes a/b, which must be
    // within 1% of the expected value.
    EXPECT_NEAR(std::stod(dar) / std::stod(dar.substr(colon + 1)) / c.aspect, 1.0, 0.01) << dar;
    if (c.channels) {
      auto* a = probed.Stream("audio");
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->at("channels"), std::to_string(c.channels));
      // 5.1 sound goes down to 2 channels for mp2, wmav2, dv and mp3, while ac3 with ac=8 gets 6;
      // dv's 22050 becomes 32000 and mp3's 96000 becomes 48000.
      EXPECT_EQ(a->at("sample_rate"), std::to_string(c.sampleRate));
    }
  }
}

// Two tasks failing at once each report their own library reason.
TEST_F(EngineTest, ConcurrentFailuresKeepTheirOwnReasons) {
  TConvertEngine engine;
  Notices notices;
  notices.Attach(engine);
  const char* names[] = {"firstbad", "secondbad", "thirdbad", "fourthbad"};
  for (const char* name : names)
    Add(engine, Clip(), dir.file(std::string(name) + ".mp4"), std::string("vcodec=libx264\nx264opts=") + name + "=1");
  // Four tasks run at once, each with a differently named bad x264 option, so all four fail at
  // about the same time.
  engine.StartTask(4);
  notices.WaitFinal();
  // The lock is held while the notices are read.
  std::lock_guard<std::mutex> g(notices.lock);
  ASSERT_EQ(notices.list.size(), 5u);
  for (const TTerminateInfo& n : notices.list) {
    if (n.TaskIndex < 0) continue;
    ASSERT_TRUE(n.Exception);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(n.ExceptionMsg.find(std::string("'") + names[k] + "'") != std::string::npos, k == n.TaskIndex)
          << n.ExceptionMsg;
  }
}
