// The read thread: opens the input and its streams, reads packets into the
// queues and seeks.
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

namespace {

int InterruptCallback(void* opaque) {
  return static_cast<TPlayback*>(opaque)->AbortRequest.load() ? 1 : 0;
}


int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
  return lavu.av_rescale_q(value, timeBase, AVRational{1, 1000000});
}

}  // namespace

// ---- read thread

void TPlayback::ReadThreadMain() {
  AVPacket* packet = lavc.av_packet_alloc();
  if (packet && OpenInput()) {
    OpenStatus = 1;
    WakeMainThreadWaiters();
    // The player adopts the open file (probe, open event) before packets flow.
    while (!StartReading.Wait(std::chrono::milliseconds(100)) && !AbortRequest) {
    }
    if (AudioStream >= 0 && VideoStream >= 0 && !Options.FreeRun) {
      SoundWaitEnd = PlayerNow() + MaxSoundWaitForPicture;
      SoundWaitsForPicture = true;
    }
    ReadLoop(packet);
    while (!AbortRequest) ReadSleep(100);
  } else if (!packet) {
    Host.ReportError("av_mallocz() failed.", true);
  }
  lavc.av_packet_free(&packet);
  ReadCleanup();
}

bool TPlayback::OpenInput() {
  AVFormatContext* ic = lavf.avformat_alloc_context();
  if (!ic) {
    Host.ReportError("av_mallocz() failed.", true);
    return false;
  }
  ic->interrupt_callback.callback = InterruptCallback;
  ic->interrupt_callback.opaque = this;
  AVDictionary* options = nullptr;
  const int frameWidth = Options.FrameWidth, frameHeight = Options.FrameHeight;
  if (frameWidth > 0 && frameHeight > 0)
    lavu.av_dict_set(&options, "video_size", Format("%dx%d", frameWidth, frameHeight).c_str(), 0);
  int err = lavf.avformat_open_input(&ic, FileNameToURL(FileName).c_str(), InputFormat, &options);
  lavu.av_dict_free(&options);
  if (err < 0) {
    // The library freed the context.
    Host.ReportError(FormatLibraryError(FileName, err), true);
    return false;
  }
  FormatContext = ic;
  if (Options.GenPts) ic->flags |= AVFMT_FLAG_GENPTS;
  {
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    err = lavf.avformat_find_stream_info(ic, nullptr);
  }
  if (err < 0) {
    Host.ReportError(Format("%s: could not find codec parameters", FileName.c_str()), true);
    return false;
  }
  if (ic->pb) ic->pb->eof_reached = 0;
  if (SeekByBytes < 0) SeekByBytes = (ic->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0;
  const std::string formatName = ic->iformat->name ? ic->iformat->name : "";
  IsImageSequence = formatName == "image2";
  IsCaptureDevice = formatName == "vfwcap" || formatName == "vfwcapture" ||
                    formatName == "video4linux2,v4l2";
  StartTime = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  Duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;

  if (Options.StartTime != AV_NOPTS_VALUE) {
    const int64_t ts = Options.StartTime + StartTime;
    if (lavf.avformat_seek_file(ic, -1, INT64_MIN, ts, INT64_MAX, 0) < 0)
      Host.ReportError(Format("%s: could not seek to position %0.3f", FileName.c_str(),
                                 static_cast<double>(ts) / 1000000.0),
                          false);
  }

  // Stream choice: the wanted one of each kind, else the one the library
  // ranks best (most frames seen while finding the stream parameters).
  int chosen[AVMEDIA_TYPE_NB] = {-1, -1, -1, -1, -1};
  int seen[AVMEDIA_TYPE_NB] = {};
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    ic->streams[i]->discard = AVDISCARD_ALL;
    const int type = ic->streams[i]->codecpar->codec_type;
    if (type < 0 || type >= AVMEDIA_TYPE_NB) continue;
    if (Options.WantedStream[type] == seen[type]) chosen[type] = static_cast<int>(i);
    ++seen[type];
  }
  for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE})
    if (Options.WantedStream[type] < 0)
      chosen[type] = std::max(lavf.av_find_best_stream(ic, type, -1, -1, nullptr, 0), -1);
  const bool audioOff = Options.DisableAudio || !SoundReady;
  const bool videoOff = Options.DisableVideo;
  if (!audioOff && chosen[AVMEDIA_TYPE_AUDIO] >= 0) OpenComponent(chosen[AVMEDIA_TYPE_AUDIO]);
  if (!videoOff && chosen[AVMEDIA_TYPE_VIDEO] >= 0) OpenComponent(chosen[AVMEDIA_TYPE_VIDEO]);
  if (!videoOff && chosen[AVMEDIA_TYPE_SUBTITLE] >= 0) OpenComponent(chosen[AVMEDIA_TYPE_SUBTITLE]);
  if (VideoStream < 0 && AudioStream < 0) {
    Host.ReportError(
        Format("%s: could not open codecs, no stream to play.", FileName.c_str()), true);
    return false;
  }
  return true;
}

