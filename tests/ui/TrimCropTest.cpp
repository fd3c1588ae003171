// The trim dialog and the crop and picture-effects dialog: what Ok stores
// (through the main window, with the list's "Trimmed Length"), bad files,
// the margin rules on a 720 x 576 clip, the live preview against the
// conversion's renderer, finding black bars, and a conversion afterwards.
#include <cmath>
#include <cstring>
#include <filesystem>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "UiTestSupport.h"
#include "jobs/effects/FrameEffects.h"
#include "jobs/effects/WatermarkRenderer.h"
#include "jobs/settings/SettingsStore.h"
#include "jobs/settings/ProfileStore.h"
#include "media/picture/Bitmap.h"
#include "ui/dialogs/WinCrop.h"
#include "ui/dialogs/WinTrim.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RunControl.h"
#include "ui/models/FileListModel.h"
#include "ui/widgets/RectTracker.h"
#include "ui/widgets/TrackBar2.h"

namespace {

constexpr int64_t kS = 1000000;

class TrimCropTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    out_ = std::make_unique<TempDir>();
    WriteSettings("[settings]\nOutPutDir=" + out_->path() + "\nmute=1\n");
    settings_ = std::make_unique<TSettingsStore>(SettingsFile());
  }
  static TlvFilesRecord RecordOf(const std::string& fixture) {
    TlvFilesRecord r;
    r.SourceFile = QString::fromStdString(FixturePath(fixture));
    return r;
  }
  template <typename T>
  static T* Child(QWidget* dialog, const char* name) {
    T* w = dialog->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Sets both thumbs of a range bar, in an order its clamping lets through.
  static void SetRange(TTrackBar2* bar, int start, int end) {
    if (start >= bar->PositionU()) {
      bar->SetPositionU(end);
      bar->SetPositionL(start);
    } else {
      bar->SetPositionL(start);
      bar->SetPositionU(end);
    }
  }
  static void Click(QWidget* dialog, const char* button) {
    QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton);
  }
  // Waits until the crop dialog has drawn outputs from fresh pictures.
  static bool WaitForPreviews(TfrmCrop& crop, int count) {
    return WaitUntil([&] { return crop.PreviewCount() >= count && !crop.SourcePicture().Empty(); }, 20000);
  }

  std::unique_ptr<TempDir> out_;
  std::unique_ptr<TSettingsStore> settings_;
};

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.Width()) * 3) != 0) return false;
  return true;
}

TBitmap Cropped(const TBitmap& in, const TCropMargins& m) {
  TBitmap out(in.Width() - m.Left - m.Right, in.Height() - m.Up - m.Down);
  for (int y = 0; y < out.Height(); ++y)
    std::memcpy(out.ScanLine(y), in.ScanLine(m.Up + y) + 3 * m.Left, static_cast<size_t>(out.Width()) * 3);
  return out;
}

}  // namespace

