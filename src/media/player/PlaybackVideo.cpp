// The video and subtitle threads: decode, filter and queue pictures and
// subtitles for the play thread.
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

// ---- video thread

void TPlayback::VideoThreadMain() {
  AVFrame* frame = lavu.av_frame_alloc();
  AVFrame* filtered = lavu.av_frame_alloc();
  VideoSkipped = lavu.av_frame_alloc();
  while (frame && filtered && VideoSkipped) {
    // A seek whose picture is not queued yet is served while paused, also
    // when the pause came after the seek was carried out (a step that ends
    // just then): else its flush is never read and the picture stays behind.
    while (Paused && !AbortRequest && !VideoQueue.Aborted() && !SeekWhilePaused && !AfterSeek &&
           !OpenPausedCount)
      Sleep(10);
    int ret = GetVideoFrame(frame);
    if (ret < 0) break;
    if (ret == 0) {
      if (VideoSkipTo != AV_NOPTS_VALUE && VideoDecoderDrained && VideoSkipped->buf[0]) {
        // The file ended before an exact seek's target: its last picture.
        VideoSkipTo = AV_NOPTS_VALUE;
        if (QueueDecoded(VideoSkipped, VideoSkippedPts) < 0) break;
      }
      continue;
    }
    if (!Graph || frame->width != GraphWidth || frame->height != GraphHeight ||
        frame->format != GraphFormat) {
      if (ConfigureVideoFilters(frame) < 0) break;
    }
    if (lavfi.av_buffersrc_add_frame_flags(FilterSrc, frame, 0) < 0) break;
    bool failed = false;
    for (;;) {
      ret = lavfi.av_buffersink_get_frame_flags(FilterOut, filtered, 0);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
      if (ret < 0) {
        failed = true;
        break;
      }
      const AVRational tb = lavfi.av_buffersink_get_time_base(FilterOut);
      const double pts =
          filtered->pts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(filtered->pts) * av_q2d(tb);
      if (VideoSkipTo != AV_NOPTS_VALUE && filtered->pts != AV_NOPTS_VALUE) {
        // An exact seek: decoded from the key frame before, shown from the
        // target (within half a picture) on. The last one dropped is kept
        // for a file that ends first.
        if ((pts + FrameDuration / 2) * AV_TIME_BASE < static_cast<double>(VideoSkipTo)) {
          lavu.av_frame_unref(VideoSkipped);
          lavu.av_frame_move_ref(VideoSkipped, filtered);
          VideoSkippedPts = pts;
          continue;
        }
        VideoSkipTo = AV_NOPTS_VALUE;
        lavu.av_frame_unref(VideoSkipped);
      }
      if (QueueDecoded(filtered, pts) < 0) {
        failed = true;
        break;
      }
    }
    if (failed) break;
  }
  FreeGraph();
  lavu.av_frame_free(&frame);
  lavu.av_frame_free(&filtered);
  lavu.av_frame_free(&VideoSkipped);
  SoundWaitsForPicture = false;
  VideoThreadDone = true;
  WakeMainThreadWaiters();
}

int TPlayback::QueueDecoded(AVFrame* picture, double pts) {
  if (AfterSeek && FlushSeen) {
    AfterSeek = false;
    SeekWhilePaused = false;
  }
  if (OutputPicture(picture, pts, picture->pkt_pos) < 0) return -1;
  {
    std::lock_guard<std::mutex> g(SeekLock);
    // A picture decoded before a pending seek's flush does not count.
    if (FlushSeen) Shared.PictureQueued.Set();
  }
  EndReported = false;
  if (Shared.Seeking && !SeekRequest) Shared.Seeking = false;
  if (OpenPausedCount) {
    OpenPausedCount = 0;
    // psPause must follow the play thread's psPlay.
    while (!PlayStarted.Wait(std::chrono::milliseconds(10)) && !AbortRequest) {
    }
    Host.SetState(psPause);
  }
  // Stepping pauses a running playback after one picture; a picture that
  // arrives while paused (a seek) must not resume it.
  if (Shared.StepFlag && !Paused) TogglePause();
  return 0;
}

