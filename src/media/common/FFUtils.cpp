/*
 * Turns library error codes, microsecond times, media types and codec identities into text for
 * display, reads a stream's rotation and metadata, and loads whole files into buffers from the
 * library's allocator. It also gathers generic options before a conversion's real contexts exist.
 * AllocOptionContexts creates carrier contexts. SetDefaultOption puts each option on the carrier
 * that knows it and records its name. ApplyContextOptions later copies the recorded values from a
 * carrier onto a real context or into a dictionary, and FreeOptionContexts releases everything.
 */
#include "media/common/FFUtils.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>

#include "media/common/FFmpegLogger.h"
#include "media/common/MyUtils.h"

namespace {

std::string Trim(const char* text) { return text ? TrimText(text) : std::string(); }

}  // namespace

std::string LibraryErrorText(int code) {
  // The meanings callers show to users keep their familiar wording.
  struct Known {
    int code;
    const char* text;
  };
  static const Known kKnown[] = {
      {AVERROR(ENOENT), "No such file or directory"},
      {AVERROR(EIO), "I/O error"},
      {AVERROR(ENOMEM), "Not enough memory"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_EOF, "End of file"},
      {AVERROR(EDOM), "Number syntax expected in filename"},
      {AVERROR(EILSEQ), "Unknown format"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
      {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
  };
  // The fixed table is searched first, so its codes need no library loaded; other codes use
  // av_strerror when it is loaded, and the code number otherwise or when that call fails.
  for (const Known& k : kKnown)
    if (k.code == code) return k.text;
  if (lavu.av_strerror) {
    char buf[AV_ERROR_MAX_STRING_SIZE * 2] = {};
    if (lavu.av_strerror(code, buf, sizeof buf) == 0) return buf;
  }
  return Format("Error number %d occurred", code);
}

std::string FormatLibraryError(const std::string& prefix, int code) {
  return prefix + ": " + LibraryErrorText(code);
}

int DisplayRotation(const AVStream* st) {
  size_t size = 0;
  const uint8_t* matrix = lavf.av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The side data must hold a full 3x3 matrix of nine 32-bit integers; shorter or missing data
  // means no turn.
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  const double counterClockwise = lavu.av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(counterClockwise)) return 0;
  // The counter-clockwise angle is negated to clockwise, rounded to quarter turns and folded into
  // 0..3 even when negative. For example, 90 gives quarter -1, then ((-1 % 4) + 4) % 4 = 3, which
  // is 270.
  const long quarter = std::lround(-counterClockwise / 90.0);
  return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
}

bool IsAttachedPicture(const AVStream* st) { return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

std::string TimeToText(int64_t t) {
  if (t == AV_NOPTS_VALUE) return "N/A";
  // Example: 3723456789 microseconds gives secs 3723, then 1 hour, 2 minutes, 3 seconds and 456
  // ms, shown as "01:02:03.456".
  int64_t secs = t / 1000000;
  int64_t hours = secs / 60 / 60;
  int64_t minutes = (secs / 60) % 60;
  int64_t seconds = secs % 60;
  int64_t ms = (t % 1000000) * 1000 / 1000000;
  return Format("%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64 ".%.3" PRId64, hours, minutes, seconds,
                ms);
}

std::string MediaTypeName(int type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return "Video";
    case AVMEDIA_TYPE_AUDIO: return "Audio";
    case AVMEDIA_TYPE_DATA: return "Data";
    case AVMEDIA_TYPE_SUBTITLE: return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "Attachment";
    default: return "Unknown";
  }
}

std::string MetadataValue(const AVDictionary* metadata, const std::string& key,
                          const std::string& defaultValue) {
  // A null dictionary, an unloaded av_dict_get, an absent key or an entry without a value all
  // yield defaultValue; only the first matching entry is used.
  if (!metadata || !lavu.av_dict_get) return defaultValue;
  const AVDictionaryEntry* e = lavu.av_dict_get(metadata, key.c_str(), nullptr, 0);
  return e && e->value ? e->value : defaultValue;
}

std::string CodecNameText(AVCodecID id, uint32_t tag, const char* ownName, bool forEncoder) {
  const AVCodec* codec = forEncoder ? lavc.avcodec_find_encoder(id) : lavc.avcodec_find_decoder(id);
  if (codec) {
    std::string longName = Trim(codec->long_name);
    if (longName.empty()) return codec->name;
    return Format("%s(%s)", codec->name, longName.c_str());
  }
  if (id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  std::string own = Trim(ownName);
  if (!own.empty()) return own;
  // Without a codec or its own name, the tag's four bytes, lowest first, are shown as characters
  // plus hex when all of them are printable ASCII (32 to 126), so tag 0x31637661 gives "avc1 /
  // 0x31637661"; otherwise only the hex is shown.
  char c[4];
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    c[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    if (static_cast<unsigned char>(c[i]) < 32 || static_cast<unsigned char>(c[i]) > 126)
      printable = false;
  }
  if (printable) return Format("%c%c%c%c / 0x%04X", c[0], c[1], c[2], c[3], tag);
  return Format("0x%04x", tag);
}

std::string CodecNameText(const AVCodecParameters* par, bool forEncoder) {
  // Parameters carry no name of their own; the descriptor's serves.
  const AVCodecDescriptor* d = lavc.avcodec_descriptor_get(par->codec_id);
  return CodecNameText(par->codec_id, par->codec_tag, d ? d->name : nullptr, forEncoder);
}

std::string CodecNameText(const AVCodecContext* ctx, bool forEncoder) {
  return CodecNameText(ctx->codec_id, ctx->codec_tag, ctx->codec ? ctx->codec->name : nullptr,
                       forEncoder);
}

int ReadWholeFile(const std::string& name, uint8_t*& buffer, int64_t& size) {
  buffer = nullptr;
  size = 0;
  FILE* f = crt.fopen(name.c_str(), "rb");
  if (!f) return -1;
  crt.fseek(f, 0, SEEK_END);
  long length = crt.ftell(f);
  crt.fseek(f, 0, SEEK_SET);
  if (length < 0) {
    crt.fclose(f);
    return -1;
  }
  // The extra byte holds the terminating 0, and the buffer must be freed with av_free. An empty
  // file still gets a 1-byte buffer and size 1.
  buffer = static_cast<uint8_t*>(lavu.av_malloc(static_cast<size_t>(length) + 1));
  if (!buffer) {
    crt.fclose(f);
    return AVERROR(ENOMEM);
  }
  size_t got = crt.fread(buffer, 1, static_cast<size_t>(length), f);
  crt.fclose(f);
  // The 0 goes after the bytes actually read, so a short read gives a size smaller than length +
  // 1.
  buffer[got] = 0;
  size = static_cast<int64_t>(got) + 1;
  return 0;
}

// ---- generic option contexts

void ClearOptionContexts(TOptionContexts& c) {
  // Only drops pointers and names without freeing them, so contexts that are still allocated must
  // go through FreeOptionContexts first.
  c.OptNames.clear();
  c.OptNameCount = 0;
  for (auto& ctx : c.CodecOpts) ctx = nullptr;
  c.FormatOpts = nullptr;
  c.ScalerOpts = nullptr;
}

void AllocOptionContexts(TOptionContexts& c, int scalerFlags) {
  for (int type = 0; type < AVMEDIA_TYPE_NB; ++type) {
    // A context with no codec carries only the generic codec options. A failed allocation leaves
    // its slot null, and the set, apply and free code skips null slots.
    c.CodecOpts[type] = lavc.avcodec_alloc_context3(nullptr);
    if (c.CodecOpts[type]) c.CodecOpts[type]->codec_type = static_cast<AVMediaType>(type);
  }
  c.FormatOpts = lavf.avformat_alloc_context();
  c.ScalerOpts = sws.sws_getContext(16, 16, static_cast<AVPixelFormat>(0), 16, 16,
                                    static_cast<AVPixelFormat>(0), scalerFlags, nullptr, nullptr,
                                    nullptr);
}

void FreeOptionContexts(TOptionContexts& c) {
  for (auto& ctx : c.CodecOpts)
    if (ctx) lavc.avcodec_free_context(&ctx);
  if (c.FormatOpts) {
    lavf.avformat_free_context(c.FormatOpts);
    c.FormatOpts = nullptr;
  }
  if (c.ScalerOpts) {
    sws.sws_freeContext(c.ScalerOpts);
    c.ScalerOpts = nullptr;
  }
  c.OptNames.clear();
  c.OptNameCount = 0;
}

bool SetDefaultOption(TOptionContexts& c, const std::string& rawName, const std::string& rawValue,
                      TSetOptionResult* outcome) {
  // If the name or the value is empty after trimming, the call reports NotFound and returns false
  // without touching any context.
  const std::string name = Trim(rawName.c_str());
  const std::string value = Trim(rawValue.c_str());
  if (outcome) *outcome = TSetOptionResult::NotFound;
  if (name.empty() || value.empty()) return false;

  // Masks per media type: video, audio, data, subtitle, attachment.
  static const int kTypeMask[AVMEDIA_TYPE_NB] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM,
                                                 0, AV_OPT_FLAG_SUBTITLE_PARAM, 0};
  const AVOption* found = nullptr;
  int result = 0;
  // An option known to several media types is set on each of them under that type's flag mask, and
  // the loop stops at the first refused value. A mask of 0 for data and attachment places no limit
  // on the search.
  for (int type = 0; type < AVMEDIA_TYPE_NB && result >= 0; ++type) {
    if (!c.CodecOpts[type]) continue;
    const AVOption* o = lavu.av_opt_find(c.CodecOpts[type], name.c_str(), nullptr, kTypeMask[type], 0);
    if (!o) continue;
    found = o;
    result = lavu.av_opt_set(c.CodecOpts[type], name.c_str(), value.c_str(), 0);
  }
  if (!found) {
    // Only when no codec context knows the name are the format and then the scaler context tried;
    // the first one that has it takes the value.
    for (void* ctx : {static_cast<void*>(c.FormatOpts), static_cast<void*>(c.ScalerOpts)}) {
      if (!ctx) continue;
      if (const AVOption* o = lavu.av_opt_find(ctx, name.c_str(), nullptr, 0, 0)) {
        found = o;
        result = lavu.av_opt_set(ctx, name.c_str(), value.c_str(), 0);
        break;
      }
    }
  }
  if (!found && name.size() > 1) {
    // "ab", "vb", "sfoo": the option of that one media type.
    int type = -1;
    if (name[0] == 'a') type = AVMEDIA_TYPE_AUDIO;
    if (name[0] == 'v') type = AVMEDIA_TYPE_VIDEO;
    if (name[0] == 's') type = AVMEDIA_TYPE_SUBTITLE;
    if (type >= 0 && c.CodecOpts[type]) {
      const std::string rest = name.substr(1);
      if (const AVOption* o = lavu.av_opt_find(c.CodecOpts[type], rest.c_str(), nullptr, 0, 0)) {
        found = o;
        result = lavu.av_opt_set(c.CodecOpts[type], rest.c_str(), value.c_str(), 0);
      }
    }
  }
  // A refusal from any context gives Invalid, even if an earlier context accepted the value, and
  // nothing is recorded.
  if (found && result < 0) {
    lavu.av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(),
                name.c_str());
    if (outcome) *outcome = TSetOptionResult::Invalid;
    return false;
  }
  if (!found) return false;
  if (outcome) *outcome = TSetOptionResult::Set;
  // The recorded name is the name that was found, so "ab" is recorded as "b". A name set twice is
  // recorded, and later applied, twice.
  c.OptNames.emplace_back(found->name);
  c.OptNameCount = static_cast<int>(c.OptNames.size());
  if ((c.CodecOpts[AVMEDIA_TYPE_VIDEO] && c.CodecOpts[AVMEDIA_TYPE_VIDEO]->debug) ||
      (c.FormatOpts && c.FormatOpts->debug))
    FFLogger().SetLogLevel(llDebug);
  return true;
}