// Through the main window: what Ok stores for ranges chosen on the bar, and
// the list's "Trimmed Length" after it; reopening shows the stored range.
TEST_F(TrimCropTest, TrimStoresTheRangeAndTheListFollows) {
  TfrmMain window;
  window.show();
  Add(window, {Copy("pal_720x576.mp4", "clip.mp4")});
  ASSERT_EQ(window.Files().Count(), 1);
  struct Case {
    const char* what;
    int start, end;  // thumb positions, seconds
    int64_t trimStart, trimLength;
    const char* kept;
  };
  const Case cases[] = {
      {"1 to 3 s", 1, 3, 1 * kS, 2 * kS, "2"},
      {"the whole file", 0, 4, 0, 0, "4"},
      {"1 s to the end", 1, 4, 1 * kS, 0, "3"},
      // The start cannot reach the end: it stops a second before it.
      {"start pushed onto the end", 3, 3, 2 * kS, 1 * kS, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.mniTrimClick();
    TfrmTrim* trim = window.TrimDialog();
    ASSERT_NE(trim, nullptr);
    ASSERT_TRUE(trim->isVisible());
    ASSERT_TRUE(trim->OpenError().isEmpty()) << trim->OpenError().toStdString();
    auto* bar = Child<TTrackBar2>(trim, "trcPosition");
    ASSERT_EQ(bar->Max(), 4);
    bar->SetPositionU(c.end);
    bar->SetPositionL(c.start);
    Click(trim, "btnOk");
    EXPECT_FALSE(trim->isVisible());
    const TlvFilesRecord& r = window.Files().Record(0);
    EXPECT_EQ(r.TrimStart, c.trimStart);
    EXPECT_EQ(r.TrimLength, c.trimLength);
    TFileListModel& list = window.Files();
    EXPECT_EQ(list.data(list.index(0, TFileListModel::colTrimmed), Qt::DisplayRole).toString(), c.kept);
  }

  // Reopened: the stored range (2 s, 1 s long) in the edits and on the thumbs.
  window.mniTrimClick();
  TfrmTrim* trim = window.TrimDialog();
  EXPECT_EQ(Child<QLineEdit>(trim, "edtStart")->text(), "0:00:02.000");
  EXPECT_EQ(Child<QLineEdit>(trim, "edtTrimLength")->text(), "0:00:03.000");
  auto* bar = Child<TTrackBar2>(trim, "trcPosition");
  EXPECT_EQ(bar->PositionL(), 2);
  EXPECT_EQ(bar->PositionU(), 3);
  // Cancel keeps the record.
  SetRange(bar, 0, 4);
  Click(trim, "btnCancel");
  EXPECT_EQ(window.Files().Record(0).TrimStart, 2 * kS);
  EXPECT_EQ(window.Files().Record(0).TrimLength, 1 * kS);
}

TEST_F(TrimCropTest, TrimDefaultMovesTheThumbsAndTheKeysSetTheRange) {
  TfrmTrim trim(*settings_);
  TlvFilesRecord r = RecordOf("pal_720x576.mp4");
  r.TrimStart = 1 * kS;
  r.TrimLength = 2 * kS;
  trim.Start(r);
  ASSERT_TRUE(trim.OpenError().isEmpty()) << trim.OpenError().toStdString();
  auto* bar = Child<TTrackBar2>(&trim, "trcPosition");
  ASSERT_EQ(bar->PositionL(), 1);
  ASSERT_EQ(bar->PositionU(), 3);
  Click(&trim, "btnDefault");
  EXPECT_EQ(bar->PositionL(), 0);
  EXPECT_EQ(bar->PositionU(), bar->Max());
  EXPECT_EQ(Child<QLineEdit>(&trim, "edtStart")->text(), "0:00:00.000");
  EXPECT_EQ(Child<QLineEdit>(&trim, "edtTrimLength")->text(), ClockTextMs(trim.DurationUs()));

  // One mapping for both thumbs: the pixel of a second is that second for either.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->ThumbCentre(3) + 2, bar->height() / 2));
  EXPECT_EQ(bar->PositionU(), 3);
  EXPECT_EQ(trim.Range().EndUs, 3 * kS);
  SetRange(bar, 0, 4);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->ThumbCentre(1) + 2, bar->height() / 2));
  EXPECT_EQ(bar->PositionL(), 1);
  EXPECT_EQ(trim.Range().StartUs, 1 * kS);
  Click(&trim, "btnDefault");

  // Paused at a picture after 1.5 s: I and O take its time, to the microsecond.
  ASSERT_TRUE(WaitUntil([&] { return trim.PositionUs() > 1500000; }));
  QTest::keyClick(&trim, Qt::Key_Space);
  EXPECT_TRUE(trim.Paused());
  ASSERT_TRUE(WaitUntil([&] { return trim.Player().IsPaused(); }));
  int64_t before = -1, here = -1;
  trim.Player().GetCurrentPicture(before);
  QTest::keyClick(&trim, Qt::Key_Period);
  ASSERT_TRUE(WaitUntil([&] {
    trim.Player().GetCurrentPicture(here);
    return here > before;
  })) << "a picture on";
  EXPECT_EQ(here, before + 40000);
  QTest::keyClick(&trim, Qt::Key_O);
  EXPECT_EQ(trim.Range().EndUs, here);
  // The keys work wherever the focus is, a read-only field too.
  QTest::keyClick(Child<QLineEdit>(&trim, "edtStart"), Qt::Key_I);
  // The start stops a second before the end.
  EXPECT_EQ(trim.Range().StartUs, here - kS);
  EXPECT_EQ(Child<QLineEdit>(&trim, "edtStart")->text(), ClockTextMs(here - kS));
  TlvFilesRecord stored = r;
  ASSERT_TRUE(trim.Apply(stored));
  EXPECT_EQ(stored.TrimStart, here - kS);
  EXPECT_EQ(stored.TrimLength, kS);
  // A picture back is the picture before, not the key frame before it.
  QTest::keyClick(&trim, Qt::Key_Comma);
  int64_t shown = -1;
  EXPECT_TRUE(WaitUntil([&] {
    trim.Player().GetCurrentPicture(shown);
    return shown == here - 40000;
  })) << shown << " shown, " << here << " before";
  EXPECT_TRUE(trim.Player().IsPaused());
  trim.reject();
}

