/*
 * Tests for TFileListStore, which saves the rows of the conversion list as JSON and loads them
 * back. Every field of every kind of row must survive a save and a load. A file that is missing or
 * cannot be used gives an empty list, and a refused file is first moved aside under a name with a
 * timestamp. Rows caught in the middle of a conversion come back pending, and their part files are
 * removed unless another conversion still holds them. Each write replaces the whole file at once.
 * A burst of Changed calls becomes one write on another thread, and Flush and WriteNow force a
 * write that is still scheduled.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include "TestSupport.h"
#include "jobs/FileListStore.h"
#include "media/engine/PartFile.h"

namespace {

// Builds the smallest usable row. The destination comes from the complete base name, so
// "/videos/plain.mp4" gives "/out/plain_(new).mp4", and the duration is 16.
TListRow Row(const QString& source) {
  TListRow row;
  row.Record.SourceFile = source;
  row.Record.DestFile = "/out/" + QFileInfo(source).completeBaseName() + "_(new).mp4";
  row.Record.Duration = 16;
  return row;
}

// A text and an image watermark, every field away from its default.
std::vector<TWmRec> Marks() {
  TWmRec text;
  // Non-ASCII letters, a symbol and an embedded newline check that the text survives JSON
  // escaping.
  text.Text = "Ünïcode © 2024\nsecond line";
  text.Font.Family = "DejaVu Serif";
  text.Font.PointSize = 31;
  text.Font.Styles = TWmFont::Bold | TWmFont::Italic | TWmFont::StrikeOut;
  text.Font.Color = QColor(12, 34, 56);
  text.TextLeft = 11, text.TextTop = 12, text.TextWidth = 300, text.TextHeight = 40, text.TextAlpha = 128;
  text.BackColor = QColor(200, 100, 0, 77);
  text.UseBackColor = true;
  text.StartSec = 2, text.EndSec = 9;
  TWmRec image;
  image.Kind = 1;
  // An apostrophe and accented letters in the image path must come back unchanged.
  image.ImageFile = "/pictures/logo d'été.bmp";
  image.ImageLeft = -4, image.ImageTop = 6, image.ImageWidth = 64, image.ImageHeight = 48, image.ImageAlpha = 10;
  // 2147483647 is the largest 32-bit int, so the top of the end-time range must come back exactly.
  image.StartSec = 0, image.EndSec = 2147483647;
  return {text, image};
}

// Returns one row of each shape the list can hold: a plain one, a fully edited one, one with track
// choices, and one for each finished outcome. The first test reads rows 1, 2 and 4 by position, so
// the order matters.
std::vector<TListRow> EveryKindOfRow() {
  std::vector<TListRow> rows;
  rows.push_back(Row("/videos/plain.mp4"));  // as added

  // Spaces, accents and embedded double quotes in the source path exercise escaping of file names.
  TListRow edited = Row("/videos/with spaces/édité \"quoted\".mkv");
  TlvFilesRecord& r = edited.Record;
  r.AddIndex = 3;
  r.TrimStart = 1234567;
  r.TrimLength = 9007199254740000;  // near the largest microsecond count a list keeps exactly
  r.Zoom = "pan";
  r.CropTop = 2, r.CropLeft = 4, r.CropBottom = 6, r.CropRight = 8;
  r.MarginUp = 1, r.MarginLeft = 3, r.MarginDown = 5, r.MarginRight = 7;
  r.Brightness = 300, r.Contrast = -20, r.Saturation = 0, r.Exposure = 15;
  r.ProcessText = true, r.ProcessImage = true;
  r.WaterMarks = Marks();
  // An unchecked row shows that the Checked flag is stored as well.
  edited.Checked = false;
  rows.push_back(edited);

  TListRow tracks = Row("/videos/tracks.mkv");
  TTrackSelection& t = tracks.Record.Tracks;
  t.Decided = true;
  // German comes before English here although its number is higher, so the stored order has to be
  // kept as given.
  t.Audio = {{"", 2, "ger"}, {"", 1, "eng"}};
  t.Subtitles = {{"", 4, "fre"}, {"/videos/tracks.fr.srt", 0, "fre"}};
  // The burned subtitle repeats the external subtitle entry; the first test checks its File field
  // by itself.
  t.Burn = {"/videos/tracks.fr.srt", 0, "fre"};
  t.KeepSound = true;
  rows.push_back(tracks);

  TListRow converted = Row("/videos/converted.mp4");
  converted.Outcome = TRunOutcome::Converted;
  // This destination differs from the one Row derives, so it must be read back as stored rather
  // than worked out again from the source.
  converted.Record.DestFile = "/out/converted_(new_1).mp4";
  rows.push_back(converted);
  TListRow failed = Row("/videos/failed.mp4");
  failed.Outcome = TRunOutcome::Failed;
  failed.Message = "Could not open the encoder: no such codec";
  rows.push_back(failed);
  TListRow stopped = Row("/videos/stopped.mp4");
  stopped.Outcome = TRunOutcome::Stopped;
  rows.push_back(stopped);
  TListRow skipped = Row("/videos/gone.mp4");
  skipped.Outcome = TRunOutcome::Skipped;
  skipped.Message = "No such file or directory";
  rows.push_back(skipped);
  return rows;
}

// Converts the std::string paths of TempDir into QString for the store's API.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TEST(FileListStore, EveryFieldOfEveryRowComesBack) {
  TempDir dir;
  TFileListStore store(Q(dir.file("filelist.json")));
  const std::vector<TListRow> rows = EveryKindOfRow();
  ASSERT_TRUE(store.Save(rows));
  // A second store reads the file, so nothing the writing store remembers can answer the load.
  TFileListStore reader(Q(dir.file("filelist.json")));
  const TListLoad load = reader.Load();
  EXPECT_TRUE(load.Refused.isEmpty()) << load.Refused.toStdString();
  ASSERT_EQ(load.Rows.size(), rows.size());
  // Every row is compared whole with its == operator; the checks below test fields one by one in
  // case the comparison leaves any out.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(load.Rows[i] == rows[i]) << "row " << i;
  // Each field on its own: the comparison above must not hide a field it skips.
  const TWmRec& text = load.Rows[1].Record.WaterMarks.at(0);
  EXPECT_EQ(text.Font.Family, "DejaVu Serif");
  EXPECT_TRUE(text.Font.Has(TWmFont::StrikeOut) && !text.Font.Has(TWmFont::Underline));
  EXPECT_EQ(text.Font.Color, QColor(12, 34, 56));
  EXPECT_EQ(text.BackColor.alpha(), 77);
  EXPECT_EQ(load.Rows[1].Record.TrimLength, 9007199254740000);
  EXPECT_EQ(load.Rows[2].Record.Tracks.Burn.File, "/videos/tracks.fr.srt");
  EXPECT_EQ(load.Rows[4].Message, "Could not open the encoder: no such codec");
  // Written again, it is the same text: nothing drifts from start to start.
  EXPECT_EQ(TFileListStore::ToJson(load.Rows), TFileListStore::ToJson(rows));
}

// The file and even its folder "sub" are missing at first: that is an empty list with no refusal,
// and the later Save has to create the folder.
TEST(FileListStore, NoFileIsAnEmptyListAndAnEmptyListIsWritten) {
  TempDir dir;
  TFileListStore store(Q(dir.file("sub/filelist.json")));
  TListLoad load = store.Load();
  EXPECT_TRUE(load.Rows.empty());
  EXPECT_TRUE(load.Refused.isEmpty());
  ASSERT_TRUE(store.Save(EveryKindOfRow()));
  // Saving an empty list still writes a file rather than removing it, as the last check shows.
  ASSERT_TRUE(store.Save({}));  // Clear
  load = store.Load();
  EXPECT_TRUE(load.Rows.empty());
  EXPECT_TRUE(load.Refused.isEmpty());
  EXPECT_TRUE(QFile::exists(store.Path()));
}

// Each case is a file that Load must refuse; "why" is a piece of text the refusal message must
// contain.
TEST(FileListStore, RefusedFilesAreKeptAsideAndTheListStartsEmpty) {
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  };
  // The binary case gives its length, 11, which is 3 bytes plus " garbage", so that the leading
  // NUL byte stays in the string.
  const Case cases[] = {
      {"newer", R"({"version": 2, "rows": [{"source": "/v/a.mp4", "future": true}]})", "newer version"},
      {"cut short", R"({"version": 1, "rows": [{"source": "/v/a.mp4", "zoom": "pa)", "at byte"},
      {"not a list", R"([1, 2, 3])", "not a file list"},
      {"no version", R"({"rows": []})", "not a file list"},
      {"row without file", R"({"version": 1, "rows": [{"zoom": "pan"}]})", "row 1 names no file"},
      {"binary", std::string("\x00\xff\xfe garbage", 11), "cannot be used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("filelist.json");
    WriteTextFile(path, c.text);
    TFileListStore store(Q(path));
    const TListLoad load = store.Load();
    EXPECT_TRUE(load.Rows.empty());
    EXPECT_TRUE(load.Refused.contains(c.why)) << load.Refused.toStdString();
    EXPECT_TRUE(load.Refused.contains(load.MovedTo)) << "the message names where the file went";
    // The kept copy is named after the list plus ".broken-" and a date and time of 8 and 6 digits.
    EXPECT_TRUE(QRegularExpression(R"(/filelist\.json\.broken-\d{8}-\d{6}$)").match(load.MovedTo).hasMatch())
        << load.MovedTo.toStdString();
    EXPECT_EQ(ReadAll(load.MovedTo.toStdString()), c.text) << "kept byte for byte";
    // The original path is gone, so the next Load finds no file and starts empty.
    EXPECT_FALSE(std::filesystem::exists(path));
    // The next list written does not touch the kept one.
    ASSERT_TRUE(store.Save({Row("/v/b.mp4")}));
    EXPECT_EQ(ReadAll(load.MovedTo.toStdString()), c.text);
    // A second refusal within the same second gets a name of its own.
    WriteTextFile(path, c.text);
    // A second refusal follows right away, most likely within the same second, so the store must
    // make a different name and must not overwrite the first copy.
    const TListLoad again = store.Load();
    EXPECT_NE(again.MovedTo, load.MovedTo);
    EXPECT_EQ(ReadAll(again.MovedTo.toStdString()), c.text);
  }
}

// A row with Converting set was being converted when the list was saved.
TEST(FileListStore, ARowCaughtConvertingComesBackUnconvertedWithoutItsPart) {
  TempDir dir;
  const std::string output = dir.file("clip_(new).mp4");
  // PartFileName gives the path a conversion writes before the output is complete; writing it here
  // makes the clip look half done.
  const std::string part = PartFileName(output);
  WriteTextFile(part, "half an mp4");
  const std::string done = dir.file("done_(new).mp4");
  WriteTextFile(done, "a whole mp4");
  const std::string busy = dir.file("busy_(new).mp4");
  // The held claim stands in for a conversion still running elsewhere; Load must leave the busy
  // row's part file in place.
  TPartFile other;  // another program's live conversion
  std::string error;
  ASSERT_TRUE(other.Claim(busy, &error)) << error;

  std::vector<TListRow> rows = {Row("/v/clip.mp4"), Row("/v/done.mp4"), Row("/v/busy.mp4"), Row("/v/queued.mp4")};
  rows[0].Converting = Q(output);
  // The outcome and message from an earlier run must be cleared along with Converting.
  rows[0].Outcome = TRunOutcome::Failed;  // from an earlier run
  rows[0].Message = "earlier failure";
  rows[1].Outcome = TRunOutcome::Converted;
  rows[1].Record.DestFile = Q(done);
  rows[2].Converting = Q(busy);
  // No part file exists for this row, so RemovedParts lists only the clip's part.
  rows[3].Converting = Q(dir.file("queued_(new).mp4"));  // never started: no part
  TFileListStore store(Q(dir.file("filelist.json")));
  ASSERT_TRUE(store.Save(rows));

  const TListLoad load = store.Load();
  ASSERT_EQ(load.Rows.size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_EQ(load.RemovedParts, QStringList{Q(part)});
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(load.Rows[i].Outcome, TRunOutcome::Pending) << i;
    EXPECT_TRUE(load.Rows[i].Converting.isEmpty()) << i;
    EXPECT_TRUE(load.Rows[i].Message.isEmpty()) << i;
  }
  EXPECT_EQ(load.Rows[1].Outcome, TRunOutcome::Converted);
  // The finished output of a converted row is neither removed nor changed.
  EXPECT_EQ(ReadAll(done), "a whole mp4");
  EXPECT_TRUE(std::filesystem::exists(PartFileName(busy))) << "a part another conversion writes stays";
}

// The first part checks that a reader of the old list is not disturbed by a new save. The second
// part checks that a failed write changes nothing.
TEST(FileListStore, AWriteReplacesTheFileWholeOrNotAtAll) {
  TempDir dir;
  const std::string path = dir.file("filelist.json");
  TFileListStore store(Q(path));
  std::vector<TListRow> rows = EveryKindOfRow();
  ASSERT_TRUE(store.Save(rows));
  const std::string before = ReadAll(path);
  // A reader of the old list still reads all of it: the new list is a new
  // file renamed over the old one, not the old one rewritten in place.
  std::ifstream reader(path, std::ios::binary);
  rows.resize(1);
  ASSERT_TRUE(store.Save(rows));
  std::stringstream old;
  old << reader.rdbuf();
  EXPECT_EQ(old.str(), before);
  EXPECT_NE(ReadAll(path), before);
  // An empty suffix lists every file in the folder, so this also shows that no temporary file or
  // broken copy is left behind.
  EXPECT_EQ(FilesEndingWith(dir.path(), ""), std::vector<std::string>{"filelist.json"}) << "no temporary left";

  // A write that cannot be done reports why and leaves the list as it was.
  const std::string kept = ReadAll(path);
  std::filesystem::create_directory(dir.file("blocked"));
  // A folder sits at the store's path, so its write must fail and report an error.
  TFileListStore blocked(Q(dir.file("blocked")));  // the path is a folder
  QString error;
  EXPECT_FALSE(blocked.Save(rows, &error));
  EXPECT_TRUE(error.contains("cannot be written")) << error.toStdString();
  // The real list, written by the other store, is unchanged.
  EXPECT_EQ(ReadAll(path), kept);
}

// Changed only schedules a write. Waiting runs exactly one write, and that write takes the rows as
// they are at that moment.
TEST(FileListStore, ABurstOfChangesIsWrittenOnce) {
  int argc = 1;
  char name[] = "tests";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  // The scheduled write needs a Qt event loop. Qt allows only one QCoreApplication per process, so
  // one is made only when none exists yet.
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  TempDir dir;
  TFileListStore store(Q(dir.file("filelist.json")));
  std::vector<TListRow> rows;
  int asked = 0;
  // The store asks this callback for the rows when it writes; asked counts the calls.
  store.Rows = [&] {
    ++asked;
    return rows;
  };
  for (int i = 0; i < 2000; ++i) {
    rows.push_back(Row(QString("/v/%1.mp4").arg(i)));
    store.Changed();
  }
  // Two thousand Changed calls wrote nothing yet, because each call only schedules.
  EXPECT_EQ(store.Writes(), 0);
  QElapsedTimer waited;
  waited.start();
  while (store.Scheduled() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(store.Writes(), 1);
  // The rows were asked for only once, after the burst, so the single write holds all 2000 rows.
  EXPECT_EQ(asked, 1);
  // A long list's file is made and replaced on a thread of its own, so the
  // window's events are not held up meanwhile.
  EXPECT_EQ(store.WritesInMainThread(), 0);
  EXPECT_EQ(store.Load().Rows.size(), 2000u);
  store.Flush();  // nothing scheduled: nothing written
  EXPECT_EQ(store.Writes(), 1);
  store.Changed();
  store.Flush();  // a scheduled write happens now
  EXPECT_EQ(store.Writes(), 2);
  EXPECT_FALSE(store.Scheduled());

  // A write at once comes after one under way, never before it: the file
  // ends with the newest rows.
  const int before = asked;
  store.Changed();
  while (asked == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  rows.resize(3);
  // WriteNow must come after the write under way, so the file ends with the 3 newest rows, not the
  // longer list taken earlier.
  store.WriteNow();
  EXPECT_FALSE(store.Scheduled());
  EXPECT_EQ(store.Load().Rows.size(), 3u);
}
