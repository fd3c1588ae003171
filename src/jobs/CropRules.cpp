/*
 * Converts crop margins between a source picture and the letterboxed area it fills in a preview
 * box, keeps typed and dragged crop rectangles inside that area and at least kMinCropRectSize
 * across, and finds black borders in decoded frames. FitPicture and PictureArea place the picture
 * in the box; SourceCrop and PreviewMargins scale margins either way through that area; CropRect
 * and MarginsOf turn margins into a rectangle and back. TBlackBorderDetector measures each added
 * frame and keeps, over its window of recent frames of one size, the smallest border per side.
 */
#include "jobs/CropRules.h"

#include <algorithm>
#include <cmath>

#include "jobs/effects/FrameEffects.h"
#include "media/picture/Bitmap.h"

namespace {

// Round to nearest, ties to even.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }
// Drops the odd unit toward zero: 7 gives 6, 6 stays 6.
int MakeEven(int v) { return v / 2 * 2; }

// value scaled by to/from, ties to even; 0 when from is not positive. Example: 10 scaled 1080 over
// 540 gives 20.
int Scaled(int value, int to, int from) { return from > 0 ? RoundEven(double(value) * to / from) : 0; }

// std::clamp with a range that may be empty (a rectangle or area smaller
// than the minimum): the lower bound wins.
int Bound(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

// a and b are how much each side shrinks; the larger one decides. Example: 1920x1080 in 640x480
// gives a = 3 and b = 2.25, so the width fills; the height becomes 360 and the inset (480 - 360) /
// 2 = 60, giving {0, 60, 640, 360}.
QRect FitPicture(QSize picture, QSize box) {
  if (picture.isEmpty() || box.isEmpty()) return {};
  const double a = double(picture.width()) / box.width(), b = double(picture.height()) / box.height();
  if (a >= b) {
    const int inset = RoundEven((box.height() - picture.height() / a) / 2);
    return {0, inset, box.width(), box.height() - 2 * inset};
  }
  const int inset = RoundEven((box.width() - picture.width() / b) / 2);
  return {inset, 0, box.width() - 2 * inset, box.height()};
}

QRect PictureArea(QSize picture, QSize box) {
  const QRect fitted = FitPicture(picture, box);
  // One pixel is taken off each side; a fitted rectangle 2 pixels or less across leaves no area.
  if (fitted.width() <= 2 || fitted.height() <= 2) return {};
  return fitted.adjusted(1, 1, -1, -1);
}

TCropMargins SourceCrop(const TCropMargins& preview, QSize picture, const QRect& area) {
  if (area.isEmpty() || picture.isEmpty()) return {};
  const int w = picture.width(), h = picture.height(), aw = area.width(), ah = area.height();
  // Margins are rounded, then made even. Example: preview Up 10 with h 1080 and ah 358 gives
  // 30.17, then 30.
  return {MakeEven(Scaled(preview.Up, h, ah)), MakeEven(Scaled(preview.Left, w, aw)),
          MakeEven(Scaled(preview.Down, h, ah)), MakeEven(Scaled(preview.Right, w, aw))};
}

TCropMargins PreviewMargins(const TCropMargins& source, QSize picture, const QRect& area) {
  if (area.isEmpty() || picture.isEmpty()) return {};
  const int w = picture.width(), h = picture.height(), aw = area.width(), ah = area.height();
  return {Scaled(source.Up, ah, h), Scaled(source.Left, aw, w), Scaled(source.Down, ah, h),
          Scaled(source.Right, aw, w)};
}

QRect CropRect(const TCropMargins& m, const QRect& area) {
  return {area.left() + m.Left, area.top() + m.Up, area.width() - m.Left - m.Right, area.height() - m.Up - m.Down};
}

// Each side is clamped at 0, so a rectangle reaching past the area has no margin on that side.
TCropMargins MarginsOf(const QRect& rect, const QRect& area) {
  return {std::max(0, rect.top() - area.top()), std::max(0, rect.left() - area.left()),
          std::max(0, area.top() + area.height() - rect.top() - rect.height()),
          std::max(0, area.left() + area.width() - rect.left() - rect.width())};
}

TCropMargins ChangeMargin(const TCropMargins& current, TMarginSide side, int value, const QRect& area) {
  TCropMargins m = current;
  int& margin = side == TMarginSide::Up     ? m.Up
                : side == TMarginSide::Left ? m.Left
                : side == TMarginSide::Down ? m.Down
                                            : m.Right;
  // Lowering a margin is always taken; raising it is capped so the crop keeps kMinCropRectSize on
  // that axis, and a crop already at or below that size is returned as it was.
  value = std::max(0, value);
  if (value > margin) {
    const QRect rect = CropRect(current, area);
    const bool vertical = side == TMarginSide::Up || side == TMarginSide::Down;
    const int room = (vertical ? rect.height() : rect.width()) - kMinCropRectSize;
    if (room <= 0) return current;
    value = std::min(value, margin + room);
  }
  margin = value;
  return m;
}

QRect DragRect(const QRect& pressed, unsigned edges, QPoint delta, const QRect& area) {
  const int dx = delta.x(), dy = delta.y();
  // A move keeps the size and slides the rectangle back inside the area; when it is larger than
  // the area, Bound pins it to the area's left and top.
  if (edges == reMove) {
    QRect r = pressed.translated(dx, dy);
    r.moveLeft(Bound(r.left(), area.left(), area.right() - r.width() + 1));
    r.moveTop(Bound(r.top(), area.top(), area.bottom() - r.height() + 1));
    return r;
  }
  // QRect's right and bottom are inclusive: a width of n spans left..left+n-1.
  const int span = kMinCropRectSize - 1;
  int left = pressed.left(), top = pressed.top(), right = pressed.right(), bottom = pressed.bottom();
  // Each edge moves alone, held by the area and by the opposite edge where it was pressed, so the
  // result keeps at least kMinCropRectSize.
  if (edges & reLeft) left = Bound(left + dx, area.left(), pressed.right() - span);
  if (edges & reRight) right = Bound(right + dx, pressed.left() + span, area.right());
  if (edges & reTop) top = Bound(top + dy, area.top(), pressed.bottom() - span);
  if (edges & reBottom) bottom = Bound(bottom + dy, pressed.top() + span, area.bottom());
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool EffectsNeutral(const TlvFilesRecord& r) {
  return r.Brightness == kNeutralBrightness && r.Contrast == kNeutralContrast && r.Saturation == kNeutralSaturation &&
         r.Exposure == kNeutralExposure;
}

int CropZoomIndex(const QString& zoom) {
  if (zoom == "full") return 0;
  if (zoom == "lbox") return 1;
  return -1;
}

// Indexes other than 0 and 1 keep the current zoom value.
QString CropZoomValue(int index, const QString& current) {
  if (index == 0) return "full";
  if (index == 1) return "lbox";
  return current;
}

// ---- black borders

TBlackBorderDetector::TBlackBorderDetector(int window, int threshold)
    : window_(std::max(1, window)), threshold_(threshold) {}

void TBlackBorderDetector::Clear() { borders_.clear(); }

namespace {
// Luma of a B, G, R pixel (BT.601 weights, full range).
inline int Luma(const uint8_t* p) { return (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8; }
}  // namespace

// A line is dark when at most one pixel in 32 is brighter than the
// threshold: noise and ringing at a bar's edge do not make it picture.
bool TBlackBorderDetector::RowDark(const TBitmap& picture, int row, int left, int right) const {
  const uint8_t* p = picture.ScanLine(row);
  // Example: a row 640 pixels wide allows 20 bright pixels; the 21st makes it picture. Each pixel
  // is three bytes.
  const int allowed = (right - left) / 32;
  int bright = 0;
  for (int x = left; x < right; ++x)
    if (Luma(p + 3 * x) > threshold_ && ++bright > allowed) return false;
  return true;
}

bool TBlackBorderDetector::ColumnDark(const TBitmap& picture, int column, int top, int bottom) const {
  const int allowed = (bottom - top) / 32;
  int bright = 0;
  for (int y = top; y < bottom; ++y)
    if (Luma(picture.ScanLine(y) + 3 * column) > threshold_ && ++bright > allowed) return false;
  return true;
}

bool TBlackBorderDetector::Borders(const TBitmap& picture, TCropMargins* borders) const {
  const int w = picture.Width(), h = picture.Height();
  if (w <= 0 || h <= 0) return false;
  int top = 0;
  while (top < h && RowDark(picture, top, 0, w)) ++top;
  if (top == h) return false;
  int bottom = h;
  while (bottom > top && RowDark(picture, bottom - 1, 0, w)) --bottom;
  int left = 0;
  while (left < w && ColumnDark(picture, left, top, bottom)) ++left;
  int right = w;
  while (right > left && ColumnDark(picture, right - 1, top, bottom)) --right;
  if (left >= right) return false;
  *borders = {top, left, h - bottom, w - right};
  return true;
}

void TBlackBorderDetector::Add(const TBitmap& picture) {
  TSeen seen;
  if (!Borders(picture, &seen.Borders)) return;
  seen.Size = QSize(picture.Width(), picture.Height());
  // A frame of another size empties the window, as its margins measure a different picture.
  if (!borders_.empty() && borders_.back().Size != seen.Size) borders_.clear();
  borders_.push_back(seen);
  while (static_cast<int>(borders_.size()) > window_) borders_.pop_front();
}

bool TBlackBorderDetector::Result(TCropMargins* borders) const {
  if (borders_.empty()) return false;
  // The smallest margin per side wins, so one frame whose picture reaches an edge keeps that edge
  // uncropped; the result is then made even.
  TCropMargins m = borders_.front().Borders;
  for (const TSeen& s : borders_) {
    m.Up = std::min(m.Up, s.Borders.Up);
    m.Left = std::min(m.Left, s.Borders.Left);
    m.Down = std::min(m.Down, s.Borders.Down);
    m.Right = std::min(m.Right, s.Borders.Right);
  }
  *borders = {MakeEven(m.Up), MakeEven(m.Left), MakeEven(m.Down), MakeEven(m.Right)};
  return true;
}
