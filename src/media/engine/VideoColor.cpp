/*
 * Picks an encoder pixel format close to the source's, and turns HDR metadata into parameter
 * strings for x265 and SVT-AV1. ChooseEncoderPixFmt compares descriptors by colour model, largest
 * component depth and chroma subsampling, preferring the encoder's first listed format unless
 * another is strictly nearer in depth. The HDR builders format mastering-display and light-level
 * values in each encoder's syntax. MergeKeyValueList adds such pairs to a user's ':'-separated
 * list without overriding keys already there.
 */
#include "media/engine/VideoColor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "media/common/MyUtils.h"
#include "media/loader/FFmpegLoader.h"

namespace {

// The largest component depth, so a 10-bit format with an 8-bit alpha counts as 10.
int Depth(const AVPixFmtDescriptor* d) {
  int depth = 0;
  for (int c = 0; c < d->nb_components; ++c) depth = std::max(depth, d->comp[c].depth);
  return depth;
}

bool SameSubsampling(const AVPixFmtDescriptor* a, const AVPixFmtDescriptor* b) {
  return a->log2_chroma_w == b->log2_chroma_w && a->log2_chroma_h == b->log2_chroma_h;
}

// Pictures of asked fit f without a change of colour model, without gaining
// or losing transparency and without a palette.
bool SameModel(const AVPixFmtDescriptor* asked, const AVPixFmtDescriptor* f) {
  constexpr uint64_t kModel = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL |
                              AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT;
  // Three or more components separates colour from gray, since gray formats carry no RGB flag
  // either.
  return (asked->flags & kModel) == (f->flags & kModel) && (asked->nb_components >= 3) == (f->nb_components >= 3);
}

// Converts a rational to integer units: a white point x of 0.3127 at 50000 units gives 15635.
long Scaled(AVRational q, int units) { return std::lround(av_q2d(q) * units); }

// The non-empty pairs of a ':'-separated list.
std::vector<std::string> Pairs(const std::string& list) {
  std::vector<std::string> out;
  size_t pos = 0;
  // pos <= size lets a trailing segment be read; empty segments are skipped, so "a::b:" gives a
  // and b.
  while (pos <= list.size()) {
    const size_t end = std::min(list.find(':', pos), list.size());
    if (end > pos) out.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// A pair without '=' is its own key.
std::string Key(const std::string& pair) { return TrimText(pair.substr(0, pair.find('='))); }

std::string Joined(const std::vector<std::string>& pairs) {
  std::string text;
  for (const std::string& p : pairs) text += (text.empty() ? "" : ":") + p;
  return text;
}

}  // namespace

AVPixelFormat ChooseEncoderPixFmt(AVPixelFormat asked, const AVPixelFormat* listed) {
  // No list means any format is taken, so the asked one is kept.
  if (!listed || listed[0] == AV_PIX_FMT_NONE) return asked;
  for (const AVPixelFormat* p = listed; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == asked) return asked;
  const AVPixFmtDescriptor* a = asked == AV_PIX_FMT_NONE ? nullptr : lavu.av_pix_fmt_desc_get(asked);
  const AVPixFmtDescriptor* first = lavu.av_pix_fmt_desc_get(listed[0]);
  // An unknown asked format, or an unknown first one, leaves the encoder's first choice.
  if (!a || !first) return listed[0];
  const int want = Depth(a);
  // The depth nearest the source's among the formats of its model; of two as
  // near, the higher, so no precision is lost.
  int best = -1;
  for (const AVPixelFormat* p = listed; *p != AV_PIX_FMT_NONE; ++p) {
    const AVPixFmtDescriptor* d = lavu.av_pix_fmt_desc_get(*p);
    if (!d || !SameModel(a, d)) continue;
    const int depth = Depth(d);
    // Ties go to the higher depth: asked 10 bits with 8 and 12 listed picks 12.
    if (best < 0 || std::abs(depth - want) < std::abs(best - want) ||
        (std::abs(depth - want) == std::abs(best - want) && depth > best))
      best = depth;
  }
  // The first listed format wins unless some depth is strictly nearer than its own.
  if (best < 0 || std::abs(best - want) >= std::abs(Depth(first) - want)) return listed[0];
  std::vector<AVPixelFormat> atDepth;
  for (const AVPixelFormat* p = listed; *p != AV_PIX_FMT_NONE; ++p) {
    const AVPixFmtDescriptor* d = lavu.av_pix_fmt_desc_get(*p);
    if (d && SameModel(a, d) && Depth(d) == best) atDepth.push_back(*p);
  }
  // Tries the source's subsampling, then the first listed format's, then takes the first format at
  // that depth in list order.
  for (const AVPixFmtDescriptor* shape : {a, first})
    for (AVPixelFormat f : atDepth)
      if (SameSubsampling(lavu.av_pix_fmt_desc_get(f), shape)) return f;
  return atDepth.front();
}

std::string X265HdrParams(const THdrMetadata& hdr, bool hdr10Opt) {
  std::vector<std::string> pairs;
  if (hdr.HasDisplay && hdr.Display.has_primaries && hdr.Display.has_luminance) {
    const AVMasteringDisplayMetadata& m = hdr.Display;
    // x265 names green, blue, red; the library keeps red, green, blue.
    pairs.push_back(Format("master-display=G(%ld,%ld)B(%ld,%ld)R(%ld,%ld)WP(%ld,%ld)L(%ld,%ld)",
                           Scaled(m.display_primaries[1][0], 50000), Scaled(m.display_primaries[1][1], 50000),
                           Scaled(m.display_primaries[2][0], 50000), Scaled(m.display_primaries[2][1], 50000),
                           Scaled(m.display_primaries[0][0], 50000), Scaled(m.display_primaries[0][1], 50000),
                           Scaled(m.white_point[0], 50000), Scaled(m.white_point[1], 50000),
                           Scaled(m.max_luminance, 10000), Scaled(m.min_luminance, 10000)));
  }
  if (hdr.HasLight) pairs.push_back(Format("max-cll=%u,%u", hdr.Light.MaxCLL, hdr.Light.MaxFALL));
  if (pairs.empty()) return "";
  // hdr10=1 leads only when some HDR value was written; with none the string stays empty.
  pairs.insert(pairs.begin(), "hdr10=1");
  if (hdr10Opt) pairs.push_back("hdr10-opt=1");
  return Joined(pairs);
}

std::string SvtAv1HdrParams(const THdrMetadata& hdr) {
  std::vector<std::string> pairs;
  if (hdr.HasDisplay && hdr.Display.has_primaries && hdr.Display.has_luminance) {
    const AVMasteringDisplayMetadata& m = hdr.Display;
    // Values go out as decimals with four places, with no units and no hdr10 flag.
    pairs.push_back(Format("mastering-display=G(%.4f,%.4f)B(%.4f,%.4f)R(%.4f,%.4f)WP(%.4f,%.4f)L(%.4f,%.4f)",
                  av_q2d(m.display_primaries[1][0]), av_q2d(m.display_primaries[1][1]),
                  av_q2d(m.display_primaries[2][0]), av_q2d(m.display_primaries[2][1]),
                  av_q2d(m.display_primaries[0][0]), av_q2d(m.display_primaries[0][1]), av_q2d(m.white_point[0]),
                  av_q2d(m.white_point[1]), av_q2d(m.max_luminance), av_q2d(m.min_luminance)));
  }
  if (hdr.HasLight) pairs.push_back(Format("content-light=%u,%u", hdr.Light.MaxCLL, hdr.Light.MaxFALL));
  return Joined(pairs);
}

std::string MergeKeyValueList(const std::string& given, const std::string& added) {
  std::vector<std::string> merged = Pairs(given);
  std::vector<std::string> keys;
  for (const std::string& pair : merged) keys.push_back(Key(pair));
  // Keys of given win. Given "a=1:b=2" and added "b=3:c=4" give "a=1:b=2:c=4". Keys from added are
  // not recorded, so repeats within added all pass.
  for (const std::string& pair : Pairs(added))
    if (std::find(keys.begin(), keys.end(), Key(pair)) == keys.end()) merged.push_back(pair);
  return Joined(merged);
}
