// Several conversions at once from the window: how many run, the progress
// window's row per running file, stopping one file alone, and what the list
// offers for a converted file afterwards.
#include <filesystem>

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QThread>

#include "UiTestSupport.h"
#include "jobs/ConversionRun.h"
#include "jobs/ConversionsAtOnce.h"
#include "jobs/RunEstimate.h"
#include "jobs/settings/SettingsStore.h"
#include "ui/dialogs/PreferenceDialog.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RunControl.h"
#include "ui/models/FileListModel.h"
#include "ui/windows/ProgressWindow.h"

namespace {

TEST(ConversionsAtOnce, AutomaticFollowsTheEncodersAndAStoredNumberTheCores) {
  struct Case {
    int stored, cores;
    std::vector<std::string> encoders;
    int expected;
  } cases[] = {
      // Automatic: encoders that fill the cores run alone.
      {0, 4, {"libx264", "libx264", "libx264"}, 1},
      {0, 8, {"libx265", "libx265"}, 1},
      {0, 8, {"libsvtav1", "libsvtav1"}, 1},
      {0, 8, {"libvpx-vp9", "libvpx-vp9"}, 1},
      {0, 4, {"mpeg4", "libx264"}, 1},  // one of them fills the cores
      {0, 4, {"some-new-encoder", "mpeg4"}, 1},  // unknown: not risked
      // Automatic: one core each, up to the cores and the files.
      {0, 4, {"mpeg4", "mpeg4", "mpeg4", "mpeg4", "mpeg4", "mpeg4"}, 4},
      {0, 8, {"mpeg4", "libxvid", "mpeg2video"}, 3},
      {0, 2, {"msmpeg4v2", "wmv2", "dvvideo", "h263", "mjpeg", "gif"}, 2},
      {0, 4, {"", ""}, 2},            // sound only
      {0, 4, {"copy", "copy", "copy"}, 3},
      {0, 4, {"mpeg1video"}, 1},      // one file
      {0, 1, {"mpeg4", "mpeg4"}, 1},  // one core
      // Stored: as chosen, never past the cores or the files.
      {2, 4, {"libx264", "libx264", "libx264"}, 2},
      {1, 4, {"mpeg4", "mpeg4"}, 1},
      {8, 4, {"mpeg4", "mpeg4", "mpeg4", "mpeg4", "mpeg4"}, 4},
      {3, 8, {"mpeg4", "mpeg4"}, 2},
      {0, 0, {"mpeg4", "mpeg4"}, 1},  // cores unknown
  };
  for (const Case& c : cases) {
    std::string encoders;
    for (const std::string& e : c.encoders) encoders += "'" + e + "' ";
    EXPECT_EQ(ConversionsAtOnce(c.stored, c.cores, c.encoders), c.expected)
        << "stored " << c.stored << ", cores " << c.cores << ", encoders " << encoders;
  }
}

TEST(ConversionsAtOnce, RunTimeLeftAddsTheRunningFilesSpeeds) {
  // Two 10 s files running side by side, each 1 media s per wall s, and a
  // third of 10 s waiting: 18 media s left at 2 s per s.
  TParallelRunEstimate estimate;
  estimate.Begin({10000000, 10000000, 10000000});
  for (int file : {0, 1}) estimate.Progress(file, 0, 10000000, 0, 0.0);
  for (int file : {0, 1}) estimate.Progress(file, 1000000, 10000000, 100000, 1.0);
  EXPECT_NEAR(estimate.FileSecondsLeft(0), 9.0, 0.01);
  EXPECT_NEAR(estimate.RunSecondsLeft(), 14.0, 0.01);
  estimate.FileEnded(0);
  // 9 s of the second and 10 s of the third at the second's speed.
  EXPECT_NEAR(estimate.RunSecondsLeft(), 19.0, 0.01);
  // A file of unknown length makes the run's time unknown.
  TParallelRunEstimate unknown;
  unknown.Begin({10000000, -1});
  unknown.Progress(0, 0, 10000000, 0, 0.0);
  unknown.Progress(0, 1000000, 10000000, 0, 1.0);
  EXPECT_LT(unknown.RunSecondsLeft(), 0);
}

class QueueTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    out_ = std::make_unique<TempDir>();
    WriteSettings("[settings]\nOutPutDir=" + out_->path() + "\nConvertJobs=2\n");
  }
  std::unique_ptr<TempDir> out_;
};

