// The watermark dialog's rules without a window: new items, the time rule,
// order, the range buttons and bar, resizing and the preview bar's arithmetic.
#include <gtest/gtest.h>

#include "jobs/WatermarkItems.h"

// The new items below copy this default style's font, colours and alpha; the index lookup answers
// -1 for a colour outside the sixteen standard ones.
TEST(WatermarkItems, NewItemsTakeTheControlsAndTheWholeFile) {
  const TWmStyle style = DefaultWatermarkStyle("Sans");
  EXPECT_EQ(style.Font.PointSize, 26);
  EXPECT_EQ(style.Font.Color, QColor(0, 0, 255));
  EXPECT_EQ(style.BackColor, QColor(0, 128, 0));
  EXPECT_TRUE(style.UseBackColor);
  EXPECT_EQ(style.Alpha, 125);
  EXPECT_EQ(WatermarkStandardColors().size(), 16u);
  EXPECT_EQ(WatermarkStandardColorIndex(QColor(0, 0, 255)), kWmFontColorIndex);
  EXPECT_EQ(WatermarkStandardColorIndex(QColor(1, 2, 3)), -1);

  // A 60.5 s file: the range ends at 60, the preview bar at 61.
  const int64_t duration = 60500000;
  // The box's top-left is the given point less half the size: 160 - 25.5 = 134.5 across and 120 -
  // 15 = 105 down.
  const TWmRec text = NewTextItem(style, "Hello", QSize(51, 30), QPointF(160, 120), duration);
  EXPECT_EQ(text.Kind, 0);
  EXPECT_EQ(text.Text, "Hello");
  EXPECT_EQ(WatermarkBox(text), QRect(135, 105, 51, 30));  // 134.5 rounds away from zero
  EXPECT_EQ(text.TextAlpha, 125);
  EXPECT_EQ(text.Font.Family, "Sans");
  EXPECT_TRUE(text.UseBackColor);
  EXPECT_EQ(text.StartSec, 0);
  EXPECT_EQ(text.EndSec, 60);
  // The bar rounds the duration to the nearest second, 60.5 s to 61, while the range ends at the
  // last whole second; further down, 499,999 us rounds to 0.
  EXPECT_EQ(RoundedSeconds(duration), 61);
  EXPECT_EQ(WatermarkRowText(text), "Hello");

  // The opacity passed here is 300, above the byte range; the box is centred as for text: 100 - 20
  // = 80 and 50 - 15 = 35.
  const TWmRec image = NewImageItem("/p/logo.png", QSize(40, 30), QPointF(100, 50), 300, duration);
  EXPECT_EQ(image.Kind, 1);
  EXPECT_EQ(WatermarkBox(image), QRect(80, 35, 40, 30));
  EXPECT_EQ(image.ImageAlpha, 255) << "opacity kept within 0..255";
  EXPECT_EQ(image.EndSec, 60);
  EXPECT_EQ(WatermarkRowText(image), "/p/logo.png");
  EXPECT_EQ(image.TextWidth, 0) << "an image item's box is its image fields";

  // No known duration: a range of second 0 only, nothing divided.
  EXPECT_EQ(NewTextItem(style, "x", QSize(5, 5), QPointF(), 0).EndSec, 0);
  // A negative duration is treated like an unknown one: the range ends at second 0.
  EXPECT_EQ(WatermarkEndSec(-1), 0);
  EXPECT_EQ(RoundedSeconds(499999), 0);
}

// An item shows when the whole second of the time lies in StartSec..EndSec inclusive: 1,999,000 us
// is still second 1, 2,000,000 us is second 2, and -400,000 us counts as second 0.
TEST(WatermarkItems, ShownWithinItsWholeSeconds) {
  struct Case {
    int start, end;
    int64_t pts;
    bool shown;
  } cases[] = {
      {1, 1, 1000000, true},  {1, 1, 1999000, true},  {1, 1, 500000, false}, {1, 1, 2000000, false},
      {5, 5, 4999999, false}, {5, 5, 5000000, true},  {5, 5, 5999999, true}, {5, 5, 6000000, false},
      {0, 0, 0, true},        {0, 0, -400000, true},  {1, 3, -1000000, false},
      {0, 60, 60999999, true}, {0, 60, 61000000, false},
      {3, 1, 2000000, false},  // an inverted range shows nowhere, as in the conversion
  };
  for (const Case& c : cases) {
    TWmRec item;
    item.StartSec = c.start, item.EndSec = c.end;
    EXPECT_EQ(WatermarkShownAt(item, WatermarkSecond(c.pts)), c.shown)
        << c.start << ".." << c.end << " at " << c.pts << " us";
  }
}

