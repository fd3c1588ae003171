// The splash window: a picture while the program starts, closed at the
// first tick of its timer after the main window is on screen.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class TfrmCover : public QWidget {
  Q_OBJECT
 public:
  // picture: "skin/var3erereza.jpg" beside the program when it exists;
  // otherwise the product's name is drawn.
  TfrmCover(QWidget* mainWindow, const QString& productText);
  static QString PictureFile();

  // The timer's rule, callable from tests: closes when the main window shows.
  void tmr1Timer();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<QWidget> main_;
  QPixmap picture_;
  QString text_;
  QTimer tmr1;
};