// A file that does not play: a clear message, no crash, and Ok changes nothing.
TEST_F(TrimCropTest, FilesThatDoNotPlayLeaveTheRecord) {
  for (const std::string& file : {FixturePath("not_media.mp4"), Sources().file("gone.mp4")}) {
    SCOPED_TRACE(file);
    TlvFilesRecord r;
    r.SourceFile = QString::fromStdString(file);
    r.Duration = 60;
    r.TrimStart = 5 * kS;
    r.TrimLength = 2 * kS;
    r.MarginUp = 12;
    r.CropTop = 22;
    r.Brightness = 300;
    r.Exposure = -20;
    r.Zoom = "pan";
    {
      TfrmTrim trim(*settings_);
      trim.Start(r);
      EXPECT_FALSE(trim.OpenError().isEmpty());
      EXPECT_TRUE(trim.OpenError().contains(QString::fromStdString(file).section('/', -1)));
      EXPECT_TRUE(Child<QLabel>(&trim, "lblMessage")->isVisibleTo(&trim));
      EXPECT_FALSE(Child<QWidget>(&trim, "imgbtnPlay")->isEnabled());
      Click(&trim, "btnDefault");
      Click(&trim, "btnOk");
      TlvFilesRecord after = r;
      EXPECT_FALSE(trim.Apply(after));
      EXPECT_EQ(after.TrimStart, 5 * kS);
      EXPECT_EQ(after.TrimLength, 2 * kS);
    }
    {
      TfrmCrop crop(*settings_);
      crop.Start(r);
      EXPECT_FALSE(crop.OpenError().isEmpty());
      // The controls show the record all the same.
      EXPECT_EQ(Child<QSpinBox>(&crop, "spedtBrightness")->value(), 300);
      EXPECT_EQ(Child<QSpinBox>(&crop, "spedUp")->value(), 12);
      crop.Timer1Timer();
      Click(&crop, "btnOk");
      TlvFilesRecord after = r;
      EXPECT_FALSE(crop.Apply(after));
      EXPECT_EQ(after.MarginUp, 12);
      EXPECT_EQ(after.CropTop, 22);
      EXPECT_EQ(after.Brightness, 300);
      EXPECT_EQ(after.Zoom, "pan");
    }
  }
}

