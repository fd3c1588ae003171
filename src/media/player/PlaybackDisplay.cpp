// The refresh (play) thread: shows each picture at its time against the
// master clock, and the display it draws on.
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

// ---- refresh thread and display (play thread)

void TPlayback::RefreshThreadMain() {
  while (!AbortRequest) {
    // exchange(true) posts a request only when none is pending, so a slow play thread is not
    // flooded with requests.
    if (!RefreshPending.exchange(true)) Host.RequestRefresh();
    // The wait ends early on abort. It is longer in waveform mode, where there are no picture
    // times to meet.
    Sleep(ShowMode == smWaveform ? 20 : 5);
  }
}

// With consume false (for example a redraw while paused) a due picture is drawn but stays queued,
// and an empty queue redraws the last picture shown.
void TPlayback::RefreshVideo(bool consume) {
  bool dropped = false;
  if (VideoStream >= 0) {
    for (;;) {
      std::unique_lock<std::mutex> g(PictqLock);
      if (PictqSize == 0) {
        g.unlock();
        if (!consume) DisplayPicture();
        break;
      }
      TQueuedPicture& vp = Pictq[PictqRindex];
      const double now = PlayerNow();
      // The picture is not due yet: return without checking the position, and wait for the next
      // refresh.
      if (now < vp.TargetTime) return;
      VideoCurrentPts = vp.Pts;
      VideoCurrentPtsDrift = vp.Pts - now;
      VideoCurrentPos = vp.Pos;
      double nextTarget;
      // The next deadline is the next queued picture's target, never earlier than this one's. With
      // one picture queued, it is predicted from VideoClock: target 10.00, pts 4.00 and VideoClock
      // 4.04 give 10.04.
      if (PictqSize > 1)
        nextTarget = std::max(Pictq[(PictqRindex + 1) % PictureQueueSize].TargetTime, vp.TargetTime);
      else
        nextTarget = vp.TargetTime + VideoClock - vp.Pts;
      // Right after a seek every picture counts as late. Free running and capture devices never
      // drop a picture for lateness.
      const bool late =
          AfterSeek || (Options.DropLate && !Options.FreeRun && !IsCaptureDevice && now > nextTarget);
      if (late) {
        // SkipFrames grows by 5% for each late picture.
        SkipFrames = SkipFrames * 1.05f;
        // A late picture is still shown when it is the only one queued and less than half a second
        // late; otherwise it is discarded.
        if (PictqSize > 1 || now > nextTarget + 0.5 || AfterSeek) {
          lavu.av_frame_unref(vp.Frame);
          PictqRindex = (PictqRindex + 1) % PictureQueueSize;
          --PictqSize;
          g.unlock();
          // The video thread may be waiting for room in the queue; the notify comes after the
          // unlock so it can take the lock at once.
          PictqCond.notify_all();
          dropped = true;
          ++Shared.Dropped;
          continue;
        }
      }
      g.unlock();
      UpdateSubtitles();
      // The entry stays queued while it is drawn, so the video thread leaves it alone.
      ShowFrame(vp.Frame, vp.Width, vp.Height, vp.Pts);
      if (consume) {
        // Once consumed, the entry may be refilled at any moment.
        const double shownPts = vp.Pts;
        {
          std::lock_guard<std::mutex> g2(PictqLock);
          // Shown gets its own reference, so redraws and snapshots keep the picture after the
          // video thread reuses this slot.
          lavu.av_frame_unref(Shown);
          lavu.av_frame_ref(Shown, vp.Frame);
          ShownPts = vp.Pts;
          ShownWidth = vp.Width;
          ShownHeight = vp.Height;
          PictqRindex = (PictqRindex + 1) % PictureQueueSize;
          --PictqSize;
        }
        PictqCond.notify_all();
        ++Shared.Shown;
        // A positive value means the picture is ahead of the sound.
        if (AudioStream >= 0) Host.RecordAvDiff(shownPts - GetAudioClock());
      }
      break;
    }
  } else if (AudioStream >= 0) {
    DisplayPicture();
  }
  // The position is reported only after a picture that was not dropped.
  if (!dropped) Host.CheckPosition(*this);
}

