// Plays a file into the video panel (a window, offscreen unless
// QT_QPA_PLATFORM says otherwise) and prints player_bench's figures plus the
// panel's own, as one JSON object:
//   panel_bench FILE [--seconds N] [--size WxH]
// paint_ms_median is the median over the pictures painted of each one's
// conversion (resizing and colours, on the play thread) plus its first paint.
// The panel is 960x540 unless --size says otherwise.

#include <algorithm>
#include <cstdlib>
#include <string>

#include <QEventLoop>
#include <QTimer>

#include "PlayBench.h"
#include "ui/app/Application.h"
#include "ui/widgets/VideoPanel.h"

namespace {

double Percentile(std::vector<float> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "panel_bench FILE [--seconds N] [--size WxH]";
  int width = 960, height = 540;
  const playbench::TArgs args =
      playbench::ParseArgs(argc, argv, "panel_bench", usage, [&](const std::string& arg, const char* value) {
        if (arg != "--size" || !value) return 0;
        if (std::sscanf(value, "%dx%d", &width, &height) != 2 || width < 16 || height < 16)
          playbench::Fail("panel_bench", "bad --size value (WxH)");
        return 2;
      });
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  TVideoPanel panel;
  panel.resize(width, height);
  panel.show();
  playbench::TTimedDisplay display(panel);
  // The event loop, which also runs the calls queued for the main thread.
  auto pump = [](std::chrono::milliseconds slice) {
    QEventLoop loop;
    QTimer::singleShot(slice, &loop, &QEventLoop::quit);
    loop.exec();
  };
  return playbench::Run("panel_bench", args, display, display, pump, [&] {
    const TVideoPanel::TStatistics s = panel.Statistics();
    const QSize device = panel.DeviceSize();
    return Format(",\"panel_size\":\"%dx%d\",\"pictures_painted\":%lld,\"paint_ms_median\":%.2f,"
                  "\"paint_ms_p95\":%.2f",
                  device.width(), device.height(), static_cast<long long>(s.PicturesPainted),
                  Percentile(s.PictureMs, 0.5), Percentile(s.PictureMs, 0.95));
  });
}
