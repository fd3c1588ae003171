// What player_bench and panel_bench share: play a file through the player
// component into a display for a while, seek in it playing and paused, and
// print what a viewer would notice as one JSON object.
// Sound goes to SDL's dummy driver unless SDL_AUDIODRIVER says otherwise.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media/common/MainThread.h"
#include "media/common/MyUtils.h"
#include "media/loader/FFmpegLoader.h"
#include "media/player/MediaPlay.h"
#include "media/player/MemoryDisplay.h"

namespace playbench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Serves the main thread for at most a slice: the hand-off queue, and for a
// window program its event loop.
using TPump = std::function<void(std::chrono::milliseconds slice)>;

template <typename Done>
bool PumpUntil(const TPump& pump, Done done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    pump(5ms);
  }
  return true;
}

// The opening span reported on its own.
constexpr double kOpeningSeconds = 5;

// Pictures that were decoded but never shown, of all decoded.
inline double DroppedPercent(const TPlayerStatistics& s) {
  const int64_t decoded = s.PicturesShown + s.PicturesDropped + s.FramesSkipped;
  return decoded > 0 ? 100.0 * static_cast<double>(s.PicturesDropped + s.FramesSkipped) / static_cast<double>(decoded)
                     : 0.0;
}

[[noreturn]] inline void Fail(const char* program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program, text.c_str());
  std::exit(1);
}

struct TArgs {
  std::string File;
  double Seconds = 60;
};

// FILE [--seconds N]; option(arg, next) takes a program's own options
// (returns how many words it used, 0 for none of its own).
inline TArgs ParseArgs(int argc, char** argv, const char* program, const char* usage,
                       const std::function<int(const std::string&, const char*)>& option = {}) {
  TArgs a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      a.Seconds = std::atof(argv[++i]);
      if (!(a.Seconds > 0)) Fail(program, "bad --seconds value");
    } else if (int used = option ? option(arg, i + 1 < argc ? argv[i + 1] : nullptr) : 0) {
      i += used - 1;
    } else if (a.File.empty() && arg.rfind("--", 0) != 0) {
      a.File = arg;
    } else {
      Fail(program, std::string("usage: ") + usage);
    }
  }
  if (a.File.empty()) Fail(program, std::string("usage: ") + usage);
  return a;
}

// A display that notes when each picture was shown, then hands it on.
class TTimedDisplay : public TPlayerDisplay {
 public:
  explicit TTimedDisplay(TPlayerDisplay& inner) : inner_(inner) {}
  void GetClientSize(int& width, int& height) override { inner_.GetClientSize(width, height); }
  void ShowPicture(const TDisplayPicture& picture, const TDisplayRect& rect) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      shows_.push_back({picture.PtsUs, NowUs(), rect, picture.Width, picture.Height});
    }
    inner_.ShowPicture(picture, rect);
  }
  void FillBackground(const TDisplayRect& rect) override { inner_.FillBackground(rect); }
  std::vector<TMemoryDisplay::TShow> Shows() const {
    std::lock_guard<std::mutex> g(lock_);
    return shows_;
  }
  int ShowCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(shows_.size());
  }
  bool LastShow(TMemoryDisplay::TShow& show) const {
    std::lock_guard<std::mutex> g(lock_);
    if (shows_.empty()) return false;
    show = shows_.back();
    return true;
  }

 private:
  TPlayerDisplay& inner_;
  mutable std::mutex lock_;
  std::vector<TMemoryDisplay::TShow> shows_;  // guarded by lock_
};

