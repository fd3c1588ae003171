/*
 * Shows a frameless, always-on-top window centred on the primary screen, painted with the picture
 * file when it loads, or else with a blue gradient, an icon and the product text. A two-second
 * timer checks the main window and closes the splash once that window is visible or gone; the
 * splash deletes itself on close.
 */
#include "ui/windows/Splash.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>

TfrmCover::TfrmCover(QWidget* mainWindow, const QString& productText)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      main_(mainWindow),
      text_(productText) {
  setObjectName("frmCover");
  setAttribute(Qt::WA_DeleteOnClose);
  QString file = PictureFile();
  if (QFileInfo::exists(file)) picture_.load(file);
  // Without a picture, a fixed 399x239 box holds the drawn fallback.
  setFixedSize(picture_.isNull() ? QSize(399, 239) : picture_.size());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  tmr1.setInterval(2000);
  connect(&tmr1, &QTimer::timeout, this, &TfrmCover::tmr1Timer);
  tmr1.start();
}

QString TfrmCover::PictureFile() { return QCoreApplication::applicationDirPath() + "/skin/var3erereza.jpg"; }

void TfrmCover::tmr1Timer() {
  // main_ is a QPointer, so a destroyed main window reads as null and closes the splash instead of
  // leaving it on screen.
  if (!main_ || main_->isVisible()) close();
}

void TfrmCover::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!picture_.isNull()) {
    p.drawPixmap(0, 0, picture_);
    return;
  }
  QLinearGradient sky(0, 0, 0, height());
  sky.setColorAt(0, QColor(79, 143, 220));
  sky.setColorAt(1, QColor(42, 94, 168));
  p.fillRect(rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  // An empty theme name makes fromTheme return the fallback icon from the resource.
  QIcon::fromTheme("", QIcon(":/tolvane/tolvane.svg")).paint(&p, QRect(24, 24, 72, 72));
  QFont font = p.font();
  font.setPointSize(16);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(rect().adjusted(24, 110, -24, -24), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}