// The worked numbers on a 720 x 576 clip: the picture area, up 30 -> CropTop
// 56, and the rectangle that will not get smaller than 10 pixels.
TEST_F(TrimCropTest, CropMarginsOnAPalClip) {
  TfrmCrop crop(*settings_);
  TlvFilesRecord r = RecordOf("pal_720x576.mp4");
  r.Zoom = "pan";
  crop.Start(r);
  ASSERT_TRUE(crop.OpenError().isEmpty()) << crop.OpenError().toStdString();
  EXPECT_EQ(crop.VideoSize(), QSize(720, 576));
  EXPECT_EQ(crop.PictureArea(), QRect(22, 1, 376, 301));
  auto* up = Child<QSpinBox>(&crop, "spedUp");
  auto* down = Child<QSpinBox>(&crop, "spedDown");
  auto* tracker = Child<TRectTracker>(&crop, "RectTracker");
  EXPECT_EQ(tracker->TrackRect(), QRect(22, 1, 376, 301));
  up->setValue(30);
  EXPECT_EQ(crop.SourceMargins().Up, 56);
  EXPECT_EQ(tracker->TrackRect(), QRect(22, 31, 376, 271));
  // Down to 10 pixels high; a page step further stops there.
  down->setValue(255);
  down->stepBy(10);
  EXPECT_EQ(down->value(), 261);
  EXPECT_EQ(tracker->TrackRect().height(), 10);
  down->stepBy(1);
  up->stepBy(1);
  EXPECT_EQ(down->value(), 261) << "refused";
  EXPECT_EQ(up->value(), 30) << "refused";
  up->stepBy(-1);
  EXPECT_EQ(up->value(), 29) << "a smaller margin is accepted";
  EXPECT_EQ(crop.SourceMargins().Up, 54);  // Round(29 x 576 / 301) = 55, made even

  // The rectangle's bottom handle dragged up 40 pixels, with the mouse.
  up->setValue(30);
  down->setValue(0);
  const QRect rect = tracker->TrackRect();
  const QPoint handle(rect.center().x(), rect.bottom());
  QTest::mousePress(tracker, Qt::LeftButton, {}, handle);
  QTest::mouseMove(tracker, handle - QPoint(0, 40));
  QTest::mouseRelease(tracker, Qt::LeftButton, {}, handle - QPoint(0, 40));
  EXPECT_EQ(down->value(), 40);
  EXPECT_EQ(crop.SourceMargins().Down, 76);  // Round(40 x 576 / 301) = 77

  Click(&crop, "btnOk");
  ASSERT_TRUE(crop.Apply(r));
  EXPECT_EQ(r.MarginUp, 30);
  EXPECT_EQ(r.MarginDown, 40);
  EXPECT_EQ(r.CropTop, 56);
  EXPECT_EQ(r.CropBottom, 76);
  EXPECT_EQ(r.CropLeft, 0);
  EXPECT_EQ(r.Zoom, "pan") << "the hidden zoom list leaves other modes alone";
}

// The output preview is the conversion's renderer on the cropped picture:
// with only exposure changed, no colour pass.
TEST_F(TrimCropTest, CropPreviewIsWhatTheConversionDraws) {
  TfrmCrop crop(*settings_);
  TlvFilesRecord r = RecordOf("pal_720x576.mp4");
  r.MarginLeft = 20;
  r.Exposure = 100;
  crop.Start(r);
  ASSERT_TRUE(crop.OpenError().isEmpty()) << crop.OpenError().toStdString();
  ASSERT_TRUE(WaitForPreviews(crop, 2));
  crop.imgbtnpauseClick();
  crop.Timer1Timer();
  const TCropMargins m = crop.SourceMargins();
  EXPECT_EQ(m.Left, 38);
  TBitmap expected = Cropped(crop.SourcePicture(), m);
  TWatermarkRenderer renderer([](int) { return nullptr; });
  TlvFilesRecord effects;
  effects.Exposure = 100;
  renderer.Render(nullptr, effects, expected, crop.SourcePts() / kS);
  EXPECT_TRUE(SamePixels(crop.OutputBitmap(), expected)) << "the preview is byte for byte the conversion's";
  // Both passes, as a preview that ran the colour pass too would draw: not the same.
  TBitmap bothPasses = Cropped(crop.SourcePicture(), m);
  AdjustColors(bothPasses, kNeutralBrightness, kNeutralContrast, kNeutralSaturation);
  AdjustExposure(bothPasses, 100);
  EXPECT_FALSE(SamePixels(crop.OutputBitmap(), bothPasses));
  EXPECT_FALSE(Child<TPictureBox>(&crop, "imgOutput")->Picture().isNull());

  // Changes show while paused: contrast on the same picture.
  const int64_t previews = crop.PreviewCount();
  Child<QSpinBox>(&crop, "spedtContrast")->setValue(40);
  crop.Timer1Timer();
  EXPECT_EQ(crop.PreviewCount(), previews + 1);

  // Reset and Ok: the stored neutral values, which the conversion leaves alone.
  r.ProcessText = true;
  Click(&crop, "btnEffectReset");
  Click(&crop, "btnOk");
  ASSERT_TRUE(crop.Apply(r));
  EXPECT_EQ(r.Brightness, 255);
  EXPECT_EQ(r.Contrast, 0);
  EXPECT_EQ(r.Saturation, 255);
  EXPECT_EQ(r.Exposure, 0);
  EXPECT_FALSE(r.ProcessText);
  EXPECT_EQ(r.Zoom, "lbox");
}

