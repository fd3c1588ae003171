// tolvane-convert --segments: one file converted as parallel pieces, read back
// by the reference prober against the same file converted whole.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include <QImage>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "media/picture/Bitmap.h"

namespace {

struct Packet {
  double pts = NAN, dts = NAN;
};

// The packets of one stream in file order, times in seconds (NAN where none).
std::vector<Packet> ReadPackets(const std::string& file, const std::string& stream) {
  const ProcessResult r = RunProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                      "packet=pts_time,dts_time", "-of", "csv=p=0", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<Packet> packets;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const size_t comma = line.find(',');
    auto number = [](const std::string& s) { return s.empty() || s == "N/A" ? NAN : std::atof(s.c_str()); };
    packets.push_back({number(line.substr(0, comma)), comma == std::string::npos ? NAN : number(line.substr(comma + 1))});
  }
  return packets;
}

std::vector<double> SortedPts(const std::vector<Packet>& packets) {
  std::vector<double> pts;
  for (const Packet& p : packets)
    if (!std::isnan(p.pts)) pts.push_back(p.pts);
  std::sort(pts.begin(), pts.end());
  return pts;
}

std::string OnlyOutput(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().string());
  EXPECT_EQ(files.size(), 1u) << folder;
  return files.empty() ? "" : files.front();
}

ProcessResult Convert(const std::vector<std::string>& options, const TempDir& config, const std::string& outDir,
                      const std::string& source) {
  std::vector<std::string> argv = {TOLVANE_CLI, "--output-dir", outDir, "--progress", "none"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(source);
  return RunProcess(argv, {"TOLVANE_CONFIG_DIR=" + config.path()});
}

// The pieces of a clip (a key picture every 0.48 s) join into a
// file with every picture of the whole conversion, times that only rise, no
// gap at a join, and its sound as long and as placed as the whole one's.
TEST(SegmentRunTest, PiecesJoinIntoTheWholeConversion) {
  struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> options;
    double fps;
  };
  const Case cases[] = {
      {"WMV", "mpeg4_aac_16s.mp4", {"--format", "0", "--trim", "1.3+12"}, 25},
      {"H.264 with B pictures, a size to reach", "mpeg4_aac_16s.mp4",
       {"--format", "203", "--trim", "0.5+9", "--target-size", "1"}, 25},
      {"H.264 constant quality, cropped, brighter", "mpeg4_aac_16s.mp4",
       {"--format", "400", "--crop", "16,0,16,0", "--brightness", "300"}, 25},
      // Matroska keeps no decoding times for the pictures the join reads back.
      {"H.265 in Matroska with every sound and subtitle track", "tracks.mkv",
       {"--format", "402", "--audio", "all", "--subtitles", "all"}, 25},
      // A program stream's seek onto a key picture would lose it.
      {"from MPEG-2 in a program stream", "mpeg2_mp2.mpg", {"--format", "0"}, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir config, whole, pieces;
    const std::string source = FixturePath(c.source);
    ProcessResult r = Convert(c.options, config, whole.path(), source);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> segmented = c.options;
    segmented.insert(segmented.end(), {"--segments", "3"});
    r = Convert(segmented, config, pieces.path(), source);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  converted\n1 of 1 file converted\n"), std::string::npos) << r.out;
    const std::string a = OnlyOutput(whole.path()), b = OnlyOutput(pieces.path());
    EXPECT_EQ(std::filesystem::path(a).filename(), std::filesystem::path(b).filename());

    EXPECT_EQ(ProbeWithReference(b).streams.size(), ProbeWithReference(a).streams.size());
    const std::vector<Packet> wholeVideo = ReadPackets(a, "v:0"), pieceVideo = ReadPackets(b, "v:0");
    EXPECT_EQ(pieceVideo.size(), wholeVideo.size());
    // Decoding times rise where the container keeps them (Matroska does not
    // for the first reordered pictures); the shown times are checked sorted below.
    double last = -1e9;
    for (const Packet& p : pieceVideo) {
      if (std::isnan(p.dts)) continue;
      EXPECT_GT(p.dts, last);
      last = p.dts;
    }
    const std::vector<double> pts = SortedPts(pieceVideo), wholePts = SortedPts(wholeVideo);
    ASSERT_FALSE(pts.empty());
    for (size_t i = 1; i < pts.size(); ++i) EXPECT_NEAR(pts[i] - pts[i - 1], 1 / c.fps, 0.25 / c.fps) << i;
    EXPECT_NEAR(pts.front(), wholePts.front(), 0.002);

    const std::vector<double> sound = SortedPts(ReadPackets(b, "a:0")), wholeSound = SortedPts(ReadPackets(a, "a:0"));
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.size(), wholeSound.size());
    // In sync well within a picture: the sound starts and ends beside the
    // same pictures as the whole one's.
    EXPECT_NEAR(sound.front() - pts.front(), wholeSound.front() - wholePts.front(), 0.25 / c.fps);
    EXPECT_NEAR(sound.back() - pts.back(), wholeSound.back() - wholePts.back(), 0.25 / c.fps);
  }
}

