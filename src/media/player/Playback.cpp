// The playback record of one open file: its set-up, the shared picture
// helpers, and the clocks and controls the other threads use.
#include "media/player/Playback.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <system_error>

#include "media/common/FFUtils.h"
#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/loader/FFmpegLoader.h"
#include "media/loader/UnicodeProtocol.h"
#include "media/player/MediaPlay.h"


// Turns the library's relative microsecond clock, which does not follow changes to the wall
// clock's setting, into seconds, so that differences between two calls measure real elapsed time.
double PlayerNow() { return static_cast<double>(lavu.av_gettime_relative()) / 1000000.0; }

// A positive setting forces that aspect, a negative one takes the display area's own shape, and
// zero uses the picture's sample aspect. For example, 720x576 with SAR 16:15 gives 16/15*720/576 =
// 1.3333; in a 1920x1080 area that is w = 1440 and h = 1080, so Left = 240 and Top = 0.
TDisplayRect ComputeDisplayRect(float aspectSetting, int width, int height, int sarNum, int sarDen,
                                int areaWidth, int areaHeight, int areaLeft, int areaTop) {
  double aspect;
  if (aspectSetting > 0) {
    aspect = aspectSetting;
  } else if (aspectSetting < 0 && areaWidth > 0 && areaHeight > 0) {
    aspect = static_cast<double>(areaWidth) / areaHeight;
  } else {
    // A missing or zero sample aspect ratio counts as square pixels.
    double sar = (sarNum > 0 && sarDen > 0) ? static_cast<double>(sarNum) / sarDen : 0.0;
    if (sar <= 0) sar = 1.0;
    aspect = height > 0 ? sar * width / height : 1.0;
  }
  // The negated test also catches NaN, for example from a zero-height area with a negative
  // setting.
  if (!(aspect > 0)) aspect = 1.0;
  int h = areaHeight;
  // The picture is fitted to the area's height first, with its width made even by clearing the low
  // bit.
  int w = static_cast<int>(std::lround(h * aspect)) & ~1;
  // If that is too wide, it is fitted to the width instead. For 16:9 in 800x600, w = 1066 > 800,
  // so w = 800, h = 450 and Top = 75.
  if (w > areaWidth) {
    w = areaWidth;
    h = static_cast<int>(std::lround(w / aspect)) & ~1;
  }
  TDisplayRect r;
  r.Left = (areaWidth - w) / 2 + areaLeft;
  r.Top = (areaHeight - h) / 2 + areaTop;
  // Clamped so that an empty or negative area gives a zero-sized rectangle.
  r.Width = std::max(w, 0);
  r.Height = std::max(h, 0);
  return r;
}

// ---- subtitle pictures

namespace {
// Studio-range conversion in 10-bit fixed point.
constexpr int kScaleBits = 10;
// Rounds only as intended for non-negative values, which is why the negative coefficients below
// are written as minus Fix of a positive number.
constexpr int Fix(double x) { return static_cast<int>(x * (1 << kScaleBits) + 0.5); }
constexpr int kOneHalf = 1 << (kScaleBits - 1);

// The weights are scaled by 219/255 and offset by 16. Black gives (512 + 16384) >> 10 = 16, and
// white gives (263 + 516 + 100) * 255 plus the offset, shifted down, = 235.
int RgbToY(int r, int g, int b) {
  return (Fix(0.29900 * 219.0 / 255.0) * r + Fix(0.58700 * 219.0 / 255.0) * g +
          Fix(0.11400 * 219.0 / 255.0) * b + (kOneHalf + (16 << kScaleBits))) >>
         kScaleBits;
}
// The three fixed-point weights sum to zero (-152 - 298 + 450), so any grey gives 511 >> 10 = 0,
// which becomes the neutral 128.
int RgbToU(int r, int g, int b) {
  return ((-Fix(0.16874 * 224.0 / 255.0) * r - Fix(0.33126 * 224.0 / 255.0) * g +
           Fix(0.50000 * 224.0 / 255.0) * b + kOneHalf - 1) >>
          kScaleBits) +
         128;
}
// These weights also sum to zero (450 - 377 - 73), so greys give 128 here too.
int RgbToV(int r, int g, int b) {
  return ((Fix(0.50000 * 224.0 / 255.0) * r - Fix(0.41869 * 224.0 / 255.0) * g -
           Fix(0.08131 * 224.0 / 255.0) * b + kOneHalf - 1) >>
          kScaleBits) +
         128;
}
}  // namespace