TEST_F(QueueTest, TwoFilesRunAtOnceAndOneIsStoppedAlone) {
  if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one core: one conversion at a time";
  TfrmMain window;
  window.show();
  window.Settings().SetFormatCode(202);
  // 720p sources, so that each file takes long enough to be caught running.
  const std::string first = Sources().file("first.mp4"), second = Sources().file("second.mp4");
  const ProcessResult made = RunProcess({TOLVANE_CLI, "--input", FixturePath("mpeg4_aac_16s.mp4"), "--output", first,
                                         "--opt", "vcodec=mpeg4", "--opt", "s=1280x720", "--opt", "b=3000000",
                                         "--opt", "acodec=copy", "--progress", "none"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::filesystem::copy_file(first, second);
  Add(window, {QString::fromStdString(first), QString::fromStdString(second)});
  ASSERT_EQ(window.Files().Count(), 2);
  QSignalSpy ended(&window.Runs(), &TRunControl::RunEnded);
  window.btnStartClick();
  ASSERT_TRUE(window.Runs().Running());
  EXPECT_EQ(window.Runs().Jobs(), 2);
  TfrmProgress* progress = window.Runs().ProgressWindow();
  TRunningFiles* rows = progress->RunningFiles();
  // Both files report before either ends: two rows, and the list shows each
  // row's own percentage.
  ASSERT_TRUE(WaitUntil([&] { return rows->topLevelItemCount() == 2 || ended.count() > 0; }, 30000));
  ASSERT_EQ(rows->topLevelItemCount(), 2) << "the two files never ran at the same time";
  // The big picture follows the first file; the second makes pictures only
  // as often as its row shows them.
  TConvertEngine& engine = window.Runs().Run()->Engine();
  const int firstTask = rows->TaskOfRow(0), secondTask = rows->TaskOfRow(1);
  // A picture may come before its file's first report and be taken for a
  // file beside the big one; the next one after the report puts it right.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return (engine.Task(secondTask)->PreviewIntervalUs == 500000 &&
                engine.Task(firstTask)->PreviewIntervalUs == 100000) ||
               ended.count() > 0;
      },
      10000));
  EXPECT_EQ(engine.Task(firstTask)->PreviewIntervalUs, 100000);
  QTest::mouseClick(progress->findChild<QPushButton*>("btnPause"), Qt::LeftButton);
  for (int row = 0; row < 2; ++row) {
    EXPECT_TRUE(window.Files().Row(row).Progress.endsWith("%")) << row;
    EXPECT_NE(rows->itemWidget(rows->topLevelItem(row), TRunningFiles::colProgress), nullptr);
    EXPECT_EQ(rows->topLevelItem(row)->text(TRunningFiles::colFile), row == 0 ? "first.mp4" : "second.mp4");
  }
  // The first file stopped from the keyboard, on its focused row.
  rows->setFocus();
  rows->setCurrentItem(rows->topLevelItem(0));
  QTest::keyClick(rows, Qt::Key_F10, Qt::ShiftModifier);
  QMenu* menu = rows->MenuFor(rows->TaskOfRow(0));
  ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }, 2000)) << "Shift+F10 opened no menu";
  QAction* stop = menu->findChild<QAction*>("actStopFile");
  ASSERT_NE(stop, nullptr);
  menu->close();
  stop->trigger();
  QTest::mouseClick(progress->findChild<QPushButton*>("btnResume"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }, 60000));
  EXPECT_EQ(ended.first().first().toBool(), false) << "stopping one file does not cancel the run";
  EXPECT_EQ(window.Files().Row(0).Progress, "Stopped");
  EXPECT_EQ(window.Files().Row(1).Progress, "100%");
  EXPECT_TRUE(std::filesystem::exists(window.Files().Row(1).Record.DestFile.toStdString()));
  ASSERT_EQ(session.Notes.size(), 1);
  EXPECT_TRUE(session.Notes[0].contains("1 file converted, 0 failed, 1 stopped")) << session.Notes[0].toStdString();
  EXPECT_EQ(rows->topLevelItemCount(), 0);
}

// The row's picture shows beside its name, selected or not, and is kept by
// the row alone: as an icon, every picture stayed in Qt's shared pixmap cache
// long after its row had gone.
TEST(RunningFiles, ARowShowsItsPictureWithoutAnIcon) {
  TRunningFiles rows(nullptr);
  rows.resize(420, 160);
  rows.show();
  rows.ShowFile(7, "/videos/holiday.mp4", 40, 12);
  QImage red(320, 180, QImage::Format_RGB32);
  red.fill(Qt::red);
  rows.SetPicture(7, red);
  QTreeWidgetItem* item = rows.topLevelItem(0);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->icon(TRunningFiles::colFile).isNull());
  for (bool selected : {false, true}) {
    item->setSelected(selected);
    const QImage shown = rows.viewport()->grab().toImage();
    const QRect cell = rows.visualItemRect(item);
    int redPixels = 0;
    for (int x = cell.left(); x < cell.left() + 80; ++x)
      redPixels += shown.pixelColor(x, cell.center().y()) == QColor(Qt::red);
    EXPECT_GE(redPixels, 40) << "picture not drawn, selected " << selected;
  }
}

