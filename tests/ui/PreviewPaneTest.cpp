// The player pane against a list of its own: Play, Pause, Stop, Previous and
// Next with the Part's enable rules, the end of a file, Add on an empty list,
// volume and mute in the settings, keys, the seek on release and the
// position bar's tooltip, and a snapshot from the pane.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "UiTestSupport.h"
#include "jobs/settings/GlobalUnit.h"
#include "media/loader/FFmpegLoader.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PreviewPane.h"
#include "ui/widgets/TrackBar2.h"
#include "ui/widgets/VideoPanel.h"

namespace {

// The file list as the pane sees it.
class TFakeList : public IPaneHost {
 public:
  int RowCount() const override { return static_cast<int>(Files.size()); }
  int SelectedRow() const override { return Selected; }
  void SelectRow(int row) override { Selected = row; }
  QString RowFile(int row) const override { return Files.value(row); }
  // Add: the chooser's files join the list and the list tells the pane.
  void RunAdd() override {
    ++AddCalls;
    Files << ToAdd;
    if (!ToAdd.isEmpty() && Pane) Pane->FilesAdded();
  }
  void Log(const QString& line) override { Lines << line; }
  bool Logged(const QString& part) const {
    for (const QString& l : Lines)
      if (l.contains(part)) return true;
    return false;
  }

  QStringList Files, ToAdd, Lines;
  int Selected = -1;
  int AddCalls = 0;
  TPreviewPane* Pane = nullptr;
};

QString Fixture(const char* name) { return QString::fromStdString(FixturePath(name)); }

class PreviewPaneTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    settings = std::make_unique<TSettingsStore>(SettingsFile());
  }
  void TearDown() override {
    pane.reset();
    UiTest::TearDown();
  }
  // The pane shown at a size where the position bar is 300 pixels or so.
  void MakePane() {
    pane = std::make_unique<TPreviewPane>(list, *settings);
    list.Pane = pane.get();
    pane->resize(420, 360);
    pane->show();
    pane->FormShow();
  }
  template <typename T>
  T* Child(const char* name) {
    T* w = pane->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QToolButton* Button(const char* name) { return Child<QToolButton>(name); }
  QString Text(const char* label) { return Child<QLabel>(label)->text(); }
  // Which of Play, Pause, Stop, Snapshot are enabled, as "1010".
  QString Buttons() {
    QString s;
    for (const char* name : {"imgbtnPlay", "imgbtnPause", "imgbtnStop", "imgbtnSnap"})
      s += Button(name)->isEnabled() ? '1' : '0';
    return s;
  }
  bool WaitPainted() {
    return WaitUntil([&] { return pane->Panel().Statistics().PicturesPainted > 0; });
  }
  int IniInt(const char* key) { return settings->Ini().ReadInteger(TSettingsStore::kSection, key, -99); }

  std::unique_ptr<TSettingsStore> settings;
  TFakeList list;
  std::unique_ptr<TPreviewPane> pane;
};

bool HasLitPixels(const QImage& image) {
  int lit = 0;
  for (int y = 0; y < image.height(); y += 5)
    for (int x = 0; x < image.width(); x += 5) {
      const QColor c = image.pixelColor(x, y);
      lit += c.red() + c.green() + c.blue() > 60;
    }
  return lit > 50;
}

}  // namespace

TEST(PaneClockText, HoursUnpaddedMinutesAndSecondsTwoDigits) {
  EXPECT_EQ(TPreviewPane::ClockText(3725), "1:02:05");
  EXPECT_EQ(TPreviewPane::ClockText(0), "0:00:00");
  EXPECT_EQ(TPreviewPane::ClockText(-4), "0:00:00");
  EXPECT_EQ(TPreviewPane::ClockText(36000 + 59), "10:00:59");
}

