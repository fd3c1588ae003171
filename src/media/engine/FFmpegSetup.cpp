// Opening inputs, creating outputs and their streams from the task settings.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "media/common/FFmpegLogger.h"
#include "media/engine/EncoderLimits.h"
#include "media/engine/FFmpeg.h"
#include "media/engine/VideoColor.h"
#include "media/loader/FFmpegLoader.h"
#include "media/loader/UnicodeProtocol.h"

namespace {

// Returning 1 makes libavformat abandon a blocking read or open on an input as soon as a stop is
// requested; the opaque pointer is the engine itself, set when each input context is prepared in
// OpenInputFile.
int InterruptCallback(void* opaque) {
  return static_cast<TCustomFFmpeg*>(opaque)->StopRequested.load() ? 1 : 0;
}

// Maps video to 0, audio to 1 and every other type, including data and attachments, to 2. The
// result indexes S.Kinds, S.PendingBsfs, S.PrivateOptions and kParamFlags, so those arrays share
// this order.
int KindOf(AVMediaType type) { return type == AVMEDIA_TYPE_VIDEO ? 0 : type == AVMEDIA_TYPE_AUDIO ? 1 : 2; }

// Compares device and inode rather than names, so two spellings or a link to the same file still
// match. If either path cannot be stat'ed, as with an output not yet created, the result is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

// An empty name returns null so callers fall back to a default codec. A name that is unknown, of
// the wrong media type, or experimental while strictness is above FF_COMPLIANCE_EXPERIMENTAL
// throws instead. OpenInputFile passes strictness 0, so experimental decoders named there are
// always refused.
const AVCodec* TCustomFFmpeg::FindCodec(const std::string& name, AVMediaType type, bool encoder,
                                        int strictness) {
  if (name.empty()) return nullptr;
  const char* direction = encoder ? "encoder" : "decoder";
  const AVCodec* codec = encoder ? lavc.avcodec_find_encoder_by_name(name.c_str())
                                 : lavc.avcodec_find_decoder_by_name(name.c_str());
  if (!codec) throw FFmpegException(Format("Unknown %s '%s'", direction, name.c_str()));
  if (codec->type != type) throw FFmpegException(Format("Invalid %s type '%s'", direction, name.c_str()));
  // The error message also names the default codec for the same id when that one is not
  // experimental, giving the user a working alternative.
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    std::string message = Format(
        "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' if you "
        "want to use it.",
        direction, codec->name);
    const AVCodec* other = encoder ? lavc.avcodec_find_encoder(codec->id) : lavc.avcodec_find_decoder(codec->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      message += Format("\r\nOr use the non experimental %s '%s'.", direction, other->name);
    throw FFmpegException(message);
  }
  return codec;
}

// Opens one input and appends a TInputFile plus one TInputStreamState per stream. beside marks a
// file read alongside the source: its start time does not shift the seek, and its duration does
// not count toward TotalDuration. Settings meant for this input only, such as the format name,
// codec names, start time and timestamp scales, are cleared once read so the next input starts
// clean.
bool TCustomFFmpeg::OpenInputFile(const TPathFileName& fileName, bool beside) {
  const AVInputFormat* format = nullptr;
  if (!S.FormatName.empty()) {
    format = lavf.av_find_input_format(S.FormatName.c_str());
    const std::string wanted = S.FormatName;
    // The forced format name is cleared before the lookup is checked, so a bad name is not retried
    // on the next input.
    S.FormatName.clear();
    if (!format) throw FFmpegException(Format("Unknown input format: \"%s\"", wanted.c_str()));
  }
  // Reaching the file limit is reported through lastErrMsg_ and a false return, not an exception.
  if (inputFiles_.size() >= MAX_FILES) {
    lastErrMsg_ = Format("max input files %d reached", MAX_FILES);
    return false;
  }
  AVFormatContext* ctx = lavf.avformat_alloc_context();
  if (!ctx) throw FFmpegException("avformat_alloc_context failed");
  AVDictionary* options = nullptr;
  // Every failure after the context exists goes through this lambda. It frees the option
  // dictionary and closes the context, which nulls ctx.
  auto fail = [&](const std::string& message) {
    lastErrMsg_ = message;
    lavu.av_dict_free(&options);
    if (ctx) lavf.avformat_close_input(&ctx);
    return false;
  };
  // Raw inputs take their geometry from the settings.
  if (format) {
    if (S.AudioSampleRate > 0) lavu.av_dict_set_int(&options, "sample_rate", S.AudioSampleRate, 0);
    if (S.AudioChannels > 0) lavu.av_dict_set_int(&options, "channels", S.AudioChannels, 0);
    if (S.FrameRate.num && S.FrameRate.den)
      lavu.av_dict_set(&options, "framerate", Format("%d/%d", S.FrameRate.num, S.FrameRate.den).c_str(), 0);
    if (S.FrameWidth && S.FrameHeight)
      lavu.av_dict_set(&options, "video_size", Format("%dx%d", S.FrameWidth, S.FrameHeight).c_str(), 0);
    if (S.FramePixFmt != AV_PIX_FMT_NONE)
      lavu.av_dict_set(&options, "pixel_format", lavu.av_get_pix_fmt_name(S.FramePixFmt), 0);
    if (!S.VideoStandard.empty()) lavu.av_dict_set(&options, "standard", S.VideoStandard.c_str(), 0);
  }
  // The shared format options are applied with the decoding flag, for both raw and probed inputs.
  ApplyContextOptions(opts_, &options, opts_.FormatOpts, AV_OPT_FLAG_DECODING_PARAM);

  // Decoder slots use the KindOf order (0 video, 1 audio, 2 subtitle) so a stream's kind below can
  // index them directly.
  const AVCodec* decoders[3] = {};
  try {
    decoders[0] = FindCodec(S.Kinds[skVideo].CodecName, AVMEDIA_TYPE_VIDEO, false, 0);
    decoders[1] = FindCodec(S.Kinds[skAudio].CodecName, AVMEDIA_TYPE_AUDIO, false, 0);
    decoders[2] = FindCodec(S.Kinds[skSubtitle].CodecName, AVMEDIA_TYPE_SUBTITLE, false, 0);
  } catch (const FFmpegException& e) {
    // Codec names are cleared on both paths, so a name applies only to the input it was given for,
    // even when that input fails.
    S.Kinds[skVideo].CodecName.clear(), S.Kinds[skAudio].CodecName.clear(), S.Kinds[skSubtitle].CodecName.clear();
    return fail(e.what());
  }
  S.Kinds[skVideo].CodecName.clear(), S.Kinds[skAudio].CodecName.clear(), S.Kinds[skSubtitle].CodecName.clear();
  ctx->flags |= AVFMT_FLAG_NONBLOCK;
  ctx->interrupt_callback.callback = InterruptCallback;
  ctx->interrupt_callback.opaque = this;
  // Forces the PGMYUV video codec for inputs that hold YUV planes stored as PGM images.
  if (S.UsingPgmYuv) ctx->video_codec_id = AV_CODEC_ID_PGMYUV;

  // avformat_open_input frees the context itself on failure. That is why ctx is nulled before fail
  // runs: it keeps fail from closing it a second time.
  int rc = lavf.avformat_open_input(&ctx, FileNameToURL(fileName).c_str(), format, &options);
  lavu.av_dict_free(&options);
  if (rc < 0) {
    ctx = nullptr;  // freed by the library
    return fail(FormatLibraryError(fileName, rc));
  }
  // Selecting a program works in two steps. Every stream is discarded first, then only the streams
  // listed by the program with the matching id are given back the default discard level; all other
  // programs are discarded. If no program has that id, the input fails.
  if (S.ProgramId) {
    bool found = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) ctx->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < ctx->nb_programs; ++p) {
      AVProgram* program = ctx->programs[p];
      if (program->id != S.ProgramId) {
        program->discard = AVDISCARD_ALL;
        continue;
      }
      found = true;
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
        ctx->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
    }
    if (!found) return fail("Specified program id not found");
  }
  {
    // Probing stream info opens decoders, so it runs under the shared codec lock. Because the lock
    // is recursive, a caller that already holds it does not deadlock.
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    rc = lavf.avformat_find_stream_info(ctx, nullptr);
  }
  if (rc < 0) {
    const std::string message = fileName + ": could not find codec parameters";
    if (S.Verbosity >= 0) Log(llVerbose, message);
    return fail(message);
  }
  // seekStart keeps the asked start as given, while timestamp adds the container's own start time.
  // For example, a start of 10,000,000 µs with a start_time of 1,400,000 seeks to 11,400,000.
  // Files opened beside the source skip that addition.
  const int64_t seekStart = S.StartTime;
  int64_t timestamp = S.StartTime;
  // A subtitle file's clock starts at the source's start, whatever its first line's time.
  if (ctx->start_time != AV_NOPTS_VALUE && !beside) timestamp += ctx->start_time;
  // A failed seek only logs when verbosity is above 0. Reading then goes on from wherever the
  // demuxer stands.
  if (S.StartTime != 0 && lavf.av_seek_frame(ctx, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && S.Verbosity > 0)
    Log(llVerbose, Format("%s: could not seek to position %0.3f", fileName.c_str(), timestamp / 1e6));
  S.StartTime = 0;

  TInputFile file;
  // FirstStreamIndex is the position of this file's stream 0 in ist_. Global stream numbers are
  // this value plus the stream's index inside the file.
  file.FirstStreamIndex = static_cast<int>(ist_.size());
  file.StreamCount = static_cast<int>(ctx->nb_streams);
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    const AVCodecParameters* par = st->codecpar;
    // Before throwing on an unknown codec_type, the streams already added for this file are freed
    // and removed and the context is closed, so ist_ holds no entries for a file that never
    // opened.
    if (par->codec_type < AVMEDIA_TYPE_UNKNOWN || par->codec_type >= AVMEDIA_TYPE_NB) {
      for (size_t k = file.FirstStreamIndex; k < ist_.size(); ++k) lavc.avcodec_free_context(&ist_[k].Dec);
      ist_.resize(file.FirstStreamIndex);
      lavf.avformat_close_input(&ctx);
      throw FFmpegException("invalid codec_type");
    }
    TInputStreamState ist;
    ist.FileIndex = static_cast<int>(inputFiles_.size());
    ist.StreamIndex = static_cast<int>(i);
    ist.Stream = st;
    // Data and attachment streams get kind -1, so no named decoder is forced on them.
    const int kind = par->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : par->codec_type == AVMEDIA_TYPE_AUDIO ? 1
                     : par->codec_type == AVMEDIA_TYPE_SUBTITLE ? 2 : -1;
    ist.DecoderByName = kind >= 0 ? decoders[kind] : nullptr;
    // Without a named decoder, the default decoder for the stream's codec id is used. Dec may
    // still end up null, and the option calls below check for that.
    const AVCodec* decoder = ist.DecoderByName ? ist.DecoderByName : lavc.avcodec_find_decoder(par->codec_id);
    ist.Dec = lavc.avcodec_alloc_context3(decoder);
    if (ist.Dec) {
      lavc.avcodec_parameters_to_context(ist.Dec, par);
      ist.Dec->pkt_timebase = st->time_base;
      ist.Dec->thread_count = S.ThreadCount;
    }
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        if (ist.Dec)
          ApplyContextOptions(opts_, ist.Dec, opts_.CodecOpts[AVMEDIA_TYPE_VIDEO],
                              AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        // Each video stream overwrites the frame settings, so with several video streams the last
        // one wins. The display aspect is width × SAR / height: 720×576 with SAR 16/15 gives about
        // 1.333. Without a SAR it is width/height. With no size and no SAR it becomes 4/3.
        S.FrameWidth = par->width;
        S.FrameHeight = par->height;
        AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        double aspect = sar.num && sar.den ? av_q2d(sar) : 0;
        if (S.FrameWidth * S.FrameHeight != 0)
          aspect = aspect != 0 ? S.FrameWidth * aspect / S.FrameHeight
                               : static_cast<double>(S.FrameWidth) / S.FrameHeight;
        else if (aspect == 0)
          aspect = 4.0 / 3;
        // Encoded pictures are turned upright, so their size is the turned one.
        ist.Rotation = DisplayRotation(st);
        // A quarter turn swaps width and height and inverts the aspect. A 1920x1080 stream rotated
        // 90 becomes 1080x1920 with aspect 9/16.
        if (ist.Rotation == 90 || ist.Rotation == 270) {
          std::swap(S.FrameWidth, S.FrameHeight);
          aspect = 1 / aspect;
        }
        S.FrameAspectRatio = aspect;
        // An unset source pixel format is stored as format value 0, not AV_PIX_FMT_NONE.
        S.FramePixFmt = par->format == AV_PIX_FMT_NONE ? static_cast<AVPixelFormat>(0)
                                                       : static_cast<AVPixelFormat>(par->format);
        // r_frame_rate is preferred and avg_frame_rate is used only when it is zero.
        // FrameRateGiven is reset because the rate now comes from the source, not the user.
        S.FrameRate = st->r_frame_rate.num ? st->r_frame_rate : st->avg_frame_rate;
        S.FrameRateGiven = false;
        // A disabled kind discards the stream completely. Otherwise a nonzero VideoDiscard sets
        // the discard level.
        if (S.Kinds[skVideo].Disable)
          st->discard = AVDISCARD_ALL;
        else if (S.VideoDiscard)
          st->discard = static_cast<AVDiscard>(S.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        if (ist.Dec)
          ApplyContextOptions(opts_, ist.Dec, opts_.CodecOpts[AVMEDIA_TYPE_AUDIO],
                              AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        // A layout mask is kept only for native-order layouts. Any other order stores 0, which
        // later makes FitChannelLayout use the default layout for the channel count.
        S.AudioChannelLayout =
            par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
        // Channel count and rate are overwritten only by positive values, so an unset field in the
        // stream keeps the earlier setting.
        if (par->ch_layout.nb_channels > 0) S.AudioChannels = par->ch_layout.nb_channels;
        if (par->sample_rate > 0) S.AudioSampleRate = par->sample_rate;
        S.AudioSampleFmt = static_cast<AVSampleFormat>(par->format);
        // Clearing the Given flags marks channels and rate as the source's own, so
        // NewChosenStreams may replace them with each chosen track's values.
        S.AudioChannelsGiven = S.AudioSampleRateGiven = false;
        if (S.Kinds[skAudio].Disable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (S.Kinds[skSubtitle].Disable) st->discard = AVDISCARD_ALL;
        break;
      default:
        break;
    }
    ist_.push_back(ist);
  }
  // TotalDuration keeps the longest duration among source inputs; files opened beside the source
  // never change it.
  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > TotalDuration && !beside) TotalDuration = ctx->duration;
  file.Ctx = ctx;
  file.Beside = beside;
  file.Name = fileName;
  // Without CopyTs the seek point is subtracted so output starts near zero. With offset 0 and
  // timestamp 11,400,000, TsOffset is -11,400,000.
  file.TsOffset = S.CopyTs ? S.InputTsOffset : S.InputTsOffset - timestamp;
  file.SeekStartUs = seekStart;
  // Per-stream timestamp scales move to this file and are reset, so they do not carry over to the
  // next input.
  for (int k = 0; k < MAX_STREAMS; ++k) file.TsScale[k] = S.InputTsScale[k], S.InputTsScale[k] = 0;
  inputFiles_.push_back(file);
  if (S.Verbosity >= 0)
    lavf.av_dump_format(ctx, static_cast<int>(inputFiles_.size()) - 1, fileName.c_str(), 0);
  S.VideoChannel = 0;
  return true;
}

// An empty name means the source, input 0, or -1 when nothing is open. Names are matched as exact
// strings, so another spelling of an open file is not found.
int TCustomFFmpeg::InputOfTrack(const TPathFileName& file) const {
  if (file.empty()) return inputFiles_.empty() ? -1 : 0;
  for (size_t i = 0; i < inputFiles_.size(); ++i)
    if (inputFiles_[i].Name == file) return static_cast<int>(i);
  return -1;
}

// Collects each distinct file named by chosen sound or subtitle tracks, or by the burnt subtitle,
// that is not open yet. The burnt subtitle counts even when tracks are not chosen.
void TCustomFFmpeg::OpenFilesBeside(const TOutputOptions& o) {
  std::vector<TPathFileName> files;
  auto want = [&](const TPathFileName& file) {
    if (!file.empty() && InputOfTrack(file) < 0 && std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(file);
  };
  if (o.ChooseTracks)
    for (const auto* list : {&o.AudioTracks, &o.SubtitleTracks})
      for (const TTrackChoice& t : *list) want(t.File);
  if (o.BurnSubtitle.Stream >= 0) want(o.BurnSubtitle.File);
  if (files.empty()) return;
  if (inputFiles_.empty()) throw FFmpegException("A file beside the source needs the source opened first");
  // The files give streams only: what the source set (sizes, rates, the
  // length) stays, and each is read from the source's start.
  const TTranscoderSettings saved = S;
  const int64_t totalDuration = TotalDuration;
  auto restore = [&] {
    S = saved;
    TotalDuration = totalDuration;
  };
  for (const TPathFileName& file : files) {
    // Each extra file is seeked to the source's asked start, without the source's container start
    // time, so its timestamps line up with the source.
    S.StartTime = inputFiles_[0].SeekStartUs;
    S.FormatName.clear();
    S.ProgramId = 0;
    S.InputTsOffset = 0;
    // Codec names and Disable flags are cleared so the source's per-kind settings neither force a
    // decoder on nor hide streams in these files.
    for (TStreamKindSettings& kind : S.Kinds) kind.CodecName.clear(), kind.Disable = false;
    if (!OpenInputFile(file, true)) {
      restore();
      throw FFmpegException(lastErrMsg_);
    }
  }
  restore();
}

// Resolves a file and in-file stream number to a global ist_ index, throwing messages prefixed by
// what. For example, a file whose FirstStreamIndex is 3 with stream 2 gives 5.
int TCustomFFmpeg::TrackSource(const TPathFileName& file, int stream, AVMediaType type, const char* what) const {
  const int in = InputOfTrack(file);
  if (in < 0) throw FFmpegException(Format("%s: the file %s is not open", what, file.c_str()));
  const TInputFile& f = inputFiles_[in];
  if (stream < 0 || stream >= f.StreamCount)
    throw FFmpegException(Format("%s: %s has no stream #%d", what, f.Name.c_str(), stream));
  const AVMediaType has = f.Ctx->streams[stream]->codecpar->codec_type;
  if (has != type)
    throw FFmpegException(Format("%s: stream #%d of %s is not a %s stream (%s)", what, stream, f.Name.c_str(),
                                 lavu.av_get_media_type_string(type), StreamTypeName(has)));
  return f.FirstStreamIndex + stream;
}

// Appends an output stream to file fileIndex. It returns a reference into ost_ that stays valid
// only until ost_ grows again.
TOutputStreamState& TCustomFFmpeg::NewOutputStream(int fileIndex, AVMediaType type) {
  AVFormatContext* oc = outputFiles_[fileIndex].Ctx;
  AVStream* st = lavf.avformat_new_stream(oc, nullptr);
  if (!st) throw FFmpegException("Could not alloc stream");
  const int index = st->index;
  // A user-given stream id is used only for indices below MAX_STREAMS whose map entry is nonzero;
  // otherwise the stream keeps its default id.
  if (index < MAX_STREAMS && S.StreamIdMap[index]) st->id = S.StreamIdMap[index];
  st->codecpar->codec_type = type;
  TOutputStreamState ost;
  ost.FileIndex = fileIndex;
  ost.StreamIndex = index;
  ost.Stream = st;
  const int kind = KindOf(type);
  // Pending bitstream filters and private options of this kind move to the new stream and are then
  // cleared, because moved-from containers are left in an unspecified state. Each list therefore
  // applies to one stream only.
  ost.BsfNames = std::move(S.PendingBsfs[kind]);
  S.PendingBsfs[kind].clear();
  ost.PrivateOptions = std::move(S.PrivateOptions[kind]);
  S.PrivateOptions[kind].clear();
  ost_.push_back(std::move(ost));
  return ost_.back();
}

namespace {
// Allocates an encoder context for the codec, possibly null, and sets its media type and thread
// count. Failure throws.
AVCodecContext* AllocEncoder(const AVCodec* codec, AVMediaType type, int threads) {
  AVCodecContext* enc = lavc.avcodec_alloc_context3(codec);
  if (!enc) throw FFmpegException("Could not alloc stream");
  enc->codec_type = type;
  enc->thread_count = threads;
  return enc;
}
}  // namespace

// A named encoder is checked against the strictness in the encoder options for this type. Without
// a name, the container's default codec for its file name is used. The result can be null when no
// encoder exists for the guessed id, and callers handle that.
const AVCodec* TCustomFFmpeg::ChooseEncoder(const std::string& name, AVMediaType type, AVFormatContext* oc) {
  const AVCodec* codec = FindCodec(name, type, true, opts_.CodecOpts[type]->strict_std_compliance);
  if (codec) return codec;
  AVCodecID id = lavf.av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
  // Containers that name no subtitle format of their own may still take a
  // text one (MP4 takes mov_text).
  if (id == AV_CODEC_ID_NONE && type == AVMEDIA_TYPE_SUBTITLE)
    for (AVCodecID text : {AV_CODEC_ID_ASS, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_MOV_TEXT})
      if (lavf.avformat_query_codec(oc->oformat, text, FF_COMPLIANCE_NORMAL) == 1) {
        id = text;
        break;
      }
  return lavc.avcodec_find_encoder(id);
}

// Converts the wanted display aspect into a sample aspect for the given size: SAR = DAR × height /
// width. For 16/9 at 720x576 that is 1.4222, which av_d2q with a limit of 255 turns into 64/45.
// Without a size, 4:3 storage is assumed; without an aspect, 0/1 means unknown.
AVRational TCustomFFmpeg::SampleAspect(int width, int height) const {
  if (S.FrameAspectRatio <= 0) return {0, 1};
  double sar = width && height ? S.FrameAspectRatio * height / width : S.FrameAspectRatio * 3 / 4;
  return lavu.av_d2q(sar, 255);
}

AVRational TCustomFFmpeg::FitFrameRate(const AVCodecContext* enc, const AVCodec* codec, AVRational rate) const {
  // The rate is kept as is when the codec lists no rates, ForceFps is set, or the rate is invalid.
  // Otherwise the nearest listed rate is taken: 23/1 becomes 24000/1001, which lies 0.976 away
  // against 1.0 for 24/1.
  if (!codec || !codec->supported_framerates || S.ForceFps || rate.num <= 0 || rate.den <= 0) return rate;
  // MPEG-1 lists rates outside the standard too, taken only with "strict" below 0.
  static const AVRational kMpeg1[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                      {50, 1},       {60000, 1001}, {60, 1}, {0, 0}};
  // kMpeg1 ends with {0, 0} so av_find_nearest_q_idx stops there, just as it does on the codec's
  // own list.
  const AVRational* list = codec->id == AV_CODEC_ID_MPEG1VIDEO && enc->strict_std_compliance >= 0
                               ? kMpeg1
                               : codec->supported_framerates;
  return list[lavu.av_find_nearest_q_idx(rate, list)];
}

// Chroma subsampling becomes block factors: yuv420p has log2_chroma_w 1, giving 2. It reads
// Enc->pix_fmt, so the pixel format must be set first. A true result from FitEncoderFrameSize is
// logged as a change of size.
bool TCustomFFmpeg::FitFrameSize(const TOutputStreamState& ost, int& width, int& height) {
  if (!ost.Encoder || width <= 0 || height <= 0) return false;
  const AVPixFmtDescriptor* d = lavu.av_pix_fmt_desc_get(ost.Enc->pix_fmt);
  const int w = width, h = height;
  if (!FitEncoderFrameSize(ost.Encoder->name, d ? 1 << d->log2_chroma_w : 1, d ? 1 << d->log2_chroma_h : 1, width,
                           height))
    return false;
  Log(llWarning, Format("%s does not take %dx%d pictures; using %dx%d", ost.Encoder->name, w, h, width, height));
  return true;
}

// DV pictures come in two sizes, each with its rate and pixel formats; a
// picture that matches neither takes the one nearest its rate.
void TCustomFFmpeg::FitDvPicture(AVCodecContext* enc) {
  // NTSC is chosen when the rate is nearer 29.97 than 25: 30 fps gives NTSC (0.03 against 5), 24
  // fps gives PAL (5.97 against 1). A picture that already has width 720, the matching height, the
  // exact rate, and the plain format or yuv422p is left untouched.
  const double fps = av_q2d(enc->framerate);
  const bool ntsc = std::fabs(fps - 30000.0 / 1001) < std::fabs(fps - 25);
  const int height = ntsc ? 480 : 576;
  const AVRational rate = ntsc ? AVRational{30000, 1001} : AVRational{25, 1};
  const AVPixelFormat plain = ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
  if (enc->width == 720 && enc->height == height && av_cmp_q(enc->framerate, rate) == 0 &&
      (enc->pix_fmt == plain || enc->pix_fmt == AV_PIX_FMT_YUV422P))
    return;
  Log(llWarning, Format("DV takes %s pictures only: 720x%d at %d/%d", ntsc ? "NTSC" : "PAL", height, rate.num, rate.den));
  // The time base is reset together with the rate, so it is always the inverse of the DV rate.
  enc->width = 720;
  enc->height = height;
  enc->framerate = rate;
  enc->time_base = av_inv_q(rate);
  if (enc->pix_fmt != AV_PIX_FMT_YUV422P) enc->pix_fmt = plain;
}

// Fills the encoder from the settings in a set order: rate, size and pixel format first, then the
// DV and frame-size fits that may change them, then the sample aspect from the final size. For
// example, DV forcing 720x480 with display aspect 4/3 gives SAR 8/9.
void TCustomFFmpeg::SetUpVideoEncoder(TOutputStreamState& ost, AVFormatContext* oc) {
  AVCodecContext* enc = ost.Enc;
  const AVCodec* codec = ost.Encoder;
  AVRational rate = S.FrameRate.num && S.FrameRate.den ? S.FrameRate : AVRational{25, 1};
  rate = FitFrameRate(enc, codec, rate);
  enc->time_base = av_inv_q(rate);
  enc->framerate = rate;
  enc->width = S.FrameWidth;
  enc->height = S.FrameHeight;
  AVPixelFormat fmt = S.FramePixFmt;
  // With strict below 0, MJPEG keeps yuv420p or yuv422p as asked instead of having the encoder's
  // list pick a format.
  const bool mjpegLoose = codec && codec->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance < 0 &&
                          (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUV422P);
  // Encoders list what they take at run time (libvpx only with high bit depth built in).
  if (codec && !mjpegLoose) fmt = ChooseEncoderPixFmt(fmt, codec->pix_fmts);
  enc->pix_fmt = fmt;
  if (codec && codec->id == AV_CODEC_ID_DVVIDEO) FitDvPicture(enc);
  FitFrameSize(ost, enc->width, enc->height);
  // The display aspect stays what was asked, whatever size the encoder takes.
  enc->sample_aspect_ratio = ost.Stream->sample_aspect_ratio = SampleAspect(enc->width, enc->height);
  if (S.IntraOnly) enc->gop_size = 0;
  // A fixed quantizer becomes lambda units: qscale 3 gives 3 × FF_QP2LAMBDA = 354. SameQuality
  // with qscale 0 sets the flag with global_quality 0.
  if (S.VideoQscale > 0 || S.SameQuality) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * S.VideoQscale));
  }
  // A quantizer matrix always has 64 entries, so shorter user lists are padded with their last
  // value. It is allocated with av_malloc, as the codec context expects for memory it will free.
  auto matrix = [&](const std::vector<uint16_t>& m) -> uint16_t* {
    if (m.empty()) return nullptr;
    auto* out = static_cast<uint16_t*>(lavu.av_malloc(64 * sizeof(uint16_t)));
    for (int i = 0; i < 64; ++i) out[i] = i < static_cast<int>(m.size()) ? m[i] : m.back();
    return out;
  };
  enc->intra_matrix = matrix(S.IntraMatrix);
  enc->inter_matrix = matrix(S.InterMatrix);
  // rc_override holds entries "start,end,q" separated by '/'. A positive q fixes the qscale, while
  // q ≤ 0 sets quality factor -q/100. So "0,100,2/101,200,-80" gives qscale 2 for frames 0 to 100
  // and factor 0.8 for frames 101 to 200. An entry with fewer than two numbers throws, and so does
  // the empty entry after a trailing '/'.
  if (!S.RcOverride.empty()) {
    std::vector<RcOverride> overrides;
    size_t pos = 0;
    while (pos <= S.RcOverride.size()) {
      size_t slash = S.RcOverride.find('/', pos);
      std::string entry = S.RcOverride.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
      int start = 0, end = 0, q = 0;
      if (sscanf(entry.c_str(), "%d,%d,%d", &start, &end, &q) < 2)
        throw FFmpegException("error parsing rc_override");
      RcOverride o{};
      o.start_frame = start;
      o.end_frame = end;
      if (q > 0) {
        o.qscale = q;
        o.quality_factor = 1.0f;
      } else {
        o.qscale = 0;
        o.quality_factor = -static_cast<float>(q) / 100.0f;
      }
      overrides.push_back(o);
      if (slash == std::string::npos) break;
      pos = slash + 1;
    }
    enc->rc_override = static_cast<RcOverride*>(lavu.av_malloc(overrides.size() * sizeof(RcOverride)));
    std::copy(overrides.begin(), overrides.end(), enc->rc_override);
    enc->rc_override_count = static_cast<int>(overrides.size());
  }
  // An unset initial occupancy becomes three quarters of the buffer size: 1,835,008 gives
  // 1,376,256. The 3LL keeps the product from overflowing int.
  if (enc->rc_initial_buffer_occupancy == 0)
    enc->rc_initial_buffer_occupancy = static_cast<int>(enc->rc_buffer_size * 3LL / 4);
  // The setting counts bits, while the codec field counts from 8, so 9 bits becomes 1.
  enc->intra_dc_precision = S.IntraDcPrecision - 8;
  if (S.DoPsnr) enc->flags |= AV_CODEC_FLAG_PSNR;
  if (S.DoPass == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
  if (S.DoPass == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
  // Bit 1 of VideoGlobalHeader forces a global header, and 0 follows the container's
  // AVFMT_GLOBALHEADER flag. Bit 2 asks for local headers, so a value of 2 gives local headers
  // without a global one.
  if ((S.VideoGlobalHeader & 1) || (S.VideoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER)))
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (S.VideoGlobalHeader & 2) enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
}

