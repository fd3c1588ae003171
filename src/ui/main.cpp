/*
 * Starts the program: the arguments are parsed by hand before any application object exists, then
 * the translations, the preview window factory and the main window with its cover are set up, and
 * the event loop runs. Adding the files named and an optional `--start` are queued, so they run
 * from the event loop once the window is shown. The exit status is what the event loop returns, or
 * 0 or 2 from the parse.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include "media/common/MyUtils.h"
#include "media/common/Version.h"
#include "ui/app/Application.h"
#include "ui/app/SlotGuard.h"
#include "ui/app/Translations.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/windows/PreviewWindow.h"
#include "ui/windows/Splash.h"

namespace {

// For bench/startup_bench.sh: with TOLVANE_STARTUP_REPORT set, the wall-clock
// time of the main window's first paint and the resident memory half a second
// later go to standard output as JSON, and the program ends.
class TStartupReport : public QObject {
 public:
  // Only the first paint is recorded: once paintedNs_ is set, later paints pass by. Returning
  // false lets every event reach the window as usual.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && paintedNs_ == 0) {
      paintedNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
      QTimer::singleShot(500, [this] {
        std::printf("{\"first_paint_ns\": %lld, \"rss_kb\": %ld}\n", paintedNs_, ResidentKilobytes());
        std::fflush(stdout);
        // Ending the event loop makes exec() in main return 0, so the window is destroyed and main
        // ends normally.
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  long long paintedNs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Arguments are checked before a window system is needed, so --version and
  // usage errors work without a display.
  QStringList arguments;
  // argv[0], the program itself, is skipped; each argument is decoded with the local 8-bit
  // encoding.
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QStringList files;
  bool start = false;
  bool optionsEnded = false;
  for (const QString& a : arguments) {
    // After "--", every argument, even one such as "--start" or "-x", is taken as a file.
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (a == "--version" || a == "-v")) {
      std::printf("tolvane %s\n", TOLVANE_VERSION);
      return 0;
    } else if (!optionsEnded && (a == "--help" || a == "-h")) {
      // The manual page says the same.
      std::printf(
          "Usage: tolvane [--start] [--] [FILE]...\n"
          "       tolvane --version | --help\n"
          "Converts video and audio files; the files are added to the list.\n"
          "  --start    convert the checked files of the list once the files named are added\n"
          "  --version  print the version\n"
          "  --help     print this help\n"
          "  --         take every argument after it as a file\n"
          "Exit status:\n"
          "  0    the window was closed, or the version or this help printed\n"
          "  2    an unknown option\n");
      return 0;
    } else if (!optionsEnded && a == "--start") {
      start = true;
    } else if (!optionsEnded && a.startsWith('-') && a.size() > 1) {
      std::fprintf(stderr, "tolvane: unknown option %s\nUsage: tolvane [--version] [--start] [FILE]...\n", qPrintable(a));
      return 2;
    } else {
      // Relative paths are made absolute against the current folder now, so "clip.mp4" given in
      // /tmp becomes /tmp/clip.mp4.
      files << QFileInfo(a).absoluteFilePath();
    }
  }

  RaiseOpenFileLimit();
  KeepAllocatorArenasFew();
  TApplication app(argc, argv);
  TTranslations translations;
  translations.Install(QLocale::system());
  SetPreviewWindowFactory([] { return std::make_unique<TPreviewWindow>(); });
  int rc = 0;
  {
    // The window lives in this block, so it is destroyed before the preview window factory is
    // cleared at the end of main.
    TfrmMain window;
    // The cover has the window as parent, so it goes with the window at the latest; repaint()
    // draws it at once, before the event loop runs.
    auto* splash = new TfrmCover(&window, window.Global().ProductName());
    splash->show();
    splash->repaint();
    TStartupReport report;
    // Only whether the variable is set counts, not its value.
    if (std::getenv("TOLVANE_STARTUP_REPORT")) window.installEventFilter(&report);
    window.show();
    // Queued, so AddPaths runs from the event loop after exec() starts; the list of files is
    // copied into the lambda.
    if (!files.isEmpty()) QMetaObject::invokeMethod(&window, [&window, files] { window.AddPaths(files); },
                                                    Qt::QueuedConnection);
    if (start) {
      QMetaObject::invokeMethod(
          &window,
          [&window] {
            auto run = [&window] { RunGuarded(&window, [&window] { window.btnStartClick(); }); };
            // Both calls are queued in this order, so AddPaths has already run here and Busy()
            // tells whether the named files are still being checked. If they are, the start waits
            // for one Finished signal; the single-shot connection then drops.
            if (!window.Adder().Busy()) return run();
            QObject::connect(&window.Adder(), &TFileAdder::Finished, &window, run, Qt::SingleShotConnection);
          },
          Qt::QueuedConnection);
    }
    rc = TApplication::exec();
  }
  // Cleared only after the window and everything it owns are gone.
  SetPreviewWindowFactory(nullptr);
  return rc;
}