// MovedRow gives -1 when either row would fall outside 0..count-1. RowAfterDelete selects the row
// before the deleted one, 0 when the first one went, the new last row for a row past the end, and
// -1 when nothing is left.
TEST(WatermarkItems, RowsMoveWithinTheListAndDeleteSelectsTheOneBefore) {
  struct Move {
    int row, delta, count, to;
  } moves[] = {{1, -1, 3, 0}, {0, -1, 3, -1}, {2, 1, 3, -1}, {0, 1, 3, 1}, {-1, 1, 3, -1}, {3, -1, 3, -1},
               {0, 1, 1, -1}};
  for (const Move& m : moves)
    EXPECT_EQ(MovedRow(m.row, m.delta, m.count), m.to) << m.row << " by " << m.delta << " of " << m.count;

  struct Delete {
    int row, countAfter, selected;
  } deletes[] = {{0, 2, 0}, {2, 2, 1}, {1, 2, 0}, {0, 0, -1}, {5, 2, 1}};
  for (const Delete& d : deletes)
    EXPECT_EQ(RowAfterDelete(d.row, d.countAfter), d.selected) << d.row << " with " << d.countAfter << " left";

  std::vector<QString> rows = {"a", "b", "c"};
  // MoveRow swaps the row with its neighbour; a move that MovedRow refuses returns false and
  // leaves the vector untouched.
  EXPECT_TRUE(MoveRow(rows, 2, -1));
  EXPECT_EQ(rows, (std::vector<QString>{"a", "c", "b"}));
  EXPECT_FALSE(MoveRow(rows, 0, -1));
  EXPECT_EQ(rows, (std::vector<QString>{"a", "c", "b"}));
}

TEST(WatermarkItems, RangeButtonsKeepTheOrderAndTheBarChangesOnlyWhatMoved) {
  struct Step {
    TWmRange in;
    TWmRangeStep step;
    int max;
    TWmRange out;
  } steps[] = {
      {{2, 5}, TWmRangeStep::StartUp, 10, {3, 5}},   {{4, 5}, TWmRangeStep::StartUp, 10, {4, 5}},
      {{0, 5}, TWmRangeStep::StartDown, 10, {0, 5}}, {{2, 5}, TWmRangeStep::StartDown, 10, {1, 5}},
      {{2, 10}, TWmRangeStep::EndUp, 10, {2, 10}},   {{2, 9}, TWmRangeStep::EndUp, 10, {2, 10}},
      {{2, 3}, TWmRangeStep::EndDown, 10, {2, 3}},   {{2, 9}, TWmRangeStep::EndDown, 10, {2, 8}},
      // One second already: neither end steps inward, both step outward.
      {{5, 5}, TWmRangeStep::StartUp, 10, {5, 5}},   {{5, 5}, TWmRangeStep::EndDown, 10, {5, 5}},
      {{5, 5}, TWmRangeStep::EndUp, 10, {5, 6}},
      // An end past a shorter file is not pulled in by the buttons.
      {{0, 90}, TWmRangeStep::EndUp, 60, {0, 90}},
  };
  // Neither end passes the other, the start stops at 0 and the end stops at the maximum; the
  // maximum only stops an end from growing, so an end of 90 stays 90 with a maximum of 60.
  for (const Step& s : steps) {
    const TWmRange out = StepRange(s.in, s.step, s.max);
    EXPECT_EQ(out, s.out) << s.in.Start << ".." << s.in.End << " step " << static_cast<int>(s.step) << " -> "
                          << out.Start << ".." << out.End;
  }
  // The bar shows 1..1 as 1..2; moving its lower thumb keeps the item's end.
  EXPECT_EQ(RangeFromBar({1, 1}, {1, 2}, {0, 2}), (TWmRange{0, 1}));
  // The upper thumb moved from 2 to 4 and becomes the end, while the unmoved lower thumb keeps the
  // start at 1; a range of several seconds is shown as it is, so an unmoved bar gives it back
  // unchanged.
  EXPECT_EQ(RangeFromBar({1, 1}, {1, 2}, {1, 4}), (TWmRange{1, 4}));
  EXPECT_EQ(RangeFromBar({3, 8}, {3, 8}, {3, 8}), (TWmRange{3, 8}));
}