void TPlayback::ReadLoop(AVPacket* packet) {
  AVFormatContext* ic = FormatContext;
  bool lastPaused = false;
  bool eof = false;
  while (!AbortRequest) {
    // Cleared before the seek check, so a request made after it cuts the
    // next sleep short.
    readWake_.Reset();
    if (Paused != lastPaused) {
      lastPaused = Paused;
      if (lastPaused)
        ReadPauseReturn = lavf.av_read_pause(ic);
      else
        lavf.av_read_play(ic);
    }
    if (SeekRequest) DoSeek(eof);

    const int64_t total = AudioQueue.Size() + VideoQueue.Size() + SubtitleQueue.Size();
    const bool audioFull = AudioStream < 0 || AudioQueue.Size() > MinAudioQueueSize;
    const bool videoFull = VideoStream < 0 || VideoQueue.Count() > MinFramesQueued;
    const bool subtitleFull = SubtitleStream < 0 || SubtitleQueue.Count() > MinFramesQueued;
    if (total > MaxQueueSize || (audioFull && videoFull && subtitleFull)) {
      ReadSleep(10);
      continue;
    }

    if (eof || (ic->pb && lavf.avio_feof(ic->pb))) {
      if (Options.FreeRun && Drained) {
        // Everything was taken: no more drain packets, whose takes would
        // wake this thread at once, over and over.
        ReadSleep(10);
        continue;
      }
      if (VideoStream >= 0) {
        // An empty packet makes the video decoder give out its delayed pictures.
        AVPacket* empty = lavc.av_packet_alloc();
        if (empty) {
          VideoQueue.Put(empty);
          lavc.av_packet_free(&empty);
        }
      }
      // Free running, the decoders' takes wake this thread; with nothing
      // left to take there is nothing to wait for.
      if (!Options.FreeRun || AudioQueue.Size() + VideoQueue.Size() + SubtitleQueue.Size() > 0) ReadSleep(10);
      // The video thread took everything up to the end: no further picture
      // comes, so waiters for one may go. Read once: the video queue may
      // empty meanwhile, and drained must never be set without this.
      const bool videoTaken = VideoQueue.Size() == 0;
      if (VideoStream >= 0 && videoTaken) Shared.PictureQueued.Set();
      if (videoTaken && AudioQueue.Size() + SubtitleQueue.Size() == 0 && !Drained.exchange(true) &&
          Options.FreeRun)
        Host.RequestRefresh();  // the end is reported now, not at the next refresh

      continue;
    }

    InRead = true;
    const int err = lavf.av_read_frame(ic, packet);
    InRead = false;
    if (AbortRequest) {
      lavc.av_packet_unref(packet);
      break;
    }
    if (err < 0) {
      if (err == AVERROR(EAGAIN)) {
        ReadSleep(10);
        continue;
      }
      if (!IsImageSequence && !EofReported) {
        EofReported = true;
        if (err == AVERROR_EOF)
          Host.LogInfo(Format("reach end of file: %s", FileName.c_str()));
        else
          Host.ReportError(Format("error #%d while reading file: %s", err, FileName.c_str()),
                              false);
      }
      if (err == AVERROR_EOF) eof = true;
      if (ic->pb && ic->pb->error) break;
      // Nothing came: with the video queue taken, no picture is on its way,
      // so waiters for one may go (a demuxer may fail here for good).
      if (VideoStream >= 0 && VideoQueue.Size() == 0) Shared.PictureQueued.Set();
      // Free running, the input is read again at once: a demuxer may take
      // many tries to get past damaged data, and only the caller's stop
      // ends one that never does.
      if (!Options.FreeRun) ReadSleep(100);
      continue;
    }
    if (packet->stream_index == AudioStream)
      AudioQueue.Put(packet);
    else if (packet->stream_index == VideoStream)
      VideoQueue.Put(packet);
    else if (packet->stream_index == SubtitleStream)
      SubtitleQueue.Put(packet);
    lavc.av_packet_unref(packet);
  }
  // Nothing more will be read.
  if (VideoStream >= 0) Shared.PictureQueued.Set();
}

void TPlayback::ReadSleep(int ms) { readWake_.Wait(std::chrono::milliseconds(ms)); }

