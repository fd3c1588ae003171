/*
 * Tests TTrackBar2's position rules, its pixel-to-position mapping under mouse clicks and its key
 * steps. Each table case builds a fresh bar, sets its range, thumb mode and starting thumbs, and
 * only then attaches the signal spy, so the counted OnChange emissions come from the single setter
 * under test and not from the setup.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ui/widgets/TrackBar2.h"

namespace {

struct TrackCase {
  const char* what;
  int min, max;
  bool second;
  // Upper is set before lower, so a lower start above the old upper is not clamped on the way in.
  int lower, upper;  // starting positions
  // Which thumb the tested setter moves; set is the value passed to it.
  char which;        // 'L' or 'U'
  int set;
  int expectL, expectU;
  // How many OnChange signals that one call must emit; setting a thumb to the value it already has
  // emits none.
  int changes;
};

}  // namespace

TEST(TrackBarTest, PositionRules) {
  const TrackCase cases[] = {
      {"above Max", 0, 20, false, 0, 10, 'L', 25, 20, 10, 1},
      {"below Min", 0, 20, false, 5, 10, 'L', -3, 0, 10, 1},
      {"same value fires nothing", 0, 20, false, 7, 10, 'L', 7, 7, 10, 0},
      {"lower kept under upper", 0, 20, true, 5, 10, 'L', 12, 9, 10, 1},
      {"upper kept over lower", 0, 20, true, 5, 10, 'U', 3, 5, 6, 1},
      {"upper above Max", 0, 20, true, 5, 10, 'U', 30, 5, 20, 1},
      {"two thumbs: lower clamped to a negative Min", -100, 20, true, -50, 10, 'L', -300, -100, 10, 1},
      {"one thumb with negative Min", -100, 100, false, 0, 10, 'L', -101, -100, 10, 1},
  };
  for (const TrackCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTrackBar2 bar;
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetSecondThumb(c.second);
    bar.SetPositionU(c.upper);
    bar.SetPositionL(c.lower);
    QSignalSpy spy(&bar, &TTrackBar2::OnChange);
    if (c.which == 'L') bar.SetPositionL(c.set); else bar.SetPositionU(c.set);
    EXPECT_EQ(bar.PositionL(), c.expectL);
    EXPECT_EQ(bar.PositionU(), c.expectU);
    EXPECT_EQ(spy.count(), c.changes);
  }
}

TEST(TrackBarTest, MouseMapsPixelsWithMin) {
  TTrackBar2 bar;
  bar.resize(380, 20);
  // Usable length is 380 - 15 = 365 pixels, starting 7 pixels (half the thumb) in.
  bar.ThumbSize = 15;
  bar.SetMax(20);
  bar.SetPositionL(0);
  // (190 - 7) * 20 div 365 = 10
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(190, 10));
  EXPECT_EQ(bar.PositionL(), 10);
  // The same pixel on a bar from -100: Min + (x - o) * (Max - Min) div L.
  bar.SetMin(-100);
  bar.SetPositionL(-100);
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(190, 10));
  // 183 x 120 = 21960, and 21960 div 365 = 60, so the expected position is -40.
  EXPECT_EQ(bar.PositionL(), -100 + 183 * 120 / 365);
  // No usable length: no division by zero, the position stays in range.
  bar.resize(10, 20);
  // A bar 10 pixels wide is narrower than its 15-pixel thumb, leaving no length; any pixel then
  // maps to Min.
  EXPECT_EQ(bar.PositionAt(5), -100);
}

TEST(TrackBarTest, KeysMoveTheThumbs) {
  TTrackBar2 bar;
  bar.SetMax(100);
  bar.SetSecondThumb(true);
  bar.SetPositionU(50);
  bar.SetPositionL(10);
  bar.SmallChange = 3;
  bar.LargeChange = 10;
  // Right and PageUp move the lower thumb by SmallChange and LargeChange, 10 to 13 to 23; Shift
  // moves the upper thumb instead, 50 to 53; Down steps the lower thumb back by SmallChange, 23 to
  // 20.
  QTest::keyClick(&bar, Qt::Key_Right);
  EXPECT_EQ(bar.PositionL(), 13);
  QTest::keyClick(&bar, Qt::Key_PageUp);
  EXPECT_EQ(bar.PositionL(), 23);
  QTest::keyClick(&bar, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(bar.PositionU(), 53);
  QTest::keyClick(&bar, Qt::Key_Down);
  EXPECT_EQ(bar.PositionL(), 20);
}