// The asked layout when the encoder takes it; else the nearest channel count
// it takes (fewer before more), in the encoder's own layout of that count, so
// the resampler downmixes by the channels' positions.
void TCustomFFmpeg::FitChannelLayout(AVCodecContext* enc, const AVCodec* codec, const std::vector<int>& known) {
  // The asked layout comes from the mask only when it has exactly AudioChannels channels.
  // Otherwise the default layout for the count is used: a stereo mask with 6 channels becomes the
  // default 6-channel layout.
  AVChannelLayout asked{};
  if (!S.AudioChannelLayout || lavu.av_channel_layout_from_mask(&asked, S.AudioChannelLayout) != 0 ||
      asked.nb_channels != S.AudioChannels) {
    lavu.av_channel_layout_uninit(&asked);
    lavu.av_channel_layout_default(&asked, S.AudioChannels);
  }
  const AVChannelLayout* listed = codec ? codec->ch_layouts : nullptr;
  std::vector<int> counts;
  // Codec layouts are listed up to an entry with zero channels, and each channel count is gathered
  // once.
  for (const AVChannelLayout* l = listed; l && l->nb_channels; ++l)
    if (std::find(counts.begin(), counts.end(), l->nb_channels) == counts.end()) counts.push_back(l->nb_channels);
  const int count = NearestChannelCount(S.AudioChannels, TakenValues(counts, known));
  const AVChannelLayout* pick = nullptr;
  // The first pass takes a listed layout of the chosen count that equals the asked layout. The
  // second takes the first layout of that count. When the codec lists none, the asked layout is
  // used if its count matches, or else the default for the count.
  for (const AVChannelLayout* l = listed; l && l->nb_channels && !pick; ++l)
    if (l->nb_channels == count && lavu.av_channel_layout_compare(l, &asked) == 0) pick = l;
  for (const AVChannelLayout* l = listed; l && l->nb_channels && !pick; ++l)
    if (l->nb_channels == count) pick = l;
  // The encoder's previous layout is released before copying so no layout data leaks.
  lavu.av_channel_layout_uninit(&enc->ch_layout);
  if (pick)
    lavu.av_channel_layout_copy(&enc->ch_layout, pick);
  else if (count == asked.nb_channels)
    lavu.av_channel_layout_copy(&enc->ch_layout, &asked);
  else
    lavu.av_channel_layout_default(&enc->ch_layout, count);
  lavu.av_channel_layout_uninit(&asked);
  if (count != S.AudioChannels)
    Log(llWarning, Format("%s does not take %d channels; using %d", codec ? codec->name : "The encoder",
                          S.AudioChannels, count));
}