void TPlayback::DoSeek(bool& eof) {
  AVFormatContext* ic = FormatContext;
  int64_t target = 0, rel = 0, exact = AV_NOPTS_VALUE;
  int flags = 0;
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> g(SeekRequestLock);
    target = SeekPos;
    rel = SeekRel;
    exact = SeekExact;
    flags = SeekFlags;
    serial = SeekSerial;
  }
  const int64_t minimum = rel > 0 ? target - rel + 2 : INT64_MIN;
  const int64_t maximum = rel < 0 ? target - rel - 2 : INT64_MAX;
  int ret = lavf.avformat_seek_file(ic, -1, minimum, target, maximum, flags);
  if (ret < 0) ret = lavf.av_seek_frame(ic, -1, target, flags);
  if (ret < 0) ret = lavf.av_seek_frame(ic, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (ret < 0) {
    Host.ReportError(Format("%s: error while seeking", FileName.c_str()), false);
    // Nothing moved: no picture is coming for the waiters or a paused video.
    SeekWhilePaused = false;
    if (VideoStream >= 0) Shared.PictureQueued.Set();
  } else {
    if (VideoStream >= 0) {
      std::lock_guard<std::mutex> g(SeekLock);
      FlushSeen = false;
      Shared.PictureQueued.Reset();
    }
    // Before the markers, so that no picture from before the seek is shown
    // while the video thread works through the queue.
    AfterSeek = true;
    // Only now may a paused video thread decode: before, it would show
    // pictures from the old position.
    SeekWhilePaused = Paused.load();
    AVPacket* marker = lavc.av_packet_alloc();
    if (marker) {
      TPacketQueue::MakeFlushMarker(marker);
      marker->pts = exact;
    }
    if (AudioStream >= 0) {
      AudioQueue.Flush();
      if (marker) AudioQueue.Put(marker);
    }
    if (SubtitleStream >= 0) {
      SubtitleQueue.Flush();
      if (marker) SubtitleQueue.Put(marker);
    }
    if (VideoStream >= 0) {
      VideoQueue.Flush();
      if (marker) VideoQueue.Put(marker);
    }
    if (marker) {
      marker->data = nullptr;
      lavc.av_packet_free(&marker);
    }
  }
  EofReported = false;
  Drained = false;
  // A seek that moved starts a new way to the end, reported again: also when
  // no picture follows it (one past a stream's last key frame). After one
  // that failed the earlier report stands: a window that rewinds at the end
  // would otherwise rewind over and over in a file that cannot seek.
  if (ret >= 0) EndReported = false;
  eof = false;
  {
    // A request made meanwhile stays pending and is carried out next; its
    // waiters wait for that one.
    std::lock_guard<std::mutex> g(SeekRequestLock);
    if (serial != SeekSerial) return;
    SeekRequest = false;
    Shared.SeekDone.Set();
  }
  if (VideoStream < 0) Shared.Seeking = false;
}

void TPlayback::ReadCleanup() {
  if (OpenStatus != 1) OpenStatus = -1;
  WakeMainThreadWaiters();
  if (AudioStream >= 0) CloseComponent(AudioStream);
  if (VideoStream >= 0) CloseComponent(VideoStream);
  if (SubtitleStream >= 0) CloseComponent(SubtitleStream);
  if (ProbeAttached.exchange(false)) {
    // The probe is a main-thread object.
    AVFormatContext* ic = FormatContext;
    TAVProbe& probe = Host.Probe();
    CallInMainThread([&] {
      if (probe.FormatContext() == ic) probe.CloseFile();
    });
  }
  if (FormatContext) lavf.avformat_close_input(&FormatContext);
  if (OpenStatus == -1) OpenStatus = -2;
  WakeMainThreadWaiters();
}