TEST_F(PreviewPaneTest, PlayPausePlayStopFollowThePartsTable) {
  list.Files = {Fixture("mpeg4_aac.mp4"), Fixture("h264_aac.mkv"), Fixture("tone.mp3")};
  MakePane();
  EXPECT_EQ(Buttons(), "1000");
  EXPECT_EQ(Text("lblTime"), "00:00:00 / ");
  EXPECT_EQ(Text("lblPTS"), "00:00:00");

  // Rows but none selected: row 0 is selected and plays.
  QTest::mouseClick(Button("imgbtnPlay"), Qt::LeftButton);
  EXPECT_EQ(list.Selected, 0);
  EXPECT_FALSE(pane->Stopped());
  EXPECT_EQ(Buttons(), "0111");
  EXPECT_TRUE(Child<TTrackBar2>("trcPreview")->isEnabled());
  EXPECT_FALSE(Button("imgbtnPre")->isEnabled());
  EXPECT_TRUE(Button("imgbtnNext")->isEnabled());
  EXPECT_EQ(Text("lblPTS"), "0:00:03");
  EXPECT_TRUE(list.Logged("duration: 3.0"));
  EXPECT_TRUE(list.Logged("frame size: 320x240"));
  ASSERT_TRUE(WaitPainted());
  EXPECT_TRUE(HasLitPixels(pane->Panel().grab().toImage()));
  ASSERT_TRUE(WaitUntil([&] { return Text("lblTime") == "0:00:01 / "; }));
  EXPECT_GT(Child<TTrackBar2>("trcPreview")->PositionL(), 0);

  QTest::mouseClick(Button("imgbtnPause"), Qt::LeftButton);
  EXPECT_TRUE(pane->Paused());
  EXPECT_FALSE(pane->Stopped());
  EXPECT_TRUE(pane->Player().IsPaused());
  EXPECT_EQ(Buttons(), "1011");
  // The picture stays while paused.
  QTest::qWait(100);
  EXPECT_TRUE(HasLitPixels(pane->Panel().grab().toImage()));

  QTest::mouseClick(Button("imgbtnPlay"), Qt::LeftButton);
  EXPECT_FALSE(pane->Paused());
  EXPECT_FALSE(pane->Player().IsPaused());
  EXPECT_EQ(Buttons(), "0111");

  QTest::mouseClick(Button("imgbtnStop"), Qt::LeftButton);
  EXPECT_TRUE(pane->Stopped());
  EXPECT_FALSE(pane->Paused());
  EXPECT_EQ(Buttons(), "1000");
  EXPECT_EQ(Text("lblTime"), "00:00:00 / ");
  EXPECT_EQ(Text("lblPTS"), "00:00:00");
  EXPECT_FALSE(Child<TTrackBar2>("trcPreview")->isEnabled());
  EXPECT_EQ(Child<TTrackBar2>("trcPreview")->PositionL(), 0);
  EXPECT_FALSE(pane->Panel().HasPicture());
  EXPECT_FALSE(HasLitPixels(pane->Panel().grab().toImage()));
}

TEST_F(PreviewPaneTest, EndOfFileResetsThePane) {
  list.Files = {Fixture("rotated_90.mp4")};
  list.Selected = 0;
  MakePane();
  pane->PlaySelected();
  ASSERT_FALSE(pane->Stopped());
  ASSERT_TRUE(WaitUntil([&] { return pane->Stopped(); }, 15000));
  EXPECT_FALSE(pane->Paused());
  EXPECT_EQ(Buttons(), "1000");
  EXPECT_EQ(Text("lblTime"), "00:00:00 / ");
  EXPECT_EQ(Text("lblPTS"), "00:00:00");
  EXPECT_FALSE(Child<TTrackBar2>("trcPreview")->isEnabled());
  EXPECT_EQ(Child<TTrackBar2>("trcPreview")->PositionL(), 0);
  // Paused at the start, ready to play again from there.
  EXPECT_TRUE(WaitUntil([&] { return pane->Player().IsPaused(); }));
  QTest::mouseClick(Button("imgbtnPlay"), Qt::LeftButton);
  EXPECT_FALSE(pane->Stopped());
  EXPECT_EQ(Buttons(), "0111");
  EXPECT_FALSE(pane->Player().IsPaused());
}

TEST_F(PreviewPaneTest, PlayOnAnEmptyListRunsAddAndPlaysTheFirstRow) {
  MakePane();
  list.ToAdd = {Fixture("mpeg4_aac.mp4"), Fixture("h264_aac.mkv")};
  QTest::mouseClick(Button("imgbtnPlay"), Qt::LeftButton);
  EXPECT_EQ(list.AddCalls, 1);
  EXPECT_EQ(list.Selected, 0);
  EXPECT_FALSE(pane->Stopped());
  EXPECT_EQ(Buttons(), "0111");
  EXPECT_TRUE(Button("imgbtnNext")->isEnabled());
  EXPECT_TRUE(WaitPainted());
  // Files added later (another Add, a drop) do not start anything.
  pane->FilesAdded();
  EXPECT_EQ(pane->Player().FileName(), Fixture("mpeg4_aac.mp4").toStdString());
}

