// The editing dialogs' rules without windows: the trim range and what it
// stores, the crop dialog's fitting, margin conversion and rectangle, and
// the black-border finder.
#include <cstring>

#include <gtest/gtest.h>

#include "jobs/CropRules.h"
#include "jobs/TrimRules.h"
#include "media/picture/Bitmap.h"

// Failures print margins and ranges as numbers.
void PrintTo(const TCropMargins& m, std::ostream* os) {
  *os << "{" << m.Up << "," << m.Left << "," << m.Down << "," << m.Right << "}";
}
void PrintTo(const TTrimRange& r, std::ostream* os) { *os << "{" << r.StartUs << "," << r.EndUs << "}"; }

namespace {

constexpr int64_t kS = kMicrosecondsPerSecond;

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

}  // namespace

TEST(TrimRules, ClockTexts) {
  EXPECT_EQ(ClockText(0), "0:00:00");
  EXPECT_EQ(ClockText(3725), "1:02:05");
  EXPECT_EQ(ClockText(-5), "0:00:00");
  EXPECT_EQ(ClockTextMs(10 * kS + 250000), "0:00:10.250");
  EXPECT_EQ(ClockTextMs(3725 * kS + 999999), "1:02:05.999");
  // Ties to even, as the duration's whole seconds are counted.
  EXPECT_EQ(RoundSeconds(2500000), 2);
  EXPECT_EQ(RoundSeconds(3500000), 4);
  EXPECT_EQ(RoundSeconds(59600000), 60);
}

// What a range chosen on a 60 s file stores, and what the list then shows.
TEST(TrimRules, WhatARangeStores) {
  struct Case {
    const char* what;
    int64_t durationUs;
    int startPosition, endPosition;  // where the thumbs are put (-1: left alone)
    int64_t trimStart, trimLength;
    int keptSeconds;
  };
  const Case cases[] = {
      {"10 to 20 s", 60 * kS, 10, 20, 10 * kS, 10 * kS, 10},
      {"the whole file", 60 * kS, 0, 60, 0, 0, 60},
      {"10 s to the end", 60 * kS, 10, -1, 10 * kS, 0, 50},
      // The end of a 59.6 s file is position 60 and keeps its last 0.6 s.
      {"to the end of a file of fractional length", 59600000, 5, 60, 5 * kS, 0, 55},
      {"one second before the end", 59600000, 5, 59, 5 * kS, 54 * kS, 54},
      // Start at or past the end cannot be had: the start stops a second before it.
      {"start dragged past the end", 60 * kS, 25, 20, 19 * kS, 1 * kS, 1},
      {"start at the end of the file", 60 * kS, 60, -1, 59 * kS, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTrimRules rules(c.durationUs);
    TTrimRange r = rules.Whole();
    if (c.endPosition >= 0) r = rules.WithEnd(r, rules.EndAt(c.endPosition));
    r = rules.WithStart(r, rules.StartAt(c.startPosition));
    ASSERT_LT(r.StartUs, r.EndUs);
    TlvFilesRecord record;
    record.Duration = static_cast<int32_t>(RoundSeconds(c.durationUs));
    ASSERT_TRUE(rules.Store(r, record));
    EXPECT_EQ(record.TrimStart, c.trimStart);
    EXPECT_EQ(record.TrimLength, c.trimLength);
    // The file list's rule: a length, or the duration after the start.
    const int64_t kept = record.TrimLength > 0 ? record.TrimLength / kS : record.Duration - record.TrimStart / kS;
    EXPECT_EQ(kept, c.keptSeconds);
    // Stored and read again, the range is the same.
    EXPECT_EQ(rules.FromRecord(record.TrimStart, record.TrimLength), r);
  }
}

TEST(TrimRules, RangesFromRecordsAndThumbs) {
  TTrimRules rules(60 * kS);
  EXPECT_EQ(rules.MaxPosition(), 60);
  // TrimStart 10 s, TrimLength 0: 10 s to the end, thumbs at 10 and 60.
  TTrimRange r = rules.FromRecord(10 * kS, 0);
  EXPECT_EQ(r, (TTrimRange{10 * kS, 60 * kS}));
  EXPECT_EQ(rules.StartPosition(r), 10);
  EXPECT_EQ(rules.EndPosition(r), 60);
  EXPECT_EQ(ClockText(r.StartUs / kS), "0:00:10");
  EXPECT_EQ(ClockText(r.EndUs / kS), "0:01:00");
  // A range set at pictures keeps its milliseconds; the thumbs show its seconds.
  r = rules.WithEnd(rules.WithStart(rules.Whole(), 12345678), 20500000);
  EXPECT_EQ(r, (TTrimRange{12345678, 20500000}));
  EXPECT_EQ(rules.StartPosition(r), 12);
  EXPECT_EQ(rules.EndPosition(r), 20);
  // Records that do not fit the file are brought inside it.
  EXPECT_EQ(rules.FromRecord(70 * kS, 5 * kS), (TTrimRange{59 * kS, 60 * kS}));
  EXPECT_EQ(rules.FromRecord(-3, 90 * kS), rules.Whole());
  EXPECT_EQ(rules.FromRecord(30 * kS, INT64_MAX), (TTrimRange{30 * kS, 60 * kS}));
  // The end cannot come within a second of the start.
  EXPECT_EQ(rules.WithEnd(TTrimRange{10 * kS, 20 * kS}, 5 * kS), (TTrimRange{10 * kS, 11 * kS}));
}

TEST(TrimRules, NothingToChooseStoresNothing) {
  for (int64_t duration : {int64_t{0}, int64_t{400000}}) {
    SCOPED_TRACE(duration);
    TTrimRules rules(duration);
    EXPECT_FALSE(rules.CanTrim());
    int64_t start = 7, length = 9;
    EXPECT_FALSE(rules.Store(rules.Whole(), &start, &length));
    EXPECT_EQ(start, 7);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(rules.StartPosition(rules.Whole()), 0);
    EXPECT_EQ(rules.EndAt(3), duration);
  }
}

TEST(CropRules, FittingAndPictureArea) {
  struct Case {
    QSize picture, box;
    QRect fitted, area;
  };
  const Case cases[] = {
      // a = 1.714, b = 1.901: full height, inset Round((420 - 720 / 1.901) / 2) = 21.
      {{720, 576}, {420, 303}, {21, 0, 378, 303}, {22, 1, 376, 301}},
      // a = 3.048 >= b = 2.376: full width, inset Round((303 - 236.25) / 2) = 33.
      {{1280, 720}, {420, 303}, {0, 33, 420, 237}, {1, 34, 418, 235}},
      {{420, 303}, {420, 303}, {0, 0, 420, 303}, {1, 1, 418, 301}},
      {{0, 0}, {420, 303}, {}, {}},
      {{720, 576}, {0, 303}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()));
    EXPECT_EQ(Text(FitPicture(c.picture, c.box)), Text(c.fitted));
    EXPECT_EQ(Text(PictureArea(c.picture, c.box)), Text(c.area));
  }
}

