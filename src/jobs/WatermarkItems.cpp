/*
 * Holds the watermark dialog's rules that involve no drawing. It covers the standard colour table
 * and default style, and how seconds relate to durations and picture times. It also reads and
 * writes an item's box and transparency through the text or image fields chosen by Kind, builds
 * new items centred on a point, and works out row moves and deletions. The rest steps and merges
 * time ranges, resizes boxes from edge drags, and decides whether a slider moves a layer. New
 * items take their EndSec from WatermarkEndSec, so they are shown for the whole file under
 * WatermarkShownAt.
 */
#include "jobs/WatermarkItems.h"

#include <algorithm>
#include <cmath>

// The names are shown translated in the colour boxes.
const std::vector<TWmNamedColor>& WatermarkStandardColors() {
  static const std::vector<TWmNamedColor> colors = {
      {QT_TRANSLATE_NOOP("TColorBox", "Black"), QColor(0, 0, 0)},
      {QT_TRANSLATE_NOOP("TColorBox", "Maroon"), QColor(128, 0, 0)},
      {QT_TRANSLATE_NOOP("TColorBox", "Green"), QColor(0, 128, 0)},
      {QT_TRANSLATE_NOOP("TColorBox", "Olive"), QColor(128, 128, 0)},
      {QT_TRANSLATE_NOOP("TColorBox", "Navy"), QColor(0, 0, 128)},
      {QT_TRANSLATE_NOOP("TColorBox", "Purple"), QColor(128, 0, 128)},
      {QT_TRANSLATE_NOOP("TColorBox", "Teal"), QColor(0, 128, 128)},
      {QT_TRANSLATE_NOOP("TColorBox", "Gray"), QColor(128, 128, 128)},
      {QT_TRANSLATE_NOOP("TColorBox", "Silver"), QColor(192, 192, 192)},
      {QT_TRANSLATE_NOOP("TColorBox", "Red"), QColor(255, 0, 0)},
      {QT_TRANSLATE_NOOP("TColorBox", "Lime"), QColor(0, 255, 0)},
      {QT_TRANSLATE_NOOP("TColorBox", "Yellow"), QColor(255, 255, 0)},
      {QT_TRANSLATE_NOOP("TColorBox", "Blue"), QColor(0, 0, 255)},
      {QT_TRANSLATE_NOOP("TColorBox", "Fuchsia"), QColor(255, 0, 255)},
      {QT_TRANSLATE_NOOP("TColorBox", "Aqua"), QColor(0, 255, 255)},
      {QT_TRANSLATE_NOOP("TColorBox", "White"), QColor(255, 255, 255)},
  };
  return colors;
}

// Compares QColor::rgb values, which are always opaque, so a colour differing only in alpha still
// matches; the first matching entry wins.
int WatermarkStandardColorIndex(const QColor& color) {
  const auto& colors = WatermarkStandardColors();
  for (size_t i = 0; i < colors.size(); ++i)
    if (colors[i].Color.rgb() == color.rgb()) return static_cast<int>(i);
  return -1;
}

TWmStyle DefaultWatermarkStyle(const QString& family) {
  TWmStyle s;
  s.Font.Family = family;
  s.Font.PointSize = kWmDefaultFontSize;
  s.Font.Styles = 0;
  s.Font.Color = WatermarkStandardColors()[kWmFontColorIndex].Color;
  s.BackColor = WatermarkStandardColors()[kWmBackColorIndex].Color;
  s.UseBackColor = true;
  s.Alpha = kWmDefaultAlpha;
  return s;
}

// Truncates where RoundedSeconds rounds half up: 9.6 s gives end 9 but a bar of 10, and a picture
// at 9.8 s, whose second is 9, is still shown.
int32_t WatermarkEndSec(int64_t durationUs) {
  if (durationUs <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(durationUs / 1000000, INT32_MAX));
}

int32_t RoundedSeconds(int64_t durationUs) {
  if (durationUs <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>((durationUs + 500000) / 1000000, INT32_MAX));
}

// Integer division truncates toward zero, so a picture at -0.5 s counts as second 0.
int64_t WatermarkSecond(int64_t ptsUs) { return ptsUs / 1000000; }

bool WatermarkShownAt(const TWmRec& item, int64_t second) {
  return item.StartSec <= second && second <= item.EndSec;
}

// Kind 1 uses the image fields; every other value uses the text fields, in all the accessors
// below.
QRect WatermarkBox(const TWmRec& item) {
  if (item.Kind == 1) return {item.ImageLeft, item.ImageTop, item.ImageWidth, item.ImageHeight};
  return {item.TextLeft, item.TextTop, item.TextWidth, item.TextHeight};
}

void SetWatermarkBox(TWmRec& item, const QRect& box) {
  if (item.Kind == 1) {
    item.ImageLeft = box.left(), item.ImageTop = box.top();
    item.ImageWidth = box.width(), item.ImageHeight = box.height();
  } else {
    item.TextLeft = box.left(), item.TextTop = box.top();
    item.TextWidth = box.width(), item.TextHeight = box.height();
  }
}