TEST_F(TrimCropTest, AutoDetectFindsLetterboxBars) {
  TfrmCrop crop(*settings_);
  crop.Start(RecordOf("letterbox.mp4"));
  ASSERT_TRUE(crop.OpenError().isEmpty()) << crop.OpenError().toStdString();
  ASSERT_TRUE(WaitForPreviews(crop, 3));
  Click(&crop, "btnAutoDetect");
  EXPECT_EQ(crop.SourceMargins(), (TCropMargins{30, 0, 30, 0}));
  EXPECT_TRUE(Child<QLabel>(&crop, "lblDetect")->text().contains("30 top")) << Child<QLabel>(&crop, "lblDetect")
                                                                                  ->text()
                                                                                  .toStdString();
  TlvFilesRecord r;
  ASSERT_TRUE(crop.Apply(r));
  EXPECT_EQ(r.CropTop, 30);
  EXPECT_EQ(r.CropBottom, 30);
  EXPECT_EQ(r.CropLeft, 0);
  // The rectangle shows it: 38 preview rows of the 301 (Round(30 x 301 / 240)).
  EXPECT_EQ(r.MarginUp, 38);
  EXPECT_EQ(r.MarginDown, 38);
  // The output preview has the cropped size.
  crop.Timer1Timer();
  EXPECT_EQ(crop.OutputBitmap().Height(), 180);
  crop.reject();
}

// Trim 1-3 s and crop 56 rows from the top in the dialogs, convert: the
// output is 2 s of the cropped picture.
TEST_F(TrimCropTest, AConversionCarriesTrimAndCrop) {
  TfrmMain window;
  window.show();
  window.Settings().SetFormatCode(202);
  // The format's offered choices, at the cropped size without scaling.
  TFormatChoices choices = DefaultChoices(TProfileStore(window.Global().ProfileFile()), 202);
  choices["paravideosize"] = "720x520";
  choices["parazoom"] = "full";
  for (const auto& [key, value] : choices) window.Settings().Ini().WriteString(FormatSection(202), key, value);
  Add(window, {Copy("pal_720x576.mp4", "clip.mp4")});
  ASSERT_EQ(window.Files().Count(), 1);

  window.mniTrimClick();
  TfrmTrim* trim = window.TrimDialog();
  SetRange(Child<TTrackBar2>(trim, "trcPosition"), 1, 3);
  Click(trim, "btnOk");

  // Closed from its title bar: Cancel, and the dialog is gone.
  window.mniCropClick();
  QPointer<TfrmCrop> closed = window.findChild<TfrmCrop*>();
  ASSERT_FALSE(closed.isNull());
  Child<QSpinBox>(closed, "spedUp")->setValue(30);
  closed->close();
  ASSERT_TRUE(WaitUntil([&] { return closed.isNull(); }));
  EXPECT_EQ(window.Files().Record(0).CropTop, 0);

  window.mniCropClick();
  auto* crop = window.findChild<TfrmCrop*>();
  ASSERT_NE(crop, nullptr);
  ASSERT_TRUE(crop->isVisible());
  Child<QSpinBox>(crop, "spedUp")->setValue(30);
  Click(crop, "btnOk");
  const TlvFilesRecord& r = window.Files().Record(0);
  EXPECT_EQ(r.TrimStart, 1 * kS);
  EXPECT_EQ(r.TrimLength, 2 * kS);
  EXPECT_EQ(r.CropTop, 56);
  ASSERT_TRUE(WaitUntil([&] { return window.findChild<TfrmCrop*>() == nullptr; })) << "made anew for every use";

  QSignalSpy ended(&window.Runs(), &TRunControl::RunEnded);
  window.btnStartClick();
  ASSERT_TRUE(window.Runs().Running());
  ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }, 60000));
  ASSERT_EQ(window.Files().Row(0).Progress, "100%");
  const ProbedFile probed = ProbeWithReference(window.Files().Record(0).DestFile.toStdString());
  const auto* video = probed.Stream("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->at("width"), "720");
  EXPECT_EQ(video->at("height"), "520");
  EXPECT_NEAR(std::stod(probed.format.at("duration")), 2.0, 0.1);
}
