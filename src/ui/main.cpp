#include <cstdio>

#include <QCommandLineParser>
#include <QFileInfo>

#include "media/common/Version.h"
#include "ui/app/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/windows/PreviewWindow.h"
#include "ui/windows/Splash.h"

int main(int argc, char** argv) {
  // Arguments are checked before a window system is needed, so --version and
  // usage errors work without a display.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QStringList files;
  bool optionsEnded = false;
  for (const QString& a : arguments) {
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (a == "--version" || a == "-v")) {
      std::printf("tolvane %s\n", TOLVANE_VERSION);
      return 0;
    } else if (!optionsEnded && (a == "--help" || a == "-h")) {
      std::printf("Usage: tolvane [FILE]...\nConverts video and audio files; the files are added to the list.\n");
      return 0;
    } else if (!optionsEnded && a.startsWith('-') && a.size() > 1) {
      std::fprintf(stderr, "tolvane: unknown option %s\nUsage: tolvane [--version] [FILE]...\n", qPrintable(a));
      return 2;
    } else {
      files << QFileInfo(a).absoluteFilePath();
    }
  }

  TApplication app(argc, argv);
  SetPreviewWindowFactory([] { return std::make_unique<TPreviewWindow>(); });
  int rc = 0;
  {
    TfrmMain window;
    auto* splash = new TfrmCover(&window, window.Global().ProductName());
    splash->show();
    splash->repaint();
    window.show();
    if (!files.isEmpty()) QMetaObject::invokeMethod(&window, [&window, files] { window.AddPaths(files); },
                                                    Qt::QueuedConnection);
    rc = TApplication::exec();
  }
  SetPreviewWindowFactory(nullptr);
  return rc;
}