// Alpha stays in the top byte and each component is clamped to 0..255. Opaque white, 0xFFFFFFFF,
// becomes 0xFFEB8080.
void PaletteToYUVA(uint32_t* palette, int count) {
  for (int i = 0; i < count; ++i) {
    const uint32_t c = palette[i];
    const int a = (c >> 24) & 0xFF, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    const int y = std::clamp(RgbToY(r, g, b), 0, 255);
    const int u = std::clamp(RgbToU(r, g, b), 0, 255);
    const int v = std::clamp(RgbToV(r, g, b), 0, 255);
    palette[i] = (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(y) << 16) |
                 (static_cast<uint32_t>(u) << 8) | static_cast<uint32_t>(v);
  }
}

void BlendSubtitleRect(uint8_t* const data[3], const int linesize[3], int width, int height,
                       const AVSubtitleRect& rect) {
  // Only bitmap rectangles that have both an index plane and a palette are drawn.
  if (rect.type != SUBTITLE_BITMAP || !rect.data[0] || !rect.data[1]) return;
  const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
  // The rectangle is clipped to the picture on all four sides; if nothing is left, the function
  // returns without touching the picture.
  const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  const int x1 = std::min(rect.x + rect.w, width), y1 = std::min(rect.y + rect.h, height);
  if (x0 >= x1 || y0 >= y1) return;
  auto entry = [&](int x, int y) {
    // Indices are read relative to the rectangle's own origin and stride, not the picture's.
    const int index = rect.data[0][static_cast<ptrdiff_t>(y - rect.y) * rect.linesize[0] + (x - rect.x)];
    // An index beyond the palette gives 0, which has zero alpha and so leaves the picture
    // untouched.
    return index < rect.nb_colors ? palette[index] : 0u;
  };
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = data[0] + static_cast<ptrdiff_t>(y) * linesize[0];
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = entry(x, y);
      const int a = c >> 24, luma = (c >> 16) & 0xFF;
      // Rounded alpha blend of the luma. With a = 128, underlying 16 and subtitle 235, it gives
      // (2032 + 30080 + 127) / 255 = 126.
      row[x] = static_cast<uint8_t>((row[x] * (255 - a) + luma * a + 127) / 255);
    }
  }
  // Chroma: each sample covers 2x2 pixels; pixels outside the rectangle
  // count as transparent, so edges blend partially.
  for (int cy = y0 / 2; cy <= (y1 - 1) / 2; ++cy) {
    uint8_t* urow = data[1] + static_cast<ptrdiff_t>(cy) * linesize[1];
    uint8_t* vrow = data[2] + static_cast<ptrdiff_t>(cy) * linesize[2];
    for (int cx = x0 / 2; cx <= (x1 - 1) / 2; ++cx) {
      int sumA = 0, sumU = 0, sumV = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int x = cx * 2 + dx, y = cy * 2 + dy;
          if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
          const uint32_t c = entry(x, y);
          const int a = c >> 24;
          sumA += a;
          sumU += ((c >> 8) & 0xFF) * a;
          sumV += (c & 0xFF) * a;
        }
      // A block with no visible subtitle pixel keeps its chroma unchanged.
      if (sumA == 0) continue;
      constexpr int kFull = 255 * 4;
      // kFull is four fully opaque pixels. Two opaque pixels in a block (sumA = 510) therefore
      // replace half of the old chroma.
      urow[cx] = static_cast<uint8_t>((urow[cx] * (kFull - sumA) + sumU + kFull / 2) / kFull);
      vrow[cx] = static_cast<uint8_t>((vrow[cx] * (kFull - sumA) + sumV + kFull / 2) / kFull);
    }
  }
}

// ---- record

