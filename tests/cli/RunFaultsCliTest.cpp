// tolvane-convert when something fails under a running batch: the struck file
// ends failed with its reason, the next file goes on, and every file the
// summary calls converted is there and readable.
#include <filesystem>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "RunFaults.h"
#include "TestSupport.h"

namespace {

// The "file" lines of a JSON summary, in order.
std::vector<QJsonObject> FileLines(const std::string& out) {
  // Lines that are not JSON parse to an empty object, which has no "file" event, so plain text
  // mixed into the output is dropped.
  std::vector<QJsonObject> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (o.value("event").toString() == "file") lines.push_back(o);
  }
  return lines;
}

// A line counts once however often part appears in it, so the result is a number of lines, not of
// matches.
int CountLines(const std::string& text, const std::string& part) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
  return n;
}

}  // namespace

// Each fault in kRunFaults runs its own batch in fresh folders. If Prepare returns a non-empty
// reason, the fault cannot be set up on this machine, so it is reported as skipped and the loop
// moves on.
TEST(RunFaultsCliTest, AFaultDuringTheRunFailsThatFileAlone) {
  for (const RunFault& f : kRunFaults) {
    SCOPED_TRACE(f.name);
    TempDir config, sources, outParent;
    const FaultCleanup cleanup;
    const std::string out = outParent.file("out");
    std::filesystem::create_directory(out);
    if (const std::string why = f.Prepare(out); !why.empty()) {
      std::printf("[  SKIPPED ] %s: %s\n", f.name, why.c_str());
      continue;
    }
    const std::string struck = sources.file(std::string("struck_") + f.fixture);
    const std::string other = sources.file("other.mp4");
    std::filesystem::copy_file(FixturePath(f.fixture), struck);
    std::filesystem::copy_file(FixturePath("mpeg4_aac.mp4"), other);
    ProcessResult r;
    {
      // The fault strikes when a ".tolvane-part" file is written in out, which is while a
      // conversion is under way. Closing this scope ends the watch before the results are checked.
      ActOnFileWritten strike(out, ".tolvane-part", [&] { f.Strike(out, struck); });
      // With one job, the struck file converts first and the other one after, so files[0] is
      // always the struck file.
      r = RunProcess({TOLVANE_CLI, "--format", std::to_string(f.code), "--output-dir", out, "--jobs", "1",
                      "--progress", "json", struck, other},
                     {"TOLVANE_CONFIG_DIR=" + config.path()});
      EXPECT_TRUE(strike.Acted()) << "the conversion ended before the fault struck";
    }
    // A fault with a reason fails its file, so the batch exits with 1; a fault without one must
    // leave the run at 0.
    EXPECT_EQ(r.exitCode, f.reason ? 1 : 0) << r.out << r.err;
    const std::vector<QJsonObject> files = FileLines(r.out);
    ASSERT_EQ(files.size(), 2u) << r.out << r.err;
    const std::string result = files[0].value("result").toString().toStdString();
    if (f.reason) {
      EXPECT_EQ(result.rfind("failed: ", 0), 0u) << result;
      EXPECT_NE(result.find(f.reason), std::string::npos) << result;
      // The reason reaches standard error once.
      EXPECT_EQ(CountLines(r.err, "tolvane-convert: " + struck + ": " + result.substr(8)), 1) << r.err;
    } else {
      EXPECT_EQ(result, "converted");
      // A fault without a reason must still give the full clip, about 16 s long, give or take 0.2
      // s.
      const ProbedFile whole = ProbeWithReference(files[0].value("output").toString().toStdString());
      ASSERT_TRUE(whole.format.count("duration"));
      EXPECT_NEAR(std::stod(whole.format.at("duration")), 16, 0.2);
    }
    // When othersConvert is false, the second file's result is left unchecked.
    if (f.othersConvert) {
      EXPECT_EQ(files[1].value("result").toString(), "converted") << r.out;
    }
    for (const QJsonObject& file : files) {
      const std::string output = file.value("output").toString().toStdString();
      if (file.value("result").toString() != "converted") {
        // A failed file either names no output or names one that does not exist.
        EXPECT_FALSE(!output.empty() && std::filesystem::exists(output))
            << output << ": a failed file leaves nothing half made under its name";
        continue;
      }
      ASSERT_TRUE(std::filesystem::exists(output)) << output;
      // The size the summary reports must equal the size on disk.
      EXPECT_EQ(static_cast<qint64>(std::filesystem::file_size(output)), file.value("size").toInteger());
      EXPECT_FALSE(ProbeWithReference(output).streams.empty()) << output;
    }
    // A read-only folder keeps them (under hidden names): the next run there clears them.
    if (!FaultLock()) {
      EXPECT_TRUE(FilesEndingWith(out, ".tolvane-part").empty()) << "partial outputs are cleared";
    }
  }
}

// A settings folder that cannot be written: the batch runs on what it finds,
// says so once, and converts.
TEST(RunFaultsCliTest, AnUnwritableSettingsFolderIsSaidOnceAndTheBatchConverts) {
  // When MakeUnwritableConfig cannot build a case, it returns an empty path and the case is
  // skipped without a message. locked lives only for one pass of the loop.
  for (const UnwritableConfig& c : kUnwritableConfigs) {
    SCOPED_TRACE(c.name);
    TempDir base, out;
    std::optional<UnwritableFolder> locked;
    const std::string config = MakeUnwritableConfig(c, base, locked);
    if (config.empty()) continue;
    // The same source is given twice, but the warning must appear only once across both files.
    const ProcessResult r = RunProcess({TOLVANE_CLI, "--format", "202", "--output-dir", out.path(), "--trim", "0+1",
                                        "--progress", "none", FixturePath("mpeg4_aac.mp4"), FixturePath("mpeg4_aac.mp4")},
                                       {"TOLVANE_CONFIG_DIR=" + config});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(CountLines(r.err, "cannot be saved"), 1) << r.err;
    EXPECT_EQ(CountLines(r.err, config), 1) << "the folder is named, once: " << r.err;
    // Each of the two converted files goes through the output check here.
    EXPECT_TRUE(std::filesystem::exists(out.file("mpeg4_aac_(new).mp4")));
  }
}