// -99999 or below means no audio quality was asked. Channels, sample format and rate are each
// fitted to what the encoder lists and to the codec and container limits from KnownSoundLimits.
void TCustomFFmpeg::SetUpAudioEncoder(TOutputStreamState& ost, AVFormatContext* oc) {
  AVCodecContext* enc = ost.Enc;
  const AVCodec* codec = ost.Encoder;
  if (S.AudioQscale > -99999) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * S.AudioQscale));
  }
  const TSoundLimits known = KnownSoundLimits(codec ? codec->name : "", oc->oformat->name);
  FitChannelLayout(enc, codec, known.Channels);
  AVSampleFormat fmt = S.AudioSampleFmt;
  // An unlisted sample format falls back to the encoder's first listed one.
  if (codec && codec->sample_fmts) {
    bool listed = false;
    for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p) listed |= *p == fmt;
    if (!listed) fmt = codec->sample_fmts[0];
  }
  enc->sample_fmt = fmt;
  std::vector<int> listedRates;
  for (const int* r = codec ? codec->supported_samplerates : nullptr; r && *r; ++r) listedRates.push_back(*r);
  const int rate = NearestSampleRate(S.AudioSampleRate, TakenValues(listedRates, known.SampleRates));
  if (rate != S.AudioSampleRate)
    Log(llWarning, Format("Requested sampling rate unsupported using closest supported (%d)", rate));
  enc->sample_rate = rate;
  // The time base is one sample, so timestamps count samples at the chosen rate.
  enc->time_base = AVRational{1, rate};
  // Unlike video, audio global headers follow the container only.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// Creates one output stream of the type, copied or encoded as the kind's settings say, and then
