/*
 * Tests for the main window's file list, from adding files and folders through converting the
 * checked rows to the list coming back in the next window, even after the program is killed
 * mid-run. Each test drives a TfrmMain through its click handlers and then reads the
 * TFileListModel behind the view. The outcomes the user would see are read from the recorders
 * messages, files, desktop, power and session. Windows made one after another share one config
 * folder, so a list one window keeps is loaded by the next. A test that needs a fresh list removes
 * filelist.json itself.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "UiTestSupport.h"
#include "jobs/FileListStore.h"
#include "jobs/settings/SettingsStore.h"
#include "media/engine/PartFile.h"
#include "media/common/MainThread.h"
#include "media/picture/Bitmap.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RunControl.h"
#include "ui/models/FileListModel.h"
#include "ui/widgets/FileListView.h"
#include "ui/windows/ProgressWindow.h"

namespace {

// Gives each test its own empty output folder and points the settings at it, so out_->file() names
// the outputs a run writes.
class FileListTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    out_ = std::make_unique<TempDir>();
    // Written before any test makes its window; a test that wants another folder writes the
    // settings again before making the window.
    WriteSettings("[settings]\nOutPutDir=" + out_->path() + "\n");
  }
  // Starts the run and waits for its end.
  bool Convert(TfrmMain& window) {
    // The spy exists before the click, so a run that ends before WaitUntil starts is still
    // counted.
    QSignalSpy ended(&window.Runs(), &TRunControl::RunEnded);
    window.btnStartClick();
    // When the click starts no run, this returns false at once, failing the caller's ASSERT
    // instead of waiting out the 60 seconds.
    if (!window.Runs().Running()) return false;
    return WaitUntil([&] { return ended.count() > 0; }, 60000);
  }
  std::unique_ptr<TempDir> out_;
};

}  // namespace

// Four paths in, two rows out: the unreadable file is named in a message, and the repeated video
// is dropped without one.
TEST_F(FileListTest, AddListsMediaAndNamesWhatCannotBeAdded) {
  TfrmMain window;
  window.show();
  QString video = QString::fromStdString(FixturePath("mpeg4_aac.mp4"));
  QString audio = QString::fromStdString(FixturePath("tone.mp3"));
  QString bad = QString::fromStdString(FixturePath("not_media.mp4"));
  Add(window, {video, bad, audio, video});
  TFileListModel& list = window.Files();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Row(0).Record.SourceFile, video);
  EXPECT_EQ(list.Row(1).Record.SourceFile, audio);
  // The length column is the reference probe's duration cut to whole seconds, e.g. "3.04" gives
  // "3". Untrimmed, the trimmed column shows the same number.
  const std::string seconds = ProbeWithReference(video.toStdString()).format.at("duration");
  const QString length = QString::number(static_cast<int>(std::stod(seconds)));
  for (int column : {TFileListModel::colLength, TFileListModel::colTrimmed})
    EXPECT_EQ(list.data(list.index(0, column), Qt::DisplayRole).toString(), length);
  // Destination: the source's base name, "_(new)", then the extension.
  EXPECT_EQ(list.Row(0).Destination, "mpeg4_aac_(new).mp4");
  EXPECT_TRUE(list.Row(0).Checked);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown[0].Text.contains("not_media.mp4")) << messages.Shown[0].Text.toStdString();
  EXPECT_FALSE(messages.Shown[0].Text.contains("mpeg4_aac")) << "duplicates stay silent";
  EXPECT_EQ(window.SelectedRow(), 0);
  // Offered first: every extension the libraries read; the classic three and all files follow.
  EXPECT_TRUE(files.LastFilters.startsWith("Media files (")) << files.LastFilters.toStdString();
  EXPECT_TRUE(files.LastFilters.contains("*.mkv"));
  EXPECT_TRUE(files.LastFilters.contains("All files (*)"));

  // The same file again, and a folder holding it and a text file: nothing new, no message.
  std::filesystem::create_directories(Sources().file("folder/inner"));
  // A copy at another path is a new row even with the same content, so duplicates are told by
  // path. The file two folders down is still found.
  std::filesystem::copy_file(FixturePath("mpeg4_aac.mp4"), Sources().file("folder/inner/deep.mp4"));
  WriteTextFile(Sources().file("folder/notes.txt"), "not a video\n");
  Add(window, {video, QString::fromStdString(Sources().file("folder"))});
  // Three rows: the repeated video adds nothing, deep.mp4 adds one, and notes.txt adds neither a
  // row nor a message (the count stays 1 below).
  ASSERT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Row(2).Record.SourceFile.endsWith("folder/inner/deep.mp4"));
  EXPECT_EQ(messages.Shown.size(), 1u);
}

// A folder of many files is listed in a few insertions, not one per file:
// each insertion re-estimates the sizes and rewrites the kept list, which made
// a long folder freeze the window.
TEST_F(FileListTest, AFolderIsListedInFewInsertions) {
  // Forty files; fewer than forty rowsInserted signals shows the rows came in batches.
  constexpr int kFiles = 40;
  std::filesystem::create_directories(Sources().file("many"));
  for (int i = 0; i < kFiles; ++i)
    std::filesystem::copy_file(FixturePath("tone.mp3"), Sources().file("many/tone" + std::to_string(100 + i) + ".mp3"));
  TfrmMain window;
  window.show();
  QSignalSpy inserted(&window.Files(), &QAbstractItemModel::rowsInserted);
  Add(window, {QString::fromStdString(Sources().file("many"))});
  const TFileListModel& list = window.Files();
  ASSERT_EQ(list.Count(), kFiles);
  // One signal per file would give 40 here.
  EXPECT_LT(inserted.count(), kFiles);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_TRUE(list.Row(i).Record.SourceFile.endsWith(QString("tone%1.mp3").arg(100 + i))) << "in order";
    EXPECT_TRUE(list.Row(i).Destination.startsWith(QString("tone%1_(new).").arg(100 + i)));
  }
  // Listed files are known at once: the folder again adds nothing.
  Add(window, {QString::fromStdString(Sources().file("many"))});
  // The second Add of the same folder meets rows already listed by the first.
  EXPECT_EQ(list.Count(), kFiles);
  EXPECT_TRUE(messages.Shown.empty());
}

// The Add dialog offers the files users have, also those whose format the
// libraries find by content, and starts in a folder that exists.
TEST_F(FileListTest, AddDialogOffersTheUsualFilesAndStartsInAnExistingFolder) {
  TfrmMain window;
  window.show();
  window.btnAddClick();
  // Filters are separated by ";;"; the first is the media one.
  const QString media = files.LastFilters.section(";;", 0, 0);
  ASSERT_TRUE(media.startsWith("Media files (")) << media.toStdString();
  // mid(13) drops the 13 characters of "Media files (" and chopped(1) the closing ")": "Media
  // files (*.mp4 *.mkv)" gives "*.mp4", "*.mkv".
  const QStringList patterns = media.mid(13).chopped(1).split(' ');
  for (const char* ext : {"mpg", "mpeg", "vob", "mod", "tod", "wmv", "asf", "m2v", "ogg", "ogv", "oga", "opus", "flac",
                          "mka", "m4v", "divx", "rm", "rmvb", "dv", "mts", "m2ts", "y4m", "mp4", "mkv", "avi", "mp3"})
    EXPECT_TRUE(patterns.contains(QString("*.") + ext)) << ext;
  // A set of the patterns as large as the list means no pattern repeats.
  EXPECT_EQ(patterns.size(), QSet<QString>(patterns.begin(), patterns.end()).size()) << "each pattern once";

  struct Case {
    const char* what;
    std::function<void()> prepare;
    QString expected;
  };
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  const QString sub = QString::fromStdString(Sources().file("card/DCIM"));
  // The cases run in order and each builds on the one before. There is no Videos folder at first,
  // then there is one, then a file from card/DCIM is added. Last, card is deleted, and its nearest
  // existing parent, the sources folder, is expected.
  const Case cases[] = {
      {"no Videos folder: home", [] {}, HomeDir()},
      {"the Videos folder", [&] { QDir().mkpath(videos); }, videos},
      {"the last file's folder", [&] {
         QDir().mkpath(sub);
         std::filesystem::copy_file(FixturePath("tone.mp3"), (sub + "/clip.mp3").toStdString());
         Add(window, {sub + "/clip.mp3"});
       }, sub},
      {"that folder gone: its nearest parent", [&] { QDir(QString::fromStdString(Sources().file("card"))).removeRecursively(); },
       QString::fromStdString(Sources().path())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    // Emptied before each opening; only the folder the dialog starts in is checked.
    files.NextFiles.clear();
    window.btnAddClick();
    EXPECT_EQ(files.LastFolder, c.expected);
  }
}

TEST_F(FileListTest, RemoveAndClearSelectTheRightRow) {
  struct Case {
    const char* what;
    int select;       // -1: none
    bool clear;
    int rowsAfter;
    int selectedAfter;
    bool byMouse = false;  // clicked when no row was selected or current
  };
  // Rows a, b, c: deleting row 2 leaves row 1 selected, deleting row 0 leaves row 0, and deleting
  // row 1 selects c.mp3, now at row 1.
  const Case cases[] = {
      {"last row: the new last row", 2, false, 2, 1},
      {"first row: the new first row", 0, false, 2, 0},
      {"middle row: the row that followed", 1, false, 2, 1},
      {"no selection: nothing", -1, false, 3, -1},
      {"clear", 1, true, 0, -1},
      // A click makes the row current before it selects it.
      {"a row clicked with none selected", 1, false, 2, 1, true},
  };
  QStringList paths = {Copy("tone.mp3", "a.mp3"), Copy("tone.mp3", "b.mp3"), Copy("tone.mp3", "c.mp3")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case from an empty list: the last window's list is kept.
    std::filesystem::remove(ConfigDir().toStdString() + "/filelist.json");
    TfrmMain window;
    window.show();
    Add(window, paths);
    ASSERT_EQ(window.Files().Count(), 3);
    auto* view = window.findChild<TFileListView*>("lvFIles");
    if (c.select < 0) {
      view->selectionModel()->clear();
    } else if (c.byMouse) {
      // Cleared first so the click meets a view with no selected or current row.
      view->selectionModel()->clear();
      const QPoint row = view->visualRect(window.Files().index(c.select, 0)).center();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row);
      ASSERT_EQ(window.SelectedRow(), c.select);
    } else {
      window.SelectRow(c.select);
    }
    // The file after the deleted row, or none for the last row (2 + 1 is not below 3) and for no
    // selection.
    QString following = c.select >= 0 && c.select + 1 < 3 ? paths[c.select + 1] : QString();
    if (c.clear)
      window.btnClearClick();
    else
      QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(window.Files().Count(), c.rowsAfter);
    EXPECT_EQ(window.SelectedRow(), c.selectedAfter);
    if (!following.isEmpty() && !c.clear) {
      EXPECT_EQ(window.RowFile(window.SelectedRow()), following);
    }
    // The header shows only while there are rows.
    EXPECT_EQ(view->isHeaderHidden(), c.rowsAfter == 0);
  }
}

// Row 1 unchecked: rows 0 and 2 are converted to AVI, and row 1 is left alone with an empty
// progress cell.
TEST_F(FileListTest, ConvertsTheCheckedRows) {
  TfrmMain window;
  window.show();
  window.Settings().SetFormatCode(204);  // AVI
  Add(window, {Copy("mpeg4_aac.mp4", "one.mp4"), Copy("mpeg4_aac.mp4", "two.mp4"), Copy("mpeg4_aac.mp4", "three.mp4")});
  TFileListModel& list = window.Files();
  ASSERT_EQ(list.Count(), 3);
  list.setData(list.index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  ASSERT_TRUE(Convert(window));
  EXPECT_EQ(list.Row(0).Progress, "100%");
  EXPECT_EQ(list.Row(1).Progress, "");
  EXPECT_EQ(list.Row(2).Progress, "100%");
  for (int row : {0, 2}) {
    const std::string output = list.Row(row).Record.DestFile.toStdString();
    EXPECT_TRUE(list.Row(row).Destination.endsWith(".avi"));
    ProbedFile probed = ProbeWithReference(output);
    ASSERT_FALSE(probed.streams.empty()) << output;
    EXPECT_EQ(probed.format.at("format_name"), "avi");
  }
  // The unchecked row's output was never written.
  EXPECT_FALSE(std::filesystem::exists(out_->file("two_(new).avi")));
  // One run of two files: the output shown once, no power-off, one inhibit released at the end,
  // and one note counting the files.
  EXPECT_EQ(desktop.Shown.size(), 1u);
  EXPECT_EQ(power.Calls, 0);
  EXPECT_EQ(session.Inhibits, 1);
  EXPECT_FALSE(session.Inhibited);
  ASSERT_EQ(session.Notes.size(), 1);
  EXPECT_TRUE(session.Notes[0].contains("2 files converted")) << session.Notes[0].toStdString();
  EXPECT_FALSE(window.Runs().PreviewPicture().isNull()) << "the progress window got preview pictures";
  // After the run the start button works again and the progress window is hidden.
  EXPECT_TRUE(window.findChild<QPushButton*>("btnStart")->isEnabled());
  EXPECT_FALSE(window.Runs().ProgressWindow()->isVisible());
}

TEST_F(FileListTest, EndOfRunChoicesAndCancel) {
  TfrmMain window;
  window.show();
  Add(window, {Copy("mpeg4_aac.mp4", "one.mp4")});
  // A zero countdown lets the power-off request follow the end of the run without waiting.
  window.Runs().PowerOffCountdownSeconds = 0;
  // Shut down checked: the power-off is asked once, after the countdown.
  window.btnStartClick();
  ASSERT_TRUE(window.Runs().Running());
  // The checkbox lives on the progress window, so it is checked once the run has started.
  window.Runs().ProgressWindow()->findChild<QCheckBox*>("ckShutDown")->setChecked(true);
  ASSERT_TRUE(WaitUntil([&] { return power.Calls > 0; }, 60000));
  EXPECT_EQ(power.Calls, 1);
  EXPECT_EQ(window.Files().Row(0).Progress, "100%");

  // Cancel at once: no end-of-run action, the row says so.
  desktop.Shown.clear();
  QSignalSpy ended(&window.Runs(), &TRunControl::RunEnded);
  window.btnStartClick();
  ASSERT_TRUE(window.Runs().Running());
  QTest::mouseClick(window.Runs().ProgressWindow()->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }, 60000));
  EXPECT_EQ(window.Files().Row(0).Progress, "Cancelled");
  EXPECT_TRUE(desktop.Shown.isEmpty());
  // Still 1: the cancelled run asked for no power-off.
  EXPECT_EQ(power.Calls, 1);
}

TEST_F(FileListTest, AFileGoneAtStartIsSkippedAndTheRestConvert) {
  TfrmMain window;
  window.show();
  QString gone = Copy("tone.mp3", "gone.mp3");
  Add(window, {gone, Copy("tone.mp3", "stays.mp3")});
  ASSERT_EQ(window.Files().Count(), 2);
  // Removed after listing but before the start, so only the run finds it gone.
  std::filesystem::remove(gone.toStdString());
  ASSERT_TRUE(Convert(window));
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown[0].Text.contains("gone.mp3"));
  // The row is "Skipped", and its tip holds only the reason, with no "failed" before it.
  EXPECT_EQ(window.Files().Row(0).Progress, "Skipped");
  EXPECT_FALSE(window.Files().Row(0).ProgressTip.isEmpty());
  EXPECT_FALSE(window.Files().Row(0).ProgressTip.startsWith("failed")) << "the reason alone";
  EXPECT_EQ(window.Files().Row(1).Progress, "100%");
}

// A file that fails while it converts (its output folder removed before the
// output gets its name): the row says "Failed" with the reason as its tip.
TEST_F(FileListTest, AFileThatFailsDuringTheRunShowsWhy) {
  // A folder inside the output folder, made the output folder for this test. The remover deletes
  // it during the run.
  const std::string folder = out_->file("gone");
  std::filesystem::create_directory(folder);
  WriteSettings("[settings]\nOutPutDir=" + folder + "\n");
  TfrmMain window;
  window.show();
  window.Settings().SetFormatCode(202);
  Add(window, {Copy("mpeg4_aac.mp4", "one.mp4")});
  {
    // Lives only in this block, so it is gone before the row is read.
    FolderRemoverOnFile remover(folder, ".tolvane-part");
    ASSERT_TRUE(Convert(window));
    EXPECT_TRUE(remover.Removed());
  }
  const TFileRow& row = window.Files().Row(0);
  EXPECT_EQ(row.Progress, "Failed");
  // The tip names the folder the output was to be renamed into.
  EXPECT_TRUE(row.ProgressTip.startsWith("Could not give the output its name " + QString::fromStdString(folder)))
      << row.ProgressTip.toStdString();
  ASSERT_EQ(session.Notes.size(), 1);
  EXPECT_TRUE(session.Notes[0].contains("1 failed")) << session.Notes[0].toStdString();
}

TEST_F(FileListTest, ARecordsBrightnessShowsInTheOutput) {
  TfrmMain window;
  window.show();
  window.Settings().SetFormatCode(202);
  Add(window, {Copy("mpeg4_aac.mp4", "plain.mp4"), Copy("mpeg4_aac.mp4", "bright.mp4")});
  // Only row 1's record is brightened; row 0 is the same source left plain.
  window.Files().Record(1).Brightness = 450;
  ASSERT_TRUE(Convert(window));
  auto meanOf = [](const QString& file) {
    // Mean of every byte of the first decoded frame: three bytes per pixel, so width * 3 bytes per
    // scan line. It gives -1 when no frame decodes.
    std::vector<TBitmap> frames = DecodeVideoFrames(file.toStdString(), 1);
    if (frames.empty()) return -1.0;
    const TBitmap& b = frames[0];
    double sum = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width() * 3; ++x) sum += b.ScanLine(y)[x];
    return sum / (b.Width() * 3.0 * b.Height());
  };
  const double plain = meanOf(window.Files().Row(0).Record.DestFile);
  const double bright = meanOf(window.Files().Row(1).Record.DestFile);
  // A decode failure on the plain output stops the test here rather than passing the comparison
  // below.
  ASSERT_GT(plain, 0);
  // On the 0 to 255 byte scale the brightened frame must be more than 15 brighter on average.
  EXPECT_GT(bright, plain + 15);
}

// Closing while a preview picture waits for the main thread: the waiting call
// finds no handler any more, and the file ends cancelled, not failed.
TEST_F(FileListTest, ClosingWhileAPreviewWaitsCancelsTheFile) {
  TfrmMain window;
  window.show();
  window.Settings().SetFormatCode(202);
  Add(window, {Copy("mpeg4_aac.mp4", "one.mp4")});
  window.btnStartClick();
  ASSERT_TRUE(window.Runs().Running());
  // The first preview has reached the window, so the worker is converting.
  ASSERT_TRUE(WaitUntil([&] { return !window.Runs().PreviewPicture().isNull(); }, 30000));
  // Not serving the main thread's queue: the worker's next preview, a tenth
  // of a second on, waits there.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_GT(QueuedMainThreadCalls(), 0);
  // Stopped while that call still waits; the row must read "Cancelled", not "Failed".
  window.Runs().StopAndWait();
  EXPECT_FALSE(window.Runs().Running());
  EXPECT_EQ(window.Files().Row(0).Progress, "Cancelled");
}

TEST_F(FileListTest, ClosingAsksBeforeStoppingARun) {
  TfrmMain window;
  window.show();
  Add(window, {Copy("mpeg4_aac.mp4", "one.mp4")});
  window.btnStartClick();
  ASSERT_TRUE(window.Runs().Running());
  // The close question is answered no: the window stays and the run goes on.
  messages.Answers = {false};
  window.close();
  EXPECT_TRUE(window.Runs().Running());
  // Answered yes: closing stops the run and the file ends cancelled.
  messages.Answers = {true};
  window.close();
  EXPECT_FALSE(window.Runs().Running());
  EXPECT_EQ(window.Files().Row(0).Progress, "Cancelled");
}

// A window destroyed during a run takes its adder and its run with it: the
// run stops rather than going on to report into a list that is gone.
TEST_F(FileListTest, ADestroyedWindowStopsItsRunAndFreesItsHelpers) {
  // A QPointer turns null when its object is destroyed, so both being null after the block shows
  // the adder and the run went with the window.
  QPointer<TFileAdder> adder;
  QPointer<TRunControl> runs;
  {
    TfrmMain window;
    window.show();
    window.Settings().SetFormatCode(202);
    Add(window, {Copy("mpeg4_aac.mp4", "one.mp4")});
    window.btnStartClick();
    ASSERT_TRUE(window.Runs().Running());
    adder = &window.Adder();
    runs = &window.Runs();
  }
  EXPECT_TRUE(adder.isNull());
  EXPECT_TRUE(runs.isNull());
}

// The list as the user left it: rows, checks, edits and how each ended.
TEST_F(FileListTest, TheListComesBackInTheNextWindow) {
  const QString one = Copy("mpeg4_aac.mp4", "one.mp4");
  const QString two = Copy("tracks.mkv", "two.mkv");
  // The subtitle file has the video's base name and sits beside it; it is burned into row 1 below.
  std::filesystem::copy_file(FixturePath("tracks.fr.srt"), Sources().file("two.fr.srt"));
  std::vector<TListRow> before;
  {
    TfrmMain window;
    window.show();
    Add(window, {one, two});
    TFileListModel& list = window.Files();
    ASSERT_EQ(list.Count(), 2);
    // What the editing dialogs write when closed with Ok.
    TlvFilesRecord& edited = list.Record(0);
    // TrimLength 2000000 shows as "2" in the trimmed column below, so the trims count
    // microseconds.
    edited.TrimStart = 1000000;
    edited.TrimLength = 2000000;
    edited.CropTop = 8;
    edited.Brightness = 300;
    TWmRec mark;
    mark.Text = "© kept";
    mark.Font.Family = "DejaVu Sans";
    mark.Font.PointSize = 20;
    mark.Font.Styles = TWmFont::Bold | TWmFont::Underline;
    mark.Font.Color = QColor(250, 10, 20);
    mark.EndSec = 5;
    edited.WaterMarks = {mark};
    // The record was changed in place; RecordChanged tells the model so the change is kept.
    list.RecordChanged(0);
    TTrackSelection& tracks = list.Record(1).Tracks;
    tracks.Decided = true;
    tracks.Audio = {{"", 1, "eng"}};
    tracks.Burn = {QString::fromStdString(Sources().file("two.fr.srt")), 0, "fre"};
    list.RecordChanged(1);
    list.setData(list.index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    ASSERT_TRUE(Convert(window));
    ASSERT_EQ(list.Row(0).Progress, "100%");
    // Taken before the window goes, for comparison with what the next window loads.
    before = list.SavedRows();
  }  // closed without the exit question: a window that goes away keeps its list too
  TfrmMain again;
  again.show();
  const TFileListModel& list = again.Files();
  ASSERT_EQ(list.Count(), 2);
  const std::vector<TListRow> after = list.SavedRows();
  // Each row must come back equal, with checks, edits, tracks and outcome.
  for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(after[i] == before[i]) << "row " << i;
  EXPECT_EQ(list.data(list.index(0, TFileListModel::colProgress), Qt::DisplayRole).toString(), "100%");
  EXPECT_EQ(list.data(list.index(0, TFileListModel::colTrimmed), Qt::DisplayRole).toString(), "2");
  EXPECT_EQ(list.data(list.index(0, TFileListModel::colDestination), Qt::DisplayRole).toString(), "one_(new).mp4");
  EXPECT_EQ(list.data(list.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(list.Row(0).Record.WaterMarks.at(0).Font.Color, QColor(250, 10, 20));
  EXPECT_EQ(list.Row(1).Record.Tracks.Burn.File, QString::fromStdString(Sources().file("two.fr.srt")));
  // The first row is selected in the window that loads the list.
  EXPECT_EQ(again.SelectedRow(), 0);
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(FileListTest, ClearEmptiesTheKeptListAndAGoneFileKeepsItsRow) {
  const QString gone = Copy("tone.mp3", "gone.mp3");
  const QString stays = Copy("tone.mp3", "stays.mp3");
  {
    TfrmMain window;
    window.show();
    Add(window, {stays, gone});
    ASSERT_EQ(window.Files().Count(), 2);
  }
  // Removed between windows; the next window still lists it.
  std::filesystem::remove(gone.toStdString());
  {
    TfrmMain window;
    window.show();
    ASSERT_EQ(window.Files().Count(), 2) << "the user sees the row of a file that is gone";
    EXPECT_EQ(window.Files().Row(1).Record.SourceFile, gone);
    // Named again on the command line, a listed file is not listed twice.
    window.AddPaths({stays});
    ASSERT_TRUE(WaitUntil([&] { return !window.Adder().Busy(); }));
    EXPECT_EQ(window.Files().Count(), 2);
    window.btnClearClick();
    // Read straight from the store after Clear: the empty list is saved at once, not when the
    // window goes.
    const TListLoad kept = TFileListStore().Load();
    EXPECT_TRUE(kept.Rows.empty()) << "written at once";
    EXPECT_TRUE(kept.Refused.isEmpty());
  }
  // A third window loads the emptied list.
  TfrmMain window;
  window.show();
  EXPECT_EQ(window.Files().Count(), 0);
}

TEST_F(FileListTest, AListFileItCannotUseIsToldAndKeptAside) {
  const std::string path = ConfigDir().toStdString() + "/filelist.json";
  // A list marked with a version this program does not read.
  WriteTextFile(path, R"({"version": 7, "rows": [{"source": "/v/a.mp4"}]})");
  TfrmMain window;
  // Nothing is said while the window is only constructed; the warning waits for show.
  EXPECT_TRUE(messages.Shown.empty()) << "told once the window shows";
  window.show();
  EXPECT_EQ(window.Files().Count(), 0);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Icon, TMsgIcon::Warning);
  EXPECT_TRUE(messages.Shown[0].Text.contains("newer version")) << messages.Shown[0].Text.toStdString();
  // An empty suffix lists every file in the config folder.
  const std::vector<std::string> aside = FilesEndingWith(ConfigDir().toStdString(), "");
  const auto moved = std::find_if(aside.begin(), aside.end(),
                                  [](const std::string& n) { return n.rfind("filelist.json.broken-", 0) == 0; });
  ASSERT_NE(moved, aside.end());
  // The message names the file the unreadable list was moved to.
  EXPECT_TRUE(messages.Shown[0].Text.contains(QString::fromStdString(*moved)));
  window.hide();
  // A second show must not repeat the warning.
  window.show();
  EXPECT_EQ(messages.Shown.size(), 1u);
}

// The program killed while it converts: the next start shows the same rows,
// the converting row unconverted and no part file of its output.
TEST_F(FileListTest, AfterAKillDuringARunTheListComesBackClean) {
  // Saved straight to the store: row 0 already converted and unchecked, row 1 to convert, and row
  // 2 unchecked with a trim.
  std::vector<TListRow> rows(3);
  rows[0].Record.SourceFile = Copy("mpeg4_aac.mp4", "done.mp4");
  rows[0].Record.DestFile = QString::fromStdString(out_->file("done_(new).mp4"));
  rows[0].Outcome = TRunOutcome::Converted;
  rows[0].Checked = false;
  // A finished earlier output that must survive the clean-up after the kill.
  WriteTextFile(out_->file("done_(new).mp4"), "converted earlier");
  // The sixteen-second source keeps the run converting long enough for the kill to land while its
  // part file exists.
  rows[1].Record.SourceFile = Copy("mpeg4_aac_16s.mp4", "long.mp4");
  rows[1].Record.Duration = 16;
  rows[1].Record.Zoom = "full";
  rows[1].Record.Contrast = 40;
  rows[2].Record.SourceFile = Copy("tone.mp3", "later.mp3");
  rows[2].Record.TrimLength = 1000000;
  rows[2].Checked = false;
  ASSERT_TRUE(TFileListStore().Save(rows));

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("SDL_AUDIODRIVER", "dummy");
  // The child uses this test's config folder and home, so it loads the list saved above and starts
  // converting at once with --start.
  env.insert("TOLVANE_CONFIG_DIR", ConfigDir());
  env.insert("HOME", HomeDir());
  program.setProcessEnvironment(env);
  program.start(TOLVANE_PROGRAM, {"--start"});
  ASSERT_TRUE(program.waitForStarted());
  const std::string part = PartFileName(out_->file("long_(new).mp4"));
  // Waits until the part file appears, or stops early if the program has already exited; the
  // ASSERT below tells the two apart.
  const bool writing = WaitUntil(
      [&] { return std::filesystem::exists(part) || program.state() == QProcess::NotRunning; }, 60000);
  program.kill();  // SIGKILL: nothing of the program runs after this
  program.waitForFinished();
  // On failure the program's error output is printed.
  ASSERT_TRUE(writing && std::filesystem::exists(part)) << program.readAllStandardError().toStdString();
  // The list file said which output was being written.
  std::vector<TListRow> seen;
  QString why;
  QFile file(ConfigDir() + "/filelist.json");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The list file as the killed program left it.
  ASSERT_TRUE(TFileListStore::FromJson(file.readAll(), &seen, &why)) << why.toStdString();
  ASSERT_EQ(seen.size(), 3u);
  // Row 1 records the output it was writing when killed.
  EXPECT_EQ(seen[1].Converting, QString::fromStdString(out_->file("long_(new).mp4")));

  TfrmMain window;
  window.show();
  const TFileListModel& list = window.Files();
  ASSERT_EQ(list.Count(), 3);
  const std::vector<TListRow> after = list.SavedRows();
  // The destination shown may be the one named at the start, or none yet.
  const QString named = after.at(1).Record.DestFile;
  EXPECT_TRUE(named.isEmpty() || named == QString::fromStdString(out_->file("long_(new).mp4"))) << named.toStdString();
  // Either allowed destination is copied into the expected row, so the comparison checks every
  // other field.
  rows[1].Record.DestFile = named;
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(after[i] == rows[i]) << "row " << i;
  EXPECT_EQ(list.Row(0).Progress, "100%");
  EXPECT_EQ(list.Row(1).Progress, "") << "the converting row is not converted";
  // The new start removed the part file and left no output for the unfinished row, but kept row
  // 0's earlier output.
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_FALSE(std::filesystem::exists(out_->file("long_(new).mp4")));
  EXPECT_TRUE(std::filesystem::exists(out_->file("done_(new).mp4")));
  EXPECT_TRUE(messages.Shown.empty());
}
