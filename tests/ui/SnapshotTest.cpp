// The snapshot writer the player pane and the progress window share: which
// files each switch writes and at which sizes, the fallback folder with its
// message, and a write that fails naming its file.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include "UiTestSupport.h"
#include "jobs/Snapshots.h"
#include "jobs/settings/SettingsStore.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RunControl.h"

namespace {

// Each test gets a settings store read from the shared settings file and a solid 64 x 48 picture,
// so every full-size file it checks is expected at exactly 64 x 48.
class SnapshotTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    settings = std::make_unique<TSettingsStore>(SettingsFile());
    picture = QImage(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
  }
  std::unique_ptr<TSettingsStore> settings;
  QImage picture;
};

// One row of the switch table: the four switches, passed to the setters as ints, and the file
// names the row expects in its folder.
struct TSwitches {
  int full, small, bmp, jpg;
  QStringList files;
};

}  // namespace

TEST_F(SnapshotTest, SwitchesChooseTheFiles) {
  // Per these rows, a file appears only when its size and its format are both switched on; a row
  // with both sizes off or both formats off expects an empty folder.
  const TSwitches table[] = {
      {1, 1, 1, 1, {"Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"}},
      {1, 0, 1, 1, {"Snapshot_full.bmp", "Snapshot_full.jpg"}},
      {0, 1, 1, 0, {"Snapshot_small.bmp"}},
      {0, 1, 0, 1, {"Snapshot_small.jpg"}},  // the Part's edge case
      {1, 1, 0, 0, {}},
      {0, 0, 1, 1, {}},
  };
  int run = 0;
  for (const TSwitches& t : table) {
    SCOPED_TRACE(testing::Message() << t.full << t.small << t.bmp << t.jpg);
    // Each row writes to its own numbered folder, so files from earlier rows never appear in this
    // row's listing.
    const QString folder = HomeDir() + QString("/snap%1").arg(run++);
    settings->SetSnapOutPutDir(folder);
    settings->SetSnapFullSize(t.full);
    settings->SetSnapSmallSize(t.small);
    settings->SetSnapBmp(t.bmp);
    settings->SetSnapJpg(t.jpg);
    // The small size, 37 x 24, has a different aspect from 64 x 48, so the size check below shows
    // the small picture is stretched rather than fitted.
    const TSnapshotResult result = WriteSnapshots(picture, QSize(37, 24), *settings);
    EXPECT_TRUE(result.Ok());
    EXPECT_TRUE(result.FolderWarning.isEmpty());
    EXPECT_EQ(result.Folder, folder);
    // The listing is sorted by name, so the expected names are sorted too and the table may list
    // them in any order.
    QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
    QStringList expected = t.files;
    expected.sort();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(result.Written.size(), expected.size());
    for (const QString& name : expected) {
      QImageReader reader(folder + "/" + name);
      // The format the reader reports must match the suffix: "bmp" for .bmp and "jpeg" for .jpg.
      EXPECT_EQ(reader.format(), name.endsWith(".bmp") ? "bmp" : "jpeg") << name.toStdString();
      // The small picture is stretched to the given size, aspect ignored.
      EXPECT_EQ(reader.size(), name.contains("small") ? QSize(37, 24) : QSize(64, 48)) << name.toStdString();
    }
  }
}

TEST_F(SnapshotTest, ExistingFilesAreReplacedAndQualityIsJpgCmp) {
  const QString folder = HomeDir() + "/q";
  settings->SetSnapOutPutDir(folder);
  settings->SetSnapBmp(false);
  settings->SetSnapSmallSize(false);
  // The XOR pattern gives every pixel detail, so JPEG quality changes the file size a lot; a flat
  // fill would compress to nearly the same size at any quality.
  QImage noisy(256, 256, QImage::Format_RGB32);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) noisy.setPixelColor(x, y, QColor(((x * 7) ^ (y * 13)) & 255, x, y));
  settings->SetJpgCmp(95);
  ASSERT_TRUE(WriteSnapshots(noisy, QSize(10, 10), *settings).Ok());
  const qint64 fine = QFileInfo(folder + "/Snapshot_full.jpg").size();
  // The second write goes to the same file name; coming out at less than half the size shows the
  // file was replaced and that quality 10 was used.
  settings->SetJpgCmp(10);
  ASSERT_TRUE(WriteSnapshots(noisy, QSize(10, 10), *settings).Ok());
  const qint64 coarse = QFileInfo(folder + "/Snapshot_full.jpg").size();
  EXPECT_LT(coarse * 2, fine);
}