int TPlayback::GetVideoFrame(AVFrame* frame) {
  for (;;) {
    if (!VideoDecoderDrained) {
      int ret = lavc.avcodec_receive_frame(VideoDecoder, frame);
      if (ret >= 0) {
        ++Shared.Decoded;
        const int64_t dts = frame->pkt_dts, reordered = frame->pts;
        if (dts != AV_NOPTS_VALUE) {
          if (dts <= LastDtsForFault) ++FaultyDts;
          LastDtsForFault = dts;
        }
        if (reordered != AV_NOPTS_VALUE) {
          if (reordered <= LastPtsForFault) ++FaultyPts;
          LastPtsForFault = reordered;
        }
        const int reorder = Options.Reorder;
        int64_t ts = 0;
        if (reordered != AV_NOPTS_VALUE &&
            (reorder == 1 || (reorder != 0 && FaultyPts <= FaultyDts) || dts == AV_NOPTS_VALUE))
          ts = reordered;
        else if (dts != AV_NOPTS_VALUE)
          ts = dts;
        frame->pts = ts;
        SkipFramesIndex += 1;
        const float skip = SkipFrames;
        if (SkipFramesIndex >= skip) {
          SkipFramesIndex -= std::max(skip, 1.0f);
          return 1;
        }
        lavu.av_frame_unref(frame);
        ++Shared.Skipped;
        continue;
      }
      if (ret == AVERROR_EOF) {
        VideoDecoderDrained = true;
        // The caller learns at once that nothing more is coming.
        return 0;
      }
      // EAGAIN wants a packet; a decoding error drops this one and goes on.
    }
    const int got = VideoQueue.Get(VideoPkt, true);
    if (got < 0) return -1;
    if (got == 0) continue;
    if (TPacketQueue::IsFlushMarker(VideoPkt)) {
      VideoPkt->data = nullptr;
      VideoSkipTo = VideoPkt->pts;
      if (VideoSkipped) lavu.av_frame_unref(VideoSkipped);
      FlushVideo();
      return 0;
    }
    if (VideoPkt->size == 0) {
      lavc.av_packet_unref(VideoPkt);
      if (!VideoDecoderDrained && !VideoDecoderEofSent) {
        lavc.avcodec_send_packet(VideoDecoder, nullptr);
        VideoDecoderEofSent = true;
      }
      if (!EndReported) Host.CheckPosition(*this);
      if (VideoDecoderDrained) return 0;
      continue;
    }
    lavc.avcodec_send_packet(VideoDecoder, VideoPkt);
    lavc.av_packet_unref(VideoPkt);
  }
}

void TPlayback::FlushVideo() {
  lavc.avcodec_flush_buffers(VideoDecoder);
  VideoDecoderDrained = false;
  VideoDecoderEofSent = false;
  // The graph may hold pictures from before; it is made anew from the next one.
  FreeGraph();
  {
    std::unique_lock<std::mutex> g(PictqLock);
    for (TQueuedPicture& p : Pictq) p.TargetTime = 0;
    while (PictqSize > 0 && !VideoQueue.Aborted())
      PictqCond.wait_for(g, std::chrono::milliseconds(100));
    lavu.av_frame_unref(Shown);
    FrameLastPts = static_cast<double>(AV_NOPTS_VALUE);
    FrameLastDelay = 0;
    FrameTimerStarted = false;
  }
  VideoCurrentPos = -1;
  LastDtsForFault = LastPtsForFault = INT64_MIN;
  SkipFrames = 1.0f;
  SkipFramesIndex = 0;
  FlushSeen = true;
}

int TPlayback::ConfigureVideoFilters(const AVFrame* frame) {
  FreeGraph();
  Graph = lavfi.avfilter_graph_alloc();
  if (!Graph) return -1;
  Graph->scale_sws_opts = lavu.av_strdup(Format("flags=%d", Options.ScalerFlags).c_str());
  const AVRational tb = VideoSt->time_base;
  AVRational sar = StreamSar.num > 0 && StreamSar.den > 0 ? StreamSar : frame->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
  const std::string args =
      Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
             frame->height, frame->format, tb.num, tb.den, sar.num, sar.den);
  int ret = lavfi.avfilter_graph_create_filter(&FilterSrc, lavfi.avfilter_get_by_name("buffer"),
                                               "src", args.c_str(), nullptr, Graph);
  if (ret >= 0)
    ret = lavfi.avfilter_graph_create_filter(&FilterOut, lavfi.avfilter_get_by_name("buffersink"),
                                             "out", nullptr, nullptr, Graph);
  if (ret >= 0) {
    // Full-range pictures stay as they are: converting them to the limited
    // range would keep their full-range tag.
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P};
    ret = lavu.av_opt_set_bin(FilterOut, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                              sizeof formats, AV_OPT_SEARCH_CHILDREN);
  }
  const std::string filters = Options.VideoFilters;
  if (ret >= 0) {
    if (filters.empty()) {
      ret = lavfi.avfilter_link(FilterSrc, 0, FilterOut, 0);
    } else {
      AVFilterInOut* outputs = lavfi.avfilter_inout_alloc();
      AVFilterInOut* inputs = lavfi.avfilter_inout_alloc();
      if (outputs && inputs) {
        outputs->name = lavu.av_strdup("in");
        outputs->filter_ctx = FilterSrc;
        outputs->pad_idx = 0;
        outputs->next = nullptr;
        inputs->name = lavu.av_strdup("out");
        inputs->filter_ctx = FilterOut;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        ret = lavfi.avfilter_graph_parse_ptr(Graph, filters.c_str(), &inputs, &outputs, nullptr);
      } else {
        ret = AVERROR(ENOMEM);
      }
      lavfi.avfilter_inout_free(&outputs);
      lavfi.avfilter_inout_free(&inputs);
    }
  }
  if (ret >= 0) ret = lavfi.avfilter_graph_config(Graph, nullptr);
  if (ret < 0) {
    Host.ReportError(FormatLibraryError("Cannot configure the video filters", ret), false);
    FreeGraph();
    return ret;
  }
  GraphWidth = frame->width;
  GraphHeight = frame->height;
  GraphFormat = frame->format;
  return 0;
}

