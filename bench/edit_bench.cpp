// The editing dialogs playing a file, as one JSON object:
//   edit_bench crop FILE [--seconds N]  -> the crop dialog's live preview with
//       brightness, contrast, saturation and exposure all off neutral and a
//       crop: pictures dropped by its player, output previews a second, the
//       event loop's longest stall
//   edit_bench trim FILE [--seconds N]  -> the trim dialog playing the file
// Offscreen unless QT_QPA_PLATFORM says otherwise (with a display it shows the
// dialog: a way to look at it). Sound goes to SDL's dummy driver unless
// SDL_AUDIODRIVER says otherwise.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "jobs/settings/GlobalUnit.h"
#include "ui/app/Application.h"
#include "ui/dialogs/WinCrop.h"
#include "ui/dialogs/WinTrim.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Pictures decoded but never shown, of all decoded.
double DroppedPercent(const TPlayerStatistics& s) {
  const int64_t decoded = s.PicturesShown + s.PicturesDropped + s.FramesSkipped;
  return decoded > 0 ? 100.0 * static_cast<double>(s.PicturesDropped + s.FramesSkipped) / static_cast<double>(decoded)
                     : 0.0;
}

int Usage() {
  std::fprintf(stderr, "usage: edit_bench crop|trim FILE [--seconds N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  const QString file = QDir().absoluteFilePath(argv[2]);
  double seconds = 20;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else
      return Usage();
  }
  if (!(seconds > 0) || (mode != "crop" && mode != "trim")) return Usage();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  TApplication app(argc, argv);
  QTemporaryDir config;
  TSettingsStore settings(config.filePath("settings.ini"));
  settings.SetMute(true);

  TlvFilesRecord record;
  record.SourceFile = file;
  std::unique_ptr<TPlayerDialog> dialog;
  TfrmCrop* crop = nullptr;
  if (mode == "crop") {
    record.Brightness = 300;
    record.Contrast = 20;
    record.Saturation = 320;
    record.Exposure = 60;
    record.MarginUp = record.MarginDown = 20;
    record.MarginLeft = record.MarginRight = 30;
    crop = new TfrmCrop(settings);
    dialog.reset(crop);
    crop->Start(record);
  } else {
    auto* trim = new TfrmTrim(settings);
    dialog.reset(trim);
    trim->Start(record);
  }
  if (!dialog->OpenError().isEmpty()) {
    std::fprintf(stderr, "edit_bench: %s\n", qPrintable(dialog->OpenError()));
    return 1;
  }

  // The longest gap of a 10 ms timer: how long the event loop stalled.
  QElapsedTimer gapClock;
  qint64 maxGap = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] { maxGap = std::max(maxGap, gapClock.restart()); });

  // The first second settles the clocks; then the counters start again.
  seconds = std::min(seconds, dialog->DurationUs() / 1e6 - 1.5);
  if (seconds <= 1) {
    std::fprintf(stderr, "edit_bench: the file is too short\n");
    return 1;
  }
  QTimer::singleShot(1000, [&] {
    dialog->Player().ResetStatistics();
    const int64_t previews = crop ? crop->PreviewCount() : 0;
    const double cpu = CpuSeconds();
    auto* wall = new QElapsedTimer;
    wall->start();
    gapClock.start();
    ticker.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&, previews, cpu, wall] {
      const double played = wall->elapsed() / 1000.0;
      const TPlayerStatistics s = dialog->Player().Statistics();
      const int64_t made = crop ? crop->PreviewCount() - previews : 0;
      std::printf(
          "{\"dialog\":\"%s\",\"seconds\":%.2f,\"pictures_shown\":%lld,\"pictures_dropped\":%lld,"
          "\"frames_skipped\":%lld,\"dropped_pct\":%.2f,\"previews\":%lld,\"previews_per_s\":%.2f,"
          "\"cpu_s_per_s\":%.3f,\"max_gap_ms\":%lld}\n",
          mode.c_str(), played, static_cast<long long>(s.PicturesShown), static_cast<long long>(s.PicturesDropped),
          static_cast<long long>(s.FramesSkipped), DroppedPercent(s), static_cast<long long>(made),
          static_cast<double>(made) / played, (CpuSeconds() - cpu) / played, static_cast<long long>(maxGap));
      std::fflush(stdout);
      delete wall;
      QCoreApplication::exit(0);
    });
  });
  const int rc = QApplication::exec();
  dialog.reset();
  return rc;
}