TEST_F(QueueTest, AConvertedRowOpensItsOutputOrShowsItInItsFolder) {
  WriteSettings("[settings]\nOutPutDir=" + out_->path() + "\n");
  TfrmMain window;
  window.show();
  window.Settings().SetFormatCode(202);
  Add(window, {Copy("mpeg4_aac.mp4", "one.mp4"), Copy("tone.mp3", "two.mp3")});
  window.Files().setData(window.Files().index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  auto* open = window.findChild<QAction*>("mniOpenOutput");
  auto* show = window.findChild<QAction*>("mniShowInFolder");
  ASSERT_TRUE(open && show);
  auto* edit = window.findChild<QMenu*>("suiPopupMenuEdit");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->actions().contains(open) && edit->actions().contains(show));
  window.SelectRow(0);
  EXPECT_FALSE(open->isEnabled()) << "nothing converted yet";

  QSignalSpy ended(&window.Runs(), &TRunControl::RunEnded);
  window.btnStartClick();
  ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }, 60000));
  ASSERT_EQ(window.Files().Row(0).Progress, "100%");
  const QString output = window.Files().Row(0).Record.DestFile;
  desktop.Opened.clear();
  desktop.Shown.clear();
  window.SelectRow(0);
  ASSERT_TRUE(open->isEnabled());
  ASSERT_TRUE(show->isEnabled());
  open->trigger();
  show->trigger();
  EXPECT_EQ(desktop.Opened, QStringList{output});
  EXPECT_EQ(desktop.Shown, QStringList{output});
  // A row that was not converted offers neither.
  window.SelectRow(1);
  EXPECT_FALSE(open->isEnabled());
  EXPECT_FALSE(show->isEnabled());
  // Nor a converted row whose output was removed since.
  std::filesystem::remove(output.toStdString());
  window.SelectRow(0);
  EXPECT_FALSE(open->isEnabled());
  desktop.Opened.clear();
  window.mniOpenOutputClick();
  EXPECT_TRUE(desktop.Opened.isEmpty());
}

// A long list is set up a few files ahead of the running ones, not all at
// Start: the window answers at once and few files are held open. A run
// stopped early still ends every row.
TEST_F(QueueTest, ALongListIsSetUpAsPlacesFreeUp) {
  TfrmMain window;
  window.show();
  QStringList files;
  for (int i = 0; i < 7; ++i) files << Copy("tone.mp3", "tone" + std::to_string(i) + ".mp3");
  Add(window, files);
  ASSERT_EQ(window.Files().Count(), 7);
  QSignalSpy ended(&window.Runs(), &TRunControl::RunEnded);
  window.btnStartClick();
  ASSERT_TRUE(window.Runs().Running());
  EXPECT_LE(window.Runs().Run()->Engine().TaskCount(), 2 * window.Runs().Jobs());
  ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }, 60000));
  for (int row = 0; row < 7; ++row) EXPECT_EQ(window.Files().Row(row).Progress, "100%") << row;
  ASSERT_EQ(session.Notes.size(), 1);
  EXPECT_TRUE(session.Notes[0].contains("7 files converted, 0 failed, 0 stopped")) << session.Notes[0].toStdString();

  // Cancelled at once: the rows it never reached say so too.
  window.btnStartClick();
  ASSERT_TRUE(window.Runs().Running());
  QTest::mouseClick(window.Runs().ProgressWindow()->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return ended.count() > 1; }, 60000));
  int cancelled = 0;
  for (int row = 0; row < 7; ++row) {
    const QString& progress = window.Files().Row(row).Progress;
    EXPECT_TRUE(progress == "Cancelled" || progress == "100%") << row << ": " << progress.toStdString();
    cancelled += progress == "Cancelled";
  }
  EXPECT_GE(cancelled, 7 - 2 * window.Runs().Jobs());
  ASSERT_EQ(session.Notes.size(), 2);
  EXPECT_TRUE(session.Notes[1].contains(QString("%1 stopped; cancelled").arg(cancelled)))
      << session.Notes[1].toStdString();
}

TEST_F(QueueTest, PreferencesStoreConversionsAtOnce) {
  WriteSettings("[settings]\nConvertJobs=1\n");
  TGlobalObject global;
  TfrmPreference dialog(global);
  dialog.show();
  auto* jobs = dialog.findChild<QSpinBox*>("spedJobs");
  ASSERT_NE(jobs, nullptr);
  EXPECT_EQ(jobs->value(), 1);
  EXPECT_EQ(jobs->minimum(), 0);
  EXPECT_EQ(jobs->maximum(), std::max(QThread::idealThreadCount(), 1));
  QTest::mouseClick(dialog.findChild<QPushButton*>("btnDefault"), Qt::LeftButton);
  EXPECT_EQ(jobs->value(), 0);
  EXPECT_EQ(jobs->text(), "Automatic");
  QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
  EXPECT_EQ(TSettingsStore(SettingsFile()).ConvertJobs(), 0);
}

}  // namespace