// As the Part has it, a cancelled Add leaves Play's request waiting: the
// files of the next Add play. Playing a row answers the request instead.
TEST_F(PreviewPaneTest, CancelledAddLeavesTheRequestUntilFilesCome) {
  MakePane();
  QTest::mouseClick(Button("imgbtnPlay"), Qt::LeftButton);
  EXPECT_EQ(list.AddCalls, 1);
  EXPECT_TRUE(pane->Stopped());
  list.ToAdd = {Fixture("h264_aac.mkv")};
  list.RunAdd();
  EXPECT_FALSE(pane->Stopped());
  EXPECT_EQ(list.Selected, 0);

  pane->imgbtnStopClick();
  list.Files.clear();
  list.ToAdd.clear();
  QTest::mouseClick(Button("imgbtnPlay"), Qt::LeftButton);  // cancelled again
  list.Files = {Fixture("mpeg4_aac.mp4")};
  list.Selected = 0;
  pane->PlaySelected();
  pane->imgbtnStopClick();
  list.ToAdd = {Fixture("h264_aac.mkv")};
  list.RunAdd();
  EXPECT_TRUE(pane->Stopped());
}

// The real main window: its Add finishes in the background, then the first
// row plays.
TEST_F(PreviewPaneTest, MainWindowPlayOnAnEmptyListPlaysWhatAddBrings) {
  TfrmMain window;
  window.show();
  files.NextFiles = {Fixture("mpeg4_aac.mp4"), Fixture("h264_aac.mkv")};
  auto* play = window.findChild<QToolButton*>("imgbtnPlay");
  ASSERT_NE(play, nullptr);
  QTest::mouseClick(play, Qt::LeftButton);
  EXPECT_EQ(files.OpenCalls, 1);
  ASSERT_TRUE(WaitUntil([&] { return !window.Pane().Stopped(); }, 15000));
  EXPECT_EQ(window.SelectedRow(), 0);
  EXPECT_EQ(window.Pane().Player().FileName(), Fixture("mpeg4_aac.mp4").toStdString());
  EXPECT_TRUE(WaitUntil([&] { return window.Pane().Panel().Statistics().PicturesPainted > 0; }));
  window.Pane().imgbtnStopClick();
}

TEST_F(PreviewPaneTest, PreviousAndNextFollowTheSelection) {
  list.Files = {Fixture("mpeg4_aac.mp4"), Fixture("h264_aac.mkv"), Fixture("mpeg2_mp2.mpg")};
  MakePane();
  list.Selected = 1;
  pane->UpdatePreviousNext();
  EXPECT_TRUE(Button("imgbtnPre")->isEnabled());
  EXPECT_TRUE(Button("imgbtnNext")->isEnabled());
  QTest::mouseClick(Button("imgbtnNext"), Qt::LeftButton);
  EXPECT_EQ(list.Selected, 2);
  EXPECT_FALSE(pane->Stopped());
  EXPECT_TRUE(Button("imgbtnPre")->isEnabled());
  EXPECT_FALSE(Button("imgbtnNext")->isEnabled());
  EXPECT_TRUE(list.Logged("mpeg2"));
  // Next on the last row only updates the buttons.
  pane->imgbtnNextClick();
  EXPECT_EQ(list.Selected, 2);
  // Previous while paused plays the row before from its start.
  pane->imgbtnPauseClick();
  QTest::mouseClick(Button("imgbtnPre"), Qt::LeftButton);
  EXPECT_EQ(list.Selected, 1);
  EXPECT_FALSE(pane->Paused());
  EXPECT_FALSE(pane->Player().IsPaused());
  EXPECT_EQ(pane->Player().FileName(), Fixture("h264_aac.mkv").toStdString());
  list.Selected = 0;
  pane->UpdatePreviousNext();
  EXPECT_FALSE(Button("imgbtnPre")->isEnabled());
}

