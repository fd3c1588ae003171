// tolvane-convert by format profile: every shipped profile converts with its
// defaults, checked by the reference prober; batches, summaries and errors.
#include <cmath>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/settings/ProfileStore.h"

namespace {

double Rate(const std::string& fraction) {
  const size_t slash = fraction.find('/');
  if (slash == std::string::npos) return std::atof(fraction.c_str());
  const double den = std::atof(fraction.c_str() + slash + 1);
  return den == 0 ? 0 : std::atof(fraction.c_str()) / den;
}

std::string Field(const std::map<std::string, std::string>* stream, const char* key) {
  return stream && stream->count(key) ? stream->at(key) : "";
}

struct Expected {
  int code;
  const char* ext;
  const char* container;  // a name in the reader's format_name
  const char* vcodec;     // nullptr: no video
  int width, height;
  double fps;
  const char* acodec;
  int sampleRate, channels;
};

ProcessResult ConvertClip(int code, const TempDir& config, const TempDir& out) {
  return RunProcess({TOLVANE_CLI, "--format", std::to_string(code), "--output-dir", out.path(), "--trim", "0+1",
                     "--progress", "none", FixturePath("mpeg4_aac.mp4")},
                    {"TOLVANE_CONFIG_DIR=" + config.path()});
}

void CheckOutput(const Expected& e, const TempDir& out) {
  const std::string file = out.file(std::string("mpeg4_aac_(new).") + e.ext);
  ASSERT_TRUE(std::filesystem::exists(file));
  const ProbedFile p = ProbeWithReference(file);
  ASSERT_TRUE(p.format.count("format_name")) << file;
  EXPECT_NE(p.format.at("format_name").find(e.container), std::string::npos) << p.format.at("format_name");
  EXPECT_NEAR(std::atof(p.format.at("duration").c_str()), 1.0, 0.15);
  const auto* v = p.Stream("video");
  if (e.vcodec) {
    EXPECT_EQ(Field(v, "codec_name"), e.vcodec);
    EXPECT_EQ(Field(v, "width"), std::to_string(e.width));
    EXPECT_EQ(Field(v, "height"), std::to_string(e.height));
    EXPECT_NEAR(Rate(Field(v, "avg_frame_rate")), e.fps, 0.01);
  } else {
    EXPECT_EQ(v, nullptr);
  }
  const auto* a = p.Stream("audio");
  EXPECT_EQ(Field(a, "codec_name"), e.acodec);
  EXPECT_EQ(Field(a, "sample_rate"), std::to_string(e.sampleRate));
  EXPECT_EQ(Field(a, "channels"), std::to_string(e.channels));
}

// A first start (no settings file): each format converts a one-second piece
// of a 320x240 25 fps clip with its offered defaults (NTSC DV: below).
TEST(ProfileModeTest, EveryProfileConvertsWithItsDefaults) {
  const Expected table[] = {
      {1, "mp4", "mp4", "mpeg4", 320, 240, 29.97, "aac", 44100, 2},
      {0, "wmv", "asf", "wmv2", 320, 240, 25, "wmav2", 44100, 2},
      {100, "3gp", "3gp", "h263", 176, 144, 15, "aac", 22050, 1},
      {101, "3gp", "3gp", "mpeg4", 320, 240, 25, "aac", 44100, 2},
      {102, "3gp", "3g2", "h263", 176, 144, 15, "aac", 22050, 1},
      {103, "3gp", "3g2", "mpeg4", 320, 240, 25, "aac", 44100, 2},
      {104, "mp4", "mp4", "mpeg4", 320, 240, 25, "aac", 44100, 2},
      {105, "mp4", "mp4", "mpeg4", 320, 240, 25, "aac", 44100, 2},
      {200, "mpg", "mpeg", "mpeg1video", 320, 240, 25, "mp2", 44100, 2},
      {201, "mpg", "mpeg", "mpeg2video", 320, 240, 25, "mp2", 48000, 2},
      {202, "mp4", "mp4", "mpeg4", 320, 240, 25, "aac", 44100, 2},
      {203, "mp4", "mp4", "h264", 320, 240, 25, "aac", 44100, 2},
      {204, "avi", "avi", "mpeg4", 320, 240, 25, "mp3", 44100, 2},
      {205, "wmv", "asf", "wmv2", 320, 240, 25, "wmav2", 44100, 2},
      {206, "avi", "avi", "mpeg4", 320, 240, 25, "mp3", 44100, 2},
      {207, "avi", "avi", "mpeg4", 320, 240, 25, "mp3", 44100, 2},
      {209, "dv", "dv", "dvvideo", 720, 576, 25, "pcm_s16le", 48000, 2},
      {300, "mp3", "mp3", nullptr, 0, 0, 0, "mp3", 44100, 2},
      {301, "aac", "aac", nullptr, 0, 0, 0, "aac", 44100, 2},
      {302, "m4a", "m4a", nullptr, 0, 0, 0, "aac", 44100, 2},
      {303, "wma", "asf", nullptr, 0, 0, 0, "wmav2", 44100, 2},
      {304, "wav", "wav", nullptr, 0, 0, 0, "pcm_s16le", 44100, 2},
      {305, "ogg", "ogg", nullptr, 0, 0, 0, "vorbis", 44100, 2},
      {306, "ac3", "ac3", nullptr, 0, 0, 0, "ac3", 48000, 2},
  };
  TempDir config;
  for (const Expected& e : table) {
    SCOPED_TRACE("format " + std::to_string(e.code));
    TempDir out;
    const ProcessResult r = ConvertClip(e.code, config, out);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    CheckOutput(e, out);
  }
  EXPECT_FALSE(std::filesystem::exists(config.file("tolvanedor3erozidururo.ini"))) << "a batch saves nothing";
}

// NTSC DV on its own: the DV muxer counts audio samples per picture, so a
// gap of a sample between audio packets (rounding, resampler delay) fails it.
TEST(ProfileModeTest, NtscDvConvertsWithItsDefaults) {
  const Expected e = {208, "dv", "dv", "dvvideo", 720, 480, 29.97, "pcm_s16le", 48000, 2};
  TempDir config, out;
  const ProcessResult r = ConvertClip(e.code, config, out);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  CheckOutput(e, out);
}

// The saved format, two tasks at once, the naming rule across a batch, a
// file that cannot be read, and the summary lines.
TEST(ProfileModeTest, BatchUsesSavedFormatAndReportsEachFile) {
  TempDir config, out;
  WriteTextFile(config.file("tolvanedor3erozidururo.ini"),
                "[Settings]\nformatcode=300\nOutPutDir=" + out.path() +
                    "\n[formatInfo300]\nparaAudioEncoder=libmp3lame\nparaSampleRate=22050\nparaChannel=1\n"
                    "paraAudioBitRate=64\nparaVolume=256\n");
  const std::string clip = FixturePath("tone.mp3");
  ProcessResult r = RunProcess({TOLVANE_CLI, "--jobs", "2", "--progress", "json", clip, FixturePath("not_media.mp4"),
                                clip},
                               {"TOLVANE_CONFIG_DIR=" + config.path()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  for (const std::string name : {"tone_(new).mp3", "tone_(new_1).mp3"}) {
    const ProbedFile p = ProbeWithReference(out.file(name));
    const auto* a = p.Stream("audio");
    EXPECT_EQ(Field(a, "sample_rate"), "22050") << name;
    EXPECT_EQ(Field(a, "channels"), "1") << name;
    EXPECT_NE(r.out.find("\"output\":\"" + out.file(name) + "\""), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("\"source\":\"" + FixturePath("not_media.mp4") + "\",\"output\":\"\",\"size\":-1"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"result\":\"converted\""), std::string::npos);
  EXPECT_NE(r.out.find("{\"event\":\"done\",\"converted\":2,\"failed\":1}"), std::string::npos) << r.out;
  // Every failure's reason reaches standard error too.
  EXPECT_NE(r.err.find("tolvane-convert: " + FixturePath("not_media.mp4") + ": "), std::string::npos) << r.err;
  // The file that could not be set up counts as failed, its reason in the summary.
  EXPECT_NE(r.out.find("\"time_s\":-1.00,\"result\":\"failed: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"event\":\"terminate\",\"task\":1,\"finished\":true"), std::string::npos) << r.out;

  // Plain summaries: output, size, time, result, then the count.
  r = RunProcess({TOLVANE_CLI, "--format", "304", "--output-dir", out.path(), "--progress", "none", clip},
                 {"TOLVANE_CONFIG_DIR=" + config.path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind(out.file("tone_(new).wav") + "  ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("  converted\n1 of 1 file converted\n"), std::string::npos) << r.out;
}

// Trim, crop and zoom reach the conversion: letterboxing a 720x576 clip into
// 320x240 pads it left and right and keeps one second.
TEST(ProfileModeTest, TrimCropAndZoomReachTheOutput) {
  TempDir config, out;
  ProcessResult r = RunProcess({TOLVANE_CLI, "--format", "104", "--output-dir", out.path(), "--zoom", "lbox",
                                "--trim", "0:00:00.5+1", "--crop", "16,0,16,0", "--progress", "none",
                                FixturePath("sar_16_15.mkv")},
                               {"TOLVANE_CONFIG_DIR=" + config.path()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const ProbedFile p = ProbeWithReference(out.file("sar_16_15_(new).mp4"));
  const auto* v = p.Stream("video");
  EXPECT_EQ(Field(v, "width"), "320");
  EXPECT_EQ(Field(v, "height"), "240");
  EXPECT_NEAR(std::atof(p.format.at("duration").c_str()), 1.0, 0.15);
}

// A trim that starts past the end, and cover art into a format that needs
// pictures: each file fails with its reason, and nothing is left behind.
TEST(ProfileModeTest, FilesThatCannotConvertFailWithTheirReason) {
  TempDir config, out;
  ProcessResult r = RunProcess({TOLVANE_CLI, "--format", "203", "--output-dir", out.path(), "--trim", "10+2",
                                "--progress", "none", FixturePath("mpeg4_aac.mp4")},
                               {"TOLVANE_CONFIG_DIR=" + config.path()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.err.find("The start time 10.000 s is at or past the end of input #0"), std::string::npos) << r.err;
  r = RunProcess({TOLVANE_CLI, "--format", "209", "--output-dir", out.path(), "--progress", "none",
                  FixturePath("cover_art.mp3")},
                 {"TOLVANE_CONFIG_DIR=" + config.path()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.err.find("The source has no video stream, and the dv format needs one"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// The output folder removed while the file converts: the file is reported
// failed with the reason, not converted, and the exit code says so.
TEST(ProfileModeTest, OutputFolderRemovedDuringTheRunFailsTheFile) {
  TempDir config, out;
  const std::string folder = out.file("gone");
  std::filesystem::create_directory(folder);
  ProcessResult r;
  {
    FolderRemoverOnFile remover(folder, ".tolvane-part");
    r = RunProcess({TOLVANE_CLI, "--format", "202", "--output-dir", folder, "--progress", "none",
                    FixturePath("mpeg4_aac.mp4")},
                   {"TOLVANE_CONFIG_DIR=" + config.path()});
    EXPECT_TRUE(remover.Removed());
  }
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("0 of 1 file converted, 1 failed"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("  converted\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Could not give the output its name " + folder + "/mpeg4_aac_(new).mp4: its folder no longer exists"),
            std::string::npos)
      << r.err;
}

// Ctrl-C during a long batch: every file is accounted for, those never begun
// as stopped, and the exit code says it was interrupted.
TEST(ProfileModeTest, InterruptedBatchReportsEveryFile) {
  TempDir config, out, in;
  std::vector<std::string> argv{TOLVANE_CLI, "--format", "202", "--output-dir", out.path(), "--progress", "none"};
  for (int i = 0; i < 6; ++i) {
    const std::string copy = in.file("long" + std::to_string(i) + ".mp4");
    std::filesystem::copy_file(FixturePath("mpeg4_aac_16s.mp4"), copy);
    argv.push_back(copy);
  }
  const ProcessResult r = RunProcess(argv, {"TOLVANE_CONFIG_DIR=" + config.path()}, 1000);
  EXPECT_EQ(r.exitCode, 130) << r.out << r.err;
  EXPECT_NE(r.out.find(" of 6 files converted, "), std::string::npos) << r.out;
  int lines = 0;
  for (size_t at = 0; (at = r.out.find("  stopped\n", at)) != std::string::npos; ++at) ++lines;
  for (size_t at = 0; (at = r.out.find("  converted\n", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 6) << r.out;
}

TEST(ProfileModeTest, UsageErrorsAndTheFormatList) {
  const std::vector<std::vector<std::string>> bad = {
      {"--format", "999", "a.mp4"}, {"--format", "1"},       {"--trim", "1:75", "a.mp4"},
      {"--trim", "2+0", "a.mp4"},   {"--crop", "1,2,3", "a.mp4"}, {"--crop", "3,0,0,0", "a.mp4"},
      {"--zoom", "wide", "a.mp4"},  {"--jobs", "0", "a.mp4"}, {"--list-formats", "a.mp4"},
      {"--bogus", "a.mp4"},         {"--segments", "0", "a.mp4"}, {"--segments", "many", "a.mp4"},
      {"--segment-piece", "D"},     {"--segment-piece", "D", "0"}, {"--segment-join", "D", "1"},
      {"--segments", "2", "--segment-plan", "D", "a.mp4", "b.mp4"},
  };
  for (const auto& args : bad) {
    std::vector<std::string> argv = {TOLVANE_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
  }
  ProcessResult r = RunProcess({TOLVANE_CLI, "--list-formats"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Windows Media Video\n    0  WMV Video(*.wmv)\nMobile Phone\n  100  "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  306  AC-3 Audio Codec (*.ac3)\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nModern formats\n  400  MP4 H.264 - Constant Quality (*.mp4)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  410  Animated GIF (*.gif)\n"), std::string::npos) << r.out;
}

}  // namespace

namespace {

double DisplayAspect(const std::map<std::string, std::string>* v) {
  const std::string dar = Field(v, "display_aspect_ratio");
  const size_t colon = dar.find(':');
  if (colon != std::string::npos && std::atof(dar.c_str() + colon + 1) > 0)
    return std::atof(dar.c_str()) / std::atof(dar.c_str() + colon + 1);
  const double w = std::atof(Field(v, "width").c_str()), h = std::atof(Field(v, "height").c_str());
  return h > 0 ? w / h : 0;
}

// Converts fixture with format code into out; extra arguments before the file.
ProcessResult ConvertFixture(const std::string& fixture, int code, const TempDir& config, const std::string& out,
                             std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {TOLVANE_CLI, "--format", std::to_string(code), "--output-dir", out,
                                   "--progress", "none"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(FixturePath(fixture));
  return RunProcess(argv, {"TOLVANE_CONFIG_DIR=" + config.path()});
}

std::string OnlyFile(const std::string& folder) {
  for (const auto& e : std::filesystem::directory_iterator(folder)) return e.path().string();
  return "";
}

}  // namespace

// The most channels an output's sound may have: what its codec and container
// take (an independent reader's names).
int MostChannels(const std::string& codec, const std::string& container) {
  if (container.find("dv") != std::string::npos) return 2;
  for (const char* stereo : {"mp2", "mp3", "wmav1", "wmav2", "adpcm_ms", "adpcm_ima_wav"})
    if (codec == stereo) return 2;
  return 64;
}

// Sources whose size, rate, sound timing or channels the formats' encoders and
// muxers do not take as they are: every format that applies converts them,
// with even sides, the display aspect kept within 1 %, a standard rate, and as
// many of the source's channels as the encoder and container take.
TEST(ProfileModeTest, SourcesTheEncodersDoNotTakeAsTheyAreConvert) {
  struct Case {
    const char* fixture;
    std::vector<int> codes;
    double aspect;     // display aspect of formats that keep the source's size; 0: not checked
    int maxSide;       // MPEG-1/2's limit (codes 200, 201); 0: not checked
    // Saved choices over the format's offered ones; none: nothing saved.
    std::vector<std::pair<QString, QString>> choices = {};
    int channels = 0;  // the source's channels, kept as far as taken; 0: not checked
  };
  const std::vector<std::pair<QString, QString>> asSource = {{"parachannel", "as source"}};
  const Case cases[] = {
      {"camera_720x405.mpg", {0, 1, 100, 101, 102, 103, 104, 105, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209},
       16.0 / 9, 0},
      {"phone_15fps.mp4", {100, 200, 201, 203}, 0, 0},
      {"cinema_4096x2160.mkv", {200, 201, 203}, 4096.0 / 2160, 4095},
      {"late_audio.webm", {208, 209}, 0, 0},
      {"late_audio.flv", {208, 209}, 0, 0},
      {"late_audio.wmv", {208, 209}, 0, 0},
      {"surround_5_1.mkv", {0, 1, 100, 101, 102, 103, 104, 105, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209}, 0,
       0, asSource, 6},
      {"surround_5_1.mkv", {201, 204}, 0, 0, {{"parachannel", "6"}, {"paraaudioencoder", "mp2"}}, 6},
      {"surround_5_1.mkv", {205}, 0, 0, {{"parachannel", "6"}, {"paraaudioencoder", "wmav1"}}, 6},
      {"surround_5_1.wav", {300, 301, 302, 303, 304, 305, 306}, 0, 0, asSource, 6},
      {"surround_5_1.wav", {300, 303, 306}, 0, 0, {{"parachannel", "as source"}, {"parasamplerate", "as source"}}, 6},
      {"surround_5_1.wav", {304}, 0, 0, {{"parachannel", "as source"}, {"paraaudioencoder", "adpcm_ms"}}, 6},
      {"surround_5_1.wav", {304}, 0, 0, {{"parachannel", "as source"}, {"paraaudioencoder", "adpcm_ima_wav"}}, 6},
      {"surround_5_1.wav", {304}, 0, 0, {{"parachannel", "as source"}, {"paraaudioencoder", "pcm_alaw"}}, 6},
      {"surround_5_1.wav", {302}, 0, 0, {{"parachannel", "as source"}, {"paraaudioencoder", "alac"}}, 6},
  };
  const TProfileStore profile{TOLVANE_PROFILE_FILE};
  for (const Case& c : cases)
    for (int code : c.codes) {
      SCOPED_TRACE(std::string(c.fixture) + " as " + std::to_string(code) +
                   (c.choices.empty() ? "" : " with " + c.choices.back().second.toStdString()));
      TempDir config, out;
      if (!c.choices.empty()) {
        TFormatChoices choices = DefaultChoices(profile, code);
        for (const auto& [key, value] : c.choices) choices[key] = value;
        std::string section = "[formatInfo" + std::to_string(code) + "]\n";
        for (const auto& [key, value] : choices) section += key.toStdString() + "=" + value.toStdString() + "\n";
        WriteTextFile(config.file("tolvanedor3erozidururo.ini"), section);
      }
      const ProcessResult r = ConvertFixture(c.fixture, code, config, out.path());
      // Every failing row is reported, not only the first.
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      if (r.exitCode != 0) continue;
      const ProbedFile p = ProbeWithReference(OnlyFile(out.path()));
      const auto* a = p.Stream("audio");
      ASSERT_NE(a, nullptr);
      if (c.channels) {
        const int most = MostChannels(Field(a, "codec_name"), p.format.at("format_name"));
        EXPECT_EQ(std::atoi(Field(a, "channels").c_str()), std::min(c.channels, most)) << Field(a, "codec_name");
      }
      if (code >= 300) continue;
      const auto* v = p.Stream("video");
      ASSERT_NE(v, nullptr);
      const int w = std::atoi(Field(v, "width").c_str()), h = std::atoi(Field(v, "height").c_str());
      EXPECT_TRUE(w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0) << w << "x" << h;
      if (c.maxSide && (code == 200 || code == 201)) {
        EXPECT_TRUE(w <= c.maxSide && h <= c.maxSide) << w << "x" << h;
      }
      // Formats of the catalogue keep the source's size when they offer "as source".
      if (c.aspect > 0 && code >= 200 && code <= 207) {
        EXPECT_NEAR(DisplayAspect(v) / c.aspect, 1.0, 0.01) << Field(v, "display_aspect_ratio");
      }
      if (code == 200) {
        const double fps = Rate(Field(v, "avg_frame_rate"));
        bool standard = false;
        for (double s : {24000.0 / 1001, 24.0, 25.0, 30000.0 / 1001, 30.0, 50.0, 60000.0 / 1001, 60.0})
          standard |= std::fabs(fps - s) < 0.001;
        EXPECT_TRUE(standard) << Field(v, "avg_frame_rate");
      }
    }
}

// A crop that leaves an odd height, through every zoom, into the strictest encoder.
TEST(ProfileModeTest, CropsAndZoomsGiveSizesTheEncoderTakes) {
  TempDir config;
  for (const char* zoom : {"full", "lbox", "pan", "center"})
    for (const char* crop : {"0,0,0,0", "4,2,0,2"}) {
      SCOPED_TRACE(std::string(zoom) + " crop " + crop);
      TempDir out;
      const ProcessResult r =
          ConvertFixture("camera_720x405.mpg", 203, config, out.path(), {"--zoom", zoom, "--crop", crop});
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      const ProbedFile p = ProbeWithReference(OnlyFile(out.path()));
      const auto* v = p.Stream("video");
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(std::atoi(Field(v, "width").c_str()) % 2, 0);
      EXPECT_EQ(std::atoi(Field(v, "height").c_str()) % 2, 0);
    }
}

// The H.264 level written is one the stream fits: the general format lets
// larger pictures take a higher level; the device format keeps level 3.0 and
// makes the picture fit it instead.
TEST(ProfileModeTest, H264LevelsFitTheStream) {
  struct Case {
    int code;
    const char* size;
    int minLevel, maxLevel;
    bool keepsSize;
  };
  const Case cases[] = {
      {203, "320x240", 30, 30, true},
      {203, "1280x720", 31, 62, true},
      {203, "1078x594", 31, 62, true},
      {1, "1280x720", 30, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.size);
    TempDir config, out;
    const std::string section = "[formatInfo" + std::to_string(c.code) + "]\n";
    WriteTextFile(config.file("tolvanedor3erozidururo.ini"),
                  section + "paraVideoEncoder=libx264\nparaVideoSize=" + c.size + "\nparazoom=full\n");
    const ProcessResult r = ConvertFixture("pal_720x576.mp4", c.code, config, out.path(), {"--trim", "0+1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("level limit"), std::string::npos) << r.err;
    const ProbedFile p = ProbeWithReference(OnlyFile(out.path()));
    const auto* v = p.Stream("video");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(Field(v, "codec_name"), "h264");
    const int level = std::atoi(Field(v, "level").c_str());
    EXPECT_GE(level, c.minLevel);
    EXPECT_LE(level, c.maxLevel);
    const int w = std::atoi(Field(v, "width").c_str()), h = std::atoi(Field(v, "height").c_str());
    if (c.keepsSize) {
      EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), c.size);
    } else {
      // Level 3.0: at most 1620 macroblocks a picture, 40500 a second.
      const int mbs = ((w + 15) / 16) * ((h + 15) / 16);
      EXPECT_LE(mbs, 1620) << w << "x" << h;
      EXPECT_LE(mbs * Rate(Field(v, "avg_frame_rate")), 40500.0) << w << "x" << h;
      EXPECT_NEAR(double(w) / h, 1280.0 / 720, 0.02);
    }
  }
}

// The modern formats read back as their captions say: container, codecs,
// picture format and tag; a second of small pictures keeps the slow
// encoders quick. The copy formats write the source's streams, re-encoding
// for MP4 only what it cannot hold, and say so.
TEST(ProfileModeTest, ModernFormatsReadBackAsTheirCaptionsSay) {
  struct Case {
    int code;
    const char* fixture;
    const char *ext, *container;            // container: a name in the reader's format_name
    const char *vcodec, *pixFmt, *tag;      // nullptr: no video / not checked
    int width;
    double fps;                             // 0: not checked
    const char* acodec;                     // nullptr: no sound
    const char* notice;                     // nullptr: none expected
  };
  const Case table[] = {
      {400, "mpeg4_aac.mp4", "mp4", "mp4", "h264", "yuv420p", "avc1", 320, 25, "aac", nullptr},
      {401, "mpeg4_aac.mp4", "mp4", "mp4", "hevc", "yuv420p", "hvc1", 320, 25, "aac", nullptr},
      {402, "mpeg4_aac.mp4", "mkv", "matroska", "hevc", "yuv420p", nullptr, 320, 25, "aac", nullptr},
      {403, "mpeg4_aac.mp4", "mkv", "matroska", "av1", "yuv420p", nullptr, 320, 25, "opus", nullptr},
      {404, "mpeg4_aac.mp4", "webm", "webm", "av1", "yuv420p", nullptr, 320, 25, "opus", nullptr},
      {405, "mpeg4_aac.mp4", "webm", "webm", "vp9", "yuv420p", nullptr, 320, 25, "opus", nullptr},
      {406, "mpeg4_aac.mp4", "mkv", "matroska", "mpeg4", "yuv420p", nullptr, 320, 0, "aac", nullptr},
      {407, "mpeg4_aac.mp4", "mp4", "mp4", "mpeg4", "yuv420p", nullptr, 320, 0, "aac", nullptr},
      {407, "late_audio.webm", "mp4", "mp4", "h264", nullptr, nullptr, 0, 0, "aac",
       "MP4 cannot hold the sound \"vorbis\"; it is re-encoded as AAC"},
      {408, "mpeg4_aac.mp4", "opus", "ogg", nullptr, nullptr, nullptr, 0, 0, "opus", nullptr},
      {409, "mpeg4_aac.mp4", "flac", "flac", nullptr, nullptr, nullptr, 0, 0, "flac", nullptr},
      {410, "mpeg4_aac.mp4", "gif", "gif", "gif", nullptr, nullptr, 480, 12, nullptr, nullptr},
  };
  TempDir config;
  for (const Case& c : table) {
    SCOPED_TRACE(std::string("format ") + std::to_string(c.code) + " from " + c.fixture);
    TempDir out;
    const ProcessResult r = ConvertFixture(c.fixture, c.code, config, out.path(), {"--trim", "0+1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    if (c.notice) {
      EXPECT_NE((r.out + r.err).find(c.notice), std::string::npos) << r.out << r.err;
    }
    const std::string file = OnlyFile(out.path());
    ASSERT_EQ(std::filesystem::path(file).extension(), std::string(".") + c.ext);
    const ProbedFile p = ProbeWithReference(file);
    ASSERT_TRUE(p.format.count("format_name")) << file;
    EXPECT_NE(p.format.at("format_name").find(c.container), std::string::npos) << p.format.at("format_name");
    const auto* v = p.Stream("video");
    if (c.vcodec) {
      EXPECT_EQ(Field(v, "codec_name"), c.vcodec);
      if (c.pixFmt) {
        EXPECT_EQ(Field(v, "pix_fmt"), c.pixFmt);
      }
      if (c.tag) {
        EXPECT_EQ(Field(v, "codec_tag_string"), c.tag);
      }
      if (c.width) {
        EXPECT_EQ(Field(v, "width"), std::to_string(c.width));
      }
      if (c.fps > 0) {
        EXPECT_NEAR(Rate(Field(v, "avg_frame_rate")), c.fps, 0.25);  // GIF delays are in 1/100 s
      }
    } else {
      EXPECT_EQ(v, nullptr);
    }
    EXPECT_EQ(Field(p.Stream("audio"), "codec_name"), c.acodec ? c.acodec : "");
  }
}

namespace {

// The fixtures' mastering display (P3, D65, 1000 / 0.005 cd/m2) and light levels.
void ExpectFixtureHdr(const std::map<std::string, double>& found, const char* where) {
  SCOPED_TRACE(where);
  const std::map<std::string, double> expected = {{"red_x", 0.68},          {"white_point_y", 0.329},
                                                  {"max_luminance", 1000.0}, {"min_luminance", 0.005},
                                                  {"max_content", 1000.0},   {"max_average", 400.0}};
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(found.count(key)) << key;
    EXPECT_NEAR(found.at(key), value, value * 0.001) << key;
  }
}

}  // namespace

// Re-encoded pictures keep the source's bit depth where the encoder takes it,
// its colour tags, and an HDR10 source its mastering display and light
// levels: in H.265's and AV1's pictures, and in the Matroska and WebM
// streams, also when the source had them only in its pictures (_sei).
TEST(ProfileModeTest, ModernFormatsKeepTheSourcesDepthAndColour) {
  struct Case {
    int code;
    const char* fixture;
    const char* pixFmt;
    const char *primaries, *transfer, *space;  // all limited range
    bool pictureHdr, streamHdr;
  };
  const char* hdr = "hdr10_pq.mkv";
  const char* sdr = "bars_bt709.mp4";
  const Case table[] = {
      {401, hdr, "yuv420p10le", "bt2020", "smpte2084", "bt2020nc", true, true},
      {402, hdr, "yuv420p10le", "bt2020", "smpte2084", "bt2020nc", true, true},
      {402, "hdr10_pq_sei.mkv", "yuv420p10le", "bt2020", "smpte2084", "bt2020nc", true, true},
      {403, hdr, "yuv420p10le", "bt2020", "smpte2084", "bt2020nc", true, true},
      {404, hdr, "yuv420p10le", "bt2020", "smpte2084", "bt2020nc", true, true},
      {405, hdr, "yuv420p10le", "bt2020", "smpte2084", "bt2020nc", false, true},
      {406, hdr, "yuv420p10le", "bt2020", "smpte2084", "bt2020nc", true, true},
      {401, sdr, "yuv420p", "bt709", "bt709", "bt709", false, false},
      {402, sdr, "yuv420p", "bt709", "bt709", "bt709", false, false},
      {403, sdr, "yuv420p", "bt709", "bt709", "bt709", false, false},
      {404, sdr, "yuv420p", "bt709", "bt709", "bt709", false, false},
      {405, sdr, "yuv420p", "bt709", "bt709", "bt709", false, false},
  };
  TempDir config;
  for (const Case& c : table) {
    SCOPED_TRACE(std::string("format ") + std::to_string(c.code) + " from " + c.fixture);
    TempDir out;
    const ProcessResult r = ConvertFixture(c.fixture, c.code, config, out.path(), {"--trim", "0+0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string file = OnlyFile(out.path());
    const ProbedFile p = ProbeWithReference(file);
    const auto* v = p.Stream("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Field(v, "pix_fmt"), c.pixFmt);
    EXPECT_EQ(Field(v, "color_primaries"), c.primaries);
    EXPECT_EQ(Field(v, "color_transfer"), c.transfer);
    EXPECT_EQ(Field(v, "color_space"), c.space);
    EXPECT_EQ(Field(v, "color_range"), "tv");
    const HdrReadBack h = ReadHdrWithReference(file);
    if (c.pictureHdr)
      ExpectFixtureHdr(h.picture, "first picture");
    else
      EXPECT_TRUE(h.picture.empty());
    if (c.streamHdr)
      ExpectFixtureHdr(h.stream, "stream");
    else
      EXPECT_TRUE(h.stream.empty());
  }
}

// Copying streams: a trim starts at the key picture at or before its start,
// so the output is at least as long as asked; crop, effects and watermarks
// cannot reach copied pictures and are refused with the reason.
TEST(ProfileModeTest, KeepStreamsTrimsAtKeyPicturesAndRefusesCrops) {
  TempDir config, out;
  ProcessResult r = ConvertFixture("mpeg4_aac.mp4", 406, config, out.path(), {"--trim", "1.3+1"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const ProbedFile p = ProbeWithReference(OnlyFile(out.path()));
  EXPECT_GE(std::atof(p.format.at("duration").c_str()), 0.95);
  EXPECT_EQ(Field(p.Stream("video"), "codec_name"), "mpeg4");

  TempDir refused;
  r = ConvertFixture("mpeg4_aac.mp4", 407, config, refused.path(), {"--crop", "4,0,4,0"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.err.find("\"MP4 - Keep Streams, No Re-encoding (*.mp4)\" copies the pictures as they are: crop, effects "
                       "and watermarks need a format that re-encodes the video"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(refused.path()));
}

// Every modern format that re-encodes the pictures takes a trim and a crop;
// the GIF keeps its width and the cropped picture's shape.
TEST(ProfileModeTest, ModernFormatsTakeTrimAndCrop) {
  struct Case {
    int code;
    const char* ext;
    int width, height;
  };
  const Case table[] = {{400, "mp4", 320, 224},  {401, "mp4", 320, 224},  {402, "mkv", 320, 224},
                        {403, "mkv", 320, 224},  {404, "webm", 320, 224}, {405, "webm", 320, 224},
                        {410, "gif", 480, 336}};
  TempDir config;
  for (const Case& c : table) {
    SCOPED_TRACE("format " + std::to_string(c.code));
    TempDir out;
    const ProcessResult r =
        ConvertFixture("mpeg4_aac.mp4", c.code, config, out.path(), {"--trim", "0.5+1", "--crop", "8,0,8,0"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const ProbedFile p = ProbeWithReference(out.file(std::string("mpeg4_aac_(new).") + c.ext));
    const auto* v = p.Stream("video");
    EXPECT_EQ(Field(v, "width"), std::to_string(c.width));
    EXPECT_EQ(Field(v, "height"), std::to_string(c.height));
    ASSERT_TRUE(p.format.count("duration"));
    EXPECT_NEAR(std::atof(p.format.at("duration").c_str()), 1.0, 0.1);
  }
}

// A target size is met in two passes (x264, x265) or by a first encode that
// corrects the rate (SVT-AV1), with the sound's share taken off; a quality
// and a speed from the command line reach the encoder; wrong values are
// refused before anything is written.
TEST(ProfileModeTest, TargetSizeQualityAndSpeedFromTheCommandLine) {
  TempDir config;
  for (int code : {400, 401, 403}) {
    SCOPED_TRACE(code);
    TempDir out, temp;
    const ProcessResult r =
        RunProcess({TOLVANE_CLI, "--format", std::to_string(code), "--output-dir", out.path(), "--progress", "none",
                    "--target-size", "0.5", FixturePath("pal_720x576.mp4")},
                   {"TOLVANE_CONFIG_DIR=" + config.path(), "TMPDIR=" + temp.path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // SVT-AV1's threads make each run a little different and its one-pass
    // rate control answers a corrected rate unevenly on a 4 s clip: within 10 %.
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(OnlyFile(out.path()))), 500000.0,
                code == 403 ? 50000.0 : 25000.0);
    // The first pass's statistics went with the task.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  }
  std::map<std::string, uintmax_t> sizes;
  for (const char* quality : {"18", "40"}) {
    TempDir out;
    const ProcessResult r =
        ConvertFixture("pal_720x576.mp4", 400, config, out.path(), {"--quality", quality, "--speed", "veryfast"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    sizes[quality] = std::filesystem::file_size(OnlyFile(out.path()));
  }
  EXPECT_GT(sizes["18"], 3 * sizes["40"] / 2);

  const struct {
    int code;
    std::vector<std::string> args;
    const char* message;
  } kRefused[] = {
      {400, {"--quality", "60"}, "A quality of 60 is outside libx264's scale (0-51, lower is better"},
      {403, {"--speed", "medium"}, "The encoder libsvtav1 has no speed \"medium\"; it has 12, 11,"},
      {202, {"--quality", "20"}, "has no quality scale"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.message);
    TempDir out;
    const ProcessResult r = ConvertFixture("pal_720x576.mp4", c.code, config, out.path(), c.args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  }
  const ProcessResult both = RunProcess({TOLVANE_CLI, "--quality", "20", "--target-size", "3", "x.mp4"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_NE(both.err.find("--target-size and --quality cannot both be given"), std::string::npos) << both.err;
}

// The tracks asked for on the command line, read back from each output:
// "codec,kind[,channels],default[,language]" per stream, the pictures left out.
TEST(ProfileModeTest, TracksAskedForReachEachContainer) {
  TempDir config, src, out;
  for (const char* name : {"tracks.mkv", "tracks.fr.srt"})
    std::filesystem::copy_file(FixturePath(name), src.file(name));
  auto tracks = [&](const std::string& file) {
    const ProcessResult p = RunProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                        "stream=codec_type,codec_name,channels:stream_tags=language:stream_disposition=default",
                                        "-of", "csv=p=0", file});
    std::string kept;
    std::istringstream lines(p.out);
    for (std::string line; std::getline(lines, line);)
      if (line.find(",video,") == std::string::npos && line.find(",data,") == std::string::npos) kept += line + "\n";
    return kept;
  };
  const struct {
    std::vector<std::string> args;
    const char* output;
    const char* streams;
  } kCases[] = {
      {{"--format", "402", "--audio", "ger,eng", "--subtitles", "all"},
       "tracks_(new).mkv",
       "aac,audio,1,1,ger\naac,audio,2,0,eng\nsubrip,subtitle,0,eng\nass,subtitle,0,ger\nsubrip,subtitle,0,fre\n"},
      {{"--format", "400", "--audio", "first", "--subtitles", "fr"}, "tracks_(new).mp4",
       "aac,audio,2,1,eng\nmov_text,subtitle,1,fre\n"},
      {{"--format", "204", "--audio", "all", "--subtitles", "all", "--burn-subtitle", "ger"}, "tracks_(new).avi",
       "mp3,audio,2,0\nmp3,audio,2,0\n"},
      {{"--format", "300", "--audio", "German,eng"}, "tracks_(new).mp3", "mp3,audio,2,0\n"},  // one track only
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {TOLVANE_CLI, "--output-dir", out.path(), "--progress", "none"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(src.file("tracks.mkv"));
    const ProcessResult r = RunProcess(args, {"TOLVANE_CONFIG_DIR=" + config.path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(tracks(out.file(c.output)), c.streams);
  }
  // A subtitle the file does not have fails it with the reason.
  const ProcessResult r = RunProcess({TOLVANE_CLI, "--format", "402", "--output-dir", out.path(), "--progress",
                                      "none", "--burn-subtitle", "7", src.file("tracks.mkv")},
                                     {"TOLVANE_CONFIG_DIR=" + config.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("has no subtitle \"7\""), std::string::npos) << r.out;
}