TEST(WatermarkItems, ResizingByHandles) {
  const QRect box(10, 20, 40, 30);  // centre 30,35
  struct Case {
    const char* what;
    unsigned edges;
    QPointF pos;
    bool ctrl;
    QRect out;
  } cases[] = {
      {"right edge out", weRight, {70, 0}, false, {10, 20, 60, 30}},
      {"top-left corner in", weLeft | weTop, {15, 25}, false, {15, 25, 35, 25}},
      {"bottom edge dragged above the top: 4 pixels stay", weBottom, {0, 5}, false, {10, 20, 40, 4}},
      {"left edge past the right", weLeft, {90, 0}, false, {46, 20, 4, 30}},
      {"ctrl: right edge keeps the centre", weRight, {45, 0}, true, {15, 20, 30, 30}},
      {"ctrl: corner sets both halves", weRight | weBottom, {60, 60}, true, {0, 10, 60, 50}},
      {"ctrl: at the centre the halves stay 2", weLeft | weTop, {30, 35}, true, {28, 33, 4, 4}},
      {"ctrl: the left handle dragged to the right mirrors", weLeft, {40, 0}, true, {20, 20, 20, 30}},
  };
  // Without Ctrl the opposite edge stays put and a side never gets below 4 pixels, so a left edge
  // dragged past the right one ends at 50 - 4 = 46. With Ctrl the handle sets the half size about
  // the centre: a right edge at 45 gives a half width of 15, so the box spans 15..45.
  for (const Case& c : cases) EXPECT_EQ(ResizeBox(box, c.edges, c.pos, c.ctrl), c.out) << c.what;

  // A slider value moves the layer only within its minimum and maximum, both ends included.
  EXPECT_TRUE(SliderMovesLayer(0, 0, 320));
  EXPECT_TRUE(SliderMovesLayer(320, 0, 320));
  EXPECT_FALSE(SliderMovesLayer(-5, 0, 320));
  EXPECT_FALSE(SliderMovesLayer(321, 0, 320));
}

// 30,250,000 us of 60,500,000 on a 61-step bar is 30.5, which is shown as 30. Positions clamp to
// 0..61 and seeks clamp to the duration; a zero bar or a zero duration gives -1. The 86,400 s case
// multiplies out to about 7.5e15, which is beyond 32 bits.
TEST(WatermarkItems, PreviewBarArithmeticSkipsZeroes) {
  EXPECT_EQ(PreviewPosition(30250000, 61, 60500000), 30);
  EXPECT_EQ(PreviewPosition(60500000, 61, 60500000), 61);
  EXPECT_EQ(PreviewPosition(70000000, 61, 60500000), 61) << "a time past the end stays on the bar";
  EXPECT_EQ(PreviewPosition(-10, 61, 60500000), 0);
  EXPECT_EQ(PreviewPosition(1000000, 0, 60500000), -1);
  EXPECT_EQ(PreviewPosition(1000000, 61, 0), -1);
  EXPECT_EQ(PreviewSeekTime(30, 61, 61000000), 30000000);
  EXPECT_EQ(PreviewSeekTime(61, 61, 60500000), 60500000);
  EXPECT_EQ(PreviewSeekTime(80, 61, 60500000), 60500000);
  EXPECT_EQ(PreviewSeekTime(10, 0, 60500000), -1);
  EXPECT_EQ(PreviewSeekTime(10, 61, 0), -1);
  // Long files do not overflow.
  EXPECT_EQ(PreviewSeekTime(86400, 86400, int64_t{86400} * 1000000), int64_t{86400} * 1000000);
  EXPECT_EQ(PreviewPosition(int64_t{43200} * 1000000, 86400, int64_t{86400} * 1000000), 43200);
}
