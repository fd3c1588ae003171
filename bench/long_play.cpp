// Plays one file over and over in the main window's player pane (offscreen
// unless QT_QPA_PLATFORM says otherwise), as a user pressing Play each time
// it ended, for a while, and prints as one JSON object what a long session
// would show: resident memory after the first pass and at the end, and how far
// the pictures strayed from the sound (each shown picture's time minus the
// audio clock, the player's own figure) in each pass.
//   long_play FILE [--minutes N]
// The run ends at the first end of the file after N minutes (default 30).
// A line per pass goes to standard error.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "jobs/settings/SettingsStore.h"
#include "media/common/MyUtils.h"
#include "media/player/MediaPlay.h"
#include "ui/app/Application.h"
#include "ui/mainwindow/PreviewPane.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The file list as the pane sees it: one row, selected.
class TOneRow : public IPaneHost {
 public:
  explicit TOneRow(QString file) : file_(std::move(file)) {}
  int RowCount() const override { return 1; }
  int SelectedRow() const override { return 0; }
  void SelectRow(int) override {}
  QString RowFile(int) const override { return file_; }
  void RunAdd() override {}
  void Log(const QString& line) override { std::fprintf(stderr, "pane: %s\n", qPrintable(line)); }

 private:
  QString file_;
};

void Pump(std::chrono::milliseconds slice) {
  QEventLoop loop;
  QTimer::singleShot(slice, &loop, &QEventLoop::quit);
  loop.exec();
}

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "long_play: %s\n", text.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // As the program starts.
  KeepAllocatorArenasFew();
  double minutes = 30;
  QString file;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--minutes") && i + 1 < argc) {
      minutes = std::atof(argv[++i]);
      if (!(minutes > 0)) Fail("bad --minutes value");
    } else if (file.isEmpty() && std::strncmp(argv[i], "--", 2) != 0) {
      file = QDir().absoluteFilePath(QString::fromLocal8Bit(argv[i]));
    } else {
      Fail("usage: long_play FILE [--minutes N]");
    }
  }
  if (file.isEmpty()) Fail("usage: long_play FILE [--minutes N]");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  TApplication app(argc, argv);
  QTemporaryDir config;
  TSettingsStore settings(config.filePath("settings.ini"));

  TOneRow list(file);
  TPreviewPane pane(list, settings);
  pane.resize(960, 640);
  pane.show();
  pane.FormShow();
  auto* play = pane.findChild<QToolButton*>("imgbtnPlay");
  if (!play) Fail("the pane has no Play button");

  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
  int passes = 0;
  long firstPassKb = -1, peakKb = 0;
  double worstMs = 0, sumMs = 0;
  int64_t diffCount = 0, shown = 0, dropped = 0;
  int worstPass = 0;
  for (;;) {
    play->click();
    if (pane.Stopped()) Fail("the file did not play: " + pane.Player().LastErrMsg());
    // Pictures of the pass, up to its end: the pane then stands stopped at
    // the start. A pass three times the file's usual length is a hang.
    const auto passStart = Clock::now();
    TPlayerStatistics s;
    double maxAtS = 0;  // when in the pass the largest difference came
    while (!pane.Stopped()) {
      // Read while playing: the picture of the rewind at the end is shown
      // paused and is no part of playing.
      const TPlayerStatistics now = pane.Player().Statistics();
      if (now.AvDiffMaxAbs > s.AvDiffMaxAbs) maxAtS = std::chrono::duration<double>(Clock::now() - passStart).count();
      s = now;
      Pump(20ms);
      if (Clock::now() - passStart > 200s) Fail("a pass did not end");
    }
    ++passes;
    const double maxMs = 1000.0 * s.AvDiffMaxAbs;
    if (maxMs > worstMs) worstMs = maxMs, worstPass = passes;
    sumMs += 1000.0 * s.AvDiffSum;
    diffCount += s.AvDiffCount;
    shown += s.PicturesShown;
    dropped += s.PicturesDropped + s.FramesSkipped;
    const long kb = ResidentKilobytes();
    peakKb = std::max(peakKb, kb);
    if (passes == 1) firstPassKb = kb;
    std::fprintf(stderr,
                 "pass %d: %.1f s, rss %ld kB, av diff max %.1f ms (at %.1f s) mean %.1f ms, shown %lld, dropped %lld\n",
                 passes, std::chrono::duration<double>(Clock::now() - passStart).count(), kb, maxMs, maxAtS,
                 s.AvDiffCount > 0 ? 1000.0 * s.AvDiffSum / static_cast<double>(s.AvDiffCount) : 0.0,
                 static_cast<long long>(s.PicturesShown),
                 static_cast<long long>(s.PicturesDropped + s.FramesSkipped));
    if (Clock::now() >= deadline) break;
  }
  const long endKb = ResidentKilobytes();
  const double growthPct = 100.0 * static_cast<double>(endKb - firstPassKb) / static_cast<double>(firstPassKb);
  std::printf(
      "{\"file\":\"%s\",\"minutes\":%.1f,\"passes\":%d,\"rss_after_first_pass_kb\":%ld,\"rss_end_kb\":%ld,"
      "\"rss_peak_kb\":%ld,\"rss_growth_pct\":%.2f,\"av_diff_max_abs_ms\":%.1f,\"av_diff_max_pass\":%d,"
      "\"av_diff_mean_ms\":%.2f,\"pictures_shown\":%lld,\"pictures_dropped\":%lld}\n",
      qPrintable(file), std::chrono::duration<double>(Clock::now() - start).count() / 60.0, passes, firstPassKb,
      endKb, peakKb, growthPct, worstMs, worstPass, diffCount > 0 ? sumMs / static_cast<double>(diffCount) : 0.0,
      static_cast<long long>(shown), static_cast<long long>(dropped));
  pane.imgbtnStopClick();
  return 0;
}
