// The application object: the style, the main-thread hand-off of the media
// components, and the handler of exceptions that reach the event loop.
#pragma once

#include <exception>

#include <QApplication>

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;
  // Shows an exception as the program's error box over parent (the active
  // window when null): engine errors with the warning icon, others with the
  // error icon.
  static void ShowException(const std::exception& error, QWidget* parent = nullptr);
};

// The text shown for an exception message: a "." is added when the last
// character sorts after "." (so "!" and "." endings stay as they are).
QString ExceptionText(const QString& message);
