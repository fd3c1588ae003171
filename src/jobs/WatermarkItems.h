// The rules of the watermark dialog that are not drawing: what a new item
// gets, when an item shows, how the list is ordered, how a box is resized
// and how a time becomes a position on the preview bar. The dialog draws and
// forwards to these; the conversion uses the same time rule.
#pragma once

#include "jobs/PositionBar.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include "jobs/FilesRecord.h"

// ---- colours, fonts and defaults

struct TWmNamedColor {
  const char* Name;
  QColor Color;
};
// The sixteen standard colours the colour boxes offer, in their order.
const std::vector<TWmNamedColor>& WatermarkStandardColors();
// Index in WatermarkStandardColors, -1 when the colour is not one of them.
int WatermarkStandardColorIndex(const QColor& color);

constexpr int kWmFontColorIndex = 12;  // blue
constexpr int kWmBackColorIndex = 2;   // green
constexpr int kWmDefaultAlpha = 125;
constexpr int kWmMinFontSize = 7, kWmMaxFontSize = 70, kWmDefaultFontSize = 26;

// The style a new text item takes from the dialog's controls.
struct TWmStyle {
  TWmFont Font;
  QColor BackColor;
  bool UseBackColor = true;
  int Alpha = kWmDefaultAlpha;
};
// The controls' state when the dialog opens: size 26, blue text on a green
// background, transparency 125.
TWmStyle DefaultWatermarkStyle(const QString& family);

// ---- times

// Whole seconds of a duration for a range's end: the fraction dropped, 0 for
// an unknown or negative one.
int32_t WatermarkEndSec(int64_t durationUs);
// The duration rounded to whole seconds: the preview bar's end.
int32_t RoundedSeconds(int64_t durationUs);
// The whole second a picture belongs to (the fraction dropped).
int64_t WatermarkSecond(int64_t ptsUs);
// Whether an item shows on a picture of that second: StartSec <= s <= EndSec.
bool WatermarkShownAt(const TWmRec& item, int64_t second);

// ---- items

// The box of an item (text or image fields by its kind), and setting it.
QRect WatermarkBox(const TWmRec& item);
void SetWatermarkBox(TWmRec& item, const QRect& box);
int32_t WatermarkAlpha(const TWmRec& item);
void SetWatermarkAlpha(TWmRec& item, int alpha);
// What the item's row shows: the text, or the image's file.
QString WatermarkRowText(const TWmRec& item);

// The top-left corner that puts a box of size with its centre on centre, in
// whole pixels.
QPoint CentredCorner(const QSize& size, const QPointF& centre);
// A new text item: style, the text's extent as its box centred on centre,
// shown for the whole file.
TWmRec NewTextItem(const TWmStyle& style, const QString& text, const QSize& extent, const QPointF& centre,
                   int64_t durationUs);
// A new image item of a picture of size, centred the same way.
TWmRec NewImageItem(const QString& file, const QSize& size, const QPointF& centre, int alpha, int64_t durationUs);

// ---- order

// Where a row moves by delta (-1 up, +1 down) in a list of count rows; -1
// when it cannot move.
int MovedRow(int row, int delta, int count);
// The row selected after deleting row, with countAfter rows left: the one
// before it, or the first; -1 when none is left.
int RowAfterDelete(int row, int countAfter);
template <typename T>
bool MoveRow(std::vector<T>& rows, int row, int delta) {
  const int to = MovedRow(row, delta, static_cast<int>(rows.size()));
  if (to < 0) return false;
  std::swap(rows[static_cast<size_t>(row)], rows[static_cast<size_t>(to)]);
  return true;
}

// ---- time range

struct TWmRange {
  int Start = 0, End = 0;
  bool operator==(const TWmRange&) const = default;
};
enum class TWmRangeStep { StartUp, StartDown, EndUp, EndDown };
// An arrow button's step of one second within 0..max, the start kept below
// the end (a range that is one second already stays as it is).
TWmRange StepRange(TWmRange range, TWmRangeStep step, int max);
// The item's range after the user moved the range bar from before to now:
// only a thumb that moved changes its end, so a range the bar cannot show
// (start equal to end) is not changed by merely selecting the item.
TWmRange RangeFromBar(TWmRange item, TWmRange before, TWmRange now);

// ---- placement

enum TWmEdge : unsigned { weLeft = 1, weTop = 2, weRight = 4, weBottom = 8 };
// A box resized by dragging the edges in edges to pos, in whole pixels. With
// keepCentre the centre stays and the new half-width and half-height are the
// distances of the dragged edges from it, each at least 2; without, the
// dragged edges follow pos and the box keeps at least 4 pixels a side.
QRect ResizeBox(const QRect& box, unsigned edges, const QPointF& pos, bool keepCentre);
// Whether a position slider moves the layer: only when the layer's edge lies
// within the slider's range (a layer moved outside it stays).
bool SliderMovesLayer(int edge, int min, int max);

