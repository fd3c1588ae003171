// The transcoding loop of one task: reading, decoding, filtering, encoding and
// writing, with the start, length and frame limits.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "media/common/FFmpegLogger.h"
#include "media/engine/FFmpeg.h"
#include "media/loader/FFmpegLoader.h"
#include "media/loader/UnicodeProtocol.h"

namespace {

// The AV_TIME_BASE unit. Input stream Pts and NextPts, S.StartTime, S.RecordingTime and each
// input's TsOffset are all held in it, so they can be compared with one another directly.
constexpr AVRational kMicroseconds = {1, AV_TIME_BASE};

// Rescales with rounding to the nearest value. For example, t = 90000 in a 1/90000 time base gives
// 1000000 µs.
int64_t ToUs(int64_t t, AVRational tb) { return lavu.av_rescale_q(t, tb, kMicroseconds); }

// Marked noreturn so that callers can use it on paths that would otherwise need a return value.
[[noreturn]] void Raise(const std::string& message) { throw FFmpegException(message); }



}  // namespace

// Volume is fixed point with 256 as unity. For integer formats, the "+128 >> 8" step divides by
// 256 with rounding before clamping to the format's range. For example, an s16 sample of 1000 at
// volume 512 gives (512000 + 128) >> 8 = 2000. Formats not listed are left unchanged.
void ApplyVolume(AVFrame* frame, int volume) {
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = lavu.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
  // A planar frame has one plane per channel, each holding nb_samples values. A packed frame has a
  // single plane with the channels interleaved, so the loop walks nb_samples × channels values in
  // it.
  const int planes = planar ? channels : 1;
  const int count = planar ? frame->nb_samples : frame->nb_samples * channels;
  for (int p = 0; p < planes; ++p) {
    // Maps a planar format to its packed twin, so one case handles both layouts. Only the plane
    // count and sample count above differ between them.
    switch (lavu.av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame->format))) {
      case AV_SAMPLE_FMT_S16: {
        auto* s = reinterpret_cast<int16_t*>(frame->extended_data[p]);
        for (int i = 0; i < count; ++i) {
          const int64_t v = (static_cast<int64_t>(s[i]) * volume + 128) >> 8;
          s[i] = static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
        }
        break;
      }
      case AV_SAMPLE_FMT_S32: {
        auto* s = reinterpret_cast<int32_t*>(frame->extended_data[p]);
        for (int i = 0; i < count; ++i) {
          int64_t v = (static_cast<int64_t>(s[i]) * volume + 128) >> 8;
          s[i] = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
        }
        break;
      }
      case AV_SAMPLE_FMT_FLT: {
        auto* s = reinterpret_cast<float*>(frame->extended_data[p]);
        // The float gain is 1.0 at 256. Results are clamped to the nominal [-1, 1] range of float
        // samples.
        const float g = volume / 256.0f;
        for (int i = 0; i < count; ++i) s[i] = std::clamp(s[i] * g, -1.0f, 1.0f);
        break;
      }
      case AV_SAMPLE_FMT_DBL: {
        auto* s = reinterpret_cast<double*>(frame->extended_data[p]);
        const double g = volume / 256.0;
        for (int i = 0; i < count; ++i) s[i] = std::clamp(s[i] * g, -1.0, 1.0);
        break;
      }
      case AV_SAMPLE_FMT_U8: {
        uint8_t* s = frame->extended_data[p];
        for (int i = 0; i < count; ++i) {
          // Unsigned 8-bit audio has its zero at 128, so the value is recentred before scaling and
          // shifted back after. For example, 200 at volume 128 gives ((72 × 128 + 128) >> 8) + 128
          // = 36 + 128 = 164.
          const int64_t v = (((s[i] - 128) * static_cast<int64_t>(volume) + 128) >> 8) + 128;
          s[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
        break;
      }
      default:
        break;
    }
  }
}

// Returns the seconds elapsed since the start time on the stream this output syncs to. DoAudioOut
// multiplies it by the output rate to get the sample position audio should have reached.
double TCustomFFmpeg::SyncTime(const TOutputStreamState& ost) const {
  return static_cast<double>(ist_[ost.SyncIndex].Pts - S.StartTime) / AV_TIME_BASE;
}

// Callers must continue sensibly after it returns, because when ExitOnError is off it only logs.
void TCustomFFmpeg::RaiseOrLog(const std::string& message) {
  if (S.ExitOnError) Raise(message);
  Log(llError, message);
}

// ---- the loop

