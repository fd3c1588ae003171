// The watermark dialog: adding, ordering and keeping items, the layers'
// visibility by the time of each picture, files that do not play or
// pictures that are gone, and the way from the dialog into a converted file.
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QTest>

#include "UiTestSupport.h"
#include "jobs/effects/WatermarkRenderer.h"
#include "media/picture/Bitmap.h"
#include "ui/dialogs/WaterMarkDialog.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RunControl.h"
#include "ui/models/FileListModel.h"
#include "ui/widgets/LayerView.h"
#include "ui/widgets/TrackBar2.h"

namespace {

// Fixture with an output folder of its own: pictures made by Picture are saved there, and the
// settings name it as OutPutDir, so converted files land there too.
class WaterMarkTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    out_ = std::make_unique<TempDir>();
    // Written before any window is made, so a TfrmMain created in the test reads these settings.
    WriteSettings("[settings]\nOutPutDir=" + out_->path() + "\nmute=1\n");
  }
  // A picture file of one colour.
  QString Picture(const std::string& name, QSize size, QColor color, const char* format) const {
    // ARGB32 keeps the alpha of color, such as the 128 in the half-transparent red logo below.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    const QString file = QString::fromStdString(out_->file(name));
    // A failed save is reported as a test failure, but the path is still returned.
    EXPECT_TRUE(image.save(file, format));
    return file;
  }
  // A record as the file list would hold it, with only the source path and its length in whole
  // seconds filled in.
  static TlvFilesRecord Record(const std::string& fixture, int seconds) {
    TlvFilesRecord r;
    r.SourceFile = QString::fromStdString(FixturePath(fixture));
    r.Duration = seconds;
    return r;
  }
  static TWmRec Text(const QString& text, QRect box, int from, int to) {
    TWmRec m;
    // Kind 0 is a text item and Kind 1 a picture item, as the checks on Kind below show.
    m.Kind = 0;
    m.Text = text;
    m.Font.Family = "Sans";
    m.Font.PointSize = 14;
    m.Font.Styles = TWmFont::Italic;
    m.Font.Color = QColor(10, 20, 30);
    m.BackColor = QColor(200, 100, 50);
    m.UseBackColor = false;
    // These values all differ from the dialog's defaults for a new text (blue, 26 points, green
    // back colour in use, alpha 125), so a load that put defaults back would fail SameItems.
    m.TextLeft = box.left(), m.TextTop = box.top(), m.TextWidth = box.width(), m.TextHeight = box.height();
    m.TextAlpha = 77;
    m.StartSec = from, m.EndSec = to;
    return m;
  }
  static TWmRec Image(const QString& file, QRect box, int from, int to) {
    TWmRec m;
    m.Kind = 1;
    m.ImageFile = file;
    m.ImageLeft = box.left(), m.ImageTop = box.top(), m.ImageWidth = box.width(), m.ImageHeight = box.height();
    // 200 differs from the default alpha of 125 that a newly added picture gets.
    m.ImageAlpha = 200;
    m.StartSec = from, m.EndSec = to;
    return m;
  }
  template <typename T>
  static T* Find(QWidget& w, const char* name) {
    // findChild searches all descendants by object name; a missing widget fails the test and
    // yields null.
    T* child = w.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  static TfrmWaterMark* OpenDialog(TfrmMain& window) {
    // The dialog is found as the window's child named frmWaterMark; the result is null if the menu
    // opened none.
    window.mniWaterMarkClick();
    auto* dialog = window.findChild<TfrmWaterMark*>("frmWaterMark");
    // Waits until the dialog either plays or shows its status label, which is how a file that does
    // not play is reported; a timeout is not checked here.
    if (dialog) WaitUntil([&] { return dialog->Playing() || !dialog->findChild<QLabel*>("lblStatus")->isHidden(); });
    return dialog;
  }
  std::unique_ptr<TempDir> out_;
};

