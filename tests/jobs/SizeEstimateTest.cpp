// The output size estimate: where its samples lie, how their bytes scale,
// what its cache key follows, and how close it comes to a real conversion.
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <QFileInfo>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/ConversionRun.h"
#include "jobs/JobBuilder.h"
#include "jobs/SizeEstimate.h"
#include "jobs/settings/SettingsStore.h"
#include "media/common/MainThread.h"

namespace {

class ScopedTempFolder {
 public:
  // Temporary files of this process go to folder while the object lives.
  explicit ScopedTempFolder(const std::string& folder) {
    if (const char* old = getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTempFolder() {
    if (old_) setenv("TMPDIR", old_->c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

class SilentQuestions : public TJobQuestions {
 public:
  bool AskDefaultFrameSize(const QString&) override { return true; }
  void WarnOutputFolder(const QString&) override {}
  void Notice(const QString&) override {}
};

TlvFilesRecord RecordOf(const std::string& fixture) {
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(FixturePath(fixture));
  return record;
}

// Every name under folder, hidden ones too.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    names.push_back(entry.path().lexically_relative(folder).string());
  return names;
}

// An estimator on a first start's settings (no settings file, the shipped
// profiles) whose temporary files go to a folder of the test.
struct EstimatorFixture {
  TempDir dir, temp;
  ScopedTempFolder tempFolder{temp.path()};
  TSettingsStore settings{QString::fromStdString(dir.file("s.ini"))};
  TSizeEstimator estimator{settings, TOLVANE_PROFILE_FILE};
  std::vector<std::pair<QString, TSizeEstimate>> ended;
  EstimatorFixture() {
    // Full speed here: the tests wait for the answers.
    estimator.Priority = tpNormal;
    estimator.OnEstimated = [this](const QString& key, const TSizeEstimate& e) { ended.emplace_back(key, e); };
  }
  // Waits for the key's answer.
  TSizeEstimate Wait(const QString& key) {
    auto answered = [&] {
      for (const auto& [k, e] : ended)
        if (k == key) return true;
      return false;
    };
    EXPECT_TRUE(WaitServingMainThread([&] { return answered() || !estimator.Busy(); }, std::chrono::minutes(5)));
    while (ProcessPendingMessages() > 0) {
    }
    for (const auto& [k, e] : ended)
      if (k == key) return e;
    return {-1, "no answer"};
  }
};

// The size of record converted for real to code, as the program would.
int64_t ConvertedSize(const TlvFilesRecord& record, int code, TSettingsStore& settings, const std::string& folder) {
  TProfileStore profile(TOLVANE_PROFILE_FILE);
  SilentQuestions questions;
  TJobBuilder builder(settings, profile, questions);
  builder.SetOutputFolder(QString::fromStdString(folder));
  TConversionRun run;
  if (!run.AddFile(builder, record, code)) return -1;
  run.Run(1);
  const TRunFile& file = run.Files().front();
  return file.Outcome == TRunOutcome::Converted ? QFileInfo(QString::fromStdString(file.Output)).size() : -1;
}

}  // namespace

TEST(SizeEstimate, SamplesSpreadOverTheKeptRange) {
  using Ranges = std::vector<std::pair<int64_t, int64_t>>;
  const TEstimatePlan plan;  // 3 samples of 2 s; whole up to 12 s
  struct Case {
    const char* what;
    int64_t start, length;
    Ranges expected;
  };
  const Case cases[] = {
      {"unknown length", 0, 0, {}},
      {"short: whole", 5'000'000, 3'000'000, {{5'000'000, 3'000'000}}},
      {"at the limit: whole", 0, 12'000'000, {{0, 12'000'000}}},
      {"longer: centred in thirds", 0, 16'000'000, {{2'333'333, 2'000'000}, {7'000'000, 2'000'000}, {11'666'667, 2'000'000}}},
      {"from the trim start", 60'000'000, 62'000'000,
       {{70'000'000, 2'000'000}, {90'000'000, 2'000'000}, {110'000'000, 2'000'000}}},
  };
  for (const Case& c : cases) EXPECT_EQ(SampleRanges(c.start, c.length, plan), c.expected) << c.what;

  // Samples that would cover the range are the range.
  TEstimatePlan many;
  many.Samples = 10;
  many.WholeUpToUs = 0;
  EXPECT_EQ(SampleRanges(0, 15'000'000, many), (Ranges{{0, 15'000'000}}));
  // Every sample lies inside the range, the last one ending before its end.
  const Ranges spread = SampleRanges(1'000'000, 3'600'000'000, plan);
  ASSERT_EQ(spread.size(), 3u);
  for (const auto& [from, span] : spread) {
    EXPECT_GE(from, 1'000'000);
    EXPECT_LE(from + span, 3'601'000'000);
  }
}

TEST(SizeEstimate, SampleBytesScaleAndTheContainerCountsOnce) {
  struct Case {
    const char* what;
    std::vector<TSampleSize> samples;
    int64_t lengthUs;
    int64_t expected;
  };
  const Case cases[] = {
      // 3 x 2 s of 1000 stream bytes each: 500 bytes/s for 60 s, and one
      // container of 100 bytes, not 30 of them.
      {"three samples", {{1100, 1000, 2'000'000}, {1100, 1000, 2'000'000}, {1100, 1000, 2'000'000}}, 60'000'000, 30'100},
      {"samples of different content", {{600, 500, 2'000'000}, {1600, 1500, 2'000'000}}, 8'000'000, 4'100},
      {"a sample longer than asked (copied from a key picture)", {{2100, 2000, 4'000'000}}, 8'000'000, 4'100},
      {"no container bytes", {{1000, 1000, 1'000'000}}, 3'000'000, 3'000},
      {"no media time", {{1000, 900, 0}}, 3'000'000, -1},
      {"no samples", {}, 3'000'000, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleSamples(c.samples, c.lengthUs), c.expected) << c.what;
}

TEST(SizeEstimate, KeyFollowsWhatChangesTheOutput) {
  TempDir dir;
  const std::string source = dir.file("clip.mp4");
  std::filesystem::copy_file(FixturePath("mpeg4_aac.mp4"), source);
  TSettingsStore settings(QString::fromStdString(dir.file("s.ini")));
  TSizeEstimator estimator(settings, TOLVANE_PROFILE_FILE);
  TlvFilesRecord base;
  base.SourceFile = QString::fromStdString(source);
  const QString key = estimator.Key(base, 400);

  struct Case {
    const char* what;
    std::function<QString()> change;
    bool same;
  };
  auto with = [&](std::function<void(TlvFilesRecord&)> edit) {
    return [&, edit] {
      TlvFilesRecord r = base;
      edit(r);
      return estimator.Key(r, 400);
    };
  };
  TProfileStore profile(TOLVANE_PROFILE_FILE);
  const TFormatChoice saved = ReadFormatChoice(settings.Ini(), profile, 400);
  TFormatChoice smaller = saved;
  smaller.VideoSize = "640x360";
  const Case cases[] = {
      {"nothing", [&] { return estimator.Key(base, 400); }, true},
      {"the preview's margins", with([](TlvFilesRecord& r) { r.MarginUp = 8; }), true},
      {"the saved choice given", [&] { return estimator.Key(base, 400, &saved); }, true},
      {"another format", [&] { return estimator.Key(base, 401); }, false},
      {"trim start", with([](TlvFilesRecord& r) { r.TrimStart = 1'000'000; }), false},
      {"trim length", with([](TlvFilesRecord& r) { r.TrimLength = 1'000'000; }), false},
      {"crop", with([](TlvFilesRecord& r) { r.CropLeft = 16; }), false},
      {"an effect", with([](TlvFilesRecord& r) { r.Exposure = 20; }), false},
      {"a watermark", with([](TlvFilesRecord& r) {
         r.WaterMarks.emplace_back();
         r.WaterMarks.back().Text = "Hello";
       }), false},
      {"another file", with([](TlvFilesRecord& r) { r.SourceFile += ".other"; }), false},
      {"another choice given", [&] { return estimator.Key(base, 400, &smaller); }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.change() == key, c.same) << c.what;

  // The saved choices and the file itself, changed on disk.
  settings.Ini().WriteString(FormatSection(400), "paraVideoSize", "640x360");
  EXPECT_NE(estimator.Key(base, 400), key) << "a saved choice";
  const QString savedKey = estimator.Key(base, 400);
  settings.Ini().WriteString(FormatSection(400), "paraSomethingNew", "1");
  EXPECT_NE(estimator.Key(base, 400), savedKey) << "any key of the format's section";
  const QString before = estimator.Key(base, 401);
  std::filesystem::last_write_time(source, std::filesystem::last_write_time(source) - std::chrono::hours(1));
  EXPECT_NE(estimator.Key(base, 401), before) << "the file changed";
}

// Estimated against converted for real, on a clip long enough to be sampled,
// a part of it, and a short one encoded whole.
TEST(SizeEstimate, WithinAQuarterOfTheRealSize) {
  LoadSystemLibraries();
  EstimatorFixture f;
  TempDir out;
  struct Case {
    const char* fixture;
    int64_t trimStart, trimLength;
  };
  const Case clips[] = {{"mpeg4_aac_16s.mp4", 0, 0}, {"mpeg4_aac_16s.mp4", 1'000'000, 13'000'000}, {"h264_aac.mkv", 0, 0}};
  // H.264, H.265, AV1 and VP9 at constant quality; H.264 at a bit rate.
  for (const int code : {400, 401, 403, 405, 203}) {
    for (const Case& clip : clips) {
      TlvFilesRecord record = RecordOf(clip.fixture);
      record.TrimStart = clip.trimStart;
      record.TrimLength = clip.trimLength;
      const TSizeEstimate estimate = f.Wait(f.estimator.Request(record, code));
      const int64_t real = ConvertedSize(record, code, f.settings, out.path());
      ASSERT_GT(real, 0) << clip.fixture << " " << code;
      ASSERT_GT(estimate.Bytes, 0) << clip.fixture << " " << code << ": " << estimate.Error.toStdString();
      const double ratio = static_cast<double>(estimate.Bytes) / real;
      EXPECT_NEAR(ratio, 1.0, 0.25) << clip.fixture << " from " << clip.trimStart << " for " << clip.trimLength
                                    << ", code " << code << ": estimated " << estimate.Bytes << ", real " << real;
    }
  }
}

// The samples go to a temporary folder that is emptied after each estimate,
// never beside the source nor into the output folder; a known estimate is
// answered from the cache.
TEST(SizeEstimate, SamplesStayInTheTemporaryFolderAndAreCached) {
  LoadSystemLibraries();
  TempDir source, output;
  EstimatorFixture f;
  std::filesystem::copy_file(FixturePath("mpeg4_aac_16s.mp4"), source.file("clip.mp4"));
  f.settings.SetOutPutDir(QString::fromStdString(output.path()));
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(source.file("clip.mp4"));

  const QString key = f.estimator.Request(record, 400);
  EXPECT_TRUE(f.estimator.Busy());
  const TSizeEstimate estimate = f.Wait(key);
  EXPECT_GT(estimate.Bytes, 0) << estimate.Error.toStdString();
  EXPECT_EQ(Entries(source.path()), std::vector<std::string>{"clip.mp4"});
  EXPECT_TRUE(Entries(output.path()).empty());
  // Only the (empty) folder of the samples is left in the temporary folder.
  const std::vector<std::string> temp = Entries(f.temp.path());
  ASSERT_EQ(temp.size(), 1u);
  EXPECT_TRUE(temp[0].starts_with("tolvane-estimate-")) << temp[0];

  ASSERT_NE(f.estimator.Find(key), nullptr);
  EXPECT_EQ(f.estimator.Find(key)->Bytes, estimate.Bytes);
  EXPECT_EQ(f.estimator.Request(record, 400), key);
  EXPECT_FALSE(f.estimator.Busy()) << "known: nothing runs";
  EXPECT_EQ(f.ended.size(), 1u);
}

TEST(SizeEstimate, CancelledEstimatesAreNotReportedAndLeaveNothing) {
  LoadSystemLibraries();
  EstimatorFixture f;
  const TlvFilesRecord record = RecordOf("mpeg4_aac_16s.mp4");
  const QString first = f.estimator.Request(record, 401);
  const QString second = f.estimator.Request(record, 405);
  const QString third = f.estimator.Request(record, 400);
  // The first ends after its sample, the second is dropped from the queue,
  // the third runs.
  f.estimator.KeepOnly({third});
  const TSizeEstimate kept = f.Wait(third);
  EXPECT_GT(kept.Bytes, 0) << kept.Error.toStdString();
  ASSERT_EQ(f.ended.size(), 1u);
  EXPECT_EQ(f.ended[0].first, third);
  EXPECT_EQ(f.estimator.Find(first), nullptr);
  EXPECT_EQ(f.estimator.Find(second), nullptr);

  f.estimator.Request(record, 403);
  f.estimator.Cancel();
  EXPECT_TRUE(WaitServingMainThread([&] { return !f.estimator.Busy(); }, std::chrono::minutes(2)));
  EXPECT_EQ(f.ended.size(), 1u);
  const std::vector<std::string> temp = Entries(f.temp.path());
  EXPECT_EQ(temp.size(), 1u) << "only the emptied folder of the samples";
}

// What cannot be converted is answered at once with the reason.
TEST(SizeEstimate, FilesThatCannotBeConvertedFailAtOnce) {
  LoadSystemLibraries();
  EstimatorFixture f;
  struct Case {
    const char* what;
    TlvFilesRecord record;
    int code;
    const char* reason;
  };
  TlvFilesRecord brighter = RecordOf("h264_aac.mkv");
  brighter.Brightness = 300;
  const Case cases[] = {
      {"not media", RecordOf("not_media.mp4"), 400, ""},
      {"effects on copied pictures", brighter, 406, "copies the pictures as they are"},
      {"a range past the end", [] {
         TlvFilesRecord r = RecordOf("h264_aac.mkv");
         r.TrimStart = 60'000'000;
         return r;
       }(), 400, "begins after the end of the file"},
  };
  for (const Case& c : cases) {
    f.ended.clear();
    const QString key = f.estimator.Request(c.record, c.code);
    EXPECT_FALSE(f.estimator.Busy()) << c.what;
    ASSERT_EQ(f.ended.size(), 1u) << c.what;
    EXPECT_EQ(f.ended[0].first, key);
    EXPECT_EQ(f.ended[0].second.Bytes, -1) << c.what;
    EXPECT_FALSE(f.ended[0].second.Error.isEmpty()) << c.what;
    EXPECT_TRUE(f.ended[0].second.Error.contains(c.reason)) << c.what << ": " << f.ended[0].second.Error.toStdString();
  }
}
