/*
 * Styles the application and draws its small icons in code. ApplyAppStyle sets Fusion, then the
 * sheet from AppStyleSheet, then the window icon from the resources. Each drawing function paints
 * inside the caller's rectangle and brackets its pen, brush and hint changes with save and
 * restore, so the caller's painter comes back as it was.
 */
#include "ui/app/AppStyle.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>

QString AppStyleSheet() {
  // Rules match widgets by object name (#edt1, #lst1 and so on) or by the dynamic property
  // menuButton="true", so they take effect only on widgets given that name or property.
  return QStringLiteral(R"(
QLineEdit#edt1, QLineEdit#edDirectory, QListWidget#lst1 { background: rgb(246, 247, 248); }
QListWidget#lst1 { border: 1px solid rgb(122, 160, 218); }
QLabel#lbl_appname { font-size: 15px; font-weight: bold; color: rgb(40, 64, 120); }
QWidget#pnlTop { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(236, 241, 250), stop:1 rgb(214, 224, 242)); }
QToolButton[menuButton="true"] { padding: 3px 8px; border: 1px solid transparent; border-radius: 3px; }
QToolButton[menuButton="true"]:hover, QToolButton[menuButton="true"]:open { border-color: rgb(122, 160, 218); background: rgb(229, 236, 248); }
QToolButton[menuButton="true"]::menu-indicator { image: none; width: 0; }
)");
}

void ApplyAppStyle(QApplication& app) {
  // Fusion is set only when the factory can make it; otherwise the platform style stays and only
  // the sheet and icon change.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  app.setStyleSheet(AppStyleSheet());
  app.setWindowIcon(QIcon(":/tolvane/tolvane.svg"));
}

void DrawFoldSign(QPainter& p, const QRect& r, bool folded) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1-pixel pen on pixel centres so the antialiased frame stays
  // sharp; a 16×16 rect gives a 9×9 box from 3.5 to 12.5.
  QRectF box = QRectF(r).adjusted(3.5, 3.5, -3.5, -3.5);
  p.setPen(QPen(QColor(122, 140, 170), 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(box, 2, 2);
  p.setPen(QPen(QColor(40, 60, 100), 1.4));
  QPointF c = box.center();
  p.drawLine(QPointF(box.left() + 2.5, c.y()), QPointF(box.right() - 2.5, c.y()));
  // The vertical bar, drawn only when folded, turns the minus into a plus.
  if (folded) p.drawLine(QPointF(c.x(), box.top() + 2.5), QPointF(c.x(), box.bottom() - 2.5));
  p.restore();
}

void DrawGroupIcon(QPainter& p, const QRect& r, int group) {
  static const QColor colours[] = {QColor(52, 120, 196), QColor(60, 160, 90), QColor(210, 120, 40),
                                   QColor(150, 80, 180), QColor(30, 150, 160)};
  constexpr int kColours = sizeof(colours) / sizeof(colours[0]);
  // The double modulo keeps negative groups in range: group -1 gives (-1 % 5 + 5) % 5 = 4, the
  // last colour; group 7 gives 2.
  QColor c = colours[(group % kColours + kColours) % kColours];
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRectF box = QRectF(r).adjusted(2.5, 3.5, -2.5, -3.5);
  p.setPen(QPen(c.darker(130), 1));
  p.setBrush(c);
  if (group == 1) {  // a phone
    // 8 wide, centred, and one unit taller than the box at both top and bottom.
    QRectF phone(box.center().x() - 4, box.top() - 1, 8, box.height() + 2);
    p.drawRoundedRect(phone, 1.5, 1.5);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawRect(phone.adjusted(1.5, 2, -1.5, -3));
  } else if (group == 3) {  // a note
    p.drawEllipse(QRectF(box.left() + 2, box.bottom() - 5, 6, 5));
    p.drawRect(QRectF(box.left() + 6.5, box.top(), 1.5, box.height() - 2));
    p.drawRect(QRectF(box.left() + 6.5, box.top(), 6, 2));
  } else if (group == 4) {  // a film strip: frame with sprocket holes on both edges
    p.drawRoundedRect(box, 2, 2);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // Holes every 3 units down both edges while a hole still ends at least 1 above the bottom: for
    // a 16-high rect the box spans 3.5 to 12.5, so holes start at y = 5 and 8, and 11 stops the
    // loop.
    for (double y = box.top() + 1.5; y + 1.5 <= box.bottom() - 1; y += 3) {
      p.drawRect(QRectF(box.left() + 1, y, 1.5, 1.5));
      p.drawRect(QRectF(box.right() - 2.5, y, 1.5, 1.5));
    }
    // The white window between the two hole columns, 4 in from each side.
    p.drawRect(QRectF(box.left() + 4, box.top() + 2, box.width() - 8, box.height() - 4));
  } else {  // a film frame
    // Every other group, 0, 2 and any out-of-range number, gets this frame with a play triangle.
    p.drawRoundedRect(box, 2, 2);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    QPainterPath play;
    QPointF c = box.center();
    play.moveTo(c.x() - 2.5, c.y() - 3.5);
    play.lineTo(c.x() + 3.5, c.y());
    play.lineTo(c.x() - 2.5, c.y() + 3.5);
    play.closeSubpath();
    p.drawPath(play);
  }
  p.restore();
}
