/*
 * Draws one subtitle stream into decoded pictures. Open probes the stream with a reader of its own
 * and picks text or bitmap by the codec descriptor. Text goes through a filter graph (buffer,
 * optional turn, subtitles renderer, turn back, buffersink) that is rebuilt whenever picture size
 * or format changes. Bitmap subtitles are decoded into a time-ordered deque of events and blended,
 * component by component, into a writable copy held in out_. Open calls Close first, so one burner
 * can be reopened, and Burn dispatches on text_.
 */
#include "media/engine/SubtitleBurner.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "media/common/FFUtils.h"
#include "media/common/FFmpegException.h"
#include "media/common/FFmpegLogger.h"
#include "media/common/MyUtils.h"
#include "media/loader/FFmpegLoader.h"

namespace {

// Packet times and durations are rescaled into this base, so all event times are in AV_TIME_BASE
// microseconds.
constexpr AVRational kMicroseconds = {1, AV_TIME_BASE};

// One colour of a subtitle's palette in the picture's components, at their depth.
struct TComponents {
  int Value[3] = {};
  // Taken from the top byte of the ARGB entry: 0 is fully transparent, 255 fully opaque.
  int Alpha = 0;  // 0..255
};

// The picture's components for an ARGB palette entry: R, G, B for RGB
// formats, else Y, Cb, Cr in the picture's matrix and range.
TComponents ToPictureComponents(uint32_t argb, const AVPixFmtDescriptor* d, const AVFrame* frame) {
  TComponents c;
  c.Alpha = static_cast<int>(argb >> 24);
  const double r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
  const int depth = d->comp[0].depth;
  if (d->flags & AV_PIX_FMT_FLAG_RGB) {
    const double rgb[3] = {r, g, b};
    // Stretches 0..255 to the component's depth: at 10 bits, 255 becomes 1023 and 128 becomes
    // lround(513.5) = 514.
    for (int i = 0; i < 3; ++i) c.Value[i] = static_cast<int>(std::lround(rgb[i] * ((1 << depth) - 1) / 255));
    return c;
  }
  double kr = 0.299, kb = 0.114;  // BT.601, the pictures' usual matrix when none is told
  const AVColorSpace space = ColorSpaceOf(*frame);
  // An unspecified matrix on a picture taller than 576 lines is taken as BT.709, the HD case.
  if (space == AVCOL_SPC_BT709 || (space == AVCOL_SPC_UNSPECIFIED && frame->height > 576))
    kr = 0.2126, kb = 0.0722;
  if (space == AVCOL_SPC_BT2020_NCL || space == AVCOL_SPC_BT2020_CL) kr = 0.2627, kb = 0.0593;
  const double y = kr * r + (1 - kr - kb) * g + kb * b;
  // y stays in 0..255 like its inputs; white (255, 255, 255) gives y = 255 and cb = cr = 0.
  const double cb = (b - y) / (2 * (1 - kb)), cr = (r - y) / (2 * (1 - kr));  // -127.5 .. 127.5
  const bool full = ColorRangeOf(*frame) == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
                    frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P;
  const double scale = (1 << depth) / 256.0;
  const double yy = full ? y : 16 + y * 219 / 255;
  // Limited range squeezes luma into 16..235 and chroma into 16..240 (8-bit terms). White in 8-bit
  // limited range gives yy = 235 and cc = 128, and at depth 10 the scale of 4 gives 940 and 512.
  const double cc[2] = {full ? 128 + cb : 128 + cb * 224 / 255, full ? 128 + cr : 128 + cr * 224 / 255};
  const int maxValue = (1 << depth) - 1;
  // The clamp keeps rounding inside the depth: full-range chroma can reach 255.5, and lround makes
  // that 256, which is clamped to 255 at 8 bits.
  c.Value[0] = std::clamp(static_cast<int>(std::lround(yy * scale)), 0, maxValue);
  for (int i = 0; i < 2; ++i) c.Value[1 + i] = std::clamp(static_cast<int>(std::lround(cc[i] * scale)), 0, maxValue);
  return c;
}

// Reads and writes one component of one pixel, for any byte-addressed format.
struct TComponentAccess {
  const AVComponentDescriptor* Comp;
  bool BigEndian;
  // Word size that holds the component with its shift: a 10-bit component shifted by 6 needs 16
  // bits, so 2 bytes.
  int Bytes() const {
    const int bits = Comp->depth + Comp->shift;
    return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
  }
  uint32_t Word(const uint8_t* p) const {
    switch (Bytes()) {
      case 1: return p[0];
      case 2: return BigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
      default:
        return BigEndian ? (uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3])
                         : (uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    }
  }
  // Writes the low byte first, placed at the far end for big-endian words, so it mirrors Word.
  void SetWord(uint8_t* p, uint32_t w) const {
    const int n = Bytes();
    for (int i = 0; i < n; ++i) p[BigEndian ? n - 1 - i : i] = static_cast<uint8_t>(w >> (8 * i));
  }
  // x and y are in the plane's own sample grid, so subsampled chroma planes take chroma
  // coordinates.
  uint8_t* At(AVFrame* f, int x, int y) const {
    return f->data[Comp->plane] + static_cast<ptrdiff_t>(y) * f->linesize[Comp->plane] +
           static_cast<ptrdiff_t>(x) * Comp->step + Comp->offset;
  }
  void Blend(AVFrame* f, int x, int y, int value, int alpha) const {
    uint8_t* p = At(f, x, y);
    const uint32_t word = Word(p);
    // The mask keeps the other bits of a shared word as they were, for formats that pack several
    // components into one word.
    const uint32_t mask = ((1u << Comp->depth) - 1) << Comp->shift;
    const int old = static_cast<int>((word & mask) >> Comp->shift);
    // Rounded alpha blend: old 16, value 235 and alpha 128 give (2032 + 30080 + 127) / 255 = 126.
    const int blended = (old * (255 - alpha) + value * alpha + 127) / 255;
    SetWord(p, (word & ~mask) | (static_cast<uint32_t>(blended) << Comp->shift & mask));
  }
};

}  // namespace