void TCustomFFmpeg::Transcode() {
  // Per-run counters and state are reset first, so a second Transcode on the same object starts
  // clean.
  extraSize_ = 0;
  PrepareStreams();
  // pkt_ receives demuxed packets. encPkt_ carries copied, encoded and subtitle packets to the
  // muxer. Both are freed in FreeStreamTables.
  pkt_ = lavc.av_packet_alloc();
  encPkt_ = lavc.av_packet_alloc();
  videoSize_ = audioSize_ = 0;
  framesDup_ = framesDrop_ = 0;
  timerStart_ = lastReportTime_ = lavu.av_gettime_relative();
  // noPacket_ marks files whose last read returned EAGAIN. Those files are skipped by the
  // selection below until every flag is cleared together.
  for (bool& b : noPacket_) b = false;
  noPacketCount_ = 0;

  // Each pass picks one input file, reads one packet from it and routes the packet through
  // OutputPacket.
  while (!StopRequested) {
    WaitWhilePaused();
    // The pause wait also returns on a stop request, so the stop is checked again here before any
    // more work.
    if (StopRequested) break;
    int fileIndex = -1;
    // Large sentinels, so that the first eligible stream always wins the comparison.
    double optsMin = 1e100, iptsMin = 1e100;
    bool limitReached = false;
    for (const TOutputStreamState& ost : ost_) {
      const TInputStreamState& ist = ist_[ost.SourceIndex];
      if (ist.PastRecordingTime || noPacket_[ist.FileIndex] || !ost.Active) continue;
      // The muxed end time in seconds, derived from LastMuxEnd, which WriteInterleaved keeps in
      // the stream's time base. Only like values are compared: input Pts with input Pts, or output
      // times with output times.
      const double opts = ost.LastMuxEnd == AV_NOPTS_VALUE ? 0 : ost.LastMuxEnd * av_q2d(ost.Stream->time_base);
      const double ipts = static_cast<double>(ist.Pts);
      if (!inputFiles_[ist.FileIndex].EofReached) {
        // With InputSync the file whose stream is earliest on input is chosen. Otherwise the file
        // feeding the output that lags furthest behind is chosen. Files already at EOF still take
        // part in the frame-limit check below.
        if (S.InputSync ? ipts < iptsMin : opts < optsMin) {
          iptsMin = ipts;
          optsMin = opts;
          fileIndex = ist.FileIndex;
        }
      }
      const AVMediaType type = ost.Stream->codecpar->codec_type;
      // MaxFrames is indexed by media type for the four types 0 to 3 (video, audio, data and
      // subtitle). Any other type is unlimited. One stream reaching its limit ends the whole loop.
      const int limit = type >= 0 && type < 4 ? S.MaxFrames[type] : INT_MAX;
      if (ost.FrameNumber >= limit) {
        limitReached = true;
        break;
      }
    }
    if (limitReached) fileIndex = -1;
    if (fileIndex < 0) {
      // The loop ends when no file was waiting on EAGAIN (all are at EOF or past the recording
      // time) or when a limit was reached. Otherwise the EAGAIN flags are cleared and the loop
      // retries after 10 ms.
      if (noPacketCount_ == 0 || limitReached) break;
      for (bool& b : noPacket_) b = false;
      noPacketCount_ = 0;
      usleep(10000);
      continue;
    }
    // The size limit checks the current write position of the first output file only.
    if (S.LimitFileSize && outputFiles_[0].Ctx->pb &&
        lavf.avio_seek(outputFiles_[0].Ctx->pb, 0, SEEK_CUR) >= S.LimitFileSize)
      break;

    TInputFile& in = inputFiles_[fileIndex];
    int rc = lavf.av_read_frame(in.Ctx, pkt_);
    if (rc == AVERROR(EAGAIN)) {
      noPacket_[fileIndex] = true;
      ++noPacketCount_;
      continue;
    }
    // Every other read error is handled like EOF. With Shortest, the end of any one input ends the
    // run.
    if (rc < 0) {
      if (rc != AVERROR_EOF && !StopRequested)
        Log(llVerbose, FormatLibraryError(URLToFileName(in.Ctx->url), rc));
      in.EofReached = true;
      if (S.Shortest) break;
      continue;
    }
    noPacket_[fileIndex] = false;
    if (S.DoPktDump && pkt_->stream_index < in.StreamCount)
      lavf.av_pkt_dump_log2(nullptr, AV_LOG_INFO, pkt_, S.DoHexDump, in.Ctx->streams[pkt_->stream_index]);
    // Packets from streams beyond those known to this file are dropped, because they have no entry
    // in ist_.
    if (pkt_->stream_index >= in.StreamCount) {
      lavc.av_packet_unref(pkt_);
      continue;
    }
    // ist_ is one flat table for all inputs, and FirstStreamIndex is this file's first slot in it.
    const int istIndex = in.FirstStreamIndex + pkt_->stream_index;
    TInputStreamState& ist = ist_[istIndex];
    if (ist.NotMapped) {
      lavc.av_packet_unref(pkt_);
      continue;
    }
    const AVRational tb = ist.Stream->time_base;
    // The file's offset is converted from µs to the stream's time base before it is added. For
    // example, 1 s in 1/90000 adds 90000.
    const int64_t offset = lavu.av_rescale_q(in.TsOffset, kMicroseconds, tb);
    if (pkt_->dts != AV_NOPTS_VALUE) pkt_->dts += offset;
    if (pkt_->pts != AV_NOPTS_VALUE) pkt_->pts += offset;
    // A scale of 0 means the stream is not scaled. Scaled times are rounded to the nearest tick.
    if (pkt_->stream_index < MAX_STREAMS && in.TsScale[pkt_->stream_index] != 0) {
      const double scale = in.TsScale[pkt_->stream_index];
      if (pkt_->dts != AV_NOPTS_VALUE) pkt_->dts = std::llround(pkt_->dts * scale);
      if (pkt_->pts != AV_NOPTS_VALUE) pkt_->pts = std::llround(pkt_->pts * scale);
    }
    // This applies only to formats flagged as having timestamp discontinuities, and only when
    // timestamps are not copied. A jump larger than the threshold from the predicted NextPts, or a
    // step back behind Pts, is folded into the file's TsOffset. That moves every later packet too.
    // For example, with NextPts at 10 s, a dts at 40 s and a 10 s threshold, delta is 30 s, the
    // offset drops by 30 s and this packet is put back at 10 s.
    if (pkt_->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE &&
        (in.Ctx->iformat->flags & AVFMT_TS_DISCONT) && !S.CopyTs) {
      const int64_t pktUs = ToUs(pkt_->dts, tb);
      const int64_t delta = pktUs - ist.NextPts;
      if (std::llabs(delta) > S.DtsDeltaThreshold * AV_TIME_BASE || pktUs + 1 < ist.Pts) {
        in.TsOffset -= delta;
        if (S.Verbosity > 2)
          Log(llVerbose, Format("timestamp discontinuity %lld, new offset= %lld", static_cast<long long>(delta),
                                static_cast<long long>(in.TsOffset)));
        const int64_t d = lavu.av_rescale_q(delta, kMicroseconds, tb);
        pkt_->dts -= d;
        if (pkt_->pts != AV_NOPTS_VALUE) pkt_->pts -= d;
      }
    }
    if (S.RecordingTime != INT64_MAX) {
      // The best time the packet has: decoded streams go by decoding order
      // (their pictures are cut exactly later), copies by presentation.
      const int64_t first = ist.DecodingNeeded ? pkt_->dts : pkt_->pts;
      const int64_t second = ist.DecodingNeeded ? pkt_->pts : pkt_->dts;
      const int64_t t = first != AV_NOPTS_VALUE ? ToUs(first, tb) : second != AV_NOPTS_VALUE ? ToUs(second, tb)
                                                                                            : ist.NextPts;
      // The end is absolute, start plus length. A stream marked past it drops out of file
      // selection, so the loop ends once every stream is past it.
      if (t != AV_NOPTS_VALUE && t >= S.RecordingTime + S.StartTime) {
        ist.PastRecordingTime = true;
        lavc.av_packet_unref(pkt_);
        continue;
      }
    }
    // A negative result means the packet could not be decoded. Depending on ExitOnError, the task
    // either ends or the packet is skipped.
    if (OutputPacket(istIndex, pkt_) < 0) {
      const std::string message = Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                                         StreamTypeName(ist.Stream->codecpar->codec_type));
      if (S.ExitOnError) Raise(message);
      if (S.Verbosity >= 0) Log(llVerbose, message);
      lavc.av_packet_unref(pkt_);
      continue;
    }
    lavc.av_packet_unref(pkt_);
    const int64_t now = lavu.av_gettime_relative();
    // Progress is reported at most once per ProgressIntervalUs.
    if (now - lastReportTime_ > ProgressIntervalUs) {
      lastReportTime_ = now;
      PrintReport(false, fileIndex);
    }
  }

  // The draining order matters. Decoders are flushed first so their last frames reach the
  // encoders. Encoders are flushed next so their packets pass through the bitstream filters. The
  // filters are drained last, and only then are trailers written.
  for (size_t i = 0; i < ist_.size(); ++i)
    if (ist_[i].DecodingNeeded && !ist_[i].Flushed) OutputPacket(static_cast<int>(i), nullptr);
  FlushEncoders();
  for (TOutputStreamState& ost : ost_)
    if (!ost.Bsfs.empty()) FilterPacket(ost, 0, nullptr);
  // A finished run whose picture or sound stream got nothing has not converted.
  // A first pass gives only statistics; some encoders no packets at all.
  if (!StopRequested && S.DoPass != 1)
    for (const TOutputStreamState& ost : ost_) {
      const AVMediaType type = ost.Stream->codecpar->codec_type;
      if (ost.PacketsWritten == 0 && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO))
        Raise(Format("Nothing was written to output stream #%d.%d (%s): the input has no data in the time range asked for",
                     ost.FileIndex, ost.StreamIndex, StreamTypeName(type)));
    }
  for (size_t f = 0; f < outputFiles_.size(); ++f) {
    // HeaderWritten is cleared after each trailer so that ReleaseSetup does not write a second
    // one.
    if (!outputFiles_[f].HeaderWritten) continue;
    const int rc = lavf.av_write_trailer(outputFiles_[f].Ctx);
    outputFiles_[f].HeaderWritten = false;
    if (rc < 0) Raise(FormatLibraryError("av_write_trailer()", rc));
  }
  PrintReport(true, -1);
  CloseCodecs();
  // The run counts as finished only when it was not stopped. A stop still gets trailers and the
  // final report.
  Finished = !StopRequested;
}