TPlayback::TPlayback(TPlaybackHost& host, TPlaybackShared& shared, TPlaybackOptions options)
    : Host(host), Shared(shared), Options(std::move(options)) {
  // Every allocation failure here is only detected by StreamOpen, before any thread starts.
  AudioBuf.assign(AudioBufferSize, 0);
  for (TQueuedPicture& p : Pictq) p.Frame = lavu.av_frame_alloc();
  Shown = lavu.av_frame_alloc();
  AudioPkt = lavc.av_packet_alloc();
  AudioFrame = lavu.av_frame_alloc();
  VideoPkt = lavc.av_packet_alloc();
  if (Options.FreeRun) {
    // Waiting for room the paced way (a nap) would set the pace instead.
    for (TPacketQueue* q : {&AudioQueue, &VideoQueue, &SubtitleQueue}) q->SetTakenSignal(&readWake_);
  }
}

TPlayback::~TPlayback() {
  // The threads are joined first, so none of them can touch the frames and packets freed below.
  StreamClose();
  for (TQueuedPicture& p : Pictq) lavu.av_frame_free(&p.Frame);
  lavu.av_frame_free(&Shown);
  lavc.av_packet_free(&AudioPkt);
  lavu.av_frame_free(&AudioFrame);
  lavc.av_packet_free(&VideoPkt);
  {
    // FreeSubtitles expects SubpqLock to be held.
    std::lock_guard<std::mutex> g(SubpqLock);
    FreeSubtitles();
  }
  lavu.av_channel_layout_uninit(&AudioLayout);
  lavu.av_channel_layout_uninit(&AudioSrcLayout);
}

// StreamClose sets abortSignal_, which ends this wait early.
void TPlayback::Sleep(int ms) { abortSignal_.Wait(std::chrono::milliseconds(ms)); }

bool TPlayback::StreamOpen(const TPathFileName& fileName, const AVInputFormat* inputFormat,
                           bool openPaused) {
  bool allocated = Shown && AudioPkt && AudioFrame && VideoPkt;
  for (const TQueuedPicture& p : Pictq) allocated = allocated && p.Frame;
  if (!allocated) {
    Host.ReportError("av_mallocz() failed.", true);
    return false;
  }
  // Set before the read thread starts, so that it sees the paused state from its first packet.
  if (openPaused) {
    Paused = true;
    OpenPausedCount = 1;
    Shared.StepFlag = false;
  }
  FileName = fileName;
  // Both fields are written before Start, so the new thread reads them already set.
  InputFormat = inputFormat;
  try {
    readThread_.Start([this] { ReadThreadMain(); });
  } catch (const std::system_error&) {
    Host.ReportError("SDL_CreateThread() failed.", true);
    return false;
  }
  // Returns once the read thread moves OpenStatus away from 0, to 1 (opened) or -1 (failed).
  WaitServingMainThread([&] { return OpenStatus.load() != 0; });
  if (OpenStatus == 1) {
    if (VideoStream < 0 && !Options.DisableDisplay) {
      // Only the waveform needs the samples kept; made before the sound
      // sees the mode.
      SampleArray.assign(SampleArraySize, 0);
      ShowMode = smWaveform;
    }
    try {
      // The refresh thread only starts for a file that opened. If it cannot start, StreamClose
      // aborts and joins the read thread that is already running.
      refreshThread_.Start([this] { RefreshThreadMain(); });
    } catch (const std::system_error&) {
      Host.ReportError("SDL_CreateThread() failed.", true);
      StreamClose();
      return false;
    }
    return true;
  }
  // After a failure, the read thread moves OpenStatus on to -2 once it has cleaned up; only then
  // can it be joined without blocking.
  WaitServingMainThread([&] { return OpenStatus.load() != -1; });
  readThread_.Join();
  return false;
}

void TPlayback::StreamClose() {
  // The flag is set first, then every kind of waiter is woken so that it sees the flag:
  // main-thread waits, Sleep, ReadSleep, and the read loop waiting for StartReading.
  AbortRequest = true;
  WakeMainThreadWaiters();
  abortSignal_.Set();
  readWake_.Set();
  StartReading.Set();
  readThread_.Join();
  refreshThread_.Join();
  // The pictures are released only after both joins, when no thread can queue another one.
  ReleasePictures();
}

