// One file in parallel pieces: where the pieces are cut, which formats cannot
// be joined, and a run whose piece fails.
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/Segments.h"

namespace {

class QuietQuestions : public TJobQuestions {
 public:
  bool AskDefaultFrameSize(const QString&) override { return true; }
  void WarnOutputFolder(const QString&) override {}
  void Notice(const QString&) override {}
};

class ScopedConfigDir {
 public:
  explicit ScopedConfigDir(const std::string& dir) {
    if (const char* old = std::getenv("TOLVANE_CONFIG_DIR")) old_ = old;
    setenv("TOLVANE_CONFIG_DIR", dir.c_str(), 1);
  }
  ~ScopedConfigDir() {
    if (old_)
      setenv("TOLVANE_CONFIG_DIR", old_->c_str(), 1);
    else
      unsetenv("TOLVANE_CONFIG_DIR");
  }

 private:
  std::optional<std::string> old_;
};

constexpr int64_t kSecond = 1'000'000;

// A key picture every second of a 25 fps clip: the picture before each is 40 ms earlier.
std::vector<TKeyPicture> KeysEverySecond(int seconds) {
  std::vector<TKeyPicture> keys;
  for (int s = 1; s < seconds; ++s) keys.push_back({s * kSecond, s * kSecond - 40'000});
  return keys;
}

TEST(SegmentPlanTest, PiecesAreCutAtTheKeyPictureNearestEachShare) {
  struct Case {
    const char* what;
    std::vector<TKeyPicture> keys;
    int64_t start, end;
    int count;
    std::vector<int64_t> cutKeys;  // the key pictures cut at, in order
  };
  const Case cases[] = {
      {"two halves", KeysEverySecond(10), 0, 10 * kSecond, 2, {5 * kSecond}},
      {"three thirds, nearest key", KeysEverySecond(10), 0, 10 * kSecond, 3, {3 * kSecond, 7 * kSecond}},
      {"a trimmed range", KeysEverySecond(20), 4'300'000, 12'300'000, 2, {8 * kSecond}},
      {"one piece asked for", KeysEverySecond(10), 0, 10 * kSecond, 1, {}},
      {"fewer keys than pieces", {{5 * kSecond, 5 * kSecond - 40'000}}, 0, 10 * kSecond, 4, {5 * kSecond}},
      {"no key inside the range", KeysEverySecond(3), 3 * kSecond, 10 * kSecond, 3, {}},
      // A key right at the trim's start leaves the piece before it empty.
      {"key at the start", {{2 * kSecond, 2 * kSecond - 40'000}}, 2 * kSecond, 4 * kSecond, 2, {}},
  };
  for (const Case& c : cases) {
    const std::vector<TSegmentPiece> pieces = CutAtKeyPictures(c.keys, c.start, c.end, c.count);
    ASSERT_EQ(pieces.size(), c.cutKeys.size() + 1) << c.what;
    EXPECT_EQ(pieces.front().StartUs, c.start) << c.what;
    EXPECT_EQ(pieces.back().EndUs, 0) << c.what;
    // Each cut half way between its key picture and the picture 40 ms before it.
    for (size_t i = 0; i < c.cutKeys.size(); ++i) {
      EXPECT_EQ(pieces[i].EndUs, c.cutKeys[i] - 20'000) << c.what << " piece " << i;
      EXPECT_EQ(pieces[i + 1].StartUs, c.cutKeys[i] - 20'000) << c.what << " piece " << i + 1;
    }
  }
}

TEST(SegmentPlanTest, FormatsThatCannotBeJoinedSayWhy) {
  TSourceFacts source;
  source.VideoStreamCount = 1;
  source.FrameRate = 25;
  auto options = [](const char* codec, auto change) {
    TOutputOptions out;
    out.VideoCodec = codec;
    change(out);
    return out;
  };
  auto same = [](TOutputOptions&) {};
  struct Case {
    TOutputOptions out;
    const char* refusal;  // "" when it can be joined
  };
  const Case cases[] = {
      {options("wmv2", same), ""},
      {options("libx264", [](TOutputOptions& o) { o.FrameRate = "25"; }), ""},
      {options("libx264", [](TOutputOptions& o) { o.TwoPass = true; }), ""},
      {options("copy", same), "its pictures are copied, not encoded"},
      {options("gif", same), "pieces of \"gif\" cannot be joined"},
      {options("libx264", [](TOutputOptions& o) { o.DisableVideo = true; }), "it has no pictures to cut"},
      {options("mpeg2video", [](TOutputOptions& o) { o.Target = 3; }), "a disc's stream is multiplexed by the disc's rules"},
      {options("libx264", [](TOutputOptions& o) { o.FrameRate = "15"; }),
       "its frame rate differs from the source's, so the pieces would not meet picture for picture"},
      {options("libvpx-vp9", [](TOutputOptions& o) { o.MeasuredFirstPass = true; }),
       "its target size is corrected over the whole file"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SegmentRefusal(c.out, source).toStdString(), c.refusal) << c.out.VideoCodec;
}

// A piece that fails stops the run: the file fails with the piece's reason,
// nothing is left under the output's name or beside it, and the work folder goes.
TEST(SegmentPlanTest, AFailedPieceFailsTheFileAndLeavesNoOutput) {
  LoadSystemLibraries();
  TempDir config, out, work;
  ScopedConfigDir use(config.path());
  std::filesystem::copy_file(TOLVANE_PROFILE_FILE, config.file("tolvanezod3iraredav.ini"));
  QuietQuestions questions;
  TSegmentRequest request;
  request.Record.SourceFile = QString::fromStdString(FixturePath("mpeg4_aac_16s.mp4"));
  request.Code = 0;
  request.OutputFolder = QString::fromStdString(out.path());
  request.Pieces = 2;
  const QString folder = QString::fromStdString(work.file("pieces"));
  const TSegmentPlanning planning = PlanSegments(request, folder, questions);
  ASSERT_TRUE(planning.Error.empty()) << planning.Error;
  ASSERT_TRUE(planning.Refusal.isEmpty()) << planning.Refusal.toStdString();
  ASSERT_EQ(planning.Plan.Pieces.size(), 2u);

  // The second piece is moved past the end of the source.
  QFile file(folder + "/plan.json");
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QJsonObject plan = QJsonDocument::fromJson(file.readAll()).object();
  QJsonArray pieces = plan.value("pieces").toArray();
  pieces[1] = QJsonObject{{"startUs", 100.0 * kSecond}, {"endUs", 0}};
  plan["pieces"] = pieces;
  file.resize(0);
  file.write(QJsonDocument(plan).toJson());
  file.close();

  const TSegmentStep step = RunSegmentsLocally(TOLVANE_CLI, folder, {});
  EXPECT_EQ(step.Outcome, TRunOutcome::Failed);
  EXPECT_NE(step.Message.find("is at or past the end of input"), std::string::npos) << step.Message;
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  EXPECT_FALSE(std::filesystem::exists(folder.toStdString()));
}

}  // namespace
