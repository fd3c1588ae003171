#include "ui/app/Application.h"

#include "media/common/FFmpegException.h"
#include "media/common/MainThread.h"
#include "ui/app/AppStyle.h"
#include "ui/app/Services.h"

// Resources of a static library are registered by hand.
static void InitResources() { Q_INIT_RESOURCE(ui); }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  InitResources();
  setApplicationName("tolvane");
  setApplicationDisplayName("Tolvane Video Converter");
  setDesktopFileName("org.tolvane.VideoConverter");
  ApplyAppStyle(*this);
  SetMainThread();
  // Workers queue calls for the main thread; run them from the event loop.
  SetMainThreadWakeup([] {
    QMetaObject::invokeMethod(qApp, [] { ProcessPendingMessages(); }, Qt::QueuedConnection);
  });
}

TApplication::~TApplication() { SetMainThreadWakeup(nullptr); }

QString ExceptionText(const QString& message) {
  // Only a sentence that ends in a word or a number lacks its full stop; "?",
  // ":" or "]" end it already or lead on to what follows.
  if (!message.isEmpty() && message.back().isLetterOrNumber()) return message + ".";
  return message;
}

void TApplication::ShowException(const std::exception& error, QWidget* parent) {
  QString text = ExceptionText(QString::fromUtf8(error.what()));
  if (text.isEmpty()) return;
  bool engine = dynamic_cast<const FFmpegException*>(&error) != nullptr;
  Services().Messages->Show(parent ? parent : activeWindow(), applicationDisplayName(), text,
                            engine ? TMsgIcon::Warning : TMsgIcon::Error);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  }
  return false;
}