// Compares every stored field in order, so a changed order also counts as a difference.
bool SameItems(const std::vector<TWmRec>& a, const std::vector<TWmRec>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const TWmRec &x = a[i], &y = b[i];
    if (x.Kind != y.Kind || x.Text != y.Text || x.Font.Family != y.Font.Family ||
        x.Font.PointSize != y.Font.PointSize || x.Font.Styles != y.Font.Styles || x.Font.Color != y.Font.Color ||
        x.TextLeft != y.TextLeft || x.TextTop != y.TextTop || x.TextWidth != y.TextWidth ||
        x.TextHeight != y.TextHeight || x.TextAlpha != y.TextAlpha || x.BackColor != y.BackColor ||
        x.UseBackColor != y.UseBackColor || x.ImageFile != y.ImageFile || x.ImageLeft != y.ImageLeft ||
        x.ImageTop != y.ImageTop || x.ImageWidth != y.ImageWidth || x.ImageHeight != y.ImageHeight ||
        x.ImageAlpha != y.ImageAlpha || x.StartSec != y.StartSec || x.EndSec != y.EndSec)
      return false;
  }
  return true;
}

}  // namespace

TEST_F(WaterMarkTest, AddTextAndImageTakeTheDefaultsAndRefuseWhatIsNoPicture) {
  TfrmWaterMark dialog(Record("mpeg4_aac.mp4", 3), nullptr);
  dialog.show();
  dialog.Start();
  ASSERT_TRUE(dialog.Playing());
  // The canvas takes the fixture's own picture size.
  EXPECT_EQ(dialog.View().CanvasSize(), QSize(320, 240));
  // The position sliders stay disabled until an item is selected.
  EXPECT_FALSE(Find<QSlider>(dialog, "trcTextHoriz")->isEnabled()) << "no item yet";

  QTest::mouseClick(Find<QPushButton>(dialog, "btnAddText"), Qt::LeftButton);
  auto* edt1 = Find<QLineEdit>(dialog, "edt1");
  ASSERT_TRUE(edt1->isVisible());
  QTest::keyClicks(edt1, "Hello");
  // Return commits the inline editor's text as a new item.
  QTest::keyClick(edt1, Qt::Key_Return);
  EXPECT_FALSE(edt1->isVisible());
  EXPECT_TRUE(dialog.isVisible()) << "Return ends the editing, not the dialog";
  ASSERT_EQ(dialog.ItemCount(), 1);
  const TWmItemRec& text = dialog.Item(0);
  EXPECT_EQ(text.Text, "Hello");
  EXPECT_EQ(Find<QListView>(dialog, "lsbox")->model()->index(0, 0).data().toString(), "Hello");
  EXPECT_EQ(text.Font.Color, QColor(0, 0, 255));
  EXPECT_EQ(text.Font.PointSize, 26);
  EXPECT_EQ(text.BackColor, QColor(0, 128, 0));
  EXPECT_TRUE(text.UseBackColor);
  EXPECT_EQ(text.TextAlpha, 125);
  EXPECT_EQ(text.StartSec, 0);
  // Duration is in microseconds, so a file of about 3 s gives 3000000 / 1000000 = 3 and the new
  // item lasts from second 0 to second 3.
  EXPECT_EQ(text.EndSec, static_cast<int>(dialog.Duration() / 1000000));
  EXPECT_GE(text.EndSec, 2);
  // The text box is sized to the rendered text, measured with the same WatermarkTextExtent as the
  // effects code.
  EXPECT_EQ(QSize(text.TextWidth, text.TextHeight), WatermarkTextExtent("Hello", text.Font));
  EXPECT_EQ(text.Layer->Box(), QRect(text.TextLeft, text.TextTop, text.TextWidth, text.TextHeight));
  // The layer's opacity is the alpha scaled to 0..1: 125 / 255 is about 0.49.
  EXPECT_NEAR(text.Layer->opacity(), 125 / 255.0, 1e-6);
  EXPECT_TRUE(Find<QSlider>(dialog, "trcTextHoriz")->isEnabled());

  // A 40 x 30 picture, then a text file with a picture's name: refused.
  files.NextFiles = {Picture("logo.png", QSize(40, 30), QColor(255, 0, 0, 128), "PNG")};
  // The fake chooser answers with NextFiles at once, so the item exists when the click returns.
  QTest::mouseClick(Find<QPushButton>(dialog, "btnAddImage"), Qt::LeftButton);
  ASSERT_EQ(dialog.ItemCount(), 2);
  const TWmItemRec& image = dialog.Item(1);
  EXPECT_EQ(image.Kind, 1);
  EXPECT_EQ(image.ImageFile, files.NextFiles[0]);
  // A new picture item takes the picture's own pixel size, 40x30.
  EXPECT_EQ(QSize(image.ImageWidth, image.ImageHeight), QSize(40, 30));
  EXPECT_EQ(image.ImageAlpha, 125);
  EXPECT_EQ(dialog.SelectedRow(), 1);
  EXPECT_FALSE(Find<QCheckBox>(dialog, "suiChkBold")->isEnabled()) << "no font for a picture";
  // The chooser was offered a filter that takes PNG files.
  EXPECT_TRUE(files.LastFilters.contains("*.png")) << files.LastFilters.toStdString();
  EXPECT_TRUE(messages.Shown.empty());

  const std::string bogus = out_->file("notes.png");
  // A file named like a picture but holding text, so it is refused by its content, not its name.
  WriteTextFile(bogus, "not a picture\n");
  files.NextFiles = {QString::fromStdString(bogus)};
  QTest::mouseClick(Find<QPushButton>(dialog, "btnAddImage"), Qt::LeftButton);
  EXPECT_EQ(dialog.ItemCount(), 2);
  ASSERT_EQ(messages.Shown.size(), 1u);
  // A single warning names the refused file, and the item count stays at 2.
  EXPECT_EQ(messages.Shown[0].Caption, "Warning");
  EXPECT_TRUE(messages.Shown[0].Text.contains("notes.png")) << messages.Shown[0].Text.toStdString();

  // Delete selects the row before.
  QTest::mouseClick(Find<QPushButton>(dialog, "btnDelete"), Qt::LeftButton);
  ASSERT_EQ(dialog.ItemCount(), 1);
  EXPECT_EQ(dialog.SelectedRow(), 0);
  // With the text item selected again, the font controls are enabled again.
  EXPECT_TRUE(Find<QCheckBox>(dialog, "suiChkBold")->isEnabled());
}