TEST_F(PreviewPaneTest, VolumeAndMuteWriteTheirKeys) {
  WriteSettings("[settings]\nvolume=96\nmute=0\n");
  list.Files = {Fixture("h264_aac.mkv")};
  MakePane();
  auto* volume = Child<TTrackBar2>("trcVolume");
  EXPECT_EQ(volume->PositionL(), 96);
  volume->SetPositionL(40);
  EXPECT_EQ(IniInt("volume"), 40);
  EXPECT_EQ(pane->Player().AudioVolume(), 40);
  QTest::mouseClick(Button("imgbtnMute"), Qt::LeftButton);
  EXPECT_EQ(IniInt("mute"), 1);
  EXPECT_TRUE(pane->Player().Mute());
  QTest::mouseClick(Button("imgbtnMute"), Qt::LeftButton);
  EXPECT_EQ(IniInt("mute"), 0);
  EXPECT_FALSE(pane->Player().Mute());

  // Opening a file takes "mute" (1 mutes) and the bar's volume.
  settings->SetMute(true);
  pane->PlaySelected();
  EXPECT_TRUE(pane->Player().Mute());
  EXPECT_TRUE(Button("imgbtnMute")->isChecked());
  EXPECT_EQ(pane->Player().AudioVolume(), 40);
  // Another value leaves the player as it is.
  settings->Ini().WriteInteger(TSettingsStore::kSection, "mute", 7);
  pane->PlaySelected();
  EXPECT_TRUE(pane->Player().Mute());
}

// A first start plays audibly; a volume the user saved, silence too, stays.
TEST_F(PreviewPaneTest, VolumeAtFirstStartIsAudibleAndASavedOneStays) {
  struct Case {
    const char* settings;
    int volume;
  } cases[] = {{"", 96}, {"[settings]\nmute=0\n", 96}, {"[settings]\nvolume=0\n", 0}, {"[settings]\nvolume=30\n", 30}};
  list.Files = {Fixture("h264_aac.mkv")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    pane.reset();
    WriteSettings(c.settings);
    MakePane();
    EXPECT_EQ(Child<TTrackBar2>("trcVolume")->PositionL(), c.volume);
    pane->PlaySelected();
    EXPECT_EQ(pane->Player().AudioVolume(), c.volume);
    pane->imgbtnStopClick();
  }
}

TEST_F(PreviewPaneTest, KeysPlayPauseSeekVolumeAndMute) {
  WriteSettings("[settings]\nvolume=64\nmute=0\n");
  list.Files = {Fixture("mpeg4_aac.mp4")};
  MakePane();
  QWidget* video = &pane->Panel();
  QTest::keyClick(video, Qt::Key_Space);
  ASSERT_FALSE(pane->Stopped());
  ASSERT_TRUE(WaitPainted());
  QTest::keyClick(video, Qt::Key_Space);
  EXPECT_TRUE(pane->Paused());
  QTest::keyClick(video, Qt::Key_Space);
  EXPECT_FALSE(pane->Paused());

  QTest::keyClick(video, Qt::Key_Up);
  EXPECT_EQ(IniInt("volume"), 72);
  QTest::keyClick(video, Qt::Key_Down);
  QTest::keyClick(video, Qt::Key_Down);
  EXPECT_EQ(IniInt("volume"), 56);
  QTest::keyClick(video, Qt::Key_M);
  EXPECT_EQ(IniInt("mute"), 1);
  EXPECT_TRUE(Button("imgbtnMute")->isChecked());

  // Right: 5 s on, which is past this 3 s file's end: to its end.
  auto* bar = Child<TTrackBar2>("trcPreview");
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(Text("lblTime"), "0:00:03 / ");
  EXPECT_EQ(bar->PositionL(), bar->Max());
  // Home: the start, whatever the file reports meanwhile.
  pane->imgbtnPauseClick();
  QTest::keyClick(bar, Qt::Key_Home);
  EXPECT_EQ(Text("lblTime"), "0:00:00 / ");
  EXPECT_EQ(bar->PositionL(), 0);
  // Left from the start stays there.
  QTest::keyClick(video, Qt::Key_Left);
  EXPECT_EQ(bar->PositionL(), 0);
}