// An unknown codec id has no descriptor and yields false.
bool CodecHasProp(AVCodecID id, int prop) {
  const AVCodecDescriptor* d = lavc.avcodec_descriptor_get(id);
  return d && (d->props & prop);
}

TSubtitleBurner::~TSubtitleBurner() { Close(); }

void TSubtitleBurner::Fail(const std::string& why) const {
  throw FFmpegException(Format("Cannot burn subtitle stream #%d of %s: %s", stream_, name_.c_str(), why.c_str()));
}

void TSubtitleBurner::Open(const std::string& url, const std::string& name, int stream, int64_t startUs, int width,
                           int height, AVPixelFormat format, int rotation) {
  // Frees any earlier stream first, so a burner can be reopened without leaking.
  Close();
  rotation_ = rotation;
  url_ = url;
  name_ = name;
  stream_ = stream;
  // Which kind of subtitle it is, from a reader of its own (the conversion's
  // reader is not disturbed).
  ctx_ = lavf.avformat_alloc_context();
  if (!ctx_) Fail("out of memory");
  int rc = lavf.avformat_open_input(&ctx_, url.c_str(), nullptr, nullptr);
  if (rc < 0) {
    // avformat_open_input frees the context on failure; nulling it keeps Close from freeing it a
    // second time.
    ctx_ = nullptr;
    Fail(LibraryErrorText(rc));
  }
  {
    // The same recursive lock guards avcodec_open2 and avcodec_free_context below.
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    rc = lavf.avformat_find_stream_info(ctx_, nullptr);
  }
  if (rc < 0) Fail(LibraryErrorText(rc));
  if (stream < 0 || stream >= static_cast<int>(ctx_->nb_streams) ||
      ctx_->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
    Fail("not a subtitle stream");
  // Anything not flagged as a bitmap subtitle goes the text way, including a codec that carries
  // neither property.
  text_ = !CodecHasProp(ctx_->streams[stream]->codecpar->codec_id, AV_CODEC_PROP_BITMAP_SUB);
  // The renderer counts the file's subtitle streams only.
  subtitleIndex_ = 0;
  // For streams video, audio, subtitle, subtitle with stream = 3, subtitleIndex_ becomes 1.
  for (int i = 0; i < stream; ++i)
    if (ctx_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) ++subtitleIndex_;
  if (text_) {
    // The renderer reads the file itself through its filename option, so this reader is no longer
    // needed.
    lavf.avformat_close_input(&ctx_);
    // Without the picture's geometry yet, the first picture builds it.
    if (width > 0 && height > 0 && format != AV_PIX_FMT_NONE) BuildGraph(width, height, format, AVRational{0, 1});
  } else {
    // Bitmap subtitles keep the reader open; ReadEvent pulls packets from it.
    OpenPictures(startUs);
  }
}

// Leaves the state Open expects. graphFormat_ = -1 forces the next text burn to rebuild the graph,
// and eof_ is reset for a new reader.
void TSubtitleBurner::Close() {
  lavfi.avfilter_graph_free(&graph_);
  src_ = sink_ = nullptr;
  graphW_ = graphH_ = 0;
  graphFormat_ = -1;
  for (TEvent& e : events_) lavc.avsubtitle_free(&e.Sub);
  events_.clear();
  if (dec_) {
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    lavc.avcodec_free_context(&dec_);
  }
  lavc.av_packet_free(&pkt_);
  if (ctx_) lavf.avformat_close_input(&ctx_);
  lavu.av_frame_free(&out_);
  eof_ = false;
}

AVFrame* TSubtitleBurner::Burn(AVFrame* frame, int64_t timeUs) {
  // The frame passed in is only read; any drawing happens on out_.
  return text_ ? BurnText(frame, timeUs) : BurnPictures(frame, timeUs);
}

// ---- text: buffer -> subtitles -> a sink that takes the picture's own format

void TSubtitleBurner::BuildGraph(int width, int height, int format, AVRational sar) {
  // Called again when the picture's geometry changes, so the old graph and its filter pointers are
  // dropped first.
  lavfi.avfilter_graph_free(&graph_);
  src_ = sink_ = nullptr;
  const AVFilter* renderer = lavfi.avfilter_get_by_name("subtitles");
  if (!renderer) Fail("the filter library has no subtitle renderer (libass)");
  graph_ = lavfi.avfilter_graph_alloc();
  if (!graph_) Fail("out of memory");
  if (!sar.num || !sar.den) sar = AVRational{0, 1};
  // A time base of 1/AV_TIME_BASE lets BurnText feed microsecond times straight in as pts.
  const std::string srcArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", width, height,
                                     format, AV_TIME_BASE, sar.num, sar.den);
  int rc = lavfi.avfilter_graph_create_filter(&src_, lavfi.avfilter_get_by_name("buffer"), "in", srcArgs.c_str(),
                                              nullptr, graph_);
  if (rc < 0) Fail("buffer source: " + LibraryErrorText(rc));
  // The file name goes in as an option value, so no character in it is
  // taken for filter syntax.
  AVFilterContext* render = lavfi.avfilter_graph_alloc_filter(graph_, renderer, "burn");
  if (!render) Fail("out of memory");
  if (lavu.av_opt_set(render, "filename", url_.c_str(), AV_OPT_SEARCH_CHILDREN) < 0 ||
      lavu.av_opt_set_int(render, "stream_index", subtitleIndex_, AV_OPT_SEARCH_CHILDREN) < 0)
    Fail("the subtitle renderer takes no file name");
  // Clearing first means any text collected after a failed init comes from this renderer's own log
  // lines.
  ClearLibraryErrorsOfThisThread();
  rc = lavfi.avfilter_init_str(render, nullptr);
  if (rc < 0) {
    const std::string reason = LibraryErrorsOfThisThread();
    Fail(reason.empty() ? LibraryErrorText(rc) : reason);
  }
  rc = lavfi.avfilter_graph_create_filter(&sink_, lavfi.avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          graph_);
  if (rc < 0) Fail("buffer sink: " + LibraryErrorText(rc));
  // The sink takes only the picture's own format, so the renderer's output is converted back to
  // it.
  const int formats[] = {format};
  // The result lands in rc, so a failure here skips every later chain and link step and ends in
  // Fail.
  rc = lavu.av_opt_set_bin(sink_, "pix_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof formats,
                           AV_OPT_SEARCH_CHILDREN);
  // A picture stored turned is turned upright for the text and back after,
  // so that the text stands upright once the picture is shown turned.
  using TTurn = std::vector<std::pair<const char*, const char*>>;
  const TTurn flips = {{"hflip", ""}, {"vflip", ""}};
  // 90 and 270 use opposite transposes going in and coming back. 180 uses both flips, which undo
  // themselves. Any other value adds no filter.
  const TTurn upright = rotation_ == 90 ? TTurn{{"transpose", "dir=clock"}}
                        : rotation_ == 270 ? TTurn{{"transpose", "dir=cclock"}}
                        : rotation_ == 180 ? flips : TTurn{};
  const TTurn back = rotation_ == 90 ? TTurn{{"transpose", "dir=cclock"}}
                     : rotation_ == 270 ? TTurn{{"transpose", "dir=clock"}}
                     : rotation_ == 180 ? flips : TTurn{};
  // Links from after the chain of filters made for turn; returns the last one.
  auto chain = [&](AVFilterContext* from, const TTurn& turn) {
    for (const auto& [filter, args] : turn) {
      AVFilterContext* f = nullptr;
      if (rc >= 0) rc = lavfi.avfilter_graph_create_filter(&f, lavfi.avfilter_get_by_name(filter), nullptr, args,
                                                           nullptr, graph_);
      if (rc >= 0) rc = lavfi.avfilter_link(from, 0, f, 0);
      if (rc >= 0) from = f;
    }
    return from;
  };
  AVFilterContext* turned = chain(src_, upright);
  if (rc >= 0) rc = lavfi.avfilter_link(turned, 0, render, 0);
  AVFilterContext* last = chain(render, back);
  if (rc >= 0) rc = lavfi.avfilter_link(last, 0, sink_, 0);
  if (rc >= 0) rc = lavfi.avfilter_graph_config(graph_, nullptr);
  if (rc < 0) Fail(LibraryErrorText(rc));
  // Recorded so BurnText rebuilds only when a picture differs from these.
  graphW_ = width;
  graphH_ = height;
  graphFormat_ = format;
}