// Mend: the replacement folder is written to, not the bad one.
TEST_F(SnapshotTest, UnusableFolderFallsBackToClipyardAndSaysSo) {
  // A folder under /proc cannot be created, which forces the fallback.
  settings->SetSnapOutPutDir("/proc/no/such/folder");
  const TSnapshotResult result = WriteSnapshots(picture, QSize(32, 24), *settings);
  const QString fallback = HomeDir() + "/clipyard";
  EXPECT_EQ(result.FolderWarning, "Cannot create output directory:/proc/no/such/folder.It will create default "
                                  "directory " + fallback + "!");
  EXPECT_EQ(result.Folder, fallback);
  // The fallback is also stored back into the settings, so later writes go there directly.
  EXPECT_EQ(settings->SnapOutPutDir(), fallback);
  EXPECT_TRUE(result.Ok());
  // With no switch changed, all four files are expected.
  EXPECT_EQ(result.Written.size(), 4);
  for (const char* name : {"Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"})
    EXPECT_TRUE(QFileInfo::exists(fallback + "/" + name)) << name;
}

TEST_F(SnapshotTest, FailedWriteNamesTheFile) {
  const QString folder = HomeDir() + "/blocked";
  // A folder where a file should go cannot be replaced by it.
  ASSERT_TRUE(QDir().mkpath(folder + "/Snapshot_full.jpg"));
  settings->SetSnapOutPutDir(folder);
  const TSnapshotResult result = WriteSnapshots(picture, QSize(32, 24), *settings);
  EXPECT_FALSE(result.Ok());
  ASSERT_EQ(result.Failures.size(), 1);
  EXPECT_TRUE(result.Failures[0].contains(folder + "/Snapshot_full.jpg")) << result.Failures[0].toStdString();
  // The failure stops only that file: the other three are still written.
  EXPECT_EQ(result.Written.size(), 3);
}

TEST_F(SnapshotTest, NoPictureWritesNothing) {
  settings->SetSnapOutPutDir(HomeDir() + "/none");
  // A null picture: nothing written, no folder reported and none created.
  const TSnapshotResult result = WriteSnapshots(QImage(), QSize(32, 24), *settings);
  EXPECT_TRUE(result.Written.isEmpty());
  EXPECT_TRUE(result.Folder.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(HomeDir() + "/none"));
}

// The progress window hands both pictures, the small one as it shows it.
TEST_F(SnapshotTest, BothPicturesAsGiven) {
  const QString folder = HomeDir() + "/both";
  settings->SetSnapOutPutDir(folder);
  settings->SetSnapJpg(false);
  QImage shown(30, 20, QImage::Format_RGB32);
  shown.fill(Qt::blue);
  // When a small picture is given, it is written at its own 30 x 20 instead of being scaled from
  // the full one.
  const TSnapshotResult result = WriteSnapshots(picture, shown, *settings);
  EXPECT_TRUE(result.Ok());
  EXPECT_EQ(QImage(folder + "/Snapshot_small.bmp").size(), QSize(30, 20));
  EXPECT_EQ(QImage(folder + "/Snapshot_full.bmp").size(), QSize(64, 48));
}

// The progress window's snapshot button reaches the same writer.
TEST_F(SnapshotTest, ProgressWindowSnapshotsGoThroughTheWriter) {
  const QString folder = HomeDir() + "/fromrun";
  // With snapBmp=0 only the two JPEG files are expected; the window reads this settings file when
  // it is built.
  WriteSettings(("[settings]\nSnapOutPutDir=" + folder + "\nsnapBmp=0\n").toStdString());
  TfrmMain window;
  QImage shown(40, 30, QImage::Format_RGB32);
  shown.fill(Qt::green);
  // The checks follow the emit at once, so the writing happens before emit returns.
  emit window.Runs().SnapshotAsked(picture, shown);
  EXPECT_EQ(QImage(folder + "/Snapshot_full.jpg").size(), QSize(64, 48));
  EXPECT_EQ(QImage(folder + "/Snapshot_small.jpg").size(), QSize(40, 30));
  // After writing, the folder is opened once, and nothing else is.
  EXPECT_EQ(desktop.Opened, QStringList{folder});
}