int32_t WatermarkAlpha(const TWmRec& item) { return item.Kind == 1 ? item.ImageAlpha : item.TextAlpha; }

void SetWatermarkAlpha(TWmRec& item, int alpha) {
  (item.Kind == 1 ? item.ImageAlpha : item.TextAlpha) = std::clamp(alpha, 0, 255);
}

QString WatermarkRowText(const TWmRec& item) { return item.Kind == 1 ? item.ImageFile : item.Text; }

// lround rounds halves away from zero: a 100×40 box centred on (50.5, 20) gets corner (1, 0).
QPoint CentredCorner(const QSize& size, const QPointF& centre) {
  return {static_cast<int>(std::lround(centre.x() - size.width() / 2.0)),
          static_cast<int>(std::lround(centre.y() - size.height() / 2.0))};
}

TWmRec NewTextItem(const TWmStyle& style, const QString& text, const QSize& extent, const QPointF& centre,
                   int64_t durationUs) {
  TWmRec item;
  item.Kind = 0;
  item.Text = text;
  item.Font = style.Font;
  item.BackColor = style.BackColor;
  item.UseBackColor = style.UseBackColor;
  item.TextAlpha = std::clamp(style.Alpha, 0, 255);
  SetWatermarkBox(item, QRect(CentredCorner(extent, centre), extent));
  item.StartSec = 0;
  item.EndSec = WatermarkEndSec(durationUs);
  return item;
}

TWmRec NewImageItem(const QString& file, const QSize& size, const QPointF& centre, int alpha, int64_t durationUs) {
  TWmRec item;
  item.Kind = 1;
  item.ImageFile = file;
  item.ImageAlpha = std::clamp(alpha, 0, 255);
  SetWatermarkBox(item, QRect(CentredCorner(size, centre), size));
  item.StartSec = 0;
  item.EndSec = WatermarkEndSec(durationUs);
  return item;
}

// A delta of 0 also gives -1, so callers such as MoveRow report nothing moved.
int MovedRow(int row, int delta, int count) {
  if (row < 0 || row >= count) return -1;
  const int to = row + delta;
  return to >= 0 && to < count && to != row ? to : -1;
}

// Deleting row 0 with two left selects 0; deleting row 2 with two left selects 1.
int RowAfterDelete(int row, int countAfter) {
  if (countAfter <= 0) return -1;
  return std::clamp(row - 1, 0, countAfter - 1);
}

// Each step leaves the range unchanged rather than letting Start reach End: with 3..4, StartUp and
// EndDown do nothing.
TWmRange StepRange(TWmRange r, TWmRangeStep step, int max) {
  switch (step) {
    case TWmRangeStep::StartUp:
      if (r.Start + 1 < r.End) ++r.Start;
      break;
    case TWmRangeStep::StartDown:
      if (r.Start > 0) --r.Start;
      break;
    case TWmRangeStep::EndUp:
      if (r.End < max) ++r.End;
      break;
    case TWmRangeStep::EndDown:
      if (r.End - 1 > r.Start) --r.End;
      break;
  }
  return r;
}

// Only a side the bar actually moved is copied, so a start-equal-to-end item survives the bar
// clamping it on display.
TWmRange RangeFromBar(TWmRange item, TWmRange before, TWmRange now) {
  if (now.Start != before.Start) item.Start = now.Start;
  if (now.End != before.End) item.End = now.End;
  return item;
}

QRect ResizeBox(const QRect& box, unsigned edges, const QPointF& pos, bool keepCentre) {
  constexpr double kMinHalf = 2, kMinSide = 4;
  double left = box.left(), top = box.top(), right = left + box.width(), bottom = top + box.height();
  // The centre stays fixed, so dragging a right edge of a 10..30 box to x=35 gives half 15 and the
  // span 5..35.
  if (keepCentre) {
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    if (edges & (weLeft | weRight)) {
      const double half = std::max(kMinHalf, std::fabs(pos.x() - cx));
      left = cx - half, right = cx + half;
    }
    if (edges & (weTop | weBottom)) {
      const double half = std::max(kMinHalf, std::fabs(pos.y() - cy));
      top = cy - half, bottom = cy + half;
    }
  } else {
    // Each dragged edge stops kMinSide from the opposite one: with left 10, dragging right to 12
    // leaves it at 14.
    if (edges & weLeft) left = std::min(pos.x(), right - kMinSide);
    if (edges & weRight) right = std::max(pos.x(), left + kMinSide);
    if (edges & weTop) top = std::min(pos.y(), bottom - kMinSide);
    if (edges & weBottom) bottom = std::max(pos.y(), top + kMinSide);
  }
  // Edges are rounded before the size is taken, so width and height match the rounded corners
  // exactly.
  const int l = static_cast<int>(std::lround(left)), t = static_cast<int>(std::lround(top));
  return {l, t, static_cast<int>(std::lround(right)) - l, static_cast<int>(std::lround(bottom)) - t};
}

// Both bounds are inclusive.
bool SliderMovesLayer(int edge, int min, int max) { return edge >= min && edge <= max; }