// Handles one packet, or a flush when pkt is null, for one input stream. Copy outputs get the
// packet itself, and decoded streams go on to the decoder. Returns -1 on decode errors.
int TCustomFFmpeg::OutputPacket(int istIndex, AVPacket* pkt) {
  TInputStreamState& ist = ist_[istIndex];
  const AVRational tb = ist.Stream->time_base;
  const AVMediaType type = ist.Stream->codecpar->codec_type;
  // The first call seeds the prediction from Pts. A packet with a dts then resets both values to
  // it.
  if (ist.NextPts == AV_NOPTS_VALUE) ist.NextPts = ist.Pts;
  if (pkt && pkt->dts != AV_NOPTS_VALUE) ist.Pts = ist.NextPts = ToUs(pkt->dts, tb);

  if (pkt) {
    // Copies see every packet; only decoded streams need the decoder.
    bool anyCopy = false;
    for (TOutputStreamState& ost : ost_)
      if (ost.SourceIndex == istIndex && !ost.EncodingNeeded) anyCopy = true;
    if (anyCopy) {
      ist.Pts = ist.NextPts;
      // The duration comes from the packet itself, else from the audio frame size, else from one
      // frame at the average rate. For example, 1024 samples at 48000 Hz gives 21333 µs.
      int64_t duration = pkt->duration > 0 ? ToUs(pkt->duration, tb) : 0;
      if (!duration && type == AVMEDIA_TYPE_AUDIO && ist.Stream->codecpar->frame_size && ist.Stream->codecpar->sample_rate)
        duration = AV_TIME_BASE * static_cast<int64_t>(ist.Stream->codecpar->frame_size) / ist.Stream->codecpar->sample_rate;
      if (!duration && type == AVMEDIA_TYPE_VIDEO && ist.Stream->avg_frame_rate.num)
        duration = std::llround(AV_TIME_BASE / av_q2d(ist.Stream->avg_frame_rate));
      // Streams that are also decoded get NextPts from their frames instead, so it is advanced
      // here only for copy-only streams.
      if (!ist.DecodingNeeded) ist.NextPts += duration;
      // A subtitle that started before the start may still show after it.
      if (S.StartTime == 0 || ist.Pts >= S.StartTime || type == AVMEDIA_TYPE_SUBTITLE)
        for (TOutputStreamState& ost : ost_)
          if (ost.SourceIndex == istIndex && !ost.EncodingNeeded) CopyPacket(ost, ist, pkt);
    }
  }
  // Returns 0 for copy-only streams, because no decoder is open for them.
  if (!ist.DecodingNeeded) return 0;

  if (type == AVMEDIA_TYPE_SUBTITLE) {
    // Subtitle decoders are not drained. A null packet only marks the stream as flushed.
    if (!pkt) {
      ist.Flushed = true;
      return 0;
    }
    AVSubtitle sub{};
    int got = 0;
    if (lavc.avcodec_decode_subtitle2(ist.Dec, &sub, &got, pkt) < 0) return -1;
    if (got) {
      HandleSubtitle(istIndex, &sub, pkt->pts);
      lavc.avsubtitle_free(&sub);
    }
    return 0;
  }
  // Other stream types cannot be decoded here, which the caller reports as a decoding error.
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) return -1;
  int rc = lavc.avcodec_send_packet(ist.Dec, pkt);
  if (!pkt) ist.Flushed = true;
  // EAGAIN and EOF from sending are not errors, because the receive loop below still drains
  // whatever frames are ready.
  if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) return -1;
  for (;;) {
    rc = lavc.avcodec_receive_frame(ist.Dec, ist.Frame);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) return -1;
    AVFrame* frame = ist.Frame;
    const int64_t t = frame->best_effort_timestamp;
    // Uses the decoder's best-effort time, else the predicted one.
    ist.Pts = t != AV_NOPTS_VALUE ? ToUs(t, tb) : ist.NextPts;
    if (type == AVMEDIA_TYPE_VIDEO) {
      int64_t duration = frame->pkt_duration > 0 ? ToUs(frame->pkt_duration, tb) : 0;
      AVRational fr = ist.Stream->avg_frame_rate.num ? ist.Stream->avg_frame_rate : ist.Stream->r_frame_rate;
      if (!duration && fr.num && fr.den) duration = std::llround(AV_TIME_BASE / av_q2d(fr));
      // A repeated picture extends the duration by half steps. For example, 40000 µs with
      // repeat_pict 2 gives 40000 × 3 / 2 = 60000 µs, while repeat_pict 0 gives 40000 µs.
      ist.NextPts = ist.Pts + duration * (1 + frame->repeat_pict) / (frame->repeat_pict ? 2 : 1);
      ist.Quality = frame->quality / static_cast<float>(FF_QP2LAMBDA);
    } else {
      // Audio advances by samples over rate. For example, 1024 samples at 44100 Hz gives 23219 µs.
      ist.NextPts = ist.Pts + (frame->sample_rate
                                   ? static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate
                                   : 0);
    }
    if (S.RateEmu) {
      // Rate emulation sleeps until the wall clock since RateEmuStart catches up with the frame's
      // time. The wait is rounded down to whole milliseconds and happens only when more than 1 ms
      // ahead.
      const int64_t ahead = ist.Pts - (lavu.av_gettime_relative() - ist.RateEmuStart);
      if (ahead > 1000) usleep(static_cast<useconds_t>(ahead / 1000 * 1000));
    }
    // KeepInTimeRange may trim an audio frame and move ist.Pts forward to the first kept sample.
    if (KeepInTimeRange(ist, frame)) {
      if (type == AVMEDIA_TYPE_VIDEO)
        HandleDecodedVideo(istIndex, frame);
      else
        HandleDecodedAudio(istIndex, frame);
    }
    // ist.Frame is reused for every decoded frame, so it is unreferenced each time round.
    lavu.av_frame_unref(frame);
  }
  // The null frame tells each buffer source it has reached its end. Draining afterwards then
  // yields the pictures the filters were still holding.
  if (!pkt) {
    // Pictures still held by the filter graphs.
    for (TOutputStreamState& ost : ost_) {
      if (ost.SourceIndex != istIndex || !ost.EncodingNeeded || !ost.Graph) continue;
      if (lavfi.av_buffersrc_add_frame_flags(ost.BufferSrc, nullptr, 0) < 0) continue;
      DrainFilterGraph(ost, ist);
    }
  }
  return 0;
}

// Decides whether a decoded frame lies in [start, start + length) in absolute µs. Audio is trimmed
// to the exact sample, and ist.Pts is updated when leading samples are cut.
bool TCustomFFmpeg::KeepInTimeRange(TInputStreamState& ist, AVFrame* frame) {
  // An input that was asked to start later seeks to the key picture before
  // its start: what comes before the start is decoded, but not kept.
  const bool fromStart = S.StartTime > 0 || inputFiles_[ist.FileIndex].SeekStartUs > 0;
  const int64_t from = S.StartTime;
  const int64_t to = S.RecordingTime == INT64_MAX ? INT64_MAX : S.StartTime + S.RecordingTime;
  if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Video is kept from 1 ms before the start, so that a first picture rounded just under the
    // start is not lost.
    constexpr int64_t kRoundingUs = 1000;  // time stamps rounded in the container's time base
    return (!fromStart || ist.Pts >= from - kRoundingUs) && ist.Pts < to;
  }
  // Frames with no rate or no samples are rejected, which also keeps the divisions below from
  // dividing by zero.
  if (frame->sample_rate <= 0 || frame->nb_samples <= 0) return false;
  const int64_t rate = frame->sample_rate;
  const int64_t end = ist.Pts + frame->nb_samples * AV_TIME_BASE / rate;
  if ((fromStart && end <= from) || ist.Pts >= to) return false;
  // Sound is cut to the sample at both ends.
  int64_t skip = fromStart && ist.Pts < from ? (from - ist.Pts) * rate / AV_TIME_BASE : 0;
  int64_t keep = frame->nb_samples - skip;
  if (to != INT64_MAX && end > to) keep = std::min<int64_t>(keep, (to - ist.Pts) * rate / AV_TIME_BASE - skip);
  if (keep <= 0) return false;
  if (skip > 0) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = lavu.av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    // The byte offset is per plane. A planar plane moves by skip × bytes per sample, and a packed
    // plane by that times the channel count.
    const size_t offset = static_cast<size_t>(skip) * lavu.av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    const int planes = planar ? channels : 1;
    // The buffers stay referenced through frame->buf; only the views move.
    for (int p = 0; p < planes; ++p) frame->extended_data[p] += offset;
    // When the frame has more planes than data holds, extended_data is a separate array, so the
    // data pointers are moved to match. When the two are the same array, the loop above already
    // moved them.
    if (frame->extended_data != frame->data)
      for (int p = 0; p < planes && p < AV_NUM_DATA_POINTERS; ++p) frame->data[p] = frame->extended_data[p];
    ist.Pts += skip * AV_TIME_BASE / rate;
  }
  frame->nb_samples = static_cast<int>(keep);
  return true;
}

