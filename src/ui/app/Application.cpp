#include "ui/app/Application.h"

#include <atomic>

#include "media/common/FFmpegException.h"
#include "media/common/MainThread.h"
#include "ui/app/AppStyle.h"
#include "ui/app/Services.h"

// Resources of a static library are registered by hand.
static void InitResources() { Q_INIT_RESOURCE(ui); }

namespace {

std::atomic<bool> callsScheduled{false};

// One event for however many calls are queued, not one a call: a burst of
// them (files ending together in a long run, each with its progress and
// picture) is served in one turn of the event loop. All of it: the workers
// that queued them wait, and slicing the burst slowed the conversions.
void ScheduleMainThreadCalls() {
  if (callsScheduled.exchange(true)) return;
  QMetaObject::invokeMethod(
      qApp,
      [] {
        // Cleared first: a call queued from here on schedules another turn.
        callsScheduled = false;
        ProcessPendingMessages();
      },
      Qt::QueuedConnection);
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  InitResources();
  setApplicationName("tolvane");
  setApplicationDisplayName("Tolvane Video Converter");
  setDesktopFileName("org.tolvane.VideoConverter");
  ApplyAppStyle(*this);
  SetMainThread();
  callsScheduled = false;  // one scheduled for an application that went is gone with it
  // Workers queue calls for the main thread; run them from the event loop.
  SetMainThreadWakeup(ScheduleMainThreadCalls);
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
