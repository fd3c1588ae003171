// The window's side of a run and of adding files, offscreen:
//   window_bench convert --format N [--jobs J] --out DIR FILE...  -> wall and processor time of the run
//     (J: the "Conversions at once" preference, 0 automatic; 1 when not given)
//   window_bench add FOLDER                            -> time until every file is listed
// Both report the longest gap of a 10 ms timer meanwhile (how long the event
// loop stalled), as one JSON object.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include "jobs/settings/ConfigFolder.h"
#include "media/common/MyUtils.h"
#include "ui/app/Application.h"
#include "QuietServices.h"
#include "ui/app/Services.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RunControl.h"
#include "ui/models/FileListModel.h"

namespace {

// The process's processor time, every thread's, user and system.
double CpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

int Usage() {
  std::fprintf(stderr,
               "usage: window_bench convert --format N [--jobs J] --out DIR FILE... | window_bench add FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program starts.
  KeepAllocatorArenasFew();
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  TQuietServices quiet;

  TfrmMain window;
  window.show();
  QElapsedTimer gapClock;
  qint64 maxGap = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    maxGap = std::max(maxGap, gapClock.restart());
  });

  QElapsedTimer wall;
  if (mode == "convert") {
    int format = 202, jobs = 1;
    QString out;
    QStringList files;
    for (int i = 2; i < argc; ++i) {
      if (!std::strcmp(argv[i], "--format") && i + 1 < argc) format = std::atoi(argv[++i]);
      else if (!std::strcmp(argv[i], "--jobs") && i + 1 < argc) jobs = std::atoi(argv[++i]);
      else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
      else files << QDir().absoluteFilePath(argv[i]);
    }
    if (out.isEmpty() || files.isEmpty()) return Usage();
    window.Settings().SetFormatCode(format);
    window.Settings().SetOutPutDir(out);
    window.Settings().SetConvertJobs(jobs);
    window.AddPaths(files);
    while (window.Adder().Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QObject::connect(&window.Runs(), &TRunControl::RunEnded, &app, [&] { QCoreApplication::exit(0); });
    const double cpuBefore = CpuSeconds();
    wall.start();
    // Building the tasks (probing each file, opening its output) happens in
    // Start itself; its time is reported apart from the run's stalls.
    window.btnStartClick();
    const qint64 startMs = wall.elapsed();
    if (!window.Runs().Running()) return 1;
    gapClock.start();
    ticker.start();
    QApplication::exec();
    const double seconds = wall.elapsed() / 1000.0;
    const double cpu = CpuSeconds() - cpuBefore;
    int converted = 0;
    for (int i = 0; i < window.Files().Count(); ++i) converted += window.Files().Row(i).Progress == "100%";
    std::printf(
        "{\"files\": %d, \"converted\": %d, \"jobs\": %d, \"start_ms\": %lld, \"wall_s\": %.3f, "
        "\"cpu_s\": %.3f, \"max_gap_ms\": %lld}\n",
        window.Files().Count(), converted, window.Runs().Jobs(), static_cast<long long>(startMs), seconds,
        cpu, static_cast<long long>(maxGap));
  } else if (mode == "add") {
    QObject::connect(&window.Adder(), &TFileAdder::Finished, &app, [&] { QCoreApplication::exit(0); });
    wall.start();
    gapClock.start();
    ticker.start();
    window.AddPaths({QDir().absoluteFilePath(argv[2])});
    QApplication::exec();
    std::printf("{\"rows\": %d, \"list_s\": %.3f, \"max_gap_ms\": %lld}\n", window.Files().Count(),
                wall.elapsed() / 1000.0, static_cast<long long>(maxGap));
  } else {
    return Usage();
  }
  std::fflush(stdout);
  // Leave without the exit question.
  std::_Exit(0);
}