void TPlayback::FreeGraph() {
  if (Graph) lavfi.avfilter_graph_free(&Graph);
  Graph = nullptr;
  FilterSrc = FilterOut = nullptr;
  GraphWidth = GraphHeight = 0;
  GraphFormat = -1;
}

int TPlayback::OutputPicture(AVFrame* frame, double pts, int64_t pos) {
  if (pts != 0)
    VideoClock = pts;
  else
    pts = VideoClock;
  double delay = FrameDuration;
  delay += frame->repeat_pict * (delay * 0.5);
  VideoClock = VideoClock + delay;
  return QueuePicture(frame, pts, pos);
}

int TPlayback::QueuePicture(AVFrame* frame, double pts, int64_t pos) {
  {
    std::unique_lock<std::mutex> g(PictqLock);
    if (PictqSize >= PictureQueueSize && !RefreshPending)
      SkipFrames = std::max(0.95f, SkipFrames * 0.95f);
    // A seek whose flush this thread has not reached makes this picture
    // stale: waiting for room would never end while paused (nothing is shown
    // to make room), and the flush behind it would never be read.
    auto seekPending = [this] { return AfterSeek.load() && !FlushSeen.load(); };
    while (PictqSize >= PictureQueueSize && !VideoQueue.Aborted() && !seekPending())
      PictqCond.wait_for(g, std::chrono::milliseconds(20));
    if (VideoQueue.Aborted()) {
      lavu.av_frame_unref(frame);
      return -1;
    }
    if (PictqSize >= PictureQueueSize) {
      lavu.av_frame_unref(frame);
      return 0;
    }
  }
  // The entry at the write index is not queued, so nobody else reads it
  // until the queue size grows below.
  TQueuedPicture& vp = Pictq[PictqWindex];
  lavu.av_frame_unref(vp.Frame);
  lavu.av_frame_move_ref(vp.Frame, frame);
  vp.Width = vp.Frame->width & ~1;
  vp.Height = vp.Frame->height & ~1;
  vp.PixelFormat = static_cast<AVPixelFormat>(vp.Frame->format);
  vp.Allocated = true;
  OutWidth = vp.Width;
  OutHeight = vp.Height;
  if (Host.Hook() && Host.HasHookHandler()) {
    // Decoded pictures may still be the decoder's references: write into a copy.
    if (lavu.av_frame_make_writable(vp.Frame) >= 0) Host.ProcessHook(vp.Frame, pts, StartTime);
  }
  BlendSubtitles(vp, pts);
  vp.Pts = pts;
  vp.Pos = pos;
  PictqWindex = (PictqWindex + 1) % PictureQueueSize;
  {
    std::lock_guard<std::mutex> g(PictqLock);
    vp.TargetTime = Options.FreeRun ? 0 : ComputeTargetTime(pts);
    ++PictqSize;
  }
  PictqCond.notify_all();
  // Shown now rather than at the refresh thread's next tick.
  if (Options.FreeRun) Host.RequestRefresh();
  SoundWaitsForPicture = false;
  ++Shared.Queued;
  return 0;
}

double TPlayback::ComputeTargetTime(double pts) {
  if (!FrameTimerStarted) {
    // From the first picture, not from the flush: the time taken to decode
    // it would otherwise make the next ones late.
    FrameTimer = PlayerNow();
    FrameTimerStarted = true;
  }
  double delay = pts - FrameLastPts;
  if (delay <= 0 || delay >= AVNoSyncThreshold)
    delay = FrameLastDelay;
  else
    FrameLastDelay = delay;
  FrameLastPts = pts;
  if (AudioStream >= 0) {
    const double diff = GetVideoClock() - GetMasterClock();
    const double threshold = std::max(AVSyncThreshold, delay);
    if (std::fabs(diff) < AVNoSyncThreshold) {
      if (diff <= -threshold) {
        delay = 0;
      } else if (diff >= threshold) {
        delay = 2 * delay;
      } else if (std::fabs(diff) > AVSyncThreshold) {
        // A master clock that runs a little off the wall clock's rate (a
        // sound device's own crystal, SDL's dummy driver) is followed by
        // trimming the delays, not by dropping a picture each time the gap
        // grows to a whole one. Half the excess: the pictures already queued
        // were trimmed for much the same gap.
        delay += 0.5 * (diff - std::copysign(AVSyncThreshold, diff));
      }
    }
  }
  FrameTimer += delay;
  return FrameTimer;
}