AVFrame* TSubtitleBurner::BurnText(AVFrame* frame, int64_t timeUs) {
  if (!graph_ || frame->width != graphW_ || frame->height != graphH_ || frame->format != graphFormat_)
    BuildGraph(frame->width, frame->height, frame->format, frame->sample_aspect_ratio);
  const int64_t pts = frame->pts;
  // The renderer picks events by pts, so the subtitle-clock time is fed in. The caller's pts is
  // restored right after so its frame is left as it was.
  frame->pts = timeUs;
  // KEEP_REF leaves the caller's reference to frame in place.
  int rc = lavfi.av_buffersrc_add_frame_flags(src_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  frame->pts = pts;
  if (rc < 0) Fail(LibraryErrorText(rc));
  if (!out_) out_ = lavu.av_frame_alloc();
  if (!out_) Fail("out of memory");
  // Drops the previous output's reference before it is reused.
  lavu.av_frame_unref(out_);
  // One picture in is expected to give one out; any failure to get it, including none ready, ends
  // in Fail.
  rc = lavfi.av_buffersink_get_frame(sink_, out_);
  if (rc < 0) Fail(LibraryErrorText(rc));
  // The output carries the caller's original pts, not the subtitle-clock time.
  out_->pts = pts;
  return out_;
}

// ---- pictures: decoded from their own reader, drawn at their times

void TSubtitleBurner::OpenPictures(int64_t startUs) {
  for (unsigned i = 0; i < ctx_->nb_streams; ++i)
    if (static_cast<int>(i) != stream_) ctx_->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* st = ctx_->streams[stream_];
  const AVCodec* decoder = lavc.avcodec_find_decoder(st->codecpar->codec_id);
  if (!decoder) Fail("no decoder for " + std::string(lavc.avcodec_get_name(st->codecpar->codec_id)));
  dec_ = lavc.avcodec_alloc_context3(decoder);
  pkt_ = lavc.av_packet_alloc();
  if (!dec_ || !pkt_) Fail("out of memory");
  lavc.avcodec_parameters_to_context(dec_, st->codecpar);
  dec_->pkt_timebase = st->time_base;
  int rc;
  {
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    rc = lavc.avcodec_open2(dec_, decoder, nullptr);
  }
  if (rc < 0) Fail(LibraryErrorText(rc));
  // With stream -1 the time is in AV_TIME_BASE units; BACKWARD lands at or before startUs, so a
  // subtitle already showing at startUs is read.
  if (startUs > 0) lavf.av_seek_frame(ctx_, -1, startUs, AVSEEK_FLAG_BACKWARD);
}

// Reads packets until one decodes to a subtitle, appends it and returns true; a read error or the
// end sets eof_ for good.
bool TSubtitleBurner::ReadEvent() {
  while (!eof_) {
    const int rc = lavf.av_read_frame(ctx_, pkt_);
    if (rc == AVERROR(EAGAIN)) continue;
    if (rc < 0) {
      eof_ = true;
      break;
    }
    // A packet without pts cannot be placed in time and is dropped.
    if (pkt_->stream_index != stream_ || pkt_->pts == AV_NOPTS_VALUE) {
      lavc.av_packet_unref(pkt_);
      continue;
    }
    TEvent e;
    int got = 0;
    const int used = lavc.avcodec_decode_subtitle2(dec_, &e.Sub, &got, pkt_);
    const AVRational tb = ctx_->streams[stream_]->time_base;
    const int64_t packetUs = lavu.av_rescale_q(pkt_->pts, tb, kMicroseconds);
    const int64_t durationUs = pkt_->duration > 0 ? lavu.av_rescale_q(pkt_->duration, tb, kMicroseconds) : 0;
    lavc.av_packet_unref(pkt_);
    if (used < 0) Fail("the stream cannot be decoded (" + LibraryErrorText(used) + ")");
    if (!got) continue;
    // The subtitle's own pts is already in microseconds, and the display times are milliseconds
    // from it. pts 10,000,000 with start 0 and end 2500 shows from 10.0 s to 12.5 s.
    const int64_t base = e.Sub.pts != AV_NOPTS_VALUE ? e.Sub.pts : packetUs;
    e.StartUs = base + static_cast<int64_t>(e.Sub.start_display_time) * 1000;
    // An end the subtitle does not tell comes from its packet, else the next one.
    if (e.Sub.end_display_time > e.Sub.start_display_time && e.Sub.end_display_time < UINT32_MAX / 2)
      e.EndUs = base + static_cast<int64_t>(e.Sub.end_display_time) * 1000;
    else if (durationUs > 0)
      e.EndUs = packetUs + durationUs;
    events_.push_back(e);
    return true;
  }
  return false;
}

AVFrame* TSubtitleBurner::WritableCopy(const AVFrame* frame) {
  // The previous copy may still be held by the encoder (look-ahead).
  if (out_ && (out_->width != frame->width || out_->height != frame->height || out_->format != frame->format ||
               !lavu.av_frame_is_writable(out_)))
    lavu.av_frame_free(&out_);
  if (!out_) {
    out_ = lavu.av_frame_alloc();
    if (!out_) Fail("out of memory");
    out_->width = frame->width;
    out_->height = frame->height;
    out_->format = frame->format;
    if (lavu.av_frame_get_buffer(out_, 0) < 0) Fail("out of memory");
  }
  if (lavu.av_frame_copy(out_, frame) < 0) Fail("the picture cannot be copied");
  // Carries pts and the other frame properties over to the copy.
  lavu.av_frame_copy_props(out_, frame);
  return out_;
}

AVFrame* TSubtitleBurner::BurnPictures(AVFrame* frame, int64_t timeUs) {
  // Read until a subtitle starts after this picture: then the one before it is current.
  while (!eof_ && (events_.empty() || events_.back().StartUs <= timeUs)) ReadEvent();
  while (events_.size() > 1 && events_[1].StartUs <= timeUs) {
    lavc.avsubtitle_free(&events_.front().Sub);
    events_.pop_front();
  }
  if (events_.empty()) return frame;
  const TEvent& e = events_.front();
  // An event is cut off where the next one starts, which also bounds an INT64_MAX end.
  const int64_t end = events_.size() > 1 ? std::min(e.EndUs, events_[1].StartUs) : e.EndUs;
  // A subtitle with no rectangles, such as one that clears the screen, leaves the picture as it
  // is.
  if (timeUs < e.StartUs || timeUs >= end || e.Sub.num_rects == 0) return frame;

  const AVPixFmtDescriptor* d = lavu.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // Blend needs integer components it can address by bytes, so palette, bit-packed, hardware and
  // float formats are refused.
  if (!d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                         AV_PIX_FMT_FLAG_FLOAT)))
    Fail(Format("pictures in %s cannot take it", d ? d->name : "an unknown format"));
  AVFrame* out = WritableCopy(frame);
  // Subtitles are drawn for a picture size of their own; a picture of
  // another size gets them scaled.
  const int canvasW = dec_->width > 0 ? dec_->width : frame->width;
  const int canvasH = dec_->height > 0 ? dec_->height : frame->height;
  const bool hasAlpha = d->flags & AV_PIX_FMT_FLAG_ALPHA;
  // Only colour components are blended; an alpha component is left untouched, and gray formats
  // blend just one.
  const int colours = std::min(3, d->nb_components - (hasAlpha ? 1 : 0));
  const bool bigEndian = d->flags & AV_PIX_FMT_FLAG_BE;
  for (unsigned r = 0; r < e.Sub.num_rects; ++r) {
    const AVSubtitleRect* rect = e.Sub.rects[r];
    if (rect->type != SUBTITLE_BITMAP || rect->w <= 0 || rect->h <= 0 || !rect->data[0] || !rect->data[1]) continue;
    const auto* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
    // Indices at or beyond paletteSize are skipped below, so the 256-entry table is never read
    // past what was filled.
    const int paletteSize = std::clamp(rect->nb_colors, 0, 256);
    TComponents inPicture[256];
    // Each palette entry is converted once per rectangle rather than once per pixel.
    for (int i = 0; i < paletteSize; ++i) inPicture[i] = ToPictureComponents(palette[i], d, frame);
    // The rectangle in picture pixels.
    const int x0 = static_cast<int>(static_cast<int64_t>(rect->x) * frame->width / canvasW);
    const int y0 = static_cast<int>(static_cast<int64_t>(rect->y) * frame->height / canvasH);
    const int x1 = static_cast<int>(static_cast<int64_t>(rect->x + rect->w) * frame->width / canvasW);
    const int y1 = static_cast<int>(static_cast<int64_t>(rect->y + rect->h) * frame->height / canvasH);
    for (int c = 0; c < colours; ++c) {
      const TComponentAccess access{&d->comp[c], bigEndian};
      // Chroma planes of YUV formats have fewer samples: each takes the
      // subtitle pixel at its top-left luma position.
      const bool sub = !(d->flags & AV_PIX_FMT_FLAG_RGB) && (c == 1 || c == 2);
      const int sw = sub ? d->log2_chroma_w : 0, sh = sub ? d->log2_chroma_h : 0;
      const int planeW = AV_CEIL_RSHIFT(frame->width, sw), planeH = AV_CEIL_RSHIFT(frame->height, sh);
      // The start rounds down and the end up, so partly covered chroma samples are drawn. In
      // 4:2:0, x0 = 5 and x1 = 10 give samples 2 to 4.
      const int cx0 = std::max(0, x0 >> sw), cy0 = std::max(0, y0 >> sh);
      const int cx1 = std::min(planeW, AV_CEIL_RSHIFT(x1, sw)), cy1 = std::min(planeH, AV_CEIL_RSHIFT(y1, sh));
      for (int cy = cy0; cy < cy1; ++cy) {
        // Maps the plane row back to a luma row, then to a canvas row, to find the subtitle pixel
        // it shows.
        const int64_t canvasY = static_cast<int64_t>(cy << sh) * canvasH / frame->height;
        const int ry = static_cast<int>(canvasY) - rect->y;
        if (ry < 0 || ry >= rect->h) continue;
        const uint8_t* row = rect->data[0] + static_cast<ptrdiff_t>(ry) * rect->linesize[0];
        for (int cx = cx0; cx < cx1; ++cx) {
          const int64_t canvasX = static_cast<int64_t>(cx << sw) * canvasW / frame->width;
          const int rx = static_cast<int>(canvasX) - rect->x;
          // Scaling can land just outside the rectangle at its edges; those positions are skipped.
          if (rx < 0 || rx >= rect->w || row[rx] >= paletteSize) continue;
          const TComponents& colour = inPicture[row[rx]];
          if (colour.Alpha == 0) continue;
          access.Blend(out, cx, cy, colour.Value[c], colour.Alpha);
        }
      }
    }
  }
  return out;
}
