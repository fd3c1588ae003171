/*
 * Shows the previewer's latest picture in a stay-on-top tool window. Paint copies the BGR bitmap,
 * sets the caption, sizes and centres the window on its first call, and repaints. Dragging with
 * the left button moves the window, and closing sets the flag that IsClosed reports.
 */
#include "ui/windows/PreviewWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

TPreviewWindow::TPreviewWindow() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewWindow::Paint(const TBitmap& picture, const std::string& caption) {
  // copy() gives the image its own pixels; a QImage built on raw bits does not own them.
  picture_ = QImage(picture.Bits(), picture.Width(), picture.Height(), picture.Stride(), QImage::Format_BGR888).copy();
  setWindowTitle(QString::fromStdString(caption));
  if (!shown_) {
    // Sized once, from the first picture, and centred on the screen.
    setFixedSize(picture.Width(), picture.Height());
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
    show();
    shown_ = true;
  }
  update();
}

void TPreviewWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}

void TPreviewWindow::mousePressEvent(QMouseEvent* e) {
  // Records where the cursor grabbed the frame, so mouseMoveEvent keeps that point under the
  // cursor.
  if (e->button() == Qt::LeftButton) dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TPreviewWindow::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - dragOffset_);
}

void TPreviewWindow::closeEvent(QCloseEvent* e) {
  // Accepting lets the window close; closed_ stays set for the previewer to poll.
  closed_ = true;
  e->accept();
}