// A watermark's seconds count from the start of the whole conversion in
// every piece: shown at 7.5 s (inside the second piece), not before or after.
TEST(SegmentRunTest, WatermarkSecondsCountFromTheWholeStart) {
  TempDir config, out;
  const std::string image = out.file("green.bmp");
  QImage green(24, 24, QImage::Format_RGB888);
  green.fill(Qt::green);
  ASSERT_TRUE(green.save(QString::fromStdString(image), "BMP"));
  const ProcessResult r = Convert({"--format", "400", "--segments", "3", "--watermark-image", image, "--at", "200,100",
                                   "--opacity", "255", "--from", "7", "--to", "8"},
                                  config, out.path() + "/converted", FixturePath("mpeg4_aac_16s.mp4"));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  LoadSystemLibraries();
  const std::vector<TBitmap> frames = DecodeVideoFrames(OnlyOutput(out.path() + "/converted"), 300);
  ASSERT_EQ(frames.size(), 300u);
  auto greenAt = [&](double seconds) {
    const TBitmap& f = frames[static_cast<size_t>(seconds * 25)];
    double g = 0, other = 0;
    for (int y = 104; y < 120; ++y)
      for (int x = 204; x < 220; ++x) g += f.ScanLine(y)[x * 3 + 1], other += f.ScanLine(y)[x * 3 + 2];
    return g > other + 100 * 16 * 16;
  };
  for (const double t : {1.0, 6.0, 10.0}) EXPECT_FALSE(greenAt(t)) << t;
  EXPECT_TRUE(greenAt(7.5));
}

// A format whose pictures cannot be joined says so in one line and is
// converted whole.
TEST(SegmentRunTest, FormatsThatCannotBeJoinedAreConvertedWhole) {
  struct Case {
    const char* code;
    const char* why;
  };
  const Case cases[] = {{"410", "cannot be converted in pieces: pieces of \"gif\" cannot be joined; converting it whole"},
                        {"406", "cannot be converted in pieces: its pictures are copied, not encoded; converting it whole"}};
  for (const Case& c : cases) {
    TempDir config, out;
    const ProcessResult r =
        Convert({"--format", c.code, "--trim", "0+1", "--segments", "2"}, config, out.path(), FixturePath("mpeg4_aac_16s.mp4"));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.out.find("1 of 1 file converted"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(OnlyOutput(out.path())));
  }
}

// The steps as separate processes, as a cluster runs them: the plan converts
// nothing and counts the pieces; the join makes the output and clears the pieces.
TEST(SegmentRunTest, EachStepRunsAsAProcessOfItsOwn) {
  TempDir config, out, work;
  const std::string d = work.file("d");
  const std::vector<std::string> env = {"TOLVANE_CONFIG_DIR=" + config.path()};
  ProcessResult r = RunProcess({TOLVANE_CLI, "--format", "0", "--output-dir", out.path(), "--trim", "0+6",
                                "--segments", "2", "--segment-plan", d, FixturePath("mpeg4_aac_16s.mp4")},
                               env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "pieces: 2\n");
  EXPECT_TRUE(std::filesystem::exists(d + "/plan.json"));
  EXPECT_TRUE(std::filesystem::exists(d + "/config/tolvanezod3iraredav.ini"));
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  // The steps read their settings from the plan's frozen copy, whatever the environment says.
  for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
           {"--segment-piece", d, "2"}, {"--segment-sound", d}, {"--segment-piece", d, "1"}}) {
    std::vector<std::string> argv = {TOLVANE_CLI};
    argv.insert(argv.end(), step.begin(), step.end());
    r = RunProcess(argv, {"TOLVANE_CONFIG_DIR=/nonexistent"});
    EXPECT_EQ(r.exitCode, 0) << step[0] << r.err;
  }
  r = RunProcess({TOLVANE_CLI, "--segment-join", d});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string output = out.file("mpeg4_aac_16s_(new).wmv");
  EXPECT_EQ(r.out, "output: " + output + "\n");
  EXPECT_EQ(ReadPackets(output, "v:0").size(), 150u);
  EXPECT_FALSE(std::filesystem::exists(d + "/piece-001.wmv"));
  EXPECT_FALSE(std::filesystem::exists(d + "/sound.wmv"));
  r = RunProcess({TOLVANE_CLI, "--segment-piece", d, "3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("has no piece 3"), std::string::npos) << r.err;
}

// Ctrl-C stops the pieces too: the run ends as stopped, and neither an output
// nor a work folder nor a piece's process is left.
TEST(SegmentRunTest, InterruptStopsThePieces) {
  TempDir config, out;
  const ProcessResult r = RunProcess({TOLVANE_CLI, "--format", "400", "--speed", "veryslow", "--output-dir", out.path(),
                                      "--progress", "none", "--segments", "2", FixturePath("mpeg4_aac_16s.mp4")},
                                     {"TOLVANE_CONFIG_DIR=" + config.path()}, 1500);
  EXPECT_EQ(r.exitCode, 130) << r.out << r.err;
  EXPECT_NE(r.out.find("  stopped\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadAll(entry.path().string() + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    EXPECT_EQ(cmdline.find(out.path()), std::string::npos) << cmdline;
  }
}

}  // namespace