void TCustomFFmpeg::HandleDecodedVideo(int istIndex, AVFrame* frame) {
  TInputStreamState& ist = ist_[istIndex];
  // Later steps use the frame that PreProcessVideoFrame returns, not the one passed in.
  frame = PreProcessVideoFrame(ist, frame);
  frame->pts = ist.Pts;
  for (TOutputStreamState& ost : ost_) {
    if (ost.SourceIndex != istIndex || !ost.EncodingNeeded) continue;
    // A graph is built on first use and rebuilt when the picture size or pixel format differs from
    // what it was built for. If building fails, this output skips the frame.
    if (!ost.Graph || frame->width != ost.GraphWidth || frame->height != ost.GraphHeight ||
        frame->format != ost.GraphPixFmt) {
      if (ost.Graph) {
        Log(llQuiet, Format("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex, ist.StreamIndex,
                            frame->width, frame->height,
                            lavu.av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format))));
      }
      if (!ConfigureFilters(ost, ist, frame)) continue;
    }
    // KEEP_REF leaves the caller's reference intact, so the same frame can feed the next output.
    // OutputPacket unreferences it afterwards.
    if (lavfi.av_buffersrc_add_frame_flags(ost.BufferSrc, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
      Raise("Error while feeding the filter graph");
    DrainFilterGraph(ost, ist);
  }
}

// Pulls every frame the graph has ready. A frame without a pts falls back to the input's current
// time.
void TCustomFFmpeg::DrainFilterGraph(TOutputStreamState& ost, TInputStreamState& ist) {
  // The output frame is allocated once per output and reused, being unreferenced after each frame.
  if (!ost.Filtered) ost.Filtered = lavu.av_frame_alloc();
  if (!ost.Filtered) Raise("Out of memory");
  // Filters may change the time base (fps, setpts): times come in the sink's.
  const AVRational tb = lavfi.av_buffersink_get_time_base(ost.BufferSink);
  while (lavfi.av_buffersink_get_frame(ost.BufferSink, ost.Filtered) >= 0) {
    const int64_t pts = ost.Filtered->pts;
    DoVideoOut(ost, ist, ost.Filtered, pts == AV_NOPTS_VALUE ? ist.Pts : ToUs(pts, tb));
    lavu.av_frame_unref(ost.Filtered);
  }
}

void TCustomFFmpeg::HandleDecodedAudio(int istIndex, AVFrame* frame) {
  TInputStreamState& ist = ist_[istIndex];
  // Volume is applied once, before the fan-out, so every output gets the same adjusted samples. It
  // is skipped when the frame cannot be made writable.
  if (S.AudioVolume != 256 && lavu.av_frame_make_writable(frame) >= 0) ApplyVolume(frame, S.AudioVolume);
  for (TOutputStreamState& ost : ost_)
    if (ost.SourceIndex == istIndex && ost.EncodingNeeded) DoAudioOut(ost, ist, frame);
}

void TCustomFFmpeg::CopyPacket(TOutputStreamState& ost, TInputStreamState& ist, const AVPacket* pkt) {
  // FrameNumber 0 means nothing has been copied yet. Unless told otherwise, a copy starts at the
  // first key packet.
  if (ost.FrameNumber == 0 && !(pkt->flags & AV_PKT_FLAG_KEY) && !S.CopyInitialNonKeyframes) return;
  const AVMediaType type = ost.Stream->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_AUDIO) audioSize_ += pkt->size;
  if (type == AVMEDIA_TYPE_VIDEO) {
    videoSize_ += pkt->size;
    // For video copies, SyncOpts counts the packets copied.
    ++ost.SyncOpts;
  }
  AVPacket* out = encPkt_;
  // The output shares the input packet's data by reference.
  lavc.av_packet_ref(out, pkt);
  const AVRational itb = ist.Stream->time_base, otb = ost.Stream->time_base;
  // The start time is subtracted so that the output begins at zero. For example, with a start of 2
  // s, otb 1/1000 and a pts of 2500, the result is 500.
  const int64_t start = lavu.av_rescale_q(S.StartTime, kMicroseconds, otb);
  out->pts = pkt->pts != AV_NOPTS_VALUE ? lavu.av_rescale_q(pkt->pts, itb, otb) - start : AV_NOPTS_VALUE;
  out->dts = (pkt->dts != AV_NOPTS_VALUE ? lavu.av_rescale_q(pkt->dts, itb, otb)
                                         : lavu.av_rescale_q(ist.Pts, kMicroseconds, otb)) - start;
  out->duration = lavu.av_rescale_q(pkt->duration, itb, otb);
  if (type == AVMEDIA_TYPE_SUBTITLE && out->pts != AV_NOPTS_VALUE) {
    int64_t startUs = ToUs(out->pts, otb);
    int64_t endUs = out->duration > 0 ? startUs + ToUs(out->duration, otb) : AV_NOPTS_VALUE;
    // Text is cut to the range; a picture subtitle cannot start later than it does.
    const bool text = CodecHasProp(ost.Stream->codecpar->codec_id, AV_CODEC_PROP_TEXT_SUB);
    // A picture subtitle that begins before zero is dropped. A text subtitle is clipped, which can
    // move its start to zero.
    if ((!text && startUs < 0) || !KeepSubtitleInRange(startUs, endUs)) {
      lavc.av_packet_unref(out);
      return;
    }
    out->pts = out->dts = lavu.av_rescale_q(startUs, kMicroseconds, otb);
    if (endUs != AV_NOPTS_VALUE) out->duration = lavu.av_rescale_q(endUs - startUs, kMicroseconds, otb);
  }
  out->stream_index = ost.StreamIndex;
  WriteFrame(ost, out);
  // FrameNumber counts copied packets, which the loop's frame limit checks.
  ++ost.FrameNumber;
}

