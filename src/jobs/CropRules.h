// The rules of the crop and picture-effects dialog: how a picture is fitted
// into a preview box, how crop margins in preview pixels become source
// pixels, how the crop rectangle is held inside the picture, and finding
// black borders. The dialog draws and forwards; what it decides is here.
#pragma once

#include <cstdint>
#include <deque>

#include <QRect>
#include <QSize>

#include "jobs/FilesRecord.h"

class TBitmap;

// Crop margins: in preview pixels (the spin edits, MarginUp ...) or in
// source pixels (CropTop ...), depending on use.
struct TCropMargins {
  int Up = 0, Left = 0, Down = 0, Right = 0;
  bool operator==(const TCropMargins&) const = default;
};

enum class TMarginSide { Up, Left, Down, Right };

// The crop rectangle never gets smaller than this in either direction.
constexpr int kMinCropRectSize = 10;

// Where a picture goes in a box, stretched: the full width with equal insets
// above and below when it is relatively wider than the box, else the full
// height with insets left and right (each inset rounded, ties to even).
// Empty for an empty picture or box.
QRect FitPicture(QSize picture, QSize box);
// The crop rectangle's room: the fitted picture shrunk by a pixel on each
// side.
QRect PictureArea(QSize picture, QSize box);

// Preview margins to source pixels: scaled by source size / area size,
// rounded (ties to even), then made even downwards. All 0 for an empty area
// or picture.
TCropMargins SourceCrop(const TCropMargins& preview, QSize picture, const QRect& area);
// Source pixels to preview margins (rounded): how a crop found in the
// picture is shown.
TCropMargins PreviewMargins(const TCropMargins& source, QSize picture, const QRect& area);

// The rectangle that margins leave of the area, and the margins of a
// rectangle in it (negative ones as 0).
QRect CropRect(const TCropMargins& margins, const QRect& area);
TCropMargins MarginsOf(const QRect& rect, const QRect& area);

// A margin typed or stepped in a spin edit. Returns the margins to use, or
// the current ones when the change is refused: a margin that grows while
// the rectangle is already kMinCropRectSize or less in its direction. A
// growing margin stops where the rectangle keeps kMinCropRectSize; a
// negative one becomes 0.
TCropMargins ChangeMargin(const TCropMargins& current, TMarginSide side, int value, const QRect& area);

// The edges a drag of the crop rectangle moves: a handle's one or two
// edges, or all four for a move.
enum TRectEdge : unsigned { reLeft = 1, reTop = 2, reRight = 4, reBottom = 8, reMove = 15 };
// The rectangle a drag makes of the one pressed, by delta: a move keeps the
// size and is pushed back inside the area; a resize stops at the area's
// edges and never makes the rectangle smaller than kMinCropRectSize.
QRect DragRect(const QRect& pressed, unsigned edges, QPoint delta, const QRect& area);

// The record's effect values are neutral: the conversion leaves pictures as
// decoded.
bool EffectsNeutral(const TlvFilesRecord& record);

// The record's "Zoom" as the crop dialog's zoom list shows it: 0 "full",
// 1 "lbox", -1 (no selection) for any other value, which OK leaves as is.
int CropZoomIndex(const QString& zoom);
// The value OK stores for a list index; the record's own for -1.
QString CropZoomValue(int index, const QString& current);

// Black borders of pictures, as a video's letterbox or pillarbox bars: rows
// and columns whose luma stays at or below a threshold. Each picture gives
// its borders; the result is what every one of the last Window pictures
// agrees on, so a dark moment inside the picture is not cut.
class TBlackBorderDetector {
 public:
  explicit TBlackBorderDetector(int window = 12, int threshold = 24);
  // A 24-bit picture. Pictures wholly dark say nothing and are skipped.
  void Add(const TBitmap& picture);
  void Clear();
  int Count() const { return static_cast<int>(borders_.size()); }
  // The borders in source pixels, each made even downwards (a row of bar
  // may stay; no picture is lost). False before any picture counted.
  bool Result(TCropMargins* borders) const;
  // The borders of one picture; false when it is dark all over.
  bool Borders(const TBitmap& picture, TCropMargins* borders) const;

 private:
  struct TSeen {
    TCropMargins Borders;
    QSize Size;
  };
  bool RowDark(const TBitmap& picture, int row, int left, int right) const;
  bool ColumnDark(const TBitmap& picture, int column, int top, int bottom) const;

  int window_, threshold_;
  std::deque<TSeen> borders_;
};
