// Stream mapping and codec opening of one task, before its loop runs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/common/FFmpegLogger.h"
#include "media/engine/EncoderLimits.h"
#include "media/engine/FFmpeg.h"
#include "media/loader/FFmpegLoader.h"
#include "media/loader/UnicodeProtocol.h"

namespace {

// One tick per microsecond, the library's own time base. Start and recording times are rescaled
// from it into each chapter's base, and subtitle encoders use it as their time base.
constexpr AVRational kMicroseconds = {1, AV_TIME_BASE};

// Every failure in this file ends the set-up by throwing FFmpegException with the message. No
// function here catches it.
[[noreturn]] void Raise(const std::string& message) { throw FFmpegException(message); }

// Allocates a side-data record of the given type on the stream and copies the bytes into it. If
// the allocation fails, the data is dropped without an error.
void AddSideData(AVStream* st, AVPacketSideDataType type, const void* data, size_t size) {
  if (uint8_t* dst = lavf.av_stream_new_side_data(st, type, size)) memcpy(dst, data, size);
}

// Copies one type of side data only when the source stream has it. A missing type leaves the
// destination stream untouched.
void CopySideData(const AVStream* from, AVStream* to, AVPacketSideDataType type) {
  size_t size = 0;
  if (const uint8_t* data = lavf.av_stream_get_side_data(from, type, &size)) AddSideData(to, type, data, size);
}

// A whole record of side data, or false when the stream has none (or a short one).
template <typename T>
bool StreamSideData(const AVStream* st, AVPacketSideDataType type, T& out) {
  // Only exactly sizeof(T) bytes are copied: a longer record is cut, and a shorter one is refused
  // with out left untouched.
  size_t size = 0;
  const uint8_t* data = lavf.av_stream_get_side_data(st, type, &size);
  if (!data || size < sizeof(T)) return false;
  memcpy(&out, data, sizeof(T));
  return true;
}

// Follows the same rule as StreamSideData, but for a decoded frame. It returns false when the
// record is absent or shorter than T, and then out is left as it was.
template <typename T>
bool FrameSideData(const AVFrame* frame, AVFrameSideDataType type, T& out) {
  const AVFrameSideData* sd = lavu.av_frame_get_side_data(frame, type);
  if (!sd || sd->size < sizeof(T)) return false;
  memcpy(&out, sd->data, sizeof(T));
  return true;
}

// True only for the PQ (SMPTE 2084) and HLG (ARIB STD-B67) transfers. Only these make
// CarrySourceColor pass mastering and light-level data on.
bool IsHdrTransfer(int trc) { return trc == AVCOL_TRC_SMPTE2084 || trc == AVCOL_TRC_ARIB_STD_B67; }

// Encoders write the mastering display into the pictures' headers, where
// only a decoder finds it: the stream's first picture is decoded through a
// second reader of the same file, so the conversion's own reading is not
// disturbed. Pipes and devices cannot be read twice and are left alone.
bool FirstPictureHdr(const AVFormatContext* main, const AVStream* stream, const AVCodec* decoder,
                     THdrMetadata& hdr) {
  // A second reader needs a seekable input, a URL to reopen and a decoder. Without any of them the
  // function returns false before allocating anything.
  if (!main->pb || !(main->pb->seekable & AVIO_SEEKABLE_NORMAL) || !main->url || !decoder) return false;
  AVFormatContext* ctx = lavf.avformat_alloc_context();
  if (!ctx) return false;
  // Sharing the main reader's interrupt callback lets an abort of the task also stop this second
  // reader.
  ctx->interrupt_callback = main->interrupt_callback;
  // On failure avformat_open_input frees the context itself, so nothing else is held yet when this
  // returns.
  if (lavf.avformat_open_input(&ctx, main->url, main->iformat, nullptr) < 0) return false;
  AVCodecContext* dec = lavc.avcodec_alloc_context3(decoder);
  AVPacket* pkt = lavc.av_packet_alloc();
  AVFrame* frame = lavu.av_frame_alloc();
  bool opened = false, got = false;
  // If any allocation or the parameter copy fails, opened stays false, the read loop never runs,
  // and the clean-up below still runs.
  if (dec && pkt && frame && lavc.avcodec_parameters_to_context(dec, stream->codecpar) >= 0) {
    dec->thread_count = 1;  // frame threads would hold the first picture back
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    opened = lavc.avcodec_open2(dec, decoder, nullptr) >= 0;
  }
  // A first picture comes within a few packets; a broken stream is not searched through.
  constexpr int kMaxPackets = 64;
  // The loop ends on the first decoded picture, after 64 packets of this stream, at the end of the
  // file or a read error, or at once when the decoder did not open. Packets of other streams are
  // not counted toward the 64.
  for (int packets = 0; opened && !got && packets < kMaxPackets && lavf.av_read_frame(ctx, pkt) >= 0;) {
    if (pkt->stream_index == stream->index) {
      ++packets;
      // One receive follows each send. A decoder that needs several packets before its first
      // picture answers with no frame, so got stays false and the next packet is sent.
      if (lavc.avcodec_send_packet(dec, pkt) >= 0) got = lavc.avcodec_receive_frame(dec, frame) >= 0;
    }
    // Every packet is unreferenced, including those of other streams, so the same packet can be
    // reused on the next read.
    lavc.av_packet_unref(pkt);
  }
  // A decoded picture makes the result true even when it carries neither record. Callers check
  // hdr.Any() themselves.
  if (got) {
    hdr.HasDisplay = FrameSideData(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA, hdr.Display);
    hdr.HasLight = FrameSideData(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL, hdr.Light);
  }
  lavu.av_frame_free(&frame);
  lavc.av_packet_free(&pkt);
  {
    // The context is freed under the same lock that guarded its opening.
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    lavc.avcodec_free_context(&dec);
  }
  lavf.avformat_close_input(&ctx);
  return got;
}


}  // namespace

// ---- start-up

// The library's own reason for a failed call of this thread, after the message.
static std::string WithLibraryReason(const std::string& message) {
  // The collected messages are the library's log lines for this thread. Callers clear them with
  // ClearLibraryErrorsOfThisThread just before the call that may fail, so only that call's reasons
  // appear.
  const std::string reason = LibraryErrorsOfThisThread();
  // For example, "Error while opening decoder ..." becomes "Error while opening decoder ... :
  // <reason>", and an empty reason leaves the message unchanged.
  return reason.empty() ? message : message + " : " + reason;
}