void TCustomFFmpeg::DoVideoOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame, int64_t ptsUs) {
  AVCodecContext* enc = ost.Enc;
  // The frame's time since the start, in encoder ticks. For example, 3 s with a 1 s start and a
  // 1/25 time base gives 50.
  const double syncIpts = (static_cast<double>(ptsUs - S.StartTime) / AV_TIME_BASE) / av_q2d(enc->time_base);
  int64_t count = 1;
  int method = S.VideoSyncMethod;
  const bool vfr = method == 2 || (method < 0 && (outputFiles_[ost.FileIndex].Ctx->oformat->flags & AVFMT_VARIABLE_FPS));
  // Method 0 passes times through, rounded to ticks. Otherwise vdelta compares the frame with the
  // next output tick, SyncOpts. Below -1.1 the frame is dropped. With variable rate, -0.6 or less
  // drops it and above 0.6 jumps the tick forward. With constant rate, above 1.1 it is repeated
  // round(vdelta) times. For example, SyncOpts 10 and syncIpts 13.4 give 3 pictures at ticks 10,
  // 11 and 12.
  if (method != 0) {
    const double vdelta = syncIpts - ost.SyncOpts;
    if (vdelta < -1.1) {
      count = 0;
    } else if (vfr) {
      if (vdelta <= -0.6)
        count = 0;
      else if (vdelta > 0.6)
        ost.SyncOpts = std::llround(syncIpts);
    } else if (vdelta > 1.1) {
      count = std::llround(vdelta);
    }
    if (count == 0) {
      ++framesDrop_;
      dupDropChanged_ = true;
      if (S.Verbosity > 2) Log(llVerbose, "*** drop!");
    } else if (count > 1) {
      framesDup_ += static_cast<int>(count - 1);
      dupDropChanged_ = true;
      if (S.Verbosity > 2) Log(llVerbose, Format("*** %d dup!", static_cast<int>(count - 1)));
    }
  } else {
    ost.SyncOpts = std::llround(syncIpts);
  }
  // The count is capped by the frames left under the video limit. Once that limit is reached,
  // nothing is sent.
  count = std::min<int64_t>(count, static_cast<int64_t>(S.MaxFrames[AVMEDIA_TYPE_VIDEO]) - ost.FrameNumber);
  if (count <= 0) return;
  for (int64_t k = 0; k < count && !StopRequested; ++k) {
    // Repeated copies honour a pause between pictures.
    if (k > 0) WaitWhilePaused();
    // Each copy gets the next tick as its pts, in the encoder's time base.
    frame->pts = ost.SyncOpts;
    // With a motion-estimation threshold the encoder reuses the source's decisions.
    if (!S.MeThreshold) frame->pict_type = AV_PICTURE_TYPE_NONE;
    // Fixed-quality encoders take each picture's quality.
    if (S.SameQuality)
      frame->quality = static_cast<int>(ist.Quality * FF_QP2LAMBDA);
    else if (enc->flags & AV_CODEC_FLAG_QSCALE)
      frame->quality = enc->global_quality;
    // Field order is set only when the encoder codes interlaced.
    if (S.TopFieldFirst >= 0 && (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)))
      frame->top_field_first = S.TopFieldFirst;
    EncodeFrame(ost, frame);
    ++ost.SyncOpts;
    ++ost.FrameNumber;
  }
}

void TCustomFFmpeg::DoAudioOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
  AVCodecContext* enc = ost.Enc;
  const int outRate = enc->sample_rate;
  const int inRate = frame->sample_rate;
  // The resampler is built once, from the first frame's layout, format and rate, to the encoder's.
  // On failure it is freed before the throw.
  if (!ost.Resampler) {
    if (S.Verbosity > 0 && frame->format != AV_SAMPLE_FMT_S16 && frame->format != enc->sample_fmt)
      Log(llVerbose, "Warning, using s16 intermediate sample format for resampling");
    if (swr.swr_alloc_set_opts2(&ost.Resampler, &enc->ch_layout, enc->sample_fmt, outRate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), inRate, 0, nullptr) < 0 ||
        swr.swr_init(ost.Resampler) < 0) {
      swr.swr_free(&ost.Resampler);
      Raise(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", frame->ch_layout.nb_channels, inRate,
                   enc->ch_layout.nb_channels, outRate));
    }
  }
  const uint8_t** input = const_cast<const uint8_t**>(frame->extended_data);
  int inSamples = frame->nb_samples;
  const int inChannels = frame->ch_layout.nb_channels;
  const int bps = lavu.av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
  const bool planar = lavu.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
  uint8_t* shifted[AV_NUM_DATA_POINTERS] = {};

  // delta is the target sample position minus what has already been accounted for: the samples
  // timed so far (SyncOpts) plus those still queued or held. A positive delta means the sound lags
  // and needs silence. A negative one means input samples must be dropped. idelta is the same
  // amount at the input rate.
  if (S.AudioSyncMethod != 0) {
    // Samples on their way to the encoder: queued, and held by the resampler.
    const double queued = lavu.av_audio_fifo_size(ost.Fifo) + swr.swr_get_delay(ost.Resampler, outRate);
    const double delta = SyncTime(ost) * outRate - ost.SyncOpts - queued;
    const double idelta = delta * inRate / outRate;
    // Differences of 50 samples or fewer are ignored.
    if (std::fabs(delta) > 50) {
      // A hard correction is made at the stream's start or beyond the drift threshold, given in
      // seconds. Smaller drifts are spread by the resampler, at most AudioSyncMethod samples per
      // outRate samples. For example, at 48000 Hz a target of 96000 with SyncOpts 95000 and 500
      // queued gives delta 500, which means 500 samples of silence at the start.
      if (ist.IsStart || std::fabs(delta) > S.AudioDriftThreshold * outRate) {
        if (idelta < 0) {
          // At most the whole frame is dropped. The kept samples are reached through shifted
          // pointers, and the frame itself is not modified.
          const int drop = std::min(inSamples, static_cast<int>(-idelta));
          if (S.Verbosity > 2) Log(llVerbose, Format("discarding %d audio samples", static_cast<int>(-delta)));
          inSamples -= drop;
          if (inSamples <= 0) return;
          const int planes = planar ? inChannels : 1;
          for (int p = 0; p < planes && p < AV_NUM_DATA_POINTERS; ++p)
            shifted[p] = frame->extended_data[p] + static_cast<size_t>(drop) * bps * (planar ? 1 : inChannels);
          input = const_cast<const uint8_t**>(shifted);
          ist.IsStart = false;
        } else {
          const int silence = static_cast<int>(delta);
          if (S.Verbosity > 2) Log(llVerbose, Format("adding %d audio samples of silence", silence));
          QueueSilence(ost, silence);
          ist.IsStart = false;
        }
      } else if (S.AudioSyncMethod > 1) {
        int comp = std::clamp(static_cast<int>(delta), -S.AudioSyncMethod, S.AudioSyncMethod);
        if (S.Verbosity > 2)
          Log(llVerbose, Format("compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp, outRate));
        swr.swr_set_compensation(ost.Resampler, comp, outRate);
      }
    }
  } else {
    // Times follow the input, but rounding never opens a gap of a sample or
    // two between packets: muxers that count samples (DV) need them whole.
    int64_t expected = std::llround(SyncTime(ost) * outRate) - lavu.av_audio_fifo_size(ost.Fifo) -
                       swr.swr_get_delay(ost.Resampler, outRate);
    // Sound that starts after the pictures gets silence in front where the
    // muxer needs sound with every picture (DV); a minute at most.
    if (!ost.AudioStarted && ost.SoundFromFirstPicture && expected > 0 && expected <= 60LL * outRate) {
      if (S.Verbosity > 0)
        Log(llVerbose, Format("adding %d audio samples of silence before the sound", static_cast<int>(expected)));
      QueueSilence(ost, static_cast<int>(expected));
      expected = 0;
    }
    // SyncOpts is snapped to the input time only before the first sound or when it is more than 2
    // samples off. For example, expected 1001 against 1000 keeps 1000.
    if (!ost.AudioStarted || std::llabs(expected - ost.SyncOpts) > 2) ost.SyncOpts = expected;
  }

  // Resample into the encoder's format, then queue for whole encoder frames.
  const int outCapacity = static_cast<int>(swr.swr_get_delay(ost.Resampler, inRate) + inSamples) * outRate / inRate + 256;
  if (!ost.Converted || ost.Converted->nb_samples < outCapacity) {
    // Grows to the largest chunk seen, then serves every later one.
    if (!ost.Converted) ost.Converted = lavu.av_frame_alloc();
    if (!ost.Converted) Raise("Out of memory in do_audio_out");
    lavu.av_frame_unref(ost.Converted);
    ost.Converted->nb_samples = outCapacity;
    ost.Converted->format = enc->sample_fmt;
    if (lavu.av_channel_layout_copy(&ost.Converted->ch_layout, &enc->ch_layout) < 0 ||
        lavu.av_frame_get_buffer(ost.Converted, 0) < 0)
      Raise("Out of memory in do_audio_out");
  }
  uint8_t** out = ost.Converted->extended_data;
  // Converted samples go to the FIFO, and EncodeAudioFrames later cuts them into encoder frames.
  const int got = swr.swr_convert(ost.Resampler, out, outCapacity, input, inSamples);
  if (got > 0 && lavu.av_audio_fifo_write(ost.Fifo, reinterpret_cast<void**>(out), got) < got)
    Raise("av_fifo_realloc2() failed");
  if (got < 0) {
    // The chunk is lost; the task ends only when errors are to end it.
    RaiseOrLog(Format("Cannot convert %s sample format to %s sample format",
                      lavu.av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)),
                      lavu.av_get_sample_fmt_name(enc->sample_fmt)));
    return;
  }
  // Set after the first converted chunk. From then on no leading silence is added, and small
  // drifts no longer reset SyncOpts.
  ost.AudioStarted = true;
  EncodeAudioFrames(ost, false);
}