// uses up those settings. The CodecTag is written both to the stream and, when encoding, to the
// encoder context.
void TCustomFFmpeg::NewStream(int fileIndex, AVMediaType type) {
  static constexpr int kParamFlags[3] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, AV_OPT_FLAG_SUBTITLE_PARAM};
  const int k = KindOf(type);
  TStreamKindSettings& kind = S.Kinds[k];
  AVFormatContext* oc = outputFiles_[fileIndex].Ctx;
  TOutputStreamState& ost = NewOutputStream(fileIndex, type);
  AVStream* st = ost.Stream;
  if (kind.CodecTag) st->codecpar->codec_tag = kind.CodecTag;
  if (kind.StreamCopy) {
    ost.StreamCopy = true;
    // A copied video stream gets no encoder, so its sample aspect is set here from the settings'
    // frame size.
    if (type == AVMEDIA_TYPE_VIDEO) st->sample_aspect_ratio = SampleAspect(S.FrameWidth, S.FrameHeight);
  } else {
    ost.Encoder = ChooseEncoder(kind.CodecName, type, oc);
    ost.Enc = AllocEncoder(ost.Encoder, type, S.ThreadCount);
    // The encoder options for this media type are applied before the video or audio setup, so the
    // setup's own choices come after them.
    ApplyContextOptions(opts_, ost.Enc, opts_.CodecOpts[type], kParamFlags[k] | AV_OPT_FLAG_ENCODING_PARAM);
    if (kind.CodecTag) ost.Enc->codec_tag = kind.CodecTag;
    if (type == AVMEDIA_TYPE_VIDEO) SetUpVideoEncoder(ost, oc);
    if (type == AVMEDIA_TYPE_AUDIO) SetUpAudioEncoder(ost, oc);
  }
  // What named this stream is used up by it; the tag stays for the next.
  if (!kind.Language.empty()) lavu.av_dict_set(&st->metadata, "language", kind.Language.c_str(), 0);
  kind.Language.clear();
  kind.Disable = false;
  kind.CodecName.clear();
  kind.StreamCopy = false;
  // The pixel format is reset after each video stream, so a later video stream does not inherit
  // it.
  if (type == AVMEDIA_TYPE_VIDEO) S.FramePixFmt = AV_PIX_FMT_NONE;
}