// A start at or past the end would convert nothing and call it done.
void TCustomFFmpeg::CheckStartWithinInputs() const {
  for (size_t f = 0; f < inputFiles_.size(); ++f) {
    const TInputFile& in = inputFiles_[f];
    if (in.Beside) continue;  // a subtitle file may end before the picture does
    const int64_t duration = in.Ctx->duration;
    // For example, SeekStartUs 0 with StartTime 12000000 against a duration of 10000000 raises
    // "12.000 s ... 10.000 s long". A start at zero or below, or an unknown or zero duration,
    // never raises.
    const int64_t start = in.SeekStartUs + S.StartTime;
    if (start > 0 && duration != AV_NOPTS_VALUE && duration > 0 && start >= duration)
      Raise(Format("The start time %.3f s is at or past the end of input #%d (%.3f s long)", start / 1e6,
                   static_cast<int>(f), duration / 1e6));
  }
}

// The order of steps matters. It checks the start, resets the input flags, validates the output
// files and the maps, and maps each output to an input. It then sets up copy or encoding, which
// marks the decoders needed, and opens those decoders. After that it opens the burner and
// encoders, which read the opened decoders, resets the timestamps, copies metadata and chapters,
// and only then writes the headers, which read each stream's final codecpar.
void TCustomFFmpeg::PrepareStreams() {
  CheckStartWithinInputs();
  for (TInputStreamState& ist : ist_) {
    ist.NotMapped = true;
    ist.DecodingNeeded = false;
    // The monotonic clock is stamped before any reading begins, so rate emulation measures from
    // this moment.
    if (S.RateEmu) ist.RateEmuStart = lavu.av_gettime_relative();
  }
  // Stream maps are positional, one per output stream in ost_ order, so their count must equal the
  // total. For example, outputs with 2 and 1 streams need exactly 3 maps.
  size_t total = 0;
  for (size_t f = 0; f < outputFiles_.size(); ++f) {
    // A file without streams is dumped for diagnosis before it is rejected.
    if (outputFiles_[f].Ctx->nb_streams == 0) {
      lavf.av_dump_format(outputFiles_[f].Ctx, static_cast<int>(f), outputFiles_[f].Ctx->url, 1);
      Raise(Format("Output file #%d does not contain any stream", static_cast<int>(f)));
    }
    total += outputFiles_[f].Ctx->nb_streams;
  }
  if (!S.StreamMaps.empty() && S.StreamMaps.size() != total)
    Raise("Number of stream maps must match number of output streams");
  // Turns a file and stream pair into a flat index into ist_, since each file's streams lie
  // consecutively from FirstStreamIndex. For example, file 1 with FirstStreamIndex 3 and stream 1
  // gives 4. Out-of-range pairs give -1.
  auto istIndex = [&](int file, int stream) -> int {
    if (file < 0 || file >= static_cast<int>(inputFiles_.size())) return -1;
    if (stream < 0 || stream >= inputFiles_[file].StreamCount) return -1;
    return inputFiles_[file].FirstStreamIndex + stream;
  };
  // All maps are validated before any mapping, so the mapping loop below indexes ist_ without
  // further checks.
  for (const TStreamMap& m : S.StreamMaps) {
    if (istIndex(m.FileIndex, m.StreamIndex) < 0)
      Raise(Format("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
    if (istIndex(m.SyncFileIndex, m.SyncStreamIndex) < 0)
      Raise(Format("Could not find sync stream #%d.%d", m.SyncFileIndex, m.SyncStreamIndex));
  }

  // Mapping.
  for (size_t k = 0; k < ost_.size(); ++k) {
    TOutputStreamState& ost = ost_[k];
    const AVMediaType type = ost.Stream->codecpar->codec_type;
    // Sources are taken in priority order: a ChosenSource set earlier, then the positional map k,
    // then an automatic choice. Only an explicit map can give a sync stream different from the
    // source.
    if (ost.ChosenSource >= 0) {
      ost.SourceIndex = ost.SyncIndex = ost.ChosenSource;
    } else if (!S.StreamMaps.empty()) {
      const TStreamMap& m = S.StreamMaps[k];
      const int src = istIndex(m.FileIndex, m.StreamIndex);
      const AVMediaType srcType = ist_[src].Stream->codecpar->codec_type;
      if (srcType != type) {
        lavf.av_dump_format(outputFiles_[ost.FileIndex].Ctx, ost.FileIndex, outputFiles_[ost.FileIndex].Ctx->url, 1);
        Raise(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.FileIndex, m.StreamIndex,
                     StreamTypeName(srcType), ost.FileIndex, ost.StreamIndex, StreamTypeName(type)));
      }
      ost.SourceIndex = src;
      ost.SyncIndex = istIndex(m.SyncFileIndex, m.SyncStreamIndex);
    } else {
      // Prefer the stream the library itself would pick in its file.
      int chosen = -1;
      // Candidates must be unmapped, not discarded, of the output's media type and not an attached
      // picture. The first candidate is kept until the library's best stream of its file is met,
      // which wins and stops the loop.
      for (size_t i = 0; i < ist_.size(); ++i) {
        const TInputStreamState& ist = ist_[i];
        if (!ist.NotMapped || ist.Stream->discard == AVDISCARD_ALL || ist.Stream->codecpar->codec_type != type ||
            IsAttachedPicture(ist.Stream))
          continue;
        // With a program id, a stream that is not listed in that program of its own file is
        // skipped.
        if (S.ProgramId) {
          bool inProgram = false;
          AVFormatContext* ic = inputFiles_[ist.FileIndex].Ctx;
          for (unsigned p = 0; p < ic->nb_programs; ++p)
            if (ic->programs[p]->id == S.ProgramId)
              for (unsigned s = 0; s < ic->programs[p]->nb_stream_indexes; ++s)
                inProgram |= static_cast<int>(ic->programs[p]->stream_index[s]) == ist.StreamIndex;
          if (!inProgram) continue;
        }
        // The best stream is asked of the candidate's own file, with no related stream, and
        // compared with the candidate's index within that file.
        const int best = lavf.av_find_best_stream(inputFiles_[ist.FileIndex].Ctx, type, -1, -1, nullptr, 0);
        // For example, with candidates ist_ 2 (stream 1) and ist_ 3 (stream 2) of one file and a
        // best stream of 2, chosen becomes 2 and then 3, and the loop breaks.
        if (chosen < 0 || best == ist.StreamIndex) chosen = static_cast<int>(i);
        if (best == ist.StreamIndex) break;
      }
      // When every matching stream is already mapped, one is reused: the NotMapped test is dropped
      // and the last matching stream in ist_ order is taken. This fallback is never used with a
      // program id.
      if (chosen < 0 && !S.ProgramId)
        for (size_t i = 0; i < ist_.size(); ++i)
          if (ist_[i].Stream->discard != AVDISCARD_ALL && ist_[i].Stream->codecpar->codec_type == type &&
              !IsAttachedPicture(ist_[i].Stream))
            chosen = static_cast<int>(i);
      if (chosen < 0)
        Raise(Format("Could not find input stream matching output stream #%d.%d (%s)", ost.FileIndex,
                     ost.StreamIndex, StreamTypeName(type)));
      ost.SourceIndex = ost.SyncIndex = chosen;
    }
    // Marking the source mapped makes a later output of the same type pick another stream
    // automatically.
    ist_[ost.SourceIndex].NotMapped = false;
  }

  // Copy or encoding set-up.
  for (size_t k = 0; k < ost_.size(); ++k) {
    TOutputStreamState& ost = ost_[k];
    TInputStreamState& ist = ist_[ost.SourceIndex];
    AVDictionaryEntry* e = nullptr;
    while ((e = lavu.av_dict_get(ist.Stream->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
      lavu.av_dict_set(&ost.Stream->metadata, e->key, e->value, AV_DICT_DONT_OVERWRITE);
    // The disposition is replaced wholesale by the source's. A track choice then rewrites just the
    // default and forced bits.
    ost.Stream->disposition = ist.Stream->disposition;
    if (ost.Choice) {
      const TTrackChoice& t = *ost.Choice;
      if (!t.Language.empty()) lavu.av_dict_set(&ost.Stream->metadata, "language", t.Language.c_str(), 0);
      if (!t.Title.empty()) lavu.av_dict_set(&ost.Stream->metadata, "title", t.Title.c_str(), 0);
      // Both bits are cleared first, so a choice without Default removes a default inherited from
      // the source.
      ost.Stream->disposition &= ~(AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED);
      if (t.Default) ost.Stream->disposition |= AV_DISPOSITION_DEFAULT;
      if (t.Forced) ost.Stream->disposition |= AV_DISPOSITION_FORCED;
    }
    // SetUpEncoding sets ist.DecodingNeeded, which decides which decoders the next loop opens.
    // Copied streams leave it false.
    if (ost.StreamCopy)
      SetUpStreamCopy(ost, ist);
    else
      SetUpEncoding(ost, ist);
  }

  // Decoders first: a subtitle encoder takes its header from its decoder.
  for (size_t i = 0; i < ist_.size(); ++i) {
    TInputStreamState& ist = ist_[i];
    // Only inputs that feed an encoded output get a decoder. Copied and unmapped inputs are never
    // opened.
    if (!ist.DecodingNeeded) continue;
    const AVCodec* decoder =
        ist.DecoderByName ? ist.DecoderByName : lavc.avcodec_find_decoder(ist.Stream->codecpar->codec_id);
    if (!decoder || !ist.Dec)
      Raise(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)", ist.Stream->codecpar->codec_id,
                   ist.FileIndex, ist.StreamIndex, StreamTypeName(ist.Stream->codecpar->codec_type)));
    // A thread count of 0 is the library's automatic choice, and ThreadShare replaces it. A count
    // set explicitly on the context is kept.
    if (ist.Dec->thread_count == 0 && ThreadShare > 0) ist.Dec->thread_count = ThreadShare;
    int rc;
    ClearLibraryErrorsOfThisThread();
    {
      std::lock_guard<std::recursive_mutex> g(CodecLock());
      rc = lavc.avcodec_open2(ist.Dec, decoder, nullptr);
    }
    if (rc < 0)
      Raise(WithLibraryReason(Format("Error while opening decoder for input stream #%d.%d (%s)", ist.FileIndex,
                                     ist.StreamIndex, StreamTypeName(ist.Stream->codecpar->codec_type))));
    ist.Frame = lavu.av_frame_alloc();
  }
  // The burner reads the opened decoder's width, height and pixel format, so it must follow the
  // decoder loop.
  OpenBurner();
  // Encoders open after the decoders because the subtitle header copy and the first filter graph
  // in OpenEncoder read the opened decoder.
  for (size_t k = 0; k < ost_.size(); ++k)
    if (ost_[k].EncodingNeeded) OpenEncoder(ost_[k], static_cast<int>(k));
  for (TInputStreamState& ist : ist_) {
    ist.Pts = 0;
    const AVRational fr = ist.Stream->avg_frame_rate;
    // Pts starts behind zero by the decoder's reordering delay, which is has_b_frames pictures at
    // the average rate. For example, 2 at 25/1 gives -llround(2000000 / 25.0) = -80000 µs. An
    // unknown rate leaves it at 0.
    if (ist.Dec && ist.Dec->has_b_frames && fr.num && fr.den)
      ist.Pts = -std::llround(ist.Dec->has_b_frames * AV_TIME_BASE / av_q2d(fr));
    // NextPts stays unknown until the first packet arrives, and IsStart marks that first one.
    ist.NextPts = AV_NOPTS_VALUE;
    ist.IsStart = true;
  }

  // Metadata maps and chapters.
  for (auto [out, in] : S.MetaDataMaps) {
    if (out < 0 || out >= static_cast<int>(outputFiles_.size()))
      Raise(Format("Invalid output file index %d map_meta_data(%d,%d)", out, out, in));
    if (in < 0 || in >= static_cast<int>(inputFiles_.size()))
      Raise(Format("Invalid input file index %d map_meta_data(%d,%d)", in, out, in));
    AVDictionaryEntry* e = nullptr;
    while ((e = lavu.av_dict_get(inputFiles_[in].Ctx->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
      lavu.av_dict_set(&outputFiles_[out].Ctx->metadata, e->key, e->value, AV_DICT_DONT_OVERWRITE);
  }
  // Chapters of every main input go into every output. Beside inputs contribute none.
  for (const TInputFile& in : inputFiles_) {
    if (in.Beside) continue;
    for (TOutputFile& out : outputFiles_) {
      AVFormatContext* oc = out.Ctx;
      for (unsigned c = 0; c < in.Ctx->nb_chapters; ++c) {
        const AVChapter* ch = in.Ctx->chapters[c];
        // The output's start in chapter units, with the input's timestamp offset removed. For
        // example, StartTime 10 s, TsOffset 0 and a 1/1000 base give 10000.
        const int64_t startPoint = lavu.av_rescale_q(S.StartTime - in.TsOffset, kMicroseconds, ch->time_base);
        // The recording length in chapter units, or INT64_MAX when unbounded, which also keeps the
        // addition below from being attempted.
        const int64_t limit = S.RecordingTime == INT64_MAX
                                  ? INT64_MAX
                                  : lavu.av_rescale_q(S.RecordingTime, kMicroseconds, ch->time_base);
        // Chapters that end before the start are dropped. The break at the first chapter starting
        // past start plus limit relies on chapters being in start order.
        if (ch->end < startPoint) continue;
        if (limit != INT64_MAX && ch->start > startPoint + limit) break;
        auto* copy = static_cast<AVChapter*>(lavu.av_mallocz(sizeof(AVChapter)));
        auto** grown = static_cast<AVChapter**>(
            lavu.av_realloc_array(oc->chapters, oc->nb_chapters + 1, sizeof(AVChapter*)));
        if (!copy || !grown) {
          lavu.av_free(copy);
          Raise("Not enough memory");
        }
        oc->chapters = grown;
        copy->id = ch->id;
        copy->time_base = ch->time_base;
        // Times are shifted so the output's start is 0, and then clamped. For example, a chapter
        // from 5000 to 15000 with startPoint 10000 becomes 0 to 5000, and with a limit of 3000 it
        // becomes 0 to 3000.
        copy->start = std::max<int64_t>(0, ch->start - startPoint);
        copy->end = std::min(limit, ch->end - startPoint);
        lavu.av_dict_copy(&copy->metadata, ch->metadata, 0);
        // The array was just grown by one slot, so the count and the new entry advance together.
        oc->chapters[oc->nb_chapters++] = copy;
      }
    }
  }

  // Headers.
  for (size_t f = 0; f < outputFiles_.size(); ++f) {
    TOutputFile& out = outputFiles_[f];
    ClearLibraryErrorsOfThisThread();
    // The muxer consumes the options it uses from MuxerOptions. Whatever is left afterwards is
    // reported below as unused.
    const int rc = lavf.avformat_write_header(out.Ctx, &out.MuxerOptions);
    if (rc < 0) {
      const std::string message =
          Format("Could not write header for output file #%d (incorrect codec parameters ?)", static_cast<int>(f));
      Log(llError, message + ": " + LibraryErrorText(rc));
      Raise(WithLibraryReason(message));
    }
    // Set only after a successful header write.
    out.HeaderWritten = true;
    for (const AVDictionaryEntry* e = nullptr; (e = lavu.av_dict_get(out.MuxerOptions, "", e, AV_DICT_IGNORE_SUFFIX));)
      Log(llWarning, Format("Option %s not used by the %s muxer", e->key, out.Ctx->oformat->name));
    if (S.Verbosity >= 0) lavf.av_dump_format(out.Ctx, static_cast<int>(f), out.Ctx->url, 1);
  }
  // The mapping is logged only at non-negative verbosity. A sync stream is shown only when it
  // differs from the source.
  if (S.Verbosity >= 0) {
    Log(llVerbose, "Stream mapping:");
    for (const TOutputStreamState& ost : ost_) {
      const TInputStreamState& src = ist_[ost.SourceIndex];
      std::string line = Format("  Stream #%d.%d -> #%d.%d (%s)", src.FileIndex, src.StreamIndex, ost.FileIndex,
                                ost.StreamIndex, StreamTypeName(ost.Stream->codecpar->codec_type));
      if (ost.SyncIndex != ost.SourceIndex)
        line += Format(" [sync #%d.%d (%s)]", ist_[ost.SyncIndex].FileIndex, ist_[ost.SyncIndex].StreamIndex,
                       StreamTypeName(ist_[ost.SyncIndex].Stream->codecpar->codec_type));
      Log(llVerbose, line);
    }
  }
}

// Rejects video copy whenever hooks, a burnt subtitle or previews need decoded pictures, and audio
// copy with a volume change. It then copies the codec parameters while keeping the tag and pixel
// aspect already set on the output.
void TCustomFFmpeg::SetUpStreamCopy(TOutputStreamState& ost, TInputStreamState& ist) {
  AVCodecParameters* in = ist.Stream->codecpar;
  AVCodecParameters* out = ost.Stream->codecpar;
  // An extradata size within 8 of INT_MAX is refused before any copy.
  if (in->extradata_size > INT_MAX - 8) Raise("icodec.extradata_size is invalid (too large)");
  switch (in->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      if (CustomHookEnabled) Raise("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
      if (burnSource_ >= 0) Raise("-vcodec copy and a burnt subtitle are incompatible (frames are not decoded)");
      if (PreviewFlags()) Raise("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
      if (UseFrameHooks) Raise("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      break;
    case AVMEDIA_TYPE_AUDIO:
      // Only a volume of exactly 256 is accepted together with audio copy.
      if (S.AudioVolume != 256) Raise("-acodec copy and -vol are incompatible (frames are not decoded)");
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      Raise("invalid codec_type of output stream");
  }
  // The output's own tag and aspect are saved, because avcodec_parameters_copy overwrites both.
  const uint32_t tag = out->codec_tag;
  const AVRational sar = ost.Stream->sample_aspect_ratio;
  lavc.avcodec_parameters_copy(out, in);
  const AVCodecTag* const* tags = outputFiles_[ost.FileIndex].Ctx->oformat->codec_tag;
  // A tag set on the output wins. Otherwise the input's tag is kept when the muxer has no table,
  // when its table maps that tag back to the same codec, or when the table has no tag for the
  // codec. In every other case 0 lets the muxer choose.
  if (tag) {
    out->codec_tag = tag;
  } else if (!tags || lavf.av_codec_get_id(tags, in->codec_tag) == in->codec_id ||
             !lavf.av_codec_get_tag(tags, in->codec_id)) {
    out->codec_tag = in->codec_tag;
  } else {
    out->codec_tag = 0;
  }
  // Copied packets keep the input's time base, so their timestamps pass through unchanged.
  ost.Stream->time_base = ist.Stream->time_base;
  if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
    // An aspect given for the output wins over the input's, on both the stream and its codec
    // parameters.
    ost.Stream->sample_aspect_ratio = sar.num ? sar : ist.Stream->sample_aspect_ratio;
    if (sar.num) out->sample_aspect_ratio = sar;
    ost.Stream->avg_frame_rate = ist.Stream->avg_frame_rate;
    ost.Stream->r_frame_rate = ist.Stream->r_frame_rate;
    // Copied pictures stay as stored, so players still need the turn, and
    // HDR pictures their mastering display.
    for (const AVPacketSideDataType type :
         {AV_PKT_DATA_DISPLAYMATRIX, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, AV_PKT_DATA_CONTENT_LIGHT_LEVEL})
      CopySideData(ist.Stream, ost.Stream, type);
  }
  // Block alignment is cleared for MP3 with a block_align of 1 and for every AC3 stream.
  if (in->codec_type == AVMEDIA_TYPE_AUDIO &&
      ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1) || in->codec_id == AV_CODEC_ID_AC3))
    out->block_align = 0;
}

// Applies per-type checks, marks the pair as needing decoding and encoding, and, for two-pass
// encoding, arranges the statistics file and the encoder options that name it.
void TCustomFFmpeg::SetUpEncoding(TOutputStreamState& ost, TInputStreamState& ist) {
  AVCodecContext* enc = ost.Enc;
  switch (ost.Stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      // True only when the muxer's name is exactly "dv".
      ost.SoundFromFirstPicture = strcmp(outputFiles_[ost.FileIndex].Ctx->oformat->name, "dv") == 0;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    case AVMEDIA_TYPE_VIDEO: {
      // The encoder's pixel format must already be known here. Size and format otherwise come
      // later from ConfigureFilters.
      if (enc && enc->pix_fmt == AV_PIX_FMT_NONE)
        Raise("Video pixel format is unknown, stream cannot be encoded");
      if (enc && ist.Dec) {
        enc->chroma_sample_location = ist.Dec->chroma_sample_location;
        CarrySourceColor(ost, ist);
      }
      // The bands are copied unchanged. ConfigureFilters rescales them when the picture size
      // changes.
      ost.VideoCrop = S.FrameTopBand || S.FrameBottomBand || S.FrameLeftBand || S.FrameRightBand;
      ost.TopBand = S.FrameTopBand;
      ost.BottomBand = S.FrameBottomBand;
      ost.LeftBand = S.FrameLeftBand;
      ost.RightBand = S.FrameRightBand;
      break;
    }
    default:
      Raise("invalid codec_type of output stream");
  }
  ist.DecodingNeeded = true;
  ost.EncodingNeeded = true;
  // The log name is prefix-index.log, where index is the position in ost_. For example, with no
  // PassLogFilename the third output uses "ffmpeg2pass-2.log". The name is cut to 1023 characters.
  if (enc && (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) {
    const int index = static_cast<int>(&ost - ost_.data());
    std::string name = Format("%s-%d.log", S.PassLogFilename.empty() ? "ffmpeg2pass" : S.PassLogFilename.c_str(), index);
    if (name.size() > 1023) name.resize(1023);
    // Encoders that keep their own statistics file are told its name.
    if (ost.Encoder && ost.Encoder->priv_class) {
      const AVClass* cls = ost.Encoder->priv_class;
      if (lavu.av_opt_find(&cls, "stats", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
        ost.PrivateOptions.emplace_back("stats", name);
    }
    // x265 takes its passes only through its own parameters, added to any given.
    if (ost.Encoder && strcmp(ost.Encoder->name, "libx265") == 0)
      AddToParameterList(ost, "x265-params",
                         Format("pass=%d:stats=%s", enc->flags & AV_CODEC_FLAG_PASS1 ? 1 : 2, name.c_str()));
    // When both flags are set, pass 1 wins. Pass 1 creates or truncates the log for writing. Pass
    // 2 reads the whole file into stats_in before the encoder opens.
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
      ost.LogFile = fopen(name.c_str(), "wb");
      if (!ost.LogFile) Raise(Format("Cannot write log file %s for pass-1 encoding", name.c_str()));
    } else {
      uint8_t* data = nullptr;
      int64_t size = 0;
      int rc = ReadWholeFile(name, data, size);
      if (rc == AVERROR(ENOMEM))
        Raise(Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
      if (rc < 0) Raise(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
      enc->stats_in = reinterpret_cast<char*>(data);
    }
  }
}

// Returns a picture's time on the clock of the burnt subtitle's file. For example, Pts 5000000
// with TsOffset -1000000 gives 6000000. If the subtitle's file is a Beside file and the video's
// start_time is 1000000, the result is 5000000.
int64_t TCustomFFmpeg::BurnTime(const TInputStreamState& ist) const {
  const TInputFile& video = inputFiles_[ist.FileIndex];
  const int64_t sourceUs = ist.Pts - video.TsOffset;  // undoes the start's shift: the file's own clock
  // A file beside the source counts from the source's start.
  if (inputFiles_[ist_[burnSource_].FileIndex].Beside && video.Ctx->start_time != AV_NOPTS_VALUE)
    return sourceUs - video.Ctx->start_time;
  return sourceUs;
}

// Any previous burner is dropped. Only the first decoded video input with a decoder gets a new
// one, and later video inputs are ignored.
void TCustomFFmpeg::OpenBurner() {
  burner_.reset();
  if (burnSource_ < 0) return;
  for (TInputStreamState& ist : ist_) {
    if (!ist.DecodingNeeded || ist.Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !ist.Dec) continue;
    const TInputStreamState& sub = ist_[burnSource_];
    const TInputFile& file = inputFiles_[sub.FileIndex];
    // The first picture kept is at the output's start.
    const int64_t pts = ist.Pts;
    ist.Pts = S.StartTime;
    const int64_t startUs = BurnTime(ist);
    ist.Pts = pts;
    burner_ = std::make_unique<TSubtitleBurner>();
    burner_->Open(file.Ctx->url, file.Name, sub.StreamIndex, startUs, ist.Dec->width, ist.Dec->height,
                  ist.Dec->pix_fmt, ist.Rotation);
    return;
  }
}

// Exact, case-sensitive match against the option names the user gave.
bool TCustomFFmpeg::OptionGiven(const char* name) const {
  return std::find(opts_.OptNames.begin(), opts_.OptNames.end(), name) != opts_.OptNames.end();
}

void TCustomFFmpeg::CarrySourceColor(TOutputStreamState& ost, TInputStreamState& ist) {
  AVCodecContext* enc = ost.Enc;
  const AVCodecContext* dec = ist.Dec;
  // An option line names what the user wants; the source's tags fill the rest.
  if (!OptionGiven("color_primaries")) enc->color_primaries = dec->color_primaries;
  if (!OptionGiven("color_trc")) enc->color_trc = dec->color_trc;
  // The matrix and range describe YUV values: pictures turned into RGB or a
  // palette (or coming from one) get their own.
  const AVPixFmtDescriptor* in = lavu.av_pix_fmt_desc_get(dec->pix_fmt);
  const AVPixFmtDescriptor* out = lavu.av_pix_fmt_desc_get(enc->pix_fmt);
  constexpr uint64_t kNotYuv = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL;
  // False when either descriptor is missing or either format is RGB or palette. The encoder's
  // colorspace and range then stay as they were.
  const bool yuvToYuv = in && out && !((in->flags | out->flags) & kNotYuv);
  if (yuvToYuv && !OptionGiven("colorspace")) enc->colorspace = dec->colorspace;
  // Limited range stays limited through a change of format; full range may
  // not (the scaler makes limited-range pictures of it), so it is kept only
  // when the format stays.
  if (yuvToYuv && !OptionGiven("color_range") &&
      (dec->color_range == AVCOL_RANGE_MPEG || dec->pix_fmt == enc->pix_fmt))
    enc->color_range = dec->color_range;
  // Light levels measured on the source's transfer mean nothing on another.
  if (enc->color_trc == dec->color_trc && IsHdrTransfer(enc->color_trc)) PassHdrMetadata(ost, SourceHdr(ist));
}

// Cached per input. The first call reads the stream's side data and, only if that has neither
// record, decodes the first picture. HdrLooked stops any retry even when nothing was found.
const THdrMetadata& TCustomFFmpeg::SourceHdr(TInputStreamState& ist) {
  if (ist.HdrLooked) return ist.Hdr;
  ist.HdrLooked = true;
  THdrMetadata& hdr = ist.Hdr;
  hdr.HasDisplay = StreamSideData(ist.Stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, hdr.Display);
  hdr.HasLight = StreamSideData(ist.Stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, hdr.Light);
  if (!hdr.Any()) {
    const AVCodec* decoder =
        ist.DecoderByName ? ist.DecoderByName : lavc.avcodec_find_decoder(ist.Stream->codecpar->codec_id);
    if (FirstPictureHdr(inputFiles_[ist.FileIndex].Ctx, ist.Stream, decoder, hdr) && hdr.Any())
      Log(llVerbose, Format("Input stream #%d.%d: HDR metadata taken from its first picture", ist.FileIndex,
                            ist.StreamIndex));
  }
  return hdr;
}

void TCustomFFmpeg::PassHdrMetadata(TOutputStreamState& ost, const THdrMetadata& hdr) {
  // Nothing is added for a source without either record.
  if (!hdr.Any()) return;
  // Muxers that keep it (Matroska, WebM) read it from the stream.
  if (hdr.HasDisplay)
    AddSideData(ost.Stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &hdr.Display, sizeof hdr.Display);
  if (hdr.HasLight) AddSideData(ost.Stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &hdr.Light, sizeof hdr.Light);
  // The encoders of this library generation take it only as their own
  // parameters, not from the pictures.
  const AVCodec* codec = ost.Encoder;
  if (!codec || !codec->priv_class) return;
  std::string option, added;
  if (strcmp(codec->name, "libx265") == 0) {
    const AVPixFmtDescriptor* d = lavu.av_pix_fmt_desc_get(ost.Enc->pix_fmt);
    // Requires a luma depth of 10 bits or more together with the PQ transfer.
    const bool tenBitPq = d && d->comp[0].depth >= 10 && ost.Enc->color_trc == AVCOL_TRC_SMPTE2084;
    option = "x265-params";
    added = X265HdrParams(hdr, tenBitPq);
  } else if (strcmp(codec->name, "libsvtav1") == 0) {
    option = "svtav1-params";
    added = SvtAv1HdrParams(hdr);
  }
  const AVClass* cls = codec->priv_class;
  // Other encoders leave added empty and return here. So does an encoder whose build lacks the
  // parameter option.
  if (added.empty() || !lavu.av_opt_find(&cls, option.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) return;
  AddToParameterList(ost, option, added);
}

// The search runs from the end because the last entry of a name is the one the encoder receives.
// The new pairs are merged into that entry, or appended as a new entry when the name is absent.
void TCustomFFmpeg::AddToParameterList(TOutputStreamState& ost, const std::string& option, const std::string& added) {
  // The last line of a name is the one the encoder gets; the user's pairs win.
  for (auto it = ost.PrivateOptions.rbegin(); it != ost.PrivateOptions.rend(); ++it)
    if (it->first == option) {
      it->second = MergeKeyValueList(it->second, added);
      return;
    }
  ost.PrivateOptions.emplace_back(option, added);
}

// The filter graph of one encoded video stream: buffer -> crop -> scale ->
// the user's filters -> a sink that accepts only the encoder's format.
bool TCustomFFmpeg::ConfigureFilters(TOutputStreamState& ost, TInputStreamState& ist, const AVFrame* frame) {
  // The graph is rebuilt from scratch on each call. The first call has no frame and uses the
  // decoder's geometry. Later calls pass a frame whose geometry changed.
  lavfi.avfilter_graph_free(&ost.Graph);
  ost.BufferSrc = ost.BufferSink = nullptr;
  AVCodecContext* enc = ost.Enc;
  const int w = frame ? frame->width : ist.Dec->width;
  const int h = frame ? frame->height : ist.Dec->height;
  const int fmt = frame ? frame->format : ist.Dec->pix_fmt;
  AVRational sar = frame ? frame->sample_aspect_ratio : ist.Dec->sample_aspect_ratio;
  // An invalid aspect becomes 0/1, meaning unknown.
  if (!sar.num || !sar.den) sar = AVRational{0, 1};
  if (w <= 0 || h <= 0 || fmt < 0) Raise("Error opening filters!");
  ost.Graph = lavfi.avfilter_graph_alloc();
  if (!ost.Graph) Raise("Error opening filters!");
  auto fail = [&](const std::string& what) {
    lavfi.avfilter_graph_free(&ost.Graph);
    Raise("Error opening filters: " + what);
  };
  // The source's time base is 1/1000000, so frames enter with microsecond timestamps.
  const std::string srcArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", w, h, fmt,
                                     AV_TIME_BASE, sar.num, sar.den);
  // The sink takes the encoder's format, and also the palette formats the
  // encoder lists while the user's filters can still choose: a palette
  // picture (paletteuse) turned into another format would lose its palette
  // to a fixed one, dithered.
  std::vector<int> formats = {enc->pix_fmt};
  // Palette formats are offered only before the encoder opens and only when the user gave filters.
  if (!ost.EncoderOpened && !S.VFilters.empty() && ost.Encoder && ost.Encoder->pix_fmts)
    for (const AVPixelFormat* p = ost.Encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
      const AVPixFmtDescriptor* d = lavu.av_pix_fmt_desc_get(*p);
      if (*p != enc->pix_fmt && d && (d->flags & AV_PIX_FMT_FLAG_PAL)) formats.push_back(*p);
    }
  // Returns -1 when the source fails and -2 when the sink fails. Otherwise it returns the result
  // of setting pix_fmts, where a negative value is reported as the source.
  auto makeEnds = [&] {
    if (lavfi.avfilter_graph_create_filter(&ost.BufferSrc, lavfi.avfilter_get_by_name("buffer"), "src",
                                           srcArgs.c_str(), nullptr, ost.Graph) < 0)
      return -1;
    if (lavfi.avfilter_graph_create_filter(&ost.BufferSink, lavfi.avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, ost.Graph) < 0)
      return -2;
    // The list is passed as raw ints, with its length in bytes.
    return lavu.av_opt_set_bin(ost.BufferSink, "pix_fmts", reinterpret_cast<const uint8_t*>(formats.data()),
                               static_cast<int>(formats.size() * sizeof(int)), AV_OPT_SEARCH_CHILDREN);
  };
  if (const int rc = makeEnds(); rc < 0) fail(rc == -2 ? "buffer sink" : "buffer source");

  // Pictures are turned upright first; bands and sizes are of the turned picture.
  std::string chain = ist.Rotation == 90 ? "transpose=clock" : ist.Rotation == 180 ? "hflip,vflip"
                      : ist.Rotation == 270 ? "transpose=cclock" : "";
  const bool sideways = ist.Rotation == 90 || ist.Rotation == 270;
  // The upright size. For example, 1920x1080 with Rotation 90 gives 1080 wide and 1920 high.
  const int uw = sideways ? h : w, uh = sideways ? w : h;
  const int decW = sideways ? ist.Dec->height : ist.Dec->width, decH = sideways ? ist.Dec->width : ist.Dec->height;
  // Bands follow a size change in proportion, kept even.
  int top = ost.TopBand, bottom = ost.BottomBand, left = ost.LeftBand, right = ost.RightBand;
  // Bands are rescaled only on a rebuild at a size other than the last graph's; the first build,
  // with GraphWidth 0, uses them as given. For example, a top band of 30 with decH 1080 and uh 540
  // gives 15, which is cleared to 14.
  if (ost.GraphWidth && (ost.GraphWidth != w || ost.GraphHeight != h) && decW && decH) {
    top = (S.FrameTopBand * uh / decH) & ~1;
    bottom = (S.FrameBottomBand * uh / decH) & ~1;
    left = (S.FrameLeftBand * uw / decW) & ~1;
    right = (S.FrameRightBand * uw / decW) & ~1;
  }
  const int cw = uw - left - right, ch = uh - top - bottom;
  // For example, a width of 720 with left and right bands of 400 each gives a crop width of -80.
  if (cw <= 0 || ch <= 0) {
    // Before the encoder opens this is fatal. Afterwards only the current picture is refused.
    if (!ost.EncoderOpened) fail("crop bands larger than the picture");
    // A picture whose size changed on the way: skipped, unless errors end the task.
    lavfi.avfilter_graph_free(&ost.Graph);
    RaiseOrLog("error cropping picture");
    return false;
  }
  // The crop arguments are width, height, x and y.
  if (top || bottom || left || right)
    chain += Format("%scrop=%d:%d:%d:%d", chain.empty() ? "" : ",", cw, ch, left, top);
  // An unset encoder size takes the cropped size, which FitFrameSize may then adjust.
  if (enc->width <= 0 || enc->height <= 0) {
    enc->width = cw;
    enc->height = ch;
    FitFrameSize(ost, enc->width, enc->height);
  }
  // A scale step is added only when the cropped size differs from the encoder's.
  if (cw != enc->width || ch != enc->height)
    chain += Format("%sscale=%d:%d:flags=0x%X", chain.empty() ? "" : ",", enc->width, enc->height, S.SwsFlags);
  if (!S.VFilters.empty()) {
    // The user's filters start from the pixel aspect the engine's own steps
    // give (the asked display aspect at the engine's size) and may change it.
    const AVRational engineSar = enc->sample_aspect_ratio;
    // setsar is added only when the engine has set a valid aspect.
    if (engineSar.num > 0 && engineSar.den > 0)
      chain += Format("%ssetsar=%d/%d", chain.empty() ? "" : ",", engineSar.num, engineSar.den);
    chain += (chain.empty() ? "" : ",") + S.VFilters;
  }
  // "null" passes pictures through unchanged so that the parse still finds a chain between in and
  // out.
  if (chain.empty()) chain = "null";
  // The chain is recorded in lastFilterDescription_ before parsing. The in and out labels attach
  // it to the source and sink, and any failure frees the graph and throws.
  auto build = [&] {
    lastFilterDescription_ = chain;
    lavu.av_opt_set(ost.Graph, "scale_sws_opts", Format("flags=0x%X", S.SwsFlags).c_str(), 0);
    AVFilterInOut* outputs = lavfi.avfilter_inout_alloc();
    AVFilterInOut* inputs = lavfi.avfilter_inout_alloc();
    outputs->name = lavu.av_strdup("in");
    outputs->filter_ctx = ost.BufferSrc;
    inputs->name = lavu.av_strdup("out");
    inputs->filter_ctx = ost.BufferSink;
    int rc = lavfi.avfilter_graph_parse_ptr(ost.Graph, chain.c_str(), &inputs, &outputs, nullptr);
    lavfi.avfilter_inout_free(&inputs);
    lavfi.avfilter_inout_free(&outputs);
    if (rc < 0) fail(LibraryErrorText(rc));
    rc = lavfi.avfilter_graph_config(ost.Graph, nullptr);
    if (rc < 0) fail(LibraryErrorText(rc));
  };
  build();
  int sinkW = lavfi.av_buffersink_get_w(ost.BufferSink), sinkH = lavfi.av_buffersink_get_h(ost.BufferSink);
  // When FitFrameSize returns true, the graph is rebuilt with one more scale to the sinkW and
  // sinkH it leaves.
  if (!ost.EncoderOpened && !S.VFilters.empty() && FitFrameSize(ost, sinkW, sinkH)) {
    // The user's filters made a size the encoder refuses: one more scale, which
    // keeps the display aspect.
    lavfi.avfilter_graph_free(&ost.Graph);
    ost.Graph = lavfi.avfilter_graph_alloc();
    if (!ost.Graph || makeEnds() < 0) fail("buffer source");
    chain += Format(",scale=%d:%d:flags=0x%X", sinkW, sinkH, S.SwsFlags);
    build();
  }
  // This geometry is kept so that the next rebuild can tell a size change and rescale the bands.
  ost.GraphWidth = w;
  ost.GraphHeight = h;
  ost.GraphPixFmt = fmt;
  // Only before opening does the sink define the encoder's size and format. After that the
  // encoder's settings are fixed.
  if (!ost.EncoderOpened) {
    enc->width = lavfi.av_buffersink_get_w(ost.BufferSink);
    enc->height = lavfi.av_buffersink_get_h(ost.BufferSink);
    enc->pix_fmt = static_cast<AVPixelFormat>(lavfi.av_buffersink_get_format(ost.BufferSink));
    if (!S.VFilters.empty()) {
      // What the user's filters make of the pictures reaches the encoder.
      const AVRational sar = lavfi.av_buffersink_get_sample_aspect_ratio(ost.BufferSink);
      if (sar.num > 0 && sar.den > 0) enc->sample_aspect_ratio = sar;
      const AVRational rate = lavfi.av_buffersink_get_frame_rate(ost.BufferSink);
      // The filters' rate is used only when no rate was given. For example, 30000/1001 gives a
      // time base of 1001/30000.
      if (!S.FrameRateGiven && rate.num > 0 && rate.den > 0) {
        enc->framerate = FitFrameRate(enc, ost.Encoder, rate);
        enc->time_base = av_inv_q(enc->framerate);
      }
    }
  }
  return true;
}

// Builds the filter graph first for video, so size and format are final. It then passes options,
// opens the encoder, copies its parameters and side data to the stream, and prepares the audio
// FIFO and bitstream filters.
void TCustomFFmpeg::OpenEncoder(TOutputStreamState& ost, int index) {
  AVCodecContext* enc = ost.Enc;
  const AVMediaType type = ost.Stream->codecpar->codec_type;
  if (!ost.Encoder || !enc) {
    const std::string message =
        Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", enc ? enc->codec_id : 0,
               ost.FileIndex, ost.StreamIndex, StreamTypeName(type));
    Log(llError, message);
    Raise(message);
  }
  TInputStreamState& ist = ist_[ost.SourceIndex];
  if (type == AVMEDIA_TYPE_VIDEO) {
    ConfigureFilters(ost, ist, nullptr);
    // If the aspect is still unset after filtering, it falls back to the decoder's.
    if (!enc->sample_aspect_ratio.num) enc->sample_aspect_ratio = ist.Dec->sample_aspect_ratio;
    ost.Stream->sample_aspect_ratio = enc->sample_aspect_ratio;
    const int64_t need = 6LL * enc->width * enc->height + 200;
    (void)need;  // packets come from the encoder in buffers of their own
  }
  if (type == AVMEDIA_TYPE_SUBTITLE && ist.Dec && ist.Dec->subtitle_header) {
    // One extra zeroed byte ends the copied header.
    enc->subtitle_header = static_cast<uint8_t*>(lavu.av_mallocz(ist.Dec->subtitle_header_size + 1));
    memcpy(enc->subtitle_header, ist.Dec->subtitle_header, ist.Dec->subtitle_header_size);
    enc->subtitle_header_size = ist.Dec->subtitle_header_size;
  }
  if (type == AVMEDIA_TYPE_SUBTITLE) enc->time_base = kMicroseconds;
  AVDictionary* options = nullptr;
  // Later entries with the same key overwrite earlier ones, which is what AddToParameterList
  // relies on.
  for (const auto& [k, v] : ost.PrivateOptions) lavu.av_dict_set(&options, k.c_str(), v.c_str(), 0);
  // Checked only for H.264 with an explicit level above 0.
  if (type == AVMEDIA_TYPE_VIDEO && ost.Encoder->id == AV_CODEC_ID_H264 && enc->level > 0 &&
      !FitsH264Level(enc->level, enc->width, enc->height, av_q2d(enc->framerate))) {
    // A level the stream exceeds would be a false promise to players.
    Log(llWarning, Format("H.264 level %d is too low for %dx%d at %.3f pictures/s; the encoder chooses the level",
                          enc->level, enc->width, enc->height, av_q2d(enc->framerate)));
    // An unknown level leaves the choice to the encoder.
    enc->level = FF_LEVEL_UNKNOWN;
  }
  if (enc->thread_count == 0 && ThreadShare > 0) enc->thread_count = ThreadShare;
  int rc;
  ClearLibraryErrorsOfThisThread();
  {
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    // Options the encoder uses are removed from the dictionary during opening. The loop below
    // reports what remains.
    rc = lavc.avcodec_open2(enc, ost.Encoder, &options);
  }
  for (const AVDictionaryEntry* e = nullptr; (e = lavu.av_dict_get(options, "", e, AV_DICT_IGNORE_SUFFIX));)
    Log(llWarning, Format("Option %s not used by encoder %s", e->key, ost.Encoder->name));
  lavu.av_dict_free(&options);
  if (rc < 0) {
    const std::string message = Format(
        "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such as "
        "bit_rate, rate, width or height. Please check error log message to find out more detail information.",
        ost.FileIndex, ost.StreamIndex, StreamTypeName(type));
    Log(llError, message + " (" + LibraryErrorText(rc) + ")");
    Raise(WithLibraryReason(message));
  }
  ost.EncoderOpened = true;
  // The stream's parameters now mirror the opened encoder, and the header write in PrepareStreams
  // depends on this.
  lavc.avcodec_parameters_from_context(ost.Stream->codecpar, enc);
  // Muxers read the encoder's buffer model (and the like) from the stream.
  for (int i = 0; i < enc->nb_coded_side_data; ++i) {
    const AVPacketSideData& sd = enc->coded_side_data[i];
    if (uint8_t* dst = lavf.av_stream_new_side_data(ost.Stream, sd.type, sd.size)) memcpy(dst, sd.data, sd.size);
  }
  ost.Stream->time_base = enc->time_base;
  if (type == AVMEDIA_TYPE_VIDEO) ost.Stream->avg_frame_rate = enc->framerate;
  // Accumulates the extradata sizes of every opened encoder.
  extraSize_ += enc->extradata_size;
  if (type == AVMEDIA_TYPE_AUDIO) {
    // The FIFO starts with room for 1024 samples per channel.
    ost.Fifo = lavu.av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024);
    ost.AudioFrame = lavu.av_frame_alloc();
    if (!ost.Fifo || !ost.AudioFrame) Raise("av_fifo_alloc fail");
  }
  for (const std::string& entry : ost.BsfNames) {
    // The name is the text before '=', or the whole entry when there is none.
    const std::string name = entry.substr(0, entry.find('='));
    AVBSFContext* bsf = nullptr;
    if (lavc.av_bsf_alloc(lavc.av_bsf_get_by_name(name.c_str()), &bsf) < 0) Raise("Unknown bitstream filter " + name);
    ost.Bsfs.push_back(bsf);
    // Every filter is initialised from the stream's own parameters and time base.
    lavc.avcodec_parameters_copy(bsf->par_in, ost.Stream->codecpar);
    bsf->time_base_in = ost.Stream->time_base;
    if (lavc.av_bsf_init(bsf) < 0) Raise("Unknown bitstream filter " + name);
  }
  (void)index;
}

