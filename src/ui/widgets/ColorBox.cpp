/*
 * A combo box of named standard colours, each holding its colour as item data, with "Custom…" as
 * the last entry. A colour outside the list gets one extra entry placed before "Custom…" and
 * reused after. last_ names the entry to go back to when the question is dismissed.
 */
#include "ui/widgets/ColorBox.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

#include "jobs/WatermarkItems.h"

namespace {

QIcon Swatch(const QColor& color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(color);
  QPainter p(&pixmap);
  p.setPen(QColor(90, 90, 90));
  // Shrinking by one pixel keeps the frame's right and bottom lines inside the 16 by 12 pixmap.
  p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

}  // namespace

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
  for (const TWmNamedColor& c : WatermarkStandardColors()) addItem(Swatch(c.Color), tr(c.Name), c.Color);
  addItem(tr("Custom…"));
  AskColor = [](const QColor& current, QWidget* owner) {
    // A true question: the answer is needed before going on.
    return QColorDialog::getColor(current, owner, tr("Colour"));
  };
  connect(this, &QComboBox::activated, this, &TColorBox::Activated);
}

QColor TColorBox::Color() const { return currentData().value<QColor>(); }

void TColorBox::SetColor(const QColor& color) {
  const int standard = WatermarkStandardColorIndex(color);
  if (standard >= 0) {
    setCurrentIndex(standard);
  } else {
    SetOwnEntry(color);
    setCurrentIndex(ownIndex_);
  }
  last_ = currentIndex();
}

void TColorBox::SetOwnEntry(const QColor& color) {
  // Building from rgb() drops alpha, so the entry shows an opaque colour named as uppercase
  // #RRGGBB.
  const QColor opaque(color.rgb());
  if (ownIndex_ < 0) {
    ownIndex_ = CustomIndex();
    insertItem(ownIndex_, QString());
  }
  setItemIcon(ownIndex_, Swatch(opaque));
  setItemText(ownIndex_, opaque.name(QColor::HexRgb).toUpper());
  setItemData(ownIndex_, opaque);
}

void TColorBox::Activated(int index) {
  if (index != CustomIndex()) {
    last_ = index;
    emit ColorChanged(Color());
    return;
  }
  const QColor before = itemData(last_).value<QColor>();
  const QColor chosen = AskColor ? AskColor(before, this) : QColor();
  // A dismissed dialog, or no AskColor at all, gives an invalid colour; the earlier entry returns
  // without ColorChanged.
  if (!chosen.isValid()) {
    setCurrentIndex(last_);
    return;
  }
  SetColor(chosen);
  emit ColorChanged(Color());
}