// Adds one output stream for each chosen sound and subtitle track. Because NewStream uses up the
// per-kind settings, each track first gets a fresh copy from the record, so every track is set up
// by the same request plus its own codec choice.
void TCustomFFmpeg::NewChosenStreams(int fileIndex, const TOutputOptions& o) {
  const struct {
    AVMediaType type;
    TStreamKind kind;
    const std::vector<TTrackChoice>* tracks;
    const char* what;
  } kinds[] = {{AVMEDIA_TYPE_AUDIO, skAudio, &o.AudioTracks, "Sound track"},
               {AVMEDIA_TYPE_SUBTITLE, skSubtitle, &o.SubtitleTracks, "Subtitle track"}};
  const TTranscoderSettings record = S;  // what the record asked of every stream of a kind
  AVFormatContext* oc = outputFiles_[fileIndex].Ctx;
  for (const auto& k : kinds) {
    for (size_t i = 0; i < k.tracks->size(); ++i) {
      const TTrackChoice& t = (*k.tracks)[i];
      const std::string what = Format("%s %d", k.what, static_cast<int>(i) + 1);
      const int src = TrackSource(t.File, t.Stream, k.type, what.c_str());
      const AVCodecParameters* par = ist_[src].Stream->codecpar;
      TStreamKindSettings& kind = S.Kinds[k.kind];
      // Only a track's own codec overrides the record: "copy" forces copying, any other name
      // forces that encoder, and an empty one keeps the record's choice.
      kind = record.Kinds[k.kind];
      kind.Language.clear();  // the track's own, or the source's
      kind.Disable = false;
      if (t.Codec == "copy") {
        kind.StreamCopy = true;
        kind.CodecName.clear();
      } else if (!t.Codec.empty()) {
        kind.StreamCopy = false;
        kind.CodecName = t.Codec;
      }
      S.PendingBsfs[k.kind] = record.PendingBsfs[k.kind];
      S.PrivateOptions[k.kind] = record.PrivateOptions[k.kind];
      // The layout and sample format always come from the track. Channel count and rate come from
      // the track only when the user did not give them.
      if (k.type == AVMEDIA_TYPE_AUDIO) {
        // Channels and rate the record does not set are the track's own.
        S.AudioChannelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
        if (!S.AudioChannelsGiven && par->ch_layout.nb_channels > 0) S.AudioChannels = par->ch_layout.nb_channels;
        if (!S.AudioSampleRateGiven && par->sample_rate > 0) S.AudioSampleRate = par->sample_rate;
        S.AudioSampleFmt = static_cast<AVSampleFormat>(par->format);
      }
      NewStream(fileIndex, k.type);
      // NewStream has just appended this track's stream, so back() is it.
      TOutputStreamState& ost = ost_.back();
      ost.ChosenSource = src;
      ost.Choice = t;
      // Only encoded subtitles need the checks below. A null encoder means the container has no
      // subtitle codec, including none of the text fallbacks.
      if (k.type != AVMEDIA_TYPE_SUBTITLE || ost.StreamCopy) continue;
      if (!ost.Encoder)
        throw FFmpegException(Format("%s: the %s format takes no subtitles", what.c_str(), oc->oformat->name));
      // Pictures cannot become text, nor text pictures.
      const bool bitmapIn = CodecHasProp(par->codec_id, AV_CODEC_PROP_BITMAP_SUB);
      const bool bitmapOut = CodecHasProp(ost.Encoder->id, AV_CODEC_PROP_BITMAP_SUB);
      if (bitmapIn != bitmapOut)
        throw FFmpegException(Format("%s: %s subtitles are %s and cannot be written as %s (%s)", what.c_str(),
                                     lavc.avcodec_get_name(par->codec_id), bitmapIn ? "pictures" : "text",
                                     bitmapOut ? "pictures" : "text", ost.Encoder->name));
    }
  }
  // The record's settings are used up as a stream of the kind would use them.
  S = record;
  // Restoring the record also undoes the per-track audio fields. Clearing each kind afterwards
  // makes sure no later stream picks up the record's codec, filters or options.
  for (const auto& k : kinds) {
    TStreamKindSettings& kind = S.Kinds[k.kind];
    kind.Language.clear();
    kind.Disable = kind.StreamCopy = false;
    kind.CodecName.clear();
    S.PendingBsfs[k.kind].clear();
    S.PrivateOptions[k.kind].clear();
  }
}