TEST(CropRules, PreviewMarginsToSourcePixels) {
  const QSize video(720, 576);
  const QRect area(22, 1, 376, 301);
  struct Case {
    TCropMargins preview, source;
  };
  const Case cases[] = {
      {{30, 0, 0, 0}, {56, 0, 0, 0}},  // Round(30 x 576 / 301) = 57, made even
      {{6, 0, 0, 0}, {10, 0, 0, 0}},   // 11.48 -> 11 -> 10: odd values go one lower
      {{0, 1, 0, 0}, {0, 2, 0, 0}},    // 1.91 -> 2
      {{0, 0, 301, 376}, {0, 0, 576, 720}},
      {{10, 20, 30, 40}, {18, 38, 56, 76}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.preview));
    EXPECT_EQ(SourceCrop(c.preview, video, area), c.source);
  }
  // No area (no picture yet) or no video: nothing to divide by, nothing cropped.
  EXPECT_EQ(SourceCrop({30, 30, 30, 30}, video, QRect()), TCropMargins());
  EXPECT_EQ(SourceCrop({30, 30, 30, 30}, QSize(), area), TCropMargins());
  // Found in the picture, shown on the preview: 56 source rows are 29 preview rows.
  EXPECT_EQ(PreviewMargins({56, 0, 0, 0}, video, area), (TCropMargins{29, 0, 0, 0}));
}

TEST(CropRules, MarginEditsAndTheTenPixelRule) {
  const QRect area(22, 1, 376, 301);
  struct Case {
    const char* what;
    TCropMargins current;
    TMarginSide side;
    int value;
    TCropMargins result;
  };
  const Case cases[] = {
      {"a margin grows", {0, 0, 0, 0}, TMarginSide::Up, 30, {30, 0, 0, 0}},
      {"10 pixels high: a larger up margin is refused", {141, 0, 150, 0}, TMarginSide::Up, 142, {141, 0, 150, 0}},
      {"10 pixels high: a larger down margin is refused", {141, 0, 150, 0}, TMarginSide::Down, 151,
       {141, 0, 150, 0}},
      {"10 pixels high: a smaller one is accepted", {141, 0, 150, 0}, TMarginSide::Up, 140, {140, 0, 150, 0}},
      {"a big step stops at 10 pixels", {0, 0, 0, 0}, TMarginSide::Left, 500, {0, 366, 0, 0}},
      {"10 pixels wide: a larger right margin is refused", {0, 200, 0, 166}, TMarginSide::Right, 167,
       {0, 200, 0, 166}},
      {"negative becomes 0", {0, 5, 0, 0}, TMarginSide::Left, -4, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ChangeMargin(c.current, c.side, c.value, area), c.result);
  }
  // Margins and the rectangle they leave are two views of one thing.
  const TCropMargins m{10, 20, 30, 40};
  const QRect r = CropRect(m, area);
  EXPECT_EQ(Text(r), "42,11 316x261");
  EXPECT_EQ(MarginsOf(r, area), m);
  EXPECT_EQ(MarginsOf(r.adjusted(-50, -50, 0, 0), area), (TCropMargins{0, 0, 30, 40}));
}

