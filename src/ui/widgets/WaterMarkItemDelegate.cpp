/*
 * Paints each watermark list row at a fixed height: a selected or plain background, a 16-pixel
 * drawn icon for the item's kind, and the item's text elided in the middle. The model's KindRole
 * and MissingRole choose the icon. DisplayRole gives the text.
 */
#include "ui/widgets/WaterMarkItemDelegate.h"

#include <QPainter>

#include "ui/models/WaterMarkItemModel.h"

namespace {

// Kind 0 draws a white rounded tile with a bold T. Every other kind draws the landscape.
void DrawKind(QPainter& p, const QRect& r, int kind, bool missing) {
  p.setRenderHint(QPainter::Antialiasing);
  if (kind == 0) {
    p.setPen(QPen(QColor(40, 64, 120), 1));
    p.setBrush(QColor(255, 255, 255));
    // The half-pixel inset keeps the 1-pixel antialiased outline on whole pixels, inside r.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(12);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, "T");
    return;
  }
  // A framed landscape: a sun over a hill.
  p.setPen(QPen(QColor(60, 110, 60), 1));
  p.setBrush(QColor(214, 234, 250));
  p.drawRect(QRectF(r).adjusted(0.5, 2.5, -0.5, -1.5));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(240, 180, 40));
  p.drawEllipse(QRectF(r.left() + 9, r.top() + 4, 4, 4));
  p.setBrush(QColor(70, 150, 70));
  QPolygonF hill;
  hill << QPointF(r.left() + 1, r.bottom() - 1.5) << QPointF(r.left() + 6, r.top() + 7)
       << QPointF(r.right(), r.bottom() - 1.5);
  p.drawPolygon(hill);
  // The cross applies to picture kinds only, because kind 0 returns before this point.
  if (missing) {
    p.setPen(QPen(QColor(200, 30, 30), 2));
    p.drawLine(r.topLeft() + QPoint(2, 3), r.bottomRight() - QPoint(2, 2));
    p.drawLine(QPoint(r.right() - 2, r.top() + 3), QPoint(r.left() + 2, r.bottom() - 2));
  }
}

}  // namespace

// Keeps the base width but fixes the height, so every row is kRowHeight tall.
QSize TWmItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}

void TWmItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Saved and restored because DrawKind changes the painter's hints, pen, brush and font.
  p->save();
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    p->fillRect(r, QColor(185, 204, 236));
    p->setPen(QColor(122, 160, 218));
    p->drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    p->fillRect(r, QColor(246, 247, 248));
  }
  // Icon 3 pixels in from the left, centred vertically in the row.
  const QRect icon(r.left() + 3, r.top() + (r.height() - 16) / 2, 16, 16);
  DrawKind(*p, icon, index.data(TWaterMarkItemModel::KindRole).toInt(),
           index.data(TWaterMarkItemModel::MissingRole).toBool());
  // Text starts 24 pixels in: the icon spans 3 to 19, leaving a 5-pixel gap.
  const QRect text = r.adjusted(icon.width() + 8, 0, -4, 0);
  p->setPen(option.palette.color(QPalette::Text));
  p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
              option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, text.width()));
  p->restore();
}