int TPlayback::OpenComponent(int streamIndex) {
  AVFormatContext* ic = FormatContext;
  if (streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams)) return -1;
  AVStream* st = ic->streams[streamIndex];
  const AVCodecParameters* par = st->codecpar;
  const AVCodec* codec = lavc.avcodec_find_decoder(par->codec_id);
  AVCodecContext* ctx = codec ? lavc.avcodec_alloc_context3(codec) : nullptr;
  int ret = ctx ? lavc.avcodec_parameters_to_context(ctx, par) : -1;
  if (ret >= 0) {
    ctx->pkt_timebase = st->time_base;
    ctx->workaround_bugs = FF_BUG_AUTODETECT;
    ctx->lowres = 0;
    ctx->error_concealment = 3;
    ctx->thread_count = 1;
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    ret = lavc.avcodec_open2(ctx, codec, nullptr);
  }
  auto closeCodec = [&] {
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    lavc.avcodec_free_context(&ctx);
  };
  // A stream whose sound or thread cannot start is left out of the playing.
  auto leaveOut = [&](std::atomic<int>& stream, TPacketQueue& queue, AVCodecContext*& decoder) {
    stream = -1;
    queue.End();
    st->discard = AVDISCARD_ALL;
    closeCodec();
    decoder = nullptr;
    return -1;
  };
  if (ret < 0) {
    Host.ReportError("avcodec_open() failed.", false);
    closeCodec();
    return -1;
  }

  if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    const int channels = par->ch_layout.nb_channels;
    SDL_AudioSpec wanted{}, obtained{};
    wanted.freq = ctx->sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels == 1 || channels == 2 ? channels : 2);
    wanted.silence = 0;
    wanted.samples = SdlAudioBufferSamples;
    wanted.callback = &TPlayback::AudioCallback;
    wanted.userdata = this;
    if (!OpenSound(wanted, obtained)) {
      closeCodec();
      return -1;
    }
    AudioHwBufSize = static_cast<int>(obtained.size);
    AudioChannels = obtained.channels;
    AudioFreq = obtained.freq;
    lavu.av_channel_layout_default(&AudioLayout, AudioChannels);
  }

  st->discard = AVDISCARD_DEFAULT;
  switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      AudioSt = st;
      AudioDecoder = ctx;
      // Until sound is handed over the clock reads the sound's first time:
      // DVD and TV recordings start well after 0, and pictures compared
      // with a clock at 0 would wait for it, then be dropped to catch up.
      const double first = st->start_time != AV_NOPTS_VALUE
                               ? static_cast<double>(st->start_time) * av_q2d(st->time_base)
                               : static_cast<double>(StartTime) / 1000000.0;
      AudioClock = first;
      AudioClockAtCallback = first;
      AudioHandedSeconds = 0;
      AudioDuration = st->duration != AV_NOPTS_VALUE ? ToMicroseconds(st->duration, st->time_base) : -1;
      AudioBufSize = 0;
      AudioBufIndex = 0;
      lavc.av_packet_unref(AudioPkt);
      AudioQueue.Init();
      AudioStream = streamIndex;
      if (!StartSound()) {
        return leaveOut(AudioStream, AudioQueue, AudioDecoder);
      }
      break;
    }
    case AVMEDIA_TYPE_VIDEO: {
      VideoSt = st;
      VideoDecoder = ctx;
      CodecWidth = ctx->width;
      CodecHeight = ctx->height;
      StreamSar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
      const AVRational rate = lavf.av_guess_frame_rate(ic, st, nullptr);
      FrameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
      VideoQueue.Init();
      VideoStream = streamIndex;
      try {
        videoThread_.Start([this] { VideoThreadMain(); });
      } catch (const std::system_error&) {
        Host.ReportError("SDL_CreateThread() failed.", false);
        return leaveOut(VideoStream, VideoQueue, VideoDecoder);
      }
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      SubtitleSt = st;
      SubtitleDecoder = ctx;
      SubtitleQueue.Init();
      SubtitleStream = streamIndex;
      try {
        subtitleThread_.Start([this] { SubtitleThreadMain(); });
      } catch (const std::system_error&) {
        Host.ReportError("SDL_CreateThread() failed.", false);
        return leaveOut(SubtitleStream, SubtitleQueue, SubtitleDecoder);
      }
      break;
    default:
      st->discard = AVDISCARD_ALL;
      closeCodec();
      return -1;
  }
  return 0;
}

void TPlayback::CloseComponent(int streamIndex) {
  AVFormatContext* ic = FormatContext;
  if (streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams)) return;
  AVCodecContext** ctx = nullptr;
  switch (ic->streams[streamIndex]->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      AudioQueue.Abort();
      CloseSound();
      AudioQueue.End();
      if (AudioConvert) swr.swr_free(&AudioConvert);
      AudioStream = -1;
      AudioDuration = -1;
      ctx = &AudioDecoder;
      break;
    case AVMEDIA_TYPE_VIDEO:
      VideoQueue.Abort();
      {
        std::lock_guard<std::mutex> g(PictqLock);
        PictqCond.notify_all();
      }
      videoThread_.Join();
      VideoQueue.End();
      VideoStream = -1;
      ctx = &VideoDecoder;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      SubtitleQueue.Abort();
      {
        std::lock_guard<std::mutex> g(SubpqLock);
        SubtitleStreamChanged = true;
        SubpqCond.notify_all();
      }
      subtitleThread_.Join();
      SubtitleQueue.End();
      SubtitleStream = -1;
      ctx = &SubtitleDecoder;
      break;
    default:
      return;
  }
  ic->streams[streamIndex]->discard = AVDISCARD_ALL;
  std::lock_guard<std::recursive_mutex> g(CodecLock());
  lavc.avcodec_free_context(ctx);
}