// ---- subtitle thread

void TPlayback::SubtitleThreadMain() {
  AVPacket* packet = lavc.av_packet_alloc();
  while (packet) {
    while (Paused && !AbortRequest && !SubtitleQueue.Aborted() && !SeekWhilePaused) Sleep(10);
    const int got = SubtitleQueue.Get(packet, true);
    if (got < 0) break;
    if (got == 0) continue;
    if (TPacketQueue::IsFlushMarker(packet)) {
      packet->data = nullptr;
      lavc.avcodec_flush_buffers(SubtitleDecoder);
      continue;
    }
    {
      std::unique_lock<std::mutex> g(SubpqLock);
      while (SubpqSize >= SubpictureQueueSize && !SubtitleQueue.Aborted())
        SubpqCond.wait_for(g, std::chrono::milliseconds(100));
    }
    if (SubtitleQueue.Aborted()) {
      lavc.av_packet_unref(packet);
      break;
    }
    const double pts = packet->pts != AV_NOPTS_VALUE
                           ? static_cast<double>(packet->pts) * av_q2d(SubtitleSt->time_base)
                           : 0.0;
    AVSubtitle sub{};
    int gotSubtitle = 0;
    const int ret = lavc.avcodec_decode_subtitle2(SubtitleDecoder, &sub, &gotSubtitle, packet);
    if (ret >= 0 && gotSubtitle) {
      if (sub.format == 0) {
        for (unsigned i = 0; i < sub.num_rects; ++i) {
          AVSubtitleRect* r = sub.rects[i];
          if (r->type == SUBTITLE_BITMAP && r->data[1])
            PaletteToYUVA(reinterpret_cast<uint32_t*>(r->data[1]), r->nb_colors);
        }
        std::lock_guard<std::mutex> g(SubpqLock);
        Subpq[SubpqWindex].Pts = pts;
        Subpq[SubpqWindex].Sub = sub;
        SubpqWindex = (SubpqWindex + 1) % SubpictureQueueSize;
        ++SubpqSize;
      } else {
        lavc.avsubtitle_free(&sub);
      }
    }
    lavc.av_packet_unref(packet);
  }
  lavc.av_packet_free(&packet);
}

void TPlayback::FreeSubtitles() {
  while (SubpqSize > 0) {
    lavc.avsubtitle_free(&Subpq[SubpqRindex].Sub);
    SubpqRindex = (SubpqRindex + 1) % SubpictureQueueSize;
    --SubpqSize;
  }
}

void TPlayback::UpdateSubtitles() {
  std::lock_guard<std::mutex> g(SubpqLock);
  if (SubtitleStreamChanged) {
    FreeSubtitles();
    SubtitleStreamChanged = false;
    SubpqCond.notify_all();
    return;
  }
  if (SubpqSize == 0) return;
  const TQueuedSubtitle& sp = Subpq[SubpqRindex];
  const TQueuedSubtitle* next =
      SubpqSize > 1 ? &Subpq[(SubpqRindex + 1) % SubpictureQueueSize] : nullptr;
  const double current = VideoCurrentPts;
  if (current > sp.Pts + sp.Sub.end_display_time / 1000.0 ||
      (next && current > next->Pts + next->Sub.start_display_time / 1000.0)) {
    lavc.avsubtitle_free(&Subpq[SubpqRindex].Sub);
    SubpqRindex = (SubpqRindex + 1) % SubpictureQueueSize;
    --SubpqSize;
    SubpqCond.notify_all();
  }
}

void TPlayback::BlendSubtitles(TQueuedPicture& vp, double pts) {
  if (SubtitleStream < 0) return;
  std::lock_guard<std::mutex> g(SubpqLock);
  if (SubpqSize == 0) return;
  const TQueuedSubtitle& sp = Subpq[SubpqRindex];
  const double start = sp.Pts + sp.Sub.start_display_time / 1000.0;
  const double end = sp.Pts + sp.Sub.end_display_time / 1000.0;
  if (pts < start || (sp.Sub.end_display_time > 0 && pts >= end)) return;
  if (lavu.av_frame_make_writable(vp.Frame) < 0) return;
  for (unsigned i = 0; i < sp.Sub.num_rects; ++i)
    BlendSubtitleRect(vp.Frame->data, vp.Frame->linesize, vp.Width, vp.Height, *sp.Sub.rects[i]);
  vp.SubtitleBlended = true;
}
