// A long list from the window, offscreen: adds every file of a folder, then
// converts them all, and reports as one JSON object
//  - resident memory and open file descriptors after the first 100 files
//    converted and at the end (memory growth in percent),
//  - the longest gap of a 10 ms timer while adding and while converting (how
//    long the event loop stalled; Start's own task building is timed apart),
//  - how long adding and converting took, and the list file's size.
//   list_soak --format N --out DIR FOLDER
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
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

long OpenDescriptors() {
  long n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != decltype(it)(); it.increment(ec))
    ++n;
  return n;
}

int Usage() {
  std::fprintf(stderr, "usage: list_soak --format N --out DIR FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program starts.
  KeepAllocatorArenasFew();
  int format = 202;
  QString out, folder;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--format") && i + 1 < argc) format = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
    else folder = QDir().absoluteFilePath(argv[i]);
  }
  if (out.isEmpty() || folder.isEmpty()) return Usage();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  TQuietServices quiet;

  TfrmMain window;
  window.show();
  window.Settings().SetFormatCode(format);
  window.Settings().SetOutPutDir(out);

  QElapsedTimer gapClock;
  qint64 maxGap = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] { maxGap = std::max(maxGap, gapClock.restart()); });

  // Adding.
  QElapsedTimer wall;
  wall.start();
  gapClock.start();
  ticker.start();
  window.AddPaths({folder});
  while (window.Adder().Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double addSeconds = wall.elapsed() / 1000.0;
  const qint64 addGap = maxGap;
  ticker.stop();

  // Converting.
  // Also half way: growth that stops early (the allocator's arenas filling
  // once) tells apart from growth that goes on.
  long rss100 = -1, fds100 = -1, rssHalf = -1;
  int log100 = -1;
  const auto logLines = [&] { return window.findChild<QPlainTextEdit*>("mmoLog")->blockCount(); };
  QTimer sampler;
  sampler.setInterval(100);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (rssHalf >= 0 || !window.Runs().Run()) return;
    int ended = 0;
    for (const TRunFile& f : window.Runs().Run()->Files()) ended += f.Outcome != TRunOutcome::Pending;
    if (ended >= 100 && rss100 < 0) {
      rss100 = ResidentKilobytes();
      fds100 = OpenDescriptors();
      log100 = logLines();
    }
    if (ended >= window.Files().Count() / 2 && rss100 >= 0) rssHalf = ResidentKilobytes();
  });
  QObject::connect(&window.Runs(), &TRunControl::RunEnded, &app, [&] { QCoreApplication::exit(0); });
  wall.restart();
  window.btnStartClick();
  const qint64 startMs = wall.elapsed();
  if (!window.Runs().Running()) return 1;
  maxGap = 0;
  gapClock.restart();
  ticker.start();
  sampler.start();
  QApplication::exec();
  const double runSeconds = wall.elapsed() / 1000.0;
  ticker.stop();
  // The last outcomes reach the list file.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  const long rssEnd = ResidentKilobytes(), fdsEnd = OpenDescriptors();
  int converted = 0;
  for (int i = 0; i < window.Files().Count(); ++i) converted += window.Files().Row(i).Progress == "100%";
  std::printf(
      "{\"files\": %d, \"converted\": %d, \"add_s\": %.1f, \"add_max_gap_ms\": %lld, \"start_ms\": %lld, "
      "\"run_s\": %.1f, \"run_max_gap_ms\": %lld, \"rss_kb_after_100\": %ld, \"rss_kb_half\": %ld, \"rss_kb_end\": %ld, "
      "\"rss_growth_pct\": %.1f, \"fds_after_100\": %ld, \"fds_end\": %ld, \"list_file_kb\": %lld, \"log_lines_after_100\": %d, \"log_lines_end\": %d}\n",
      window.Files().Count(), converted, addSeconds, static_cast<long long>(addGap), static_cast<long long>(startMs),
      runSeconds, static_cast<long long>(maxGap), rss100, rssHalf, rssEnd,
      rss100 > 0 ? 100.0 * (rssEnd - rss100) / rss100 : -1.0, fds100, fdsEnd,
      static_cast<long long>(QFileInfo(ConfigFolder() + "/filelist.json").size() / 1024), log100, logLines());
  std::fflush(stdout);
  // Leave without the exit question.
  std::_Exit(0);
}
