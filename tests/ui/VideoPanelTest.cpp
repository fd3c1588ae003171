// The video panel: the player's pictures painted at the panel's size with the
// picture's own colour matrix, kept after a pause, through a resize and an
// expose, and gone after Clear.
#include <cstdlib>

#include <QImage>
#include <QPixmap>
#include <QSignalSpy>

#include "UiTestSupport.h"
#include "media/loader/FFmpegLoader.h"
#include "media/player/MediaPlay.h"
#include "ui/widgets/VideoPanel.h"

namespace {

// The fixture's seven 75 % bars (tests/fixtures: bars_bt709.mp4).
constexpr int kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                             {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

class VideoPanelTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (!AreLoaded(PlayerLibraries)) {
      ASSERT_TRUE(LoadLibrarySet(PlayerLibraries)) << GetLastErrMsg();
    }
  }
};

// A panel of size with a player drawing into it at the panel's size.
struct TPanelPlayer {
  TVideoPanel panel;
  TMediaPlayer player;
  explicit TPanelPlayer(QSize size) {
    panel.resize(size);
    panel.show();
    panel.SetPlayer(&player);
    player.SetOnFileOpen([this](TCustomPlayer*, int64_t, int, int, int& width, int& height) {
      width = panel.DeviceSize().width();
      height = panel.DeviceSize().height();
    });
  }
  ~TPanelPlayer() { player.Stop(true); }
  bool Play(const char* fixture) {
    if (!player.Open(FixturePath(fixture), &panel)) return false;
    return WaitUntil([this] { return panel.Statistics().PicturesPainted > 0; });
  }
};

// Every bar's centre within 3 of its colour in image, whose picture
// occupies area.
void ExpectBars(const QImage& image, const QRect& area) {
  for (int b = 0; b < 7; ++b) {
    const QPoint at(area.left() + (2 * b + 1) * area.width() / 14, area.center().y());
    const QColor c = image.pixelColor(at);
    EXPECT_NEAR(c.red(), kBars[b][0], 3) << "bar " << b << " at " << at.x() << "," << at.y();
    EXPECT_NEAR(c.green(), kBars[b][1], 3) << "bar " << b << " at " << at.x() << "," << at.y();
    EXPECT_NEAR(c.blue(), kBars[b][2], 3) << "bar " << b << " at " << at.x() << "," << at.y();
  }
}

bool IsBlack(const QImage& image, const QPoint& at) {
  const QColor c = image.pixelColor(at);
  return c.red() == 0 && c.green() == 0 && c.blue() == 0;
}

}  // namespace

// The bars are BT.709 at 640x360, where an untagged picture would count as
// BT.601: only a display that follows the tag paints their colours.
TEST_F(VideoPanelTest, Bt709BarsPaintTheirColoursAtAnySize) {
  for (const QSize size : {QSize(640, 360), QSize(400, 300), QSize(1000, 563), QSize(250, 140)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    TPanelPlayer p(size);
    ASSERT_TRUE(p.Play("bars_bt709.mp4"));
    const QImage shown = p.panel.grab().toImage();
    ASSERT_EQ(shown.size(), size);
    const QRect picture = p.panel.PictureRect();
    // 16:9 keeps its shape, centred.
    EXPECT_NEAR(picture.width() * 9.0 / picture.height(), 16.0, 0.2);
    EXPECT_NEAR(picture.center().x(), size.width() / 2.0, 1.5);
    EXPECT_NEAR(picture.center().y(), size.height() / 2.0, 1.5);
    ExpectBars(shown, picture);
    if (picture.top() > 0) {
      EXPECT_TRUE(IsBlack(shown, QPoint(size.width() / 2, 0)));
    }
  }
}

TEST_F(VideoPanelTest, LastPictureStaysThroughPauseResizeAndExpose) {
  TPanelPlayer p(QSize(640, 360));
  ASSERT_TRUE(p.Play("bars_bt709.mp4"));
  p.player.Pause();
  ASSERT_TRUE(WaitUntil([&] { return p.player.IsPaused(); }));

  // The picture at its own size, in its own colours.
  const QImage last = p.panel.LastPicture();
  ASSERT_EQ(last.size(), QSize(640, 360));
  ExpectBars(last, last.rect());

  // A resize the player is not told of: the panel converts the kept picture
  // again by itself.
  p.panel.SetPlayer(nullptr);
  const int received = static_cast<int>(p.panel.Statistics().PicturesReceived);
  p.panel.resize(320, 300);
  QImage shown = p.panel.grab().toImage();
  ASSERT_EQ(shown.size(), QSize(320, 300));
  const QRect picture = p.panel.PictureRect();
  EXPECT_EQ(picture.width(), 320);
  EXPECT_NEAR(picture.height(), 180, 2);
  ExpectBars(shown, picture);
  EXPECT_TRUE(IsBlack(shown, QPoint(160, 2)));
  EXPECT_TRUE(IsBlack(shown, QPoint(160, 297)));
  EXPECT_EQ(p.panel.Statistics().PicturesReceived, received);

  // Hidden and shown again (an expose): painted from the kept picture.
  p.panel.hide();
  p.panel.show();
  ExpectBars(p.panel.grab().toImage(), p.panel.PictureRect());

  // Told of a resize, the paused player shows its picture at the new size.
  p.panel.SetPlayer(&p.player);
  p.panel.resize(480, 270);
  ASSERT_TRUE(WaitUntil([&] { return p.panel.Statistics().PicturesReceived > received; }));
  ExpectBars(p.panel.grab().toImage(), QRect(0, 0, 480, 270));

  // Clear: black, and nothing to hand to a dialog.
  p.player.Stop(true);
  p.panel.Clear();
  EXPECT_FALSE(p.panel.HasPicture());
  EXPECT_TRUE(p.panel.LastPicture().isNull());
  EXPECT_TRUE(p.panel.PictureRect().isEmpty());
  shown = p.panel.grab().toImage();
  for (const QPoint at : {QPoint(0, 0), QPoint(240, 135), QPoint(479, 269)}) EXPECT_TRUE(IsBlack(shown, at));
}

TEST_F(VideoPanelTest, MovingPictureIsPaintedAndCounted) {
  TPanelPlayer p(QSize(370, 240));
  QSignalSpy shown(&p.panel, &TVideoPanel::PictureShown);
  ASSERT_TRUE(p.Play("h264_aac.mkv"));
  ASSERT_TRUE(WaitUntil([&] { return p.panel.Statistics().PicturesPainted >= 5; }));
  EXPECT_GE(shown.count(), 1);
  const QImage image = p.panel.grab().toImage();
  int lit = 0;
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) lit += !IsBlack(image, QPoint(x, y));
  EXPECT_GT(lit, 100);
  const TVideoPanel::TStatistics stats = p.panel.Statistics();
  EXPECT_GE(stats.PicturesReceived, stats.PicturesPainted);
  EXPECT_EQ(static_cast<int64_t>(stats.PictureMs.size()), stats.PicturesPainted);
  p.panel.ResetStatistics();
  EXPECT_EQ(p.panel.Statistics().PicturesPainted, 0);
}