void TPlayback::DisplayPicture() {
  TPlayerDisplay* display = Host.Display();
  if (!display) return;
  OpenDisplay(false);
  if (AudioStream >= 0 && ShowMode == smWaveform) {
    DrawWaveform();
    return;
  }
  if (VideoStream < 0) return;
  AVFrame* current = lavu.av_frame_alloc();
  if (!current) return;
  double pts = 0;
  int width = 0, height = 0;
  {
    std::lock_guard<std::mutex> g(PictqLock);
    // An empty buf[0] means nothing has been shown since the pictures were last cleared. The
    // reference is taken under the lock, but the drawing happens outside it.
    if (Shown->buf[0] && lavu.av_frame_ref(current, Shown) >= 0) {
      pts = ShownPts;
      width = ShownWidth;
      height = ShownHeight;
    }
  }
  if (current->buf[0]) ShowFrame(current, width, height, pts);
  lavu.av_frame_free(&current);
}

void TPlayback::ShowFrame(const AVFrame* frame, int width, int height, double pts) {
  TPlayerDisplay* display = Host.Display();
  if (!display || width <= 0 || height <= 0) return;
  OpenDisplay(false);
  const TDisplayRect rect =
      ComputeDisplayRect(Host.AspectRatio(), width, height, frame->sample_aspect_ratio.num,
                         frame->sample_aspect_ratio.den, DisplayWidth, DisplayHeight, DisplayLeft,
                         DisplayTop);
  // Compared with ==, the only comparison the rectangle type offers here.
  if (!(rect == LastRect)) {
    // The picture's place changed: clear the old borders.
    display->FillBackground({DisplayLeft, DisplayTop, DisplayWidth, DisplayHeight});
    LastRect = rect;
  }
  TDisplayPicture picture;
  for (int p = 0; p < 3; ++p) {
    picture.Data[p] = frame->data[p];
    picture.Linesize[p] = frame->linesize[p];
  }
  picture.Width = width;
  picture.Height = height;
  // Microseconds from the file's start. For example, pts 12.5 with StartTime 500000 gives
  // 12000000.
  picture.PtsUs = std::llround(pts * 1000000.0) - StartTime;
  picture.Frame = frame;
  picture.Colorimetry = DisplayColorimetryOf(static_cast<AVPixelFormat>(frame->format), ColorSpaceOf(*frame),
                                             ColorRangeOf(*frame), width, height);
  display->ShowPicture(picture, rect);
}

// Size precedence: the player's screen size, then the filter output's size, then 640x480.
int TPlayback::OpenDisplay(bool force) {
  int width, height;
  if (Host.ScreenWidth() > 0) {
    width = Host.ScreenWidth();
    height = Host.ScreenHeight();
  } else if (OutWidth > 0) {
    width = OutWidth;
    height = OutHeight;
  } else {
    width = 640;
    height = 480;
  }
  // Unless forced, nothing is redone while the size stays the same. Clearing LastRect makes the
  // next ShowFrame clear the borders again.
  if (!force && DisplayOpened && DisplayWidth == width && DisplayHeight == height) return 0;
  DisplayWidth = width;
  DisplayHeight = height;
  DisplayOpened = true;
  LastRect = {};
  if (TPlayerDisplay* display = Host.Display())
    display->FillBackground({DisplayLeft, DisplayTop, DisplayWidth, DisplayHeight});
  return 0;
}

void TPlayback::ResizeDisplay(int width, int height) {
  Host.SetScreenWidth(width);
  Host.SetScreenHeight(height);
  OpenDisplay(true);
  // While paused no refresh arrives, so the picture is redrawn at the new size without being
  // consumed.
  if (Paused) RefreshVideo(false);
}

