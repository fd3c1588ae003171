// Texts for library errors, times, media types and codecs; facts of streams;
// the generic option contexts. All need the media libraries loaded unless said
// otherwise.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/loader/FFmpegLibs.h"

// prefix + ": " + the text of a library error code. Needs nothing loaded for
// the codes of the fixed table.
std::string FormatLibraryError(const std::string& prefix, int code);
// The text alone.
std::string LibraryErrorText(int code);

// "hh:mm:ss.mmm" of a time in microseconds (hours not wrapped); "N/A" for
// AV_NOPTS_VALUE. Needs nothing loaded.
std::string TimeToText(int64_t timeUs);
// The clockwise turn (0, 90, 180 or 270 degrees) that shows the stream's
// pictures upright, from its display matrix.
int DisplayRotation(const AVStream* st);
// Cover art and the like: one still picture, not a video to convert.
bool IsAttachedPicture(const AVStream* st);
// "Video", "Audio", "Data", "Subtitle", "Attachment" or "Unknown".
std::string MediaTypeName(int type);
std::string MetadataValue(const AVDictionary* metadata, const std::string& key,
                          const std::string& defaultValue);
// The codec's name for showing: "short(long)" when the library knows it.
std::string CodecNameText(AVCodecID id, uint32_t codecTag, const char* ownName, bool forEncoder);
std::string CodecNameText(const AVCodecParameters* par, bool forEncoder);
std::string CodecNameText(const AVCodecContext* ctx, bool forEncoder);

// Reads a whole file into a library-allocated buffer with a 0 byte after the
// data; size counts that byte. 0, or -1 (cannot open), or -12 (no memory).
int ReadWholeFile(const std::string& name, uint8_t*& buffer, int64_t& size);

// Generic codec, format and scaler options of one conversion, collected
// before the real contexts exist and applied to them later.
struct TOptionContexts {
  std::vector<std::string> OptNames;  // names set so far, in order of setting
  int OptNameCount = 0;
  AVCodecContext* CodecOpts[AVMEDIA_TYPE_NB] = {};  // video, audio, data, subtitle, attachment
  AVFormatContext* FormatOpts = nullptr;
  SwsContext* ScalerOpts = nullptr;
};

void ClearOptionContexts(TOptionContexts& c);
void AllocOptionContexts(TOptionContexts& c, int scalerFlags);
void FreeOptionContexts(TOptionContexts& c);
// Sets a generic option where it belongs; false (and a library error line for
// a bad value) when no context has it or the value is refused.
enum class TSetOptionResult { Set, NotFound, Invalid };
bool SetDefaultOption(TOptionContexts& c, const std::string& name, const std::string& value,
                      TSetOptionResult* result = nullptr);
// Copies every recorded option that source has, with all of flags, to target
// (a codec, format or scaler context of the conversion).
void ApplyContextOptions(const TOptionContexts& c, void* target, void* source, int flags);
// The same into an option dictionary (for avcodec_open2 and friends).
void ApplyContextOptions(const TOptionContexts& c, AVDictionary** target, void* source, int flags);

// A frame's colour codes as decoders pass them on: a stream's own numbers,
// which may be ones the library has no name for. Read as numbers (loading
// such a one as its enum is undefined), those count as unspecified.
template <typename Enum>
Enum KnownColorCode(const Enum& code, int count, Enum unspecified) {
  static_assert(sizeof(Enum) == sizeof(int));
  int v;
  std::memcpy(&v, &code, sizeof v);
  return v >= 0 && v < count ? static_cast<Enum>(v) : unspecified;
}
inline AVColorSpace ColorSpaceOf(const AVFrame& f) {
  return KnownColorCode(f.colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
}
inline AVColorRange ColorRangeOf(const AVFrame& f) {
  return KnownColorCode(f.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
}
