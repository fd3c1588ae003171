/*
 * Runs the command-line converter named by TOLVANE_CLI as a child process and checks its exit
 * codes, standard output and error, and the files it leaves behind. Outputs are read back with
 * ffprobe. The cases cover loading libraries from the system or from a folder, the raw option mode
 * and its JSON progress, interrupting and killing a run, and an output folder removed mid-run.
 * They also cover the --info tables, the usage text and exit statuses, which colour options win,
 * and an AV1 stream that gets no pictures.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "media/loader/FFmpegLoader.h"

namespace {

TEST(CliTest, CheckLibrariesListsEachLibraryOfTheSet) {
  // Both library sets are checked. Every listed library must be reported loaded either way, while
  // the SDL line must appear only for the player set.
  for (bool player : {false, true}) {
    std::vector<std::string> argv = {TOLVANE_CLI, "--check-libraries"};
    if (player) argv.push_back("--player");
    ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (auto lib : {ltAVCodec, ltAVFilter, ltAVFormat, ltAVUtil, ltSwScale, ltSwResample, ltMSVCRT}) {
      EXPECT_NE(r.out.find(LibraryFileName(lib) + " loaded"), std::string::npos)
          << LibraryFileName(lib) << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("libSDL2-2.0.so.0 loaded") != std::string::npos, player) << r.out;
  }
}

TEST(CliTest, BrokenLibraryInFolderFailsNamingTheFile) {
  TempDir dir;
  // A text file under the file name in TOLVANE_AVFILTER_FILE makes loading from the folder fail.
  // The error must name that full path, and nothing may go to standard output.
  const std::string broken = dir.file(TOLVANE_AVFILTER_FILE);
  WriteTextFile(broken, "this is no shared object\n");
  ProcessResult r = RunProcess({TOLVANE_CLI, "--check-libraries", "--library-dir", dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Load library " + broken + " error: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// A library in the folder takes its dependencies from the folder too, not from
// the system's copies of the same libraries.
TEST(CliTest, FolderLibrariesUseTheFolderDependencies) {
  // Loading the system libraries first tells where each one came from, so copies of those three
  // can be placed in the folder.
  LoadSystemLibraries();
  TempDir dir;
  for (auto lib : {ltAVCodec, ltAVUtil, ltSwResample})
    std::filesystem::copy_file(LibraryLoadedFrom(lib), dir.file(LibraryFileName(lib)));
  ProcessResult r = RunProcess({TOLVANE_CLI, "--check-libraries", "--library-dir", dir.path()},
                               {"LD_DEBUG=files"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(dir.file(LibraryFileName(ltAVCodec)) + " loaded"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("calling init: " + dir.file(LibraryFileName(ltAVUtil))), std::string::npos);
  // The system copy's init line must be absent, proving the folder's avcodec did not pull in the
  // system avutil beside the folder's own.
  EXPECT_EQ(r.err.find("calling init: " + LibraryLoadedFrom(ltAVUtil)), std::string::npos)
      << "the system's copy was loaded too";
}

TEST(CliTest, RawModeConvertsAndReportsAsJson) {
  TempDir dir;
  const std::string out = dir.file("raw.mp4");
  // s=160x120 sets the picture size, checked back as the width ffprobe reads.
  ProcessResult r = RunProcess({TOLVANE_CLI, "--input", FixturePath("h264_aac.mkv"), "--output", out, "--opt",
                                "vcodec=mpeg4", "--opt", "s=160x120", "--progress", "json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"event\":\"progress\""), std::string::npos) << r.out;
  // The terminate event of task 0 must report the task finished without an exception.
  EXPECT_NE(r.out.find("{\"event\":\"terminate\",\"task\":0,\"finished\":true,\"exception\":false"),
            std::string::npos)
      << r.out;
  ProbedFile probed = ProbeWithReference(out);
  auto* v = probed.Stream("video");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->at("width"), "160");

  // A setup failure of the second output leaves neither output behind.
  const std::string first = dir.file("first.mp4"), second = dir.file("second.mp4");
  // Two outputs share one input, and the unknown encoder fails during setup; both files must be
  // absent afterwards.
  r = RunProcess({TOLVANE_CLI, "--input", FixturePath("h264_aac.mkv"), "--output", first, "--output", second,
                  "--opt", "vcodec=nosuch", "--progress", "none"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("new_video_stream fail: Unknown encoder 'nosuch'"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));

  // A conversion without --output is a usage error, exit 2.
  r = RunProcess({TOLVANE_CLI, "--input", FixturePath("h264_aac.mkv"), "--opt", "vcodec=mpeg4"});
  EXPECT_EQ(r.exitCode, 2);

  // Arguments in any order: the progress style may come first.
  const std::string early = dir.file("early.mkv");
  r = RunProcess({TOLVANE_CLI, "--progress", "json", "--input", FixturePath("h264_aac.mkv"), "--output", early,
                  "--opt", "vcodec=mpeg4", "--opt", "t=0.5"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"event\":\"terminate\""), std::string::npos) << r.out;
}

TEST(CliTest, InterruptWritesTheTrailerAndExits130) {
  TempDir dir;
  const std::string out = dir.file("stopped.mkv");
  // Rate emulation makes the three-second clip take three seconds.
  ProcessResult r = RunProcess({TOLVANE_CLI, "--input", FixturePath("h264_aac.mkv"), "--in-opt", "re=1", "--output",
                                out, "--opt", "vcodec=mpeg4", "--progress", "none"},
                               {}, 1000);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  ProbedFile probed = ProbeWithReference(out);
  ASSERT_NE(probed.Stream("video"), nullptr);
  // A duration under 2.9 s shows the run stopped before the clip's end.
  EXPECT_LT(std::stod(probed.format.at("duration")), 2.9);
}

// A killed converter leaves nothing under the output's name (an earlier file
// of that name stays as it was), only its hidden part file, which the next
// conversion of the same output clears.
TEST(CliTest, KilledConversionLeavesNoFileUnderTheOutputName) {
  TempDir dir;
  // The part file is the hidden ".name.tolvane-part" beside the output.
  const std::string out = dir.file("killed.mkv"), part = dir.file(".killed.mkv.tolvane-part");
  WriteTextFile(out, "earlier");
  ProcessResult r = RunProcess({TOLVANE_CLI, "--input", FixturePath("h264_aac.mkv"), "--in-opt", "re=1", "--output",
                                out, "--opt", "vcodec=mpeg4", "--progress", "none"},
                               {}, 1000, SIGKILL);
  // SIGKILL cannot be caught, so the exit code is 128 plus 9, and the earlier file's bytes must be
  // unchanged.
  EXPECT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
  std::ifstream earlier(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
  EXPECT_TRUE(std::filesystem::exists(part));

  // A second, short conversion to the same output must remove the stale part file and write a 0.5
  // s file.
  r = RunProcess({TOLVANE_CLI, "--input", FixturePath("h264_aac.mkv"), "--output", out, "--opt", "vcodec=mpeg4",
                  "--opt", "t=0.5", "--progress", "none"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(part));
  ProbedFile probed = ProbeWithReference(out);
  ASSERT_NE(probed.Stream("video"), nullptr);
  EXPECT_NEAR(std::stod(probed.format.at("duration")), 0.5, 0.1);

  // Devices are written in place.
  r = RunProcess({TOLVANE_CLI, "--input", FixturePath("h264_aac.mkv"), "--output", "/dev/null", "--opt", "f=matroska",
                  "--opt", "vcodec=mpeg4", "--opt", "t=0.5", "--progress", "none"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists("/dev/.null.tolvane-part"));
}

// The output's folder removed while it converts: the task fails with the
// reason instead of passing for converted.
TEST(CliTest, OutputFolderRemovedDuringTheRunFails) {
  TempDir dir;
  const std::string folder = dir.file("out");
  std::filesystem::create_directory(folder);
  ProcessResult r;
  {
    // The remover watches for the part file's suffix and deletes the whole output folder as soon
    // as that file has content. It stays in scope for the whole run so its thread can act, and its
    // destructor joins that thread.
    FolderRemoverOnFile remover(folder, ".tolvane-part");
    r = RunProcess({TOLVANE_CLI, "--input", FixturePath("h264_aac.mkv"), "--in-opt", "re=1", "--output",
                    folder + "/gone.mkv", "--opt", "vcodec=mpeg4", "--opt", "t=2",
                    // Matroska keeps a cluster in memory for seconds: written
                    // at once, the remover sees the part file early in the run.
                    "--opt", "flush_packets=1", "--progress", "none"});
    EXPECT_TRUE(remover.Removed());
  }
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // The failure shows when the part file cannot be given the output's name; the run must exit with
  // 1.
  EXPECT_NE(r.err.find("Could not give the output its name " + folder + "/gone.mkv: its folder no longer exists"),
            std::string::npos)
      << r.err;
}

// The lines of one section of --info's output ("Streams:", "Chapters:"),
// each split into its fields at runs of two or more blanks.
std::vector<std::vector<std::string>> InfoSection(const std::string& out, const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  // The heading must sit on a line of its own, since the search looks for it between two newlines.
  const size_t at = out.find("\n" + heading + "\n");
  if (at == std::string::npos) return rows;
  // Adding heading.size() + 2 skips the leading newline, the heading and its trailing newline.
  std::istringstream lines(out.substr(at + heading.size() + 2));
  std::string line;
  // Rows are the following lines indented by two blanks; the first line without that indent ends
  // the section.
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    std::vector<std::string> fields;
    std::string rest = line.substr(2);
    // Splits at each run of two or more blanks, so "0  Video   h264" gives "0", "Video" and
    // "h264". Single blanks stay inside a field, as in "eng (English)".
    for (size_t gap; (gap = rest.find("  ")) != std::string::npos;) {
      fields.push_back(rest.substr(0, gap));
      rest = rest.substr(rest.find_first_not_of(' ', gap));
    }
    fields.push_back(rest);
    rows.push_back(fields);
  }
  return rows;
}

TEST(CliTest, InfoListsEveryStreamAndTheChapters) {
  // Two files are given in one --info call, and the table of each must follow that file's own
  // description.
  const ProcessResult r =
      RunProcess({TOLVANE_CLI, "--info", FixturePath("tracks.mkv"), FixturePath("h264_aac.mkv")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  using Row = std::vector<std::string>;
  const std::vector<Row> tracks = {
      {"#", "Kind", "Codec", "Language", "Title", "Details", "Flags"},
      {"0", "Video", "h264", "-", "-", "320x240", "default"},
      {"1", "Audio", "aac", "eng (English)", "English", "2 channels, stereo, 44100 Hz", "default"},
      {"2", "Audio", "aac", "ger (German)", "Deutsch", "1 channel, mono, 44100 Hz", "-"},
      {"3", "Subtitle", "subrip", "eng (English)", "-", "text", "-"},
      {"4", "Subtitle", "ass", "ger (German)", "Deutsch (styled)", "text", "-"},
  };
  EXPECT_EQ(InfoSection(r.out, "Streams:"), tracks) << r.out;
  EXPECT_EQ(InfoSection(r.out, "Chapters:"),
            (std::vector<Row>{{"0:00:00.000 - 0:00:03.000", "Opening"}, {"0:00:03.000 - 0:00:06.000", "Middle"}}))
      << r.out;
  // After the description of each file: the second file's table follows its own name.
  const size_t second = r.out.find("File Name: " + FixturePath("h264_aac.mkv"));
  ASSERT_NE(second, std::string::npos) << r.out;
  // The first Streams: heading comes before the second file's name, so it belongs to the first
  // file.
  EXPECT_LT(r.out.find("Streams:"), second);
  const std::string rest = r.out.substr(second);
  EXPECT_EQ(InfoSection(rest, "Streams:"),
            (std::vector<Row>{{"#", "Kind", "Codec", "Language", "Title", "Details", "Flags"},
                              {"0", "Video", "h264", "eng (English)", "-", "320x240", "-"},
                              {"1", "Audio", "aac", "fre (French)", "-", "2 channels, stereo, 44100 Hz", "-"}}))
      << rest;
  // A file without chapters prints "Chapters: none" on a single line.
  EXPECT_NE(rest.find("\nChapters: none\n"), std::string::npos) << rest;

  // A file that is no media: the reason, no table, exit 1.
  const ProcessResult bad = RunProcess({TOLVANE_CLI, "--info", FixturePath("not_media.mp4")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out.find("Streams:"), std::string::npos) << bad.out;
}

TEST(CliTest, VersionAndUsageErrors) {
  ProcessResult v = RunProcess({TOLVANE_CLI, "--version"});
  EXPECT_EQ(v.exitCode, 0);
  // rfind at position 0 tests that the output starts with the program name and a blank.
  EXPECT_EQ(v.out.rfind("tolvane-convert ", 0), 0u) << v.out;

  // No arguments, an unknown option, and an unknown option after a command must each give exit 2
  // and the usage on standard error.
  for (auto args : std::vector<std::vector<std::string>>{
           {TOLVANE_CLI}, {TOLVANE_CLI, "--frobnicate"}, {TOLVANE_CLI, "--check-libraries", "--what"}}) {
    ProcessResult r = RunProcess(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
  }
}

// The usage lists every command with its options, the profile mode's from
// its table, wrapped as it always was.
TEST(CliTest, HelpShowsTheUsage) {
  const ProcessResult r = RunProcess({TOLVANE_CLI, "--help"});
  EXPECT_EQ(r.exitCode, 0);
  // The usage text is compared whole, so any change to it must be made here too.
  EXPECT_EQ(r.out,
            "Usage:\n"
            "  tolvane-convert --version\n"
            "  tolvane-convert --help\n"
            "  tolvane-convert --check-libraries [--player] [--library-dir DIR]\n"
            "  tolvane-convert --info FILE...\n"
            "  tolvane-convert --input FILE [--in-opt NAME=VALUE]... --output FILE [--opt NAME=VALUE]...\n"
            "      [--output FILE [--opt NAME=VALUE]...]... [--progress bar|json|none]\n"
            "  tolvane-convert [--format CODE] [--output-dir DIR] [--trim START[+LENGTH]] [--crop TOP,LEFT,BOTTOM,RIGHT]\n"
            "      [--zoom full|lbox|pan|center] [--jobs N] [--quality N] [--speed NAME] [--target-size MB]\n"
            "      [--audio all|first|none|LANG[,LANG...]] [--subtitles all|none|LANG[,LANG...]]\n"
            "      [--burn-subtitle N|LANG|FILE] [--segments N|auto] [--progress bar|json|none] FILE...\n"
            "      [--cluster slurm] [--partition P] [--work-dir DIR] [--resume]\n"
            "      [--brightness N] [--contrast N] [--saturation N] [--exposure N]\n"
            "      [--watermark-text TEXT --at X,Y [--font FAMILY,SIZE[,bold][,italic]] [--color #RRGGBB]\n"
            "        [--background #RRGGBB] [--opacity 0-255] [--from SEC --to SEC]]...\n"
            "      [--watermark-image PICTURE --at X,Y [--opacity 0-255] [--from SEC --to SEC]]...\n"
            "  tolvane-convert --list-formats\n"
            "Times are seconds or h:mm:ss(.fff). Without --format the saved format is used.\n"
            "Effects: brightness 0 to 512, contrast -100 to 100, saturation 0 to 512, exposure -255 to 512;\n"
            "neutral 255, 0, 255, 0. Watermark options after an item apply to it; a text is drawn in\n"
            "Sans,16, white, without background unless told. A picture is a BMP, PNG (its transparency\n"
            "kept) or JPEG file.\n"
            "--segments N cuts each file's pictures at key pictures into N pieces of about equal length,\n"
            "encoded at once by processes of their own, the sound once, and joins them without encoding\n"
            "again; auto: one piece per core, none for files under a minute. Formats that cannot be\n"
            "joined so are converted whole.\n"
            "Exit status:\n"
            "  0    every file converted, or the command done\n"
            "  1    a file or the task failed, or the media libraries could not be loaded (the reason on standard error)\n"
            "  2    a usage error\n"
            "  130  stopped by Ctrl-C or SIGTERM; what was written is closed properly\n");
}

// Option lines win over what the source brings: an asked pixel format and
// colour tag, and the user's own x265 pairs, to which the source's mastering
// display is added; a transfer the user changed drops the source's light levels.
TEST(CliTest, RawModeOptionLinesWinOverTheSourcesColour) {
  // Each case lists the options added after vcodec=libx265, plus the pixel format, primaries,
  // transfer and light levels that ffprobe must read back.
  struct Case {
    std::vector<std::string> opts;  // after vcodec=libx265
    const char *pixFmt, *primaries, *transfer;
    double maxLuminance, maxContent;  // 0: none in the first picture
  };
  // In the first row nothing is asked, so the source's 10-bit format, BT.2020, PQ and both levels
  // of 1000 pass through. In the second, the asked format and primaries win while the transfer
  // stays. In the third, the user's max-cll of 500 replaces the content level while the mastering
  // level stays 1000. In the fourth, a BT.709 transfer drops both levels.
  const Case table[] = {
      {{}, "yuv420p10le", "bt2020", "smpte2084", 1000, 1000},
      {{"pix_fmt=yuv420p", "color_primaries=bt709"}, "yuv420p", "bt709", "smpte2084", 1000, 1000},
      {{"x265-params=log-level=error:max-cll=500,100"}, "yuv420p10le", "bt2020", "smpte2084", 1000, 500},
      {{"color_trc=bt709"}, "yuv420p10le", "bt2020", "bt709", 0, 0},
  };
  for (const Case& c : table) {
    // Each row gets a fresh folder, so no output from an earlier row is read.
    TempDir dir;
    const std::string out = dir.file("out.mkv");
    std::vector<std::string> argv = {TOLVANE_CLI, "--input", FixturePath("hdr10_pq_sei.mkv"), "--output", out,
                                     "--opt", "vcodec=libx265", "--opt", "preset=ultrafast", "--opt", "t=0.4"};
    // trace holds the row's options for SCOPED_TRACE, so a failing expectation names its row.
    std::string trace;
    for (const std::string& o : c.opts) {
      argv.insert(argv.end(), {"--opt", o});
      trace += o + " ";
    }
    SCOPED_TRACE(trace);
    argv.insert(argv.end(), {"--progress", "none"});
    const ProcessResult r = RunProcess(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ProbedFile p = ProbeWithReference(out);
    const auto* v = p.Stream("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->at("pix_fmt"), c.pixFmt);
    EXPECT_EQ(v->at("color_primaries"), c.primaries);
    EXPECT_EQ(v->at("color_transfer"), c.transfer);
    const HdrReadBack hdr = ReadHdrWithReference(out);
    // A missing key reads as 0, which is the table's value for none.
    EXPECT_EQ(hdr.picture.count("max_luminance") ? hdr.picture.at("max_luminance") : 0, c.maxLuminance);
    EXPECT_EQ(hdr.picture.count("max_content") ? hdr.picture.at("max_content") : 0, c.maxContent);
  }
}

}  // namespace

// An AV1 stream that never gets a picture (every one filtered out) is drained
// and closed without waiting for ever in the encoder, and fails with the reason.
TEST(CliTest, AnAv1StreamWithoutPicturesEndsWithTheReason) {
  TempDir out;
  // vf=select=0 filters out every picture and an=1 drops the sound, so the encoder never gets a
  // frame. The run must end with exit 1 and the reason, and leave the output folder empty.
  const ProcessResult r =
      RunProcess({TOLVANE_CLI, "--input", FixturePath("h264_aac.mkv"), "--output", out.file("x.mkv"), "--opt",
                  "vcodec=libsvtav1", "--opt", "vf=select=0", "--opt", "an=1", "--progress", "none"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Nothing was written to output stream #0.0 (Video)"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}
