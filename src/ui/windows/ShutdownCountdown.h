// The last chance before powering off after a run: a countdown that Cancel
// stops.
#pragma once

#include <QDialog>

class QLabel;
class QTimer;

class TShutdownCountdown : public QDialog {
  Q_OBJECT
 public:
  TShutdownCountdown(QWidget* parent, int seconds);
  int SecondsLeft() const { return left_; }

 signals:
  void Expired();

 private:
  void Tick();
  QLabel* label_;
  QTimer* timer_;
  int left_;
};