// Queues silence in the encoder's format. It does nothing for zero or negative counts, or when the
// buffer cannot be allocated.
void TCustomFFmpeg::QueueSilence(TOutputStreamState& ost, int samples) {
  const AVCodecContext* enc = ost.Enc;
  uint8_t** buf = nullptr;
  if (samples <= 0 || lavu.av_samples_alloc_array_and_samples(&buf, nullptr, enc->ch_layout.nb_channels, samples,
                                                                enc->sample_fmt, 0) < 0)
    return;
  lavu.av_samples_set_silence(buf, 0, samples, enc->ch_layout.nb_channels, enc->sample_fmt);
  const int written = lavu.av_audio_fifo_write(ost.Fifo, reinterpret_cast<void**>(buf), samples);
  lavu.av_freep(&buf[0]);
  lavu.av_freep(&buf);
  if (written < samples) Raise("av_fifo_realloc2() failed");
}

// Whole encoder frames from the queue; with flush, the rest as a last frame.
void TCustomFFmpeg::EncodeAudioFrames(TOutputStreamState& ost, bool flush) {
  AVCodecContext* enc = ost.Enc;
  // An encoder with no fixed frame size takes up to 4096 queued samples at a time. A fixed-size
  // one gets exactly frame_size samples, and without flush it waits until that many are queued.
  const bool anySize = enc->frame_size <= 1 || (ost.Encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  const int frameSize = anySize ? 0 : enc->frame_size;
  for (;;) {
    // The frame limit counts encoded frames, as it counts copied packets.
    if (ost.FrameNumber >= S.MaxFrames[AVMEDIA_TYPE_AUDIO]) return;
    int available = lavu.av_audio_fifo_size(ost.Fifo);
    if (available <= 0) return;
    int take = frameSize ? frameSize : std::min(available, 4096);
    if (available < take && !flush) return;
    AVFrame* f = ost.AudioFrame;
    lavu.av_frame_unref(f);
    f->nb_samples = take;
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    lavu.av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
    if (lavu.av_frame_get_buffer(f, 0) < 0) Raise("Out of memory in do_audio_out");
    // A short read can happen only when flushing, since otherwise a full frame was available.
    const int read = lavu.av_audio_fifo_read(ost.Fifo, reinterpret_cast<void**>(f->extended_data), take);
    if (read < take) {
      // A short last frame: encoders that cannot take one get silence.
      if (ost.Encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)
        f->nb_samples = read;
      else
        lavu.av_samples_set_silence(f->extended_data, read, take - read, enc->ch_layout.nb_channels, enc->sample_fmt);
    }
    // pts counts samples. SyncOpts advances by the frame's sample count, including any padding.
    // For example, 300 samples left with a frame size of 1024 and no small-last-frame support get
    // 724 samples of silence, and SyncOpts advances by 1024.
    f->pts = ost.SyncOpts;
    EncodeFrame(ost, f);
    ost.SyncOpts += f->nb_samples;
    ++ost.FrameNumber;
  }
}

// Sends one decoded subtitle to each encoding output of the stream.
void TCustomFFmpeg::HandleSubtitle(int istIndex, AVSubtitle* sub, int64_t pktPts) {
  TInputStreamState& ist = ist_[istIndex];
  for (TOutputStreamState& ost : ost_)
    if (ost.SourceIndex == istIndex && ost.EncodingNeeded) DoSubtitleOut(ost, ist, sub, pktPts);
}

void TCustomFFmpeg::DoSubtitleOut(TOutputStreamState& ost, TInputStreamState& ist, AVSubtitle* sub, int64_t pts) {
  if (pts == AV_NOPTS_VALUE) {
    RaiseOrLog("Subtitle packets must have a pts");
    return;
  }
  // One 1 MiB buffer is reused for every subtitle, and each encoded subtitle must fit in it.
  std::vector<uint8_t>& buffer = subtitleBuffer_;
  buffer.resize(1048576);
  const bool dvb = ost.Enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  // DVB subtitles are written as two packets. The second has no rectangles, so it clears the
  // display at the end time.
  const int passes = dvb ? 2 : 1;
  // Display times are milliseconds relative to the packet, and here become µs since the start. An
  // end that is not after the start, or that is at or above UINT32_MAX / 2, counts as unknown.
  const int64_t baseUs = ToUs(pts, ist.Stream->time_base) - S.StartTime;
  int64_t startUs = baseUs + static_cast<int64_t>(sub->start_display_time) * 1000;
  const bool endKnown = sub->end_display_time > sub->start_display_time && sub->end_display_time < UINT32_MAX / 2;
  int64_t endUs = endKnown ? baseUs + static_cast<int64_t>(sub->end_display_time) * 1000 : AV_NOPTS_VALUE;
  if (!KeepSubtitleInRange(startUs, endUs)) return;
  for (int i = 0; i < passes; ++i) {
    AVSubtitle copy = *sub;
    copy.pts = startUs;
    // The clipped subtitle is re-timed to begin at its own pts, so the end display time becomes
    // its length in milliseconds.
    copy.end_display_time = endKnown ? static_cast<uint32_t>((endUs - startUs) / 1000) : sub->end_display_time;
    copy.start_display_time = 0;
    if (i == 1) copy.num_rects = 0;
    const int size = lavc.avcodec_encode_subtitle(ost.Enc, buffer.data(), static_cast<int>(buffer.size()), &copy);
    if (size < 0) Raise("Subtitle encoding failed");
    AVPacket* p = encPkt_;
    if (lavc.av_new_packet(p, size) < 0) Raise("Subtitle encoding failed");
    memcpy(p->data, buffer.data(), size);
    p->stream_index = ost.StreamIndex;
    p->pts = lavu.av_rescale_q(copy.pts, kMicroseconds, ost.Stream->time_base);
    // The display offset is added at 90 per millisecond. The first packet adds the start display
    // time, which is now 0, and the second adds the length, putting it at the end.
    if (dvb) p->pts += 90 * (i == 0 ? copy.start_display_time : copy.end_display_time);
    p->dts = p->pts;
    // Muxers show a subtitle as long as its packet lasts.
    if (endKnown && !dvb)
      p->duration = lavu.av_rescale_q(copy.end_display_time, AVRational{1, 1000}, ost.Stream->time_base);
    WriteFrame(ost, p);
  }
}

// Times are µs relative to the start, and the range is [0, RecordingTime). A subtitle with no end
// is dropped if it begins before zero. Otherwise it is dropped if it ends at or before zero. For
// example, -2 s to 3 s with a 10 s length becomes 0 s to 3 s.
bool TCustomFFmpeg::KeepSubtitleInRange(int64_t& startUs, int64_t& endUs) const {
  const int64_t to = S.RecordingTime == INT64_MAX ? INT64_MAX : S.RecordingTime;
  if (startUs >= to) return false;
  if (endUs == AV_NOPTS_VALUE ? startUs < 0 : endUs <= 0) return false;
  startUs = std::max<int64_t>(startUs, 0);
  if (endUs != AV_NOPTS_VALUE) endUs = std::min(endUs, to);
  return true;
}

void TCustomFFmpeg::ClearPendingPreviews(TOutputStreamState& ost) {
  for (auto& [pts, f] : ost.PendingPreviews) lavu.av_frame_free(&f);
  ost.PendingPreviews.clear();
}

// Sends one frame, or nullptr to drain, and writes every packet the encoder returns.
void TCustomFFmpeg::EncodeFrame(TOutputStreamState& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.Enc;
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  if (video && frame && PreviewFlags()) {
    // Encoders that look ahead give a picture's packet later: keep the
    // picture (a reference, not a copy) until its packet comes.
    if (ost.PendingPreviews.size() >= 64) {
      lavu.av_frame_free(&ost.PendingPreviews.begin()->second);
      ost.PendingPreviews.erase(ost.PendingPreviews.begin());
    }
    AVFrame*& slot = ost.PendingPreviews[frame->pts];
    lavu.av_frame_free(&slot);
    slot = lavu.av_frame_clone(frame);
  }
  // FramesSent counts real frames only, and FlushEncoders checks it.
  if (frame) ++ost.FramesSent;
  int rc = lavc.avcodec_send_frame(enc, frame);
  // EOF from sending is tolerated, so draining an already drained encoder is not an error.
  if (rc < 0 && rc != AVERROR_EOF) Raise(video ? "Video encoding failed" : "Audio encoding failed");
  for (;;) {
    rc = lavc.avcodec_receive_packet(enc, encPkt_);
    // Some encoders give a first pass's statistics only once drained, with no packet.
    if (rc == AVERROR_EOF && video && ost.LogFile && enc->stats_out && ost.LastStats != enc->stats_out) {
      fputs(enc->stats_out, ost.LogFile);
      ost.LastStats = enc->stats_out;
    }
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    if (rc < 0) Raise(video ? "Video encoding failed" : "Audio encoding failed");
    if (video) {
      // The packet's pts, in the encoder's time base, is matched with the picture that was kept
      // under the same pts. The picture is freed whether or not a preview is made.
      const auto pending = ost.PendingPreviews.find(encPkt_->pts);
      if (pending != ost.PendingPreviews.end()) {
        if (encPkt_->size > 0 && PreviewFlags()) MakePreview(pending->second, enc, ToUs(encPkt_->pts, enc->time_base));
        lavu.av_frame_free(&pending->second);
        ost.PendingPreviews.erase(pending);
      }
      ++ost.CodedFrames;
      videoSize_ += encPkt_->size;
      ost.LastFrameSize = encPkt_->size;
      size_t sideSize = 0;
      if (const uint8_t* stats = lavc.av_packet_get_side_data(encPkt_, AV_PKT_DATA_QUALITY_STATS, &sideSize);
          stats && sideSize >= 5) {
        // The quality side data holds a little-endian lambda in bytes 0 to 3, the picture type in
        // byte 4 and an error count in byte 5. Per-plane errors follow as 8-byte values from
        // offset 8. At most 3 are read, and each must fit within the side data.
        const int q = stats[0] | stats[1] << 8 | stats[2] << 16 | stats[3] << 24;
        ost.LastQuality = q / static_cast<float>(FF_QP2LAMBDA);
        ost.LastPictType = lavu.av_get_picture_type_char(static_cast<AVPictureType>(stats[4]));
        // Then the coded picture's squared error per plane, when asked for.
        const int errors = sideSize >= 6 ? std::min<int>(stats[5], 3) : 0;
        for (int j = 0; j < errors && sideSize >= 8 + 8 * static_cast<size_t>(j + 1); ++j)
          memcpy(&ost.LastFrameError[j], stats + 8 + 8 * j, sizeof(uint64_t));
      }
      if (ost.LogFile && enc->stats_out) {
        fputs(enc->stats_out, ost.LogFile);
        ost.LastStats = enc->stats_out;
      }
    } else {
      audioSize_ += encPkt_->size;
    }
    // Times are moved from the encoder's time base to the stream's before muxing.
    lavc.av_packet_rescale_ts(encPkt_, enc->time_base, ost.Stream->time_base);
    encPkt_->stream_index = ost.StreamIndex;
    WriteFrame(ost, encPkt_);
    if (video && !S.VStatsFilename.empty()) WriteVideoStats(ost, ost.LastFrameSize);
  }
}

// Sends the packet straight to the muxer when the output has no bitstream filters, or into the
// first one otherwise.
void TCustomFFmpeg::WriteFrame(TOutputStreamState& ost, AVPacket* pkt) {
  if (ost.Bsfs.empty())
    WriteInterleaved(ost, pkt);
  else
    FilterPacket(ost, 0, pkt);
}

// Each filter's output feeds the next; the last one's goes to the muxer.
void TCustomFFmpeg::FilterPacket(TOutputStreamState& ost, size_t i, AVPacket* pkt) {
  // Past the last filter the packet goes to the muxer. A null packet here only ends the drain.
  if (i == ost.Bsfs.size()) {
    if (pkt) WriteInterleaved(ost, pkt);
    return;
  }
  AVBSFContext* bsf = ost.Bsfs[i];
  int rc = lavc.av_bsf_send_packet(bsf, pkt);
  if (rc < 0) {
    RaiseOrLog(Format("%s failed for stream %d, codec %s", bsf->filter->name, ost.StreamIndex,
                      ost.Encoder ? ost.Encoder->name : "copy") + ": " + LibraryErrorText(rc));
    // The packet goes on as it was.
    FilterPacket(ost, i + 1, pkt);
    return;
  }
  // A fresh packet is allocated for each stage and freed even when a later stage throws.
  AVPacket* out = lavc.av_packet_alloc();
  if (!out) Raise("Out of memory");
  try {
    while (lavc.av_bsf_receive_packet(bsf, out) >= 0) FilterPacket(ost, i + 1, out);
  } catch (...) {
    lavc.av_packet_free(&out);
    throw;
  }
  lavc.av_packet_free(&out);
  // After a null packet has drained this stage, the end is passed on so that the next stage drains
  // too.
  if (!pkt) FilterPacket(ost, i + 1, nullptr);
}

void TCustomFFmpeg::WriteInterleaved(TOutputStreamState& ost, AVPacket* pkt) {
  // LastMuxEnd is the furthest dts (or pts) plus duration written so far, in the stream's time
  // base. Transcode compares it to choose which file to read next.
  const int64_t end = (pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts) + std::max<int64_t>(pkt->duration, 0);
  if (pkt->dts != AV_NOPTS_VALUE || pkt->pts != AV_NOPTS_VALUE)
    ost.LastMuxEnd = ost.LastMuxEnd == AV_NOPTS_VALUE ? end : std::max(ost.LastMuxEnd, end);
  pkt->stream_index = ost.StreamIndex;
  const int rc = lavf.av_interleaved_write_frame(outputFiles_[ost.FileIndex].Ctx, pkt);
  if (rc < 0) Raise(FormatLibraryError("av_interleaved_write_frame()", rc));
  // PacketsWritten feeds the check for outputs that received nothing.
  ++ost.PacketsWritten;
}

void TCustomFFmpeg::FlushEncoders() {
  for (TOutputStreamState& ost : ost_) {
    // Encoders that were never opened, copies and subtitles are not drained. Audio first encodes
    // what is left in its FIFO, including a padded last frame.
    if (!ost.EncodingNeeded || !ost.EncoderOpened) continue;
    const AVMediaType type = ost.Enc->codec_type;
    if (type == AVMEDIA_TYPE_SUBTITLE) continue;
    // Every encoder is drained, raw video too: with frame threads it holds pictures.
    if (type == AVMEDIA_TYPE_AUDIO) EncodeAudioFrames(ost, true);
    // A libsvtav1 encoder that was never given a picture is handled by DrainUnfedEncoder instead
    // of a plain drain.
    if (type == AVMEDIA_TYPE_VIDEO && ost.FramesSent == 0 && strcmp(ost.Encoder->name, "libsvtav1") == 0) {
      DrainUnfedEncoder(ost);
      continue;
    }
    EncodeFrame(ost, nullptr);
  }
}

// SVT-AV1 waits for ever for the packets of a stream that was given no
// picture, when drained and when closed. It gets one blank picture, and what
// it makes of it is dropped: the output stays as empty as it was.
void TCustomFFmpeg::DrainUnfedEncoder(TOutputStreamState& ost) {
  AVCodecContext* enc = ost.Enc;
  AVFrame* blank = lavu.av_frame_alloc();
  if (!blank) Raise("Video encoding failed");
  blank->width = enc->width;
  blank->height = enc->height;
  blank->format = enc->pix_fmt;
  blank->pts = 0;
  // The blank picture is sent only if its buffers could be allocated, with every byte zeroed. If
  // allocation fails, the drain is still attempted.
  int rc = lavu.av_frame_get_buffer(blank, 0);
  if (rc >= 0) {
    for (AVBufferRef* buf : blank->buf)
      if (buf) memset(buf->data, 0, buf->size);
    rc = lavc.avcodec_send_frame(enc, blank);
  }
  lavu.av_frame_free(&blank);
  if (rc >= 0) rc = lavc.avcodec_send_frame(enc, nullptr);
  // Every packet produced is discarded until the encoder reports EAGAIN, EOF or an error.
  while (rc >= 0) {
    rc = lavc.avcodec_receive_packet(enc, encPkt_);
    if (rc >= 0) lavc.av_packet_unref(encPkt_);
  }
}

// Blocks until paused_ is cleared or a stop is requested. A condition variable rechecks the
// predicate only when it is notified or wakes spuriously.
void TCustomFFmpeg::WaitWhilePaused() {
  std::unique_lock<std::mutex> g(pauseLock_);
  pauseCv_.wait(g, [&] { return !paused_ || StopRequested; });
}

void TCustomFFmpeg::CloseCodecs() {
  // Holds the codec lock. The free calls null the pointers, so a second call, as ReleaseSetup
  // makes after Transcode, frees nothing twice.
  std::lock_guard<std::recursive_mutex> g(CodecLock());
  for (TOutputStreamState& ost : ost_) {
    if (ost.Enc) {
      lavu.av_freep(&ost.Enc->stats_in);
      lavc.avcodec_free_context(&ost.Enc);
    }
    ost.EncoderOpened = false;
  }
  for (TInputStreamState& ist : ist_)
    if (ist.Dec) lavc.avcodec_free_context(&ist.Dec);
}

// Frees each output's filter graph, frames, resampler, FIFO, bitstream filters and log file, then
// the input frames and both shared packets. Fifo and LogFile are nulled by hand because their free
// calls do not take a reference.
void TCustomFFmpeg::FreeStreamTables() {
  for (TOutputStreamState& ost : ost_) {
    ClearPendingPreviews(ost);
    lavfi.avfilter_graph_free(&ost.Graph);
    lavu.av_frame_free(&ost.Filtered);
    lavu.av_frame_free(&ost.AudioFrame);
    lavu.av_frame_free(&ost.Converted);
    swr.swr_free(&ost.Resampler);
    if (ost.Fifo) lavu.av_audio_fifo_free(ost.Fifo);
    ost.Fifo = nullptr;
    for (AVBSFContext*& b : ost.Bsfs) lavc.av_bsf_free(&b);
    ost.Bsfs.clear();
    if (ost.LogFile) fclose(ost.LogFile);
    ost.LogFile = nullptr;
  }
  for (TInputStreamState& ist : ist_) lavu.av_frame_free(&ist.Frame);
  lavc.av_packet_free(&pkt_);
  lavc.av_packet_free(&encPkt_);
}

void TCustomFFmpeg::ReleaseSetup() {
  // Nothing is freed when the engine libraries are not loaded.
  if (!AreLoaded(EngineLibraries)) return;
  DetachInputs();
  if (optsAllocated_) {
    FreeOptionContexts(opts_);
    optsAllocated_ = false;
  }
  FreeStreamTables();
  CloseCodecs();
  ReleaseHooks();
  burner_.reset();
  // Every output is closed before any is named: one that cannot be closed
  // properly fails the task, and a failed task keeps nothing.
  closeError_.clear();
  // Keeps only the first close failure, and only while the outputs are still meant to be kept.
  auto closeFailed = [&](const std::string& message) {
    if (closeError_.empty() && !removeOutputs_) closeError_ = message;
  };
  // The first pass writes trailers and closes the files. Outputs that are to be removed get no
  // trailer.
  for (TOutputFile& out : outputFiles_) {
    AVFormatContext* oc = out.Ctx;
    // A stopped conversion still gets a trailer so that what was written plays.
    if (out.HeaderWritten && !removeOutputs_) {
      const int rc = lavf.av_write_trailer(oc);
      if (rc < 0) closeFailed(FormatLibraryError("av_write_trailer()", rc));
    }
    out.HeaderWritten = false;
    if (!(oc->oformat->flags & AVFMT_NOFILE) && oc->pb) {
      const int rc = lavf.avio_closep(&oc->pb);
      if (rc < 0) closeFailed(FormatLibraryError(Format("Closing %s", out.FileName.c_str()), rc));
    }
  }
  // A single close failure makes every output be removed.
  if (!closeError_.empty()) removeOutputs_ = true;
  // keptOutputs_ ends up with one entry per output, empty for any output not kept. A call with no
  // outputs leaves the previous list in place.
  if (!outputFiles_.empty()) keptOutputs_.clear();
  for (TOutputFile& out : outputFiles_) {
    AVFormatContext* oc = out.Ctx;
    TPathFileName kept;
    // An output with a Part is removed when failing. Otherwise it is dropped if empty, or given
    // its final name by NameRule. A naming failure becomes the task's error.
    if (out.Part) {
      if (removeOutputs_) {
        if (out.Part->Remove()) Log(llInfo, Format("Removed the incomplete output %s", out.FileName.c_str()));
      } else if (!out.Part->RemoveIfEmpty()) {
        std::string why;
        kept = out.Part->GiveName(out.NameRule, &why);
        if (kept.empty()) {
          closeFailed(why);
          removeOutputs_ = true;  // the outputs after this one are not kept either
          out.Part->Remove();
        }
      }
    } else if (!(oc->oformat->flags & AVFMT_NOFILE)) {
      if (removeOutputs_ && DeleteRegularFile(out.FileName))
        Log(llInfo, Format("Removed the incomplete output %s", out.FileName.c_str()));
      else if (!removeOutputs_ && !DeleteIfEmptyFile(out.FileName))
        kept = out.FileName;
    } else if (!removeOutputs_) {
      kept = out.FileName;
    }
    keptOutputs_.push_back(kept);
    out.Part.reset();
    lavu.av_dict_free(&out.MuxerOptions);
    lavf.avformat_free_context(oc);
  }
  outputFiles_.clear();
  // Inputs are closed after the outputs. Then every table and per-run field is reset so the object
  // can be set up again.
  for (TInputFile& in : inputFiles_) lavf.avformat_close_input(&in.Ctx);
  inputFiles_.clear();
  ist_.clear();
  ost_.clear();
  burnSource_ = -1;
  if (vstatsFile_) fclose(vstatsFile_);
  vstatsFile_ = nullptr;
  subtitleBuffer_ = {};
  removeOutputs_ = false;
}