void TPlayback::DrawWaveform() {
  TPlayerDisplay* display = Host.Display();
  const int width = DisplayWidth & ~1, height = DisplayHeight & ~1;
  const int channels = AudioChannels;
  if (!display || width <= 0 || height <= 0 || channels <= 0) return;
  const size_t lumaSize = static_cast<size_t>(width) * height;
  // A grey 4:2:0 picture: neutral chroma 128, luma set to 16 below, and traces at 235. Width and
  // height are even, so each chroma plane is a quarter of the luma plane.
  WavePicture.assign(lumaSize + lumaSize / 2, 128);
  uint8_t* luma = WavePicture.data();
  std::memset(luma, 16, lumaSize);
  constexpr uint8_t kWhite = 235;
  {
    std::lock_guard<std::mutex> g(SampleLock);
    int start;
    if (!Paused) {
      // In floating point: a sound clock that has not started yet, or a
      // file's absurd sample rate, would overflow the counts in integers.
      const double elapsedUs = static_cast<double>(lavu.av_gettime_relative() - Shared.AudioCallbackTimeUs);
      // The samples per channel still waiting in the buffer (two bytes per sample), minus those
      // played since the last callback, plus two screens' worth.
      double delay = AudioBufSilence ? 0 : (AudioBufSize - AudioBufIndex) / (2 * channels);
      delay -= elapsedUs * AudioFreq / 1000000;
      delay += 2 * width;
      // No further back than the samples kept, no nearer than a screen's width.
      delay = std::max(std::min(delay, static_cast<double>(SampleArraySize / channels)), static_cast<double>(width));
      const int64_t back = static_cast<int64_t>(delay) * channels;
      // The double modulo keeps the index non-negative when back exceeds SampleArrayIndex.
      const int x = static_cast<int>(((SampleArrayIndex - back) % SampleArraySize + SampleArraySize) % SampleArraySize);
      start = x;
      int best = INT_MIN;
      auto at = [&](int i) { return static_cast<int>(SampleArray[i % SampleArraySize]); };
      // Searches up to 1000 samples back for a point where the samples 4 and 5 frames later differ
      // in sign, choosing the one with the largest fall over 9 frames. This keeps the trace steady
      // between redraws.
      for (int i = 0; i < 1000; i += channels) {
        const int idx = (SampleArraySize + x - i) % SampleArraySize;
        const int b = at(idx + 4 * channels), c = at(idx + 5 * channels);
        const int score = at(idx) - at(idx + 9 * channels);
        if (best < score && (b ^ c) < 0) {
          best = score;
          start = idx;
        }
      }
      LastWaveStart = start;
    } else {
      // While paused the same start is reused, so the picture does not move.
      start = LastWaveStart;
    }
    const int band = height / channels;
    // Each channel gets its own band, with the trace reaching 45% of the band either side. For a
    // height of 480 with 2 channels: bands of 240, h2 = 108, centres at 120 and 360.
    const int h2 = band * 9 / 20;
    for (int ch = 0; ch < channels; ++ch) {
      int i = (start + ch) % SampleArraySize;
      const int centre = ch * band + band / 2;
      for (int x = 0; x < width; ++x) {
        // A full-scale sample reaches almost h2. Positive samples are drawn above the centre,
        // negative ones below it.
        int length = SampleArray[i] * h2 / 32768;
        int top = centre;
        if (length < 0) {
          length = -length;
        } else {
          top = centre - length;
        }
        // Clipped to the picture's rows.
        for (int y = std::max(top, 0); y < std::min(top + length, height); ++y)
          luma[static_cast<size_t>(y) * width + x] = kWhite;
        i = (i + channels) % SampleArraySize;
      }
    }
  }
  // One white line between neighbouring bands.
  for (int ch = 1; ch < channels; ++ch) {
    const int y = ch * (height / channels);
    if (y < height) std::memset(luma + static_cast<size_t>(y) * width, kWhite, width);
  }
  TDisplayPicture picture;
  picture.Data[0] = luma;
  picture.Data[1] = luma + lumaSize;
  picture.Data[2] = luma + lumaSize + lumaSize / 4;
  picture.Linesize[0] = width;
  picture.Linesize[1] = picture.Linesize[2] = width / 2;
  picture.Width = width;
  picture.Height = height;
  // A waveform has no time, so -1 is passed.
  picture.PtsUs = -1;
  display->ShowPicture(picture, {DisplayLeft, DisplayTop, width, height});
}

bool TPlayback::CurrentPicture(AVFrame* out, double& pts, int& width, int& height) {
  // The lock keeps Shown and the queued slot from changing while the reference is taken. The
  // result is false when there is no picture or when taking the reference fails.
  std::lock_guard<std::mutex> g(PictqLock);
  const AVFrame* source = nullptr;
  if (Shown->buf[0]) {
    source = Shown;
    pts = ShownPts;
    width = ShownWidth;
    height = ShownHeight;
  } else if (PictqSize > 0 && Pictq[PictqRindex].Frame->buf[0]) {
    // After a seek, before its first picture was drawn.
    const TQueuedPicture& vp = Pictq[PictqRindex];
    source = vp.Frame;
    pts = vp.Pts;
    width = vp.Width;
    height = vp.Height;
  }
  return source && lavu.av_frame_ref(out, source) >= 0;
}