TEST_F(WaterMarkTest, OkAndReopenRestoreEverythingAndUpReordersListLayersAndRecord) {
  TfrmMain window;
  window.show();
  Add(window, {QString::fromStdString(FixturePath("mpeg4_aac.mp4"))});
  ASSERT_EQ(window.Files().Count(), 1);
  // The crop set on the record reaches the view's crop rectangle checked below.
  window.Files().Record(0).CropLeft = 10;
  window.Files().Record(0).CropBottom = 20;
  const QString red = Picture("red.bmp", QSize(24, 16), Qt::red, "BMP");
  window.Files().Record(0).WaterMarks = {Text("stored", QRect(5, 6, 70, 20), 1, 2), Image(red, QRect(100, 50, 48, 32), 0, 1)};
  const std::vector<TWmRec> stored = window.Files().Record(0).WaterMarks;

  TfrmWaterMark* dialog = OpenDialog(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(SameItems(dialog->WaterMarks(), stored)) << "loading changes nothing";
  EXPECT_EQ(dialog->SelectedRow(), 1) << "the last row is selected";
  // CropLeft 10 and CropBottom 20 on a 320x240 picture leave x 10..319 and y 0..219, which is
  // QRect(10, 0, 310, 220).
  EXPECT_EQ(dialog->View().CropRect(), QRect(10, 0, 310, 220));
  // A stretched picture shows at its box, as the conversion draws it.
  EXPECT_EQ(dialog->Item(1).Layer->Box(), QRect(100, 50, 48, 32));

  // Change the picture's place and opacity, move it up, add a text.
  Find<QSlider>(*dialog, "trcTextHoriz")->setValue(30);
  // The sliders edit the selected item, here the picture in row 1: left 30, top 40 and alpha 180.
  Find<QSlider>(*dialog, "trcTextVert")->setValue(40);
  Find<QSlider>(*dialog, "trcTextTran")->setValue(180);
  // Up swaps the selected picture with the text above it, and the list text, the item order and
  // the layers' z-order all move together.
  QTest::mouseClick(Find<QPushButton>(*dialog, "btnUp"), Qt::LeftButton);
  EXPECT_EQ(dialog->SelectedRow(), 0);
  EXPECT_EQ(dialog->Item(0).ImageFile, red);
  EXPECT_EQ(Find<QListView>(*dialog, "lsbox")->model()->index(0, 0).data().toString(), red);
  EXPECT_LT(dialog->Item(0).Layer->zValue(), dialog->Item(1).Layer->zValue()) << "the layers follow the list";
  QTest::mouseClick(Find<QPushButton>(*dialog, "btnAddText"), Qt::LeftButton);
  QTest::keyClicks(dialog->findChild<QLineEdit*>("edt1"), "Third");
  QTest::keyClick(dialog->findChild<QLineEdit*>("edt1"), Qt::Key_Return);
  // Styles become Bold alone, so the new text starts with no style; its box is measured again for
  // the bold font.
  Find<QCheckBox>(*dialog, "suiChkBold")->click();
  ASSERT_EQ(dialog->ItemCount(), 3);
  EXPECT_EQ(dialog->Item(2).Font.Styles, unsigned{TWmFont::Bold});
  EXPECT_EQ(QSize(dialog->Item(2).TextWidth, dialog->Item(2).TextHeight),
            WatermarkTextExtent("Third", dialog->Item(2).Font));
  // Taken before OK, to compare with what OK writes back into the record.
  const std::vector<TWmRec> edited = dialog->WaterMarks();
  QTest::mouseClick(Find<QPushButton>(*dialog, "btnOk"), Qt::LeftButton);
  // Waits until the dialog is no longer among the window's children before reading the record.
  ASSERT_TRUE(WaitUntil([&] { return window.findChild<TfrmWaterMark*>("frmWaterMark") == nullptr; }));

  const std::vector<TWmRec>& saved = window.Files().Record(0).WaterMarks;
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_TRUE(SameItems(saved, edited));
  EXPECT_EQ(saved[0].Kind, 1);
  // The sliders moved the picture to 30,40 and left its 48x32 size as it was.
  EXPECT_EQ(QRect(saved[0].ImageLeft, saved[0].ImageTop, saved[0].ImageWidth, saved[0].ImageHeight),
            QRect(30, 40, 48, 32));
  // The transparency slider's 180 is stored as the picture's alpha.
  EXPECT_EQ(saved[0].ImageAlpha, 180);
  EXPECT_EQ(saved[1].Text, "stored");
  EXPECT_EQ(saved[2].Text, "Third");

  // Reopened: the same items at the same places, sizes, opacities and ranges.
  dialog = OpenDialog(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(SameItems(dialog->WaterMarks(), saved));
  for (int i = 0; i < dialog->ItemCount(); ++i) {
    // Each layer's box and alpha agree with WatermarkBox and WatermarkAlpha computed from the
    // saved record.
    EXPECT_EQ(dialog->Item(i).Layer->Box(), WatermarkBox(saved[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(dialog->Item(i).Layer->Alpha(), WatermarkAlpha(saved[static_cast<size_t>(i)])) << i;
  }
  // Cancel keeps the record as it was, whatever changed.
  QTest::mouseClick(Find<QPushButton>(*dialog, "btnDelete"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>(*dialog, "btnCancel"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return window.findChild<TfrmWaterMark*>("frmWaterMark") == nullptr; }));
  EXPECT_TRUE(SameItems(window.Files().Record(0).WaterMarks, saved));
}

TEST_F(WaterMarkTest, EachPictureShowsTheLayersOfItsOwnSecond) {
  TlvFilesRecord record = Record("mpeg4_aac.mp4", 3);
  // Item "one" shows in second 1 only and "all" in seconds 0 to 3, both ends included.
  record.WaterMarks = {Text("one", QRect(0, 0, 40, 20), 1, 1), Text("all", QRect(0, 30, 40, 20), 0, 3)};
  TfrmWaterMark dialog(record, nullptr);
  dialog.show();
  EXPECT_TRUE(dialog.Item(0).Layer->isVisible()) << "before any picture every item shows, to be placed";
  QImage picture(320, 240, QImage::Format_RGB32);
  picture.fill(Qt::darkGray);
  const struct {
    int64_t pts;
    bool shown;
  } cases[] = {{1000000, true}, {1999000, true}, {500000, false}, {2000000, false}, {1000000, true}};
  for (const auto& c : cases) {
    dialog.ShowPicture(picture, c.pts);
    EXPECT_EQ(dialog.Item(0).Layer->isVisible(), c.shown) << c.pts;
    EXPECT_TRUE(dialog.Item(1).Layer->isVisible()) << c.pts;
  }
  // A range changed with the buttons shows at once for the picture on view.
  dialog.SelectRow(0);
  // 2.5 s falls in second 2, outside the range 1..1.
  dialog.ShowPicture(picture, 2500000);
  EXPECT_FALSE(dialog.Item(0).Layer->isVisible());
  // The button raises EndSec by one, from 1 to 2, and the layer shows without a new picture
  // arriving.
  QTest::mouseClick(dialog.findChild<QToolButton*>("btnStartUpEndUp"), Qt::LeftButton);
  EXPECT_EQ(dialog.Item(0).EndSec, 2);
  EXPECT_TRUE(dialog.Item(0).Layer->isVisible());

  // The player's own pictures arrive with their times, and after the end
  // of the file playing again follows again.
  dialog.Start();
  ASSERT_TRUE(dialog.Playing());
  // From here the player's pictures set the time on view, and visibility must match
  // WatermarkShownAt for that second.
  ASSERT_TRUE(WaitUntil([&] { return dialog.ShownTime() >= 2000000; }));
  EXPECT_TRUE(dialog.View().HasPicture());
  EXPECT_EQ(dialog.Item(0).Layer->isVisible(), WatermarkShownAt(dialog.Item(0), dialog.ShownTime() / 1000000));
  auto* play = dialog.findChild<QToolButton*>("imgbtnPlay");
  // Waits for the play button to be enabled again, which the message gives as the end of the file.
  ASSERT_TRUE(WaitUntil([&] { return play->isEnabled(); })) << "the end of the file";
  QTest::mouseClick(play, Qt::LeftButton);
  // Playing again starts from the beginning: first a time under 1 s, then one past 1.5 s.
  ASSERT_TRUE(WaitUntil([&] { return dialog.ShownTime() >= 0 && dialog.ShownTime() < 1000000; }));
  ASSERT_TRUE(WaitUntil([&] { return dialog.ShownTime() >= 1500000; }));

  // Paused, the position bar seeks and plays on from there.
  QTest::mouseClick(dialog.findChild<QToolButton*>("imgbtnpause"), Qt::LeftButton);
  auto* bar = dialog.findChild<TTrackBar2*>("trcPreview");
  // The bar counts whole seconds, 0 to 3 for this file.
  ASSERT_EQ(bar->Max(), 3);
  // Home moves the bar to 0, which seeks while paused.
  QTest::keyClick(bar, Qt::Key_Home);
  ASSERT_TRUE(WaitUntil([&] { return dialog.ShownTime() >= 0 && dialog.ShownTime() < 800000; }));
  // The pause button being enabled shows that playing went on after the seek.
  EXPECT_TRUE(dialog.findChild<QToolButton*>("imgbtnpause")->isEnabled());
  EXPECT_EQ(dialog.Item(0).Layer->isVisible(), WatermarkShownAt(dialog.Item(0), dialog.ShownTime() / 1000000));
}

TEST_F(WaterMarkTest, AFileThatDoesNotPlayOrAPictureThatIsGoneLosesNothing) {
  const QString gone = Picture("gone.png", QSize(20, 10), Qt::blue, "PNG");
  // The picture is saved and then removed, so the item names a file that no longer exists.
  std::filesystem::remove(gone.toStdString());
  for (const char* fixture : {"not_media.mp4", "mpeg4_aac.mp4"}) {
    SCOPED_TRACE(fixture);
    TlvFilesRecord record = Record(fixture, 3);
    record.WaterMarks = {Image(gone, QRect(7, 8, 20, 10), 0, 3), Text("kept", QRect(1, 2, 30, 15), 2, 3)};
    TfrmWaterMark dialog(record, nullptr);
    dialog.show();
    dialog.Start();
    // not_media.mp4 does not play, and the same checks run for both files.
    const bool plays = std::string(fixture) != "not_media.mp4";
    EXPECT_EQ(dialog.Playing(), plays);
    // The status label shows exactly when the file does not play.
    EXPECT_EQ(dialog.findChild<QLabel*>("lblStatus")->isHidden(), plays);
    ASSERT_EQ(dialog.ItemCount(), 2);
    EXPECT_EQ(dialog.findChild<QListView*>("lsbox")->model()->index(0, 0).data().toString(), gone);
    // The missing picture is kept as a placeholder layer at its stored box.
    EXPECT_TRUE(dialog.Item(0).Layer->IsPlaceholder());
    EXPECT_EQ(dialog.Item(0).Layer->Box(), QRect(7, 8, 20, 10));
    // Selecting and editing the other item leaves the missing one as stored.
    dialog.SelectRow(0);
    dialog.SelectRow(1);
    // Lowers the second item's StartSec from 2 to 1, the only change in the expected list below.
    QTest::mouseClick(dialog.findChild<QToolButton*>("btnStartUpStartDown"), Qt::LeftButton);
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    // The items count as loaded even when the file did not play, so OK returns all of them.
    EXPECT_TRUE(dialog.ItemsLoaded());
    const std::vector<TWmRec> out = dialog.WaterMarks();
    std::vector<TWmRec> expected = record.WaterMarks;
    expected[1].StartSec = 1;
    EXPECT_TRUE(SameItems(out, expected));
    EXPECT_TRUE(messages.Shown.empty()) << "nothing asks: the view says what is wrong";
  }
}

TEST_F(WaterMarkTest, MouseMovesAndResizesTheSelectedLayer) {
  TlvFilesRecord record = Record("mpeg4_aac.mp4", 3);
  const QString red = Picture("red.bmp", QSize(40, 30), Qt::red, "BMP");
  record.WaterMarks = {Image(red, QRect(100, 100, 40, 30), 0, 3)};
  TfrmWaterMark dialog(record, nullptr);
  // A large dialog, so the scene points used below map to pixels inside the viewport.
  dialog.resize(1000, 700);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  TLayerView& view = dialog.View();
  QWidget* port = view.viewport();
  // Maps picture (scene) coordinates to viewport pixels, so the steps below are in picture pixels
  // whatever the view's scale.
  auto at = [&](QPointF scene) { return view.mapFromScene(scene); };
  // A move with the left button held and the keys the user holds.
  auto drag = [&](QPointF scene, Qt::KeyboardModifiers keys = {}) {
    const QPoint local = at(scene);
    // Built by hand so the move carries Qt::LeftButton as a held button, which marks it as a drag.
    QMouseEvent move(QEvent::MouseMove, local, port->mapToGlobal(local), Qt::NoButton, Qt::LeftButton, keys);
    QApplication::sendEvent(port, &move);
  };

  // Drag the middle of the layer 20 picture pixels right: the sliders follow.
  QTest::mousePress(port, Qt::LeftButton, {}, at({120, 115}));
  drag({130, 115});
  drag({140, 115});
  QTest::mouseRelease(port, Qt::LeftButton, {}, at({140, 115}));
  EXPECT_EQ(dialog.Item(0).ImageLeft, 120);
  EXPECT_EQ(dialog.Item(0).ImageTop, 100);
  EXPECT_EQ(dialog.findChild<QSlider*>("trcTextHoriz")->value(), 120);

  // The bottom-right handle stretches it; with Ctrl the centre stays.
  QTest::mousePress(port, Qt::LeftButton, {}, at({160, 130}));
  drag({180, 140});
  QTest::mouseRelease(port, Qt::LeftButton, {}, at({180, 140}));
  EXPECT_EQ(WatermarkBox(dialog.Item(0)), QRect(120, 100, 60, 40));
  EXPECT_EQ(dialog.Item(0).Layer->Box(), QRect(120, 100, 60, 40));
  // With Ctrl, pulling the corner in by 10,10 shrinks both sides around the centre at 150,120, so
  // 60x40 at 120,100 becomes 40x20 at 130,110.
  QTest::mousePress(port, Qt::LeftButton, Qt::ControlModifier, at({180, 140}));
  drag({170, 130}, Qt::ControlModifier);
  QTest::mouseRelease(port, Qt::LeftButton, Qt::ControlModifier, at({170, 130}));
  EXPECT_EQ(WatermarkBox(dialog.Item(0)), QRect(130, 110, 40, 20));

  // Keys move it by a pixel.
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Left);
  // Left moves the box 1 pixel to x 129, and Shift+Down moves it 10 pixels, from y 110 to 120.
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(WatermarkBox(dialog.Item(0)), QRect(129, 120, 40, 20));
}

TEST_F(WaterMarkTest, AWatermarkFromTheDialogReachesTheOutputAtItsPlaceAndTime) {
  TfrmMain window;
  window.show();
  window.Settings().SetFormatCode(204);  // AVI
  Add(window, {QString::fromStdString(FixturePath("mpeg4_aac.mp4")), QString::fromStdString(FixturePath("h264_aac.mkv"))});
  ASSERT_EQ(window.Files().Count(), 2);
  // Only the first row stays checked, so each run converts mpeg4_aac.mp4 alone.
  window.Files().setData(window.Files().index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  // Converted unmarked first, to compare with.
  {
    QSignalSpy ended(&window.Runs(), &TRunControl::RunEnded);
    window.btnStartClick();
    // A conversion can take long, hence the 60 s limit.
    ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }, 60000));
  }
  const std::string plainFile = out_->file("plain.avi");
  // The unmarked output is moved aside, so the second run writes to DestFile and the two can be
  // compared.
  std::filesystem::rename(window.Files().Row(0).Record.DestFile.toStdString(), plainFile);

  window.SelectRow(0);
  TfrmWaterMark* dialog = OpenDialog(window);
  ASSERT_NE(dialog, nullptr);
  files.NextFiles = {Picture("magenta.png", QSize(32, 24), QColor(255, 0, 255), "PNG")};
  dialog->findChild<QPushButton*>("btnAddImage")->click();
  ASSERT_EQ(dialog->ItemCount(), 1);
  // The 32x24 magenta picture goes to 200,40 at full opacity, so it covers x 200..231 and y
  // 40..63.
  dialog->findChild<QSlider*>("trcTextHoriz")->setValue(200);
  dialog->findChild<QSlider*>("trcTextVert")->setValue(40);
  dialog->findChild<QSlider*>("trcTextTran")->setValue(255);
  // Seconds 0 and 1 only.
  while (dialog->Item(0).EndSec > 1) dialog->StepRangeClick(TWmRangeStep::EndDown);
  ASSERT_EQ(dialog->Item(0).StartSec, 0);
  ASSERT_EQ(dialog->Item(0).EndSec, 1);
  dialog->findChild<QPushButton*>("btnOk")->click();
  ASSERT_EQ(window.Files().Record(0).WaterMarks.size(), 1u);

  QSignalSpy ended(&window.Runs(), &TRunControl::RunEnded);
  window.btnStartClick();
  ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }, 60000));
  const std::vector<TBitmap> plain = DecodeVideoFrames(plainFile, 100);
  const std::vector<TBitmap> marked = DecodeVideoFrames(window.Files().Row(0).Record.DestFile.toStdString(), 100);
  // A 3 s file at 25 pictures a second gives 75 pictures.
  ASSERT_EQ(plain.size(), 75u);
  ASSERT_EQ(marked.size(), plain.size());
  auto px = [](const TBitmap& b, int x, int y) {
    // Three bytes a pixel from the scan line; the magenta check holds in either byte order, since
    // it tests the first and third bytes alike.
    const uint8_t* p = b.ScanLine(y) + x * 3;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  auto magenta = [](std::array<int, 3> p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; };
  for (size_t i = 0; i < marked.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "picture " << i);
    // 25 pictures a second: the first 50 are seconds 0 and 1.
    if (i < 48) {
      // 216,52 lies inside the mark at x 200..231 and y 40..63.
      EXPECT_TRUE(magenta(px(marked[i], 216, 52)));
    } else if (i >= 52) {
      EXPECT_FALSE(magenta(px(marked[i], 216, 52)));
    }
    // x 190 is left of the mark's left edge at 200.
    EXPECT_FALSE(magenta(px(marked[i], 190, 52))) << "left of the picture";
    // No green frame at the picture's edges: they look as unmarked.
    for (auto [x, y] : {std::pair{0, 120}, {1, 120}, {319, 120}, {160, 0}, {160, 239}}) {
      const auto a = px(plain[i], x, y), b = px(marked[i], x, y);
      // A tolerance of 24 per channel allows for the two encoded outputs differing slightly.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 24) << x << "," << y;
    }
  }
}