TEST_F(PreviewPaneTest, PositionBarSeeksOnReleaseAndShowsTheTimeUnderTheMouse) {
  list.Files = {Fixture("mpeg4_aac.mp4")};
  MakePane();
  auto* bar = Child<TTrackBar2>("trcPreview");
  // Nothing open: no duration, no division by it.
  EXPECT_EQ(bar->PositionText(bar->Max()), "0:00:00");
  pane->PlaySelected();
  ASSERT_TRUE(WaitPainted());
  pane->imgbtnPauseClick();
  // Max is the bar's width in pixels when the file opened.
  ASSERT_GT(bar->Max(), 100);
  // The 3 s file: half way is 1.5 s, shown rounded to even as 2.
  EXPECT_EQ(bar->PositionText(bar->Max() / 2), "0:00:02");
  EXPECT_EQ(bar->PositionText(bar->Max()), "0:00:03");

  const QPoint at(bar->width() * 3 / 4, bar->height() / 2);
  QTest::mousePress(bar, Qt::LeftButton, {}, at);
  const int position = bar->PositionL();
  EXPECT_NEAR(position, bar->Max() * 3 / 4, 10);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
  EXPECT_EQ(Text("lblTime"), TPreviewPane::ClockText(std::llround(position * 3.0 / bar->Max())) + " / ");
  // While the seek lands, reports from before it leave the thumb alone.
  EXPECT_EQ(bar->PositionL(), position);
  // The seek lands on the key picture before the time (one every 0.48 s here).
  const int64_t target = static_cast<int64_t>(position) * 3000000 / bar->Max();
  int64_t pts = -1;
  const bool landed = WaitUntil([&] {
    pane->Player().GetCurrentPicture(pts);
    return pts > target - 500000 && pts <= target;
  });
  EXPECT_TRUE(landed) << pts << " for " << target;
}

TEST_F(PreviewPaneTest, SnapshotWritesTheFilesAndOpensTheFolder) {
  const QString folder = HomeDir() + "/snaps";
  WriteSettings(("[settings]\nSnapOutPutDir=" + folder + "\nsnapBmp=0\njpgCmp=80\n").toStdString());
  list.Files = {Fixture("bars_bt709.mp4")};
  MakePane();
  // No picture yet: nothing happens.
  pane->imgbtnSnapClick();
  EXPECT_TRUE(desktop.Opened.isEmpty());
  pane->PlaySelected();
  ASSERT_TRUE(WaitPainted());
  pane->imgbtnPauseClick();
  QTest::mouseClick(Button("imgbtnSnap"), Qt::LeftButton);
  EXPECT_TRUE(messages.Shown.empty());
  ASSERT_EQ(desktop.Opened, QStringList{folder});
  const QImage full(folder + "/Snapshot_full.jpg"), small(folder + "/Snapshot_small.jpg");
  EXPECT_EQ(full.size(), QSize(640, 360));
  EXPECT_EQ(small.size(), pane->Panel().size());
  EXPECT_FALSE(QFileInfo::exists(folder + "/Snapshot_full.bmp"));
  // The snapshot has the screen's colours: the BT.709 yellow bar.
  const QColor yellow = full.pixelColor(640 * 3 / 14, 180);
  EXPECT_NEAR(yellow.red(), 191, 6);
  EXPECT_NEAR(yellow.green(), 191, 6);
  EXPECT_NEAR(yellow.blue(), 0, 8);
}

// The pane's side of the fallback: the message, then the replacement opened.
TEST_F(PreviewPaneTest, SnapshotFolderFallbackIsShownAndOpened) {
  WriteSettings("[settings]\nSnapOutPutDir=/proc/no/such/folder\nsnapJpg=0\n");
  list.Files = {Fixture("h264_aac.mkv")};
  MakePane();
  pane->PlaySelected();
  ASSERT_TRUE(WaitPainted());
  pane->imgbtnSnapClick();
  const QString fallback = HomeDir() + "/clipyard";
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Caption, "Warning");
  EXPECT_TRUE(messages.Shown[0].Text.contains(fallback));
  EXPECT_EQ(desktop.Opened, QStringList{fallback});
  EXPECT_TRUE(QFileInfo::exists(fallback + "/Snapshot_full.bmp"));
  EXPECT_TRUE(QFileInfo::exists(fallback + "/Snapshot_small.bmp"));
}