// On success it returns the number of output files, which is the new file's index plus one.
// Failures return -1 with lastErrMsg_ set, and only a failed context allocation throws. Per-output
// settings such as the format name, metadata, stream ids and private options are used up here.
int TCustomFFmpeg::OpenOutputFile(const TPathFileName& fileName, bool join, const TOutputOptions* record) {
  if (JoinMode) {
    lastErrMsg_ = "Cannot join more than one output file.";
    return -1;
  }
  usingFilters_ = !S.VFilters.empty();
  S.PendingOutputName.clear();
  const std::string url = FileNameToURL(fileName);
  const AVOutputFormat* format = nullptr;
  // A named format is looked up by name and cleared whether or not it is found. Without a name,
  // the format is guessed from the file name.
  if (!S.FormatName.empty()) {
    format = lavf.av_guess_format(S.FormatName.c_str(), nullptr, nullptr);
    const std::string wanted = S.FormatName;
    S.FormatName.clear();
    if (!format) {
      lastErrMsg_ = Format("Requested output format '%s' is not a suitable output format", wanted.c_str());
      return -1;
    }
  } else {
    format = lavf.av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!format) {
      lastErrMsg_ = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
      return -1;
    }
  }
  // Writing over a file this task reads would destroy the source.
  for (const TInputFile& in : inputFiles_)
    if (in.Ctx && in.Ctx->url && SameFile(URLToFileName(in.Ctx->url), fileName)) {
      lastErrMsg_ = Format("Output file '%s' is the same as an input file", fileName.c_str());
      return -1;
    }
  if (outputFiles_.size() >= MAX_FILES) {
    lastErrMsg_ = Format("max output files %d reached", MAX_FILES);
    return -1;
  }
  AVFormatContext* oc = lavf.avformat_alloc_context();
  if (!oc) throw FFmpegException("avformat_alloc_context failed");
  oc->oformat = format;
  oc->url = lavu.av_strdup(url.c_str());
  // No interrupt callback here: a stop must still write the trailer.
  TOutputFile out;
  out.Ctx = oc;
  out.FileName = fileName;
  // The file is appended before its streams are made, because NewStream and NewOutputStream reach
  // it through outputFiles_[index].
  outputFiles_.push_back(std::move(out));
  const int index = static_cast<int>(outputFiles_.size()) - 1;
  const size_t firstOst = ost_.size();
  // Undoes this output: clears the per-kind requests, frees the encoders made for it, closes and
  // removes what was written (an empty plain file, or the part file), frees the context, which
  // also frees its streams, and pops the entry.
  auto fail = [&](const std::string& message) {
    // What this output asked for is used up, so the next output starts clean.
    S.Kinds[skVideo].CodecName.clear(), S.Kinds[skAudio].CodecName.clear(), S.Kinds[skSubtitle].CodecName.clear();
    S.Kinds[skVideo].StreamCopy = S.Kinds[skAudio].StreamCopy = S.Kinds[skSubtitle].StreamCopy = false;
    S.Kinds[skVideo].Disable = S.Kinds[skAudio].Disable = S.Kinds[skSubtitle].Disable = false;
    for (auto& p : S.PrivateOptions) p.clear();
    S.FormatPrivateOptions.clear();
    for (size_t k = firstOst; k < ost_.size(); ++k) lavc.avcodec_free_context(&ost_[k].Enc);
    ost_.resize(firstOst);
    TOutputFile& made = outputFiles_.back();
    if (oc->pb) {
      lavf.avio_closep(&oc->pb);
      if (!made.Part) DeleteIfEmptyFile(fileName);
    }
    if (made.Part) made.Part->Remove();
    lavf.avformat_free_context(oc);
    outputFiles_.pop_back();
    lastErrMsg_ = message;
    return -1;
  };

  // Audio formats that name PNG as their picture codec take cover art, not a
  // moving picture; they get video only when asked for.
  const bool coverArtOnly = format->video_codec == AV_CODEC_ID_PNG;
  // A kind is wanted when it is copied, named, or has a default codec in the container. Cover-art
  // containers never get video by default.
  bool useVideo = S.Kinds[skVideo].StreamCopy || (format->video_codec != AV_CODEC_ID_NONE && !coverArtOnly) ||
                  !S.Kinds[skVideo].CodecName.empty();
  bool useAudio = S.Kinds[skAudio].StreamCopy || format->audio_codec != AV_CODEC_ID_NONE || !S.Kinds[skAudio].CodecName.empty();
  bool useSubtitle =
      S.Kinds[skSubtitle].StreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE || !S.Kinds[skSubtitle].CodecName.empty();
  // Chosen tracks replace the engine's pick of sound and subtitles.
  const bool choose = record && record->ChooseTracks;
  if (choose) useAudio = useSubtitle = false;
  int burn = -1;
  // The burnt subtitle resolves to a global stream index. A task can burn only one source: asking
  // again for the same one is accepted, while a different one fails.
  if (record && record->BurnSubtitle.Stream >= 0) {
    try {
      burn = TrackSource(record->BurnSubtitle.File, record->BurnSubtitle.Stream, AVMEDIA_TYPE_SUBTITLE,
                         "Burnt subtitle");
    } catch (const FFmpegException& e) {
      return fail(e.what());
    }
    if (burnSource_ >= 0 && burnSource_ != burn)
      return fail("Only one subtitle stream can be burnt into a task's pictures");
  }
  // Wanted kinds are kept only when an input has a live stream of that kind; discarded streams and
  // attached pictures do not count. When joining, only the first input is looked at. With no
  // inputs open, the use flags stay as computed.
  if (!inputFiles_.empty()) {
    bool has[3] = {};
    const size_t files = join ? 1 : inputFiles_.size();
    for (size_t f = 0; f < files; ++f)
      for (unsigned i = 0; i < inputFiles_[f].Ctx->nb_streams; ++i) {
        const AVStream* st = inputFiles_[f].Ctx->streams[i];
        if (st->discard == AVDISCARD_ALL || IsAttachedPicture(st)) continue;
        switch (st->codecpar->codec_type) {
          case AVMEDIA_TYPE_VIDEO: has[0] = true; break;
          case AVMEDIA_TYPE_AUDIO: has[1] = true; break;
          case AVMEDIA_TYPE_SUBTITLE: has[2] = true; break;
          default: break;
        }
      }
    useVideo &= has[0];
    // DV cannot go without pictures: no audio-only file that nothing plays.
    if (strcmp(format->name, "dv") == 0 && (!useVideo || S.Kinds[skVideo].Disable))
      return fail(has[0] ? "The dv format needs a video stream"
                         : "The source has no video stream, and the dv format needs one");
    useAudio &= has[1];
    useSubtitle &= has[2];
  }
  if (S.Kinds[skVideo].Disable) useVideo = false;
  if (S.Kinds[skAudio].Disable) useAudio = false;
  const std::pair<bool, AVMediaType> wanted[] = {{useVideo, AVMEDIA_TYPE_VIDEO},
                                                 {useAudio, AVMEDIA_TYPE_AUDIO},
                                                 {useSubtitle && !S.Kinds[skSubtitle].Disable, AVMEDIA_TYPE_SUBTITLE}};
  // Streams are created in the order video, audio, subtitle, and chosen tracks follow after them,
  // which fixes their indices in the file.
  for (auto [use, type] : wanted) {
    try {
      if (use) NewStream(index, type);
    } catch (const FFmpegException& e) {
      return fail(Format("new_%s_stream fail: %s", lavu.av_get_media_type_string(type), e.what()));
    }
  }
  if (choose) {
    try {
      NewChosenStreams(index, *record);
    } catch (const FFmpegException& e) {
      return fail(e.what());
    }
  }
  // RecordingTimestamp is taken as seconds since the epoch and written as UTC ISO 8601 with zero
  // microseconds. Metadata set below can still replace creation_time.
  if (S.RecordingTimestamp) {
    time_t t = static_cast<time_t>(S.RecordingTimestamp);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char iso[64];
    strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
    lavu.av_dict_set(&oc->metadata, "creation_time", iso, 0);
  }
  // Each av_dict_set call overwrites an existing key. Going in reverse means that if a key appears
  // twice, the entry nearer the front is written last and is the one kept.
  for (auto it = S.Metadata.rbegin(); it != S.Metadata.rend(); ++it)
    lavu.av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
  S.Metadata.clear();

  // Formats flagged AVFMT_NEEDNUMBER need a frame-number pattern in the file name; without one the
  // output fails with EDOM.
  if ((format->flags & AVFMT_NEEDNUMBER) && !lavf.av_filename_number_test(fileName.c_str()))
    return fail(FormatLibraryError(fileName, AVERROR(EDOM)));
  // AVFMT_NOFILE formats do their own I/O, so no file is opened for them.
  if (!(format->flags & AVFMT_NOFILE)) {
    std::string openURL = url;
    // When writing aside is possible, the output goes to a claimed part file whose path replaces
    // the context URL. A failed claim fails the output with the reason Claim gives.
    if (record && record->WriteAside && CanWriteAside(fileName)) {
      TOutputFile& made = outputFiles_.back();
      made.Part = std::make_unique<TPartFile>();
      std::string why;
      if (!made.Part->Claim(fileName, &why)) {
        made.Part.reset();
        return fail(why);
      }
      made.NameRule = record->NameRule;
      // The muxer reopens its file by this name (moving the index to the front).
      openURL = FileNameToURL(made.Part->Path());
      lavu.av_freep(&oc->url);
      oc->url = lavu.av_strdup(openURL.c_str());
    }
    int rc = lavf.avio_open2(&oc->pb, openURL.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (rc < 0) return fail(FormatLibraryError(fileName, rc));
  }
  // MuxMaxDelay is in seconds, while max_delay counts microseconds: 0.7 gives 700,000.
  oc->max_delay = static_cast<int>(std::lround(S.MuxMaxDelay * AV_TIME_BASE));
  ApplyContextOptions(opts_, oc, opts_.FormatOpts, AV_OPT_FLAG_ENCODING_PARAM);
  // Muxer private options move into the file's own dictionary and are cleared, so they apply to
  // this output only.
  for (const auto& [name, value] : S.FormatPrivateOptions)
    lavu.av_dict_set(&outputFiles_[index].MuxerOptions, name.c_str(), value.c_str(), 0);
  S.FormatPrivateOptions.clear();
  // preload is set only when it differs from 0.5 and the muxer has that option; 1.2 seconds gives
  // 1,200,000. The FAKE_OBJ search checks the class without a muxer instance.
  if (format->priv_class && S.MuxPreload != 0.5) {
    const AVClass* cls = format->priv_class;
    if (lavu.av_opt_find(&cls, "preload", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      lavu.av_dict_set_int(&outputFiles_[index].MuxerOptions, "preload",
                           std::lround(S.MuxPreload * AV_TIME_BASE), 0);
  }
  // The default flags are written as the tracks say; Matroska would
  // otherwise give one to the first track of a kind that has none.
  if (choose && format->priv_class) {
    const AVClass* cls = format->priv_class;
    if (lavu.av_opt_find(&cls, "default_mode", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      lavu.av_dict_set(&outputFiles_[index].MuxerOptions, "default_mode", "passthrough", AV_DICT_DONT_OVERWRITE);
  }
  // The burn source is recorded only once the output has fully opened, so a failed output never
  // claims it.
  if (burn >= 0) burnSource_ = burn;
  // Stream ids apply to one output only and are reset for the next.
  for (int& id : S.StreamIdMap) id = 0;
  // A task gets its one input from AddTask, so there is never a second input
  // to join; the flag has nothing to act on.
  (void)join;
  return static_cast<int>(outputFiles_.size());
}