namespace {
template <typename Store>
void ForEachContextOption(const TOptionContexts& c, void* source, int flags, Store store) {
  if (!source) return;
  for (const std::string& name : c.OptNames) {
    // A recorded name that the source lacks, or has without all of flags, is skipped; the string
    // from av_opt_get is freed whether or not it was stored.
    const AVOption* o = lavu.av_opt_find(source, name.c_str(), nullptr, flags, 0);
    if (!o) continue;
    uint8_t* text = nullptr;
    if (lavu.av_opt_get(source, name.c_str(), 0, &text) >= 0 && text) {
      store(name, reinterpret_cast<const char*>(text));
    }
    lavu.av_free(text);
  }
}
}  // namespace

void ApplyContextOptions(const TOptionContexts& c, void* target, void* source, int flags) {
  if (!target) return;
  ForEachContextOption(c, source, flags, [&](const std::string& name, const char* text) {
    lavu.av_opt_set(target, name.c_str(), text, 0);
  });
}

void ApplyContextOptions(const TOptionContexts& c, AVDictionary** target, void* source, int flags) {
  ForEachContextOption(c, source, flags, [&](const std::string& name, const char* text) {
    lavu.av_dict_set(target, name.c_str(), text, 0);
  });
}

// ---- picture to bitmap