TEST(CropRules, DraggingTheRectangle) {
  const QRect area(22, 1, 376, 301);
  const QRect pressed(100, 50, 100, 80);
  struct Case {
    const char* what;
    unsigned edges;
    QPoint delta;
    QRect result;
  };
  const Case cases[] = {
      {"a move", reMove, {10, -5}, {110, 45, 100, 80}},
      {"a move past the left edge keeps the size", reMove, {-200, 0}, {22, 50, 100, 80}},
      {"a move past the bottom right corner", reMove, {900, 900}, {298, 222, 100, 80}},
      {"left edge past the area's edge keeps the right edge", reLeft, {-500, 0}, {22, 50, 178, 80}},
      {"bottom right handle past both edges", reRight | reBottom, {900, 900}, {100, 50, 298, 252}},
      {"right edge past the left edge stops at 10", reRight, {-300, 0}, {100, 50, 10, 80}},
      {"top handle past the bottom stops at 10", reTop, {0, 300}, {100, 120, 100, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text(DragRect(pressed, c.edges, c.delta, area)), Text(c.result));
  }
}

TEST(CropRules, ZoomAndEffects) {
  struct Case {
    QString zoom;
    int index;
  };
  for (const Case& c : {Case{"full", 0}, Case{"lbox", 1}, Case{"pan", -1}, Case{"center", -1}, Case{"orig", -1},
                        Case{"cent", -1}, Case{"", -1}}) {
    SCOPED_TRACE(c.zoom.toStdString());
    EXPECT_EQ(CropZoomIndex(c.zoom), c.index);
    // What OK stores when the hidden list was left alone: the same value.
    EXPECT_EQ(CropZoomValue(CropZoomIndex(c.zoom), c.zoom), c.zoom);
  }
  TlvFilesRecord r;
  EXPECT_TRUE(EffectsNeutral(r));
  r.Exposure = 1;
  EXPECT_FALSE(EffectsNeutral(r));
}

namespace {

// A 320 x 240 picture: a gradient between dark bars of the given sizes.
TBitmap Letterboxed(const TCropMargins& bars, uint8_t barLevel = 0) {
  TBitmap b(320, 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = b.ScanLine(y) + 3 * x;
      const bool bar = y < bars.Up || y >= 240 - bars.Down || x < bars.Left || x >= 320 - bars.Right;
      const uint8_t v = bar ? barLevel : static_cast<uint8_t>(40 + (x + y) % 200);
      p[0] = p[1] = p[2] = v;
    }
  return b;
}

}  // namespace

TEST(CropRules, BlackBordersOverSeveralPictures) {
  TBlackBorderDetector detector(4);
  TCropMargins found;
  EXPECT_FALSE(detector.Result(&found)) << "nothing seen yet";
  // Letterbox bars with noise in them: a few bright pixels per row are not picture.
  TBitmap first = Letterboxed({30, 0, 30, 0}, 12);
  for (int x = 0; x < 320; x += 40) std::memset(first.ScanLine(5) + 3 * x, 200, 3);
  detector.Add(first);
  ASSERT_TRUE(detector.Result(&found));
  EXPECT_EQ(found, (TCropMargins{30, 0, 30, 0}));
  // A black picture (a fade) says nothing.
  detector.Add(Letterboxed({240, 0, 0, 0}));
  EXPECT_EQ(detector.Count(), 1);
  // A picture whose content reaches further in wins; odd borders go down to even.
  detector.Add(Letterboxed({27, 9, 31, 9}));
  ASSERT_TRUE(detector.Result(&found));
  EXPECT_EQ(found, (TCropMargins{26, 0, 30, 0}));
  // After the window has passed, only the recent pictures count.
  for (int i = 0; i < 4; ++i) detector.Add(Letterboxed({40, 20, 40, 20}));
  ASSERT_TRUE(detector.Result(&found));
  EXPECT_EQ(found, (TCropMargins{40, 20, 40, 20}));
  // A picture of another size starts again.
  TBitmap other(64, 48);
  other.Fill(128, 128, 128);
  detector.Add(other);
  EXPECT_EQ(detector.Count(), 1);
  ASSERT_TRUE(detector.Result(&found));
  EXPECT_EQ(found, TCropMargins());
  detector.Clear();
  EXPECT_FALSE(detector.Result(&found));
}