void TPlayback::ReleasePictures() {
  std::lock_guard<std::mutex> g(PictqLock);
  for (TQueuedPicture& p : Pictq) {
    // The frame objects stay allocated for reuse; only their buffers are dropped.
    if (p.Frame) lavu.av_frame_unref(p.Frame);
    p.Allocated = false;
  }
}

// ---- clocks and control

double TPlayback::GetAudioClock() const {
  // The sound handed over at the last callback is being played now: count
  // back from its end and forward by the time since, so that the clock runs
  // smoothly between callbacks instead of jumping a buffer at a time.
  const double handed = AudioHandedSeconds;
  const double elapsed =
      static_cast<double>(lavu.av_gettime_relative() - Shared.AudioCallbackTimeUs) / 1000000.0;
  // If a callback handed over 0.1 s of sound ending at 5.0, then 0.03 s later the clock reads
  // 4.93. The clamp stops the clock at 5.0 while the next callback is late, and never lets it move
  // backwards.
  return AudioClockAtCallback - handed + std::clamp(elapsed, 0.0, handed);
}

double TPlayback::GetVideoClock() const {
  // While paused, the clock is frozen at the last shown picture's time.
  if (Paused) return VideoCurrentPts;
  const double drift = VideoCurrentPtsDrift;
  // Drift is pts minus the wall time at which the picture was shown, so adding the current time
  // back advances pts in real time. A zero drift is taken to mean no picture yet, so the start
  // time is returned.
  if (drift != 0) return PlayerNow() + drift;
  return static_cast<double>(StartTime) / 1000000.0;
}

double TPlayback::GetMasterClock() const {
  // The sound is the master clock whenever there is an audio stream.
  return AudioStream >= 0 ? GetAudioClock() : GetVideoClock();
}

void TPlayback::TogglePause() {
  // Waits up to 250 ms for a pending seek. If it has not finished by then, the event is set anyway
  // so that later waits do not block.
  if (!Shared.SeekDone.Wait(std::chrono::milliseconds(250))) Shared.SeekDone.Set();
  if (Paused) {
    const double now = PlayerNow();
    {
      std::lock_guard<std::mutex> g(PictqLock);
      // Moves the frame timer on by the time since the last picture was shown. For a picture shown
      // at 100.0 with pts 10 (drift -90), resuming at 103 adds 3.
      FrameTimer += now + VideoCurrentPtsDrift - VideoCurrentPts;
    }
    // When the input supports pausing, pts jumps to now + drift and the drift stays unchanged.
    // When it reports ENOSYS, pts is kept and the drift is recomputed, so the clock resumes where
    // it stopped.
    if (ReadPauseReturn != AVERROR(ENOSYS)) VideoCurrentPts = now + VideoCurrentPtsDrift;
    VideoCurrentPtsDrift = VideoCurrentPts - now;
    Paused = false;
  } else {
    if (VideoStream >= 0 && !Shared.PictureQueued.Wait(std::chrono::milliseconds(250)))
      Shared.PictureQueued.Set();
    Paused = true;
  }
}

void TPlayback::RequestSeek(int flags, bool wait, int64_t pos, int64_t rel, int64_t exact) {
  Shared.Seeking = true;
  {
    // A request still pending is replaced: only where the user went last
    // matters, and a dropped one would leave the picture behind the bar.
    std::lock_guard<std::mutex> g(SeekRequestLock);
    SeekPos = pos;
    SeekRel = rel;
    SeekExact = exact;
    // Only the four seek flags are passed on.
    SeekFlags = flags & (AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY | AVSEEK_FLAG_FRAME);
    ++SeekSerial;
    // SeekDone is reset under the same lock that publishes the request, so a waiter cannot take
    // the previous seek's completion for this one.
    Shared.SeekDone.Reset();
    SeekRequest = true;
  }
  // Wakes the read thread early from ReadSleep.
  readWake_.Set();
  if (!wait) return;
  // AbortRequest and VideoThreadDone end these waits, so a closing playback or a finished video
  // thread cannot block the caller forever.
  WaitServingMainThread([&] { return Shared.SeekDone.IsSet() || AbortRequest; });
  if (VideoStream >= 0)
    WaitServingMainThread([&] {
      return Shared.PictureQueued.IsSet() || AbortRequest || VideoThreadDone;
    });
}