// Plays args.File into display (a TMemoryDisplay or a TTimedDisplay) and
// prints the figures; extraJson() is called after playing and before the
// seeks, and returns more ",\"key\":value" pairs for the object.
template <typename Display>
int Run(const char* program, const TArgs& args, TPlayerDisplay& target, Display& display, const TPump& pump,
        const std::function<std::string()>& extraJson = {}) {
  double seconds = args.Seconds;
  if (GetEnvVar("SDL_AUDIODRIVER").empty()) setenv("SDL_AUDIODRIVER", "dummy", 1);
  SetLibraryPath("");
  if (!LoadLibrarySet(PlayerLibraries)) Fail(program, GetLastErrMsg());

  TMediaPlayer player;
  int64_t durationUs = -1;
  player.SetOnFileOpen([&](TCustomPlayer*, int64_t d, int, int, int&, int&) { durationUs = d; });
  bool ended = false;
  player.SetOnState([&](TCustomPlayer*, TPlayState s) { ended = ended || s == psEnd; });
  // The sound device's own pace: the pictures follow the sound, so a device
  // that takes its sound faster than real time (SDL's dummy driver waits
  // whole milliseconds between buffers) makes them drift from the wall clock.
  std::mutex soundLock;
  bool counting = false;
  int64_t soundBytes = 0, soundFirstUs = 0, soundLastUs = 0;
  player.SetAudioMonitor([&](const uint8_t*, int bytes) {
    const int64_t now = NowUs();
    std::lock_guard<std::mutex> g(soundLock);
    if (!counting) return;
    if (soundFirstUs == 0)
      soundFirstUs = now;  // from the end of this buffer on
    else
      soundBytes += bytes;
    soundLastUs = now;
  });

  const auto openStart = Clock::now();
  const int64_t openStartUs = NowUs();
  if (!player.Open(args.File, &target)) Fail(program, player.LastErrMsg());
  const double openMs = Ms(Clock::now() - openStart);
  if (!PumpUntil(pump, [&] { return display.ShowCount() > 0; }, 5000ms)) Fail(program, "no picture shown");
  TMemoryDisplay::TShow first{};
  display.LastShow(first);
  const double firstPictureMs = static_cast<double>(first.WallUs - openStartUs) / 1000.0;

  // Play from the first picture for the asked time (or to the end); the
  // first seconds are also counted on their own, since the clocks settle there.
  if (durationUs > 0) seconds = std::min(seconds, static_cast<double>(durationUs) / 1e6);
  const auto playStart = Clock::now();
  const double cpuStart = CpuSeconds();
  {
    std::lock_guard<std::mutex> g(soundLock);
    counting = true;
  }
  const double openingSeconds = std::min(seconds, kOpeningSeconds);
  PumpUntil(pump, [&] { return ended; }, std::chrono::milliseconds(static_cast<int64_t>(openingSeconds * 1000)));
  const TPlayerStatistics opening = player.Statistics();
  PumpUntil(pump, [&] { return ended; },
            std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)) -
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - playStart));
  const double playedSeconds = std::chrono::duration<double>(Clock::now() - playStart).count();
  const double cpu = CpuSeconds() - cpuStart;
  const TPlayerStatistics stats = player.Statistics();
  const std::string extra = extraJson ? extraJson() : std::string();
  double soundRatePct = 0;
  {
    std::lock_guard<std::mutex> g(soundLock);
    counting = false;
    TAudioStreamInfo info;
    const int audio = player.Probe().FirstAudioStream();
    if (audio >= 0) player.Probe().GetAudioStreamInfo(audio, info);
    // The device gets 16-bit samples, mono or else stereo.
    const double nominal = info.SampleRate * 2.0 * (info.Channels == 1 ? 1 : 2);
    if (nominal > 0 && soundLastUs > soundFirstUs)
      soundRatePct =
          100.0 *
          (static_cast<double>(soundBytes) * 1e6 / static_cast<double>(soundLastUs - soundFirstUs) / nominal - 1.0);
  }
  const auto shows = display.Shows();
  // How far the pictures' own times drifted from the wall clock.
  double paceMaxMs = 0, openingPaceMaxMs = 0;
  for (const auto& s : shows) {
    const double drift =
        std::abs(static_cast<double>((s.WallUs - first.WallUs) - (s.PtsUs - first.PtsUs)) / 1000.0);
    paceMaxMs = std::max(paceMaxMs, drift);
    if (s.WallUs - first.WallUs <= static_cast<int64_t>(openingSeconds * 1e6))
      openingPaceMaxMs = std::max(openingPaceMaxMs, drift);
  }

  // Waiting seeks to the middle, playing and paused.
  const int64_t middle = durationUs > 0 ? durationUs / 2 : 0;
  player.Seek(0, false, 0);
  PumpUntil(pump, [] { return false; }, 500ms);
  auto seekStart = Clock::now();
  player.Seek(0, true, middle);
  const double seekPlayingMs = Ms(Clock::now() - seekStart);
  int64_t seekPts = -1;
  player.GetCurrentPicture(seekPts);
  player.Pause();
  PumpUntil(pump, [] { return false; }, 300ms);
  seekStart = Clock::now();
  player.Seek(0, true, middle / 2);
  const double seekPausedMs = Ms(Clock::now() - seekStart);
  int64_t pausedSeekPts = -1;
  player.GetCurrentPicture(pausedSeekPts);
  player.Stop(true);

  const double droppedPct = DroppedPercent(stats);
  const double avMeanMs =
      stats.AvDiffCount > 0 ? 1000.0 * stats.AvDiffSum / static_cast<double>(stats.AvDiffCount) : 0;
  std::printf(
      "{\"file\":\"%s\",\"played_s\":%.2f,\"open_call_ms\":%.1f,\"open_to_first_picture_ms\":%.1f,"
      "\"pictures_shown\":%lld,\"pictures_dropped_late\":%lld,\"pictures_skipped\":%lld,"
      "\"dropped_pct\":%.3f,\"av_diff_mean_ms\":%.1f,\"av_diff_max_abs_ms\":%.1f,"
      "\"pace_max_drift_ms\":%.1f,\"first_%gs_dropped_pct\":%.3f,"
      "\"first_%gs_av_diff_max_abs_ms\":%.1f,\"first_%gs_pace_max_drift_ms\":%.1f,"
      "\"sound_device_pace_pct\":%.2f,\"cpu_s\":%.3f,\"cpu_s_per_s\":%.4f,"
      "\"seek_wait_playing_ms\":%.1f,\"seek_playing_landed_us\":%lld,"
      "\"seek_wait_paused_ms\":%.1f,\"seek_paused_landed_us\":%lld%s}\n",
      args.File.c_str(), playedSeconds, openMs, firstPictureMs, static_cast<long long>(stats.PicturesShown),
      static_cast<long long>(stats.PicturesDropped), static_cast<long long>(stats.FramesSkipped), droppedPct,
      avMeanMs, 1000.0 * stats.AvDiffMaxAbs, paceMaxMs, kOpeningSeconds, DroppedPercent(opening), kOpeningSeconds,
      1000.0 * opening.AvDiffMaxAbs, kOpeningSeconds, openingPaceMaxMs, soundRatePct, cpu, cpu / playedSeconds,
      seekPlayingMs, static_cast<long long>(seekPts), seekPausedMs, static_cast<long long>(pausedSeekPts),
      extra.c_str());
  return 0;
}

}  // namespace playbench
