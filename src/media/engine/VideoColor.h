// Colour of re-encoded pictures: the pixel format that keeps the source's
// bit depth where the encoder can, and HDR10 metadata (mastering display and
// light levels) written as the encoders' own parameter lists.
#pragma once

#include <string>

#include "media/loader/FFmpegLibs.h"

#include <libavutil/mastering_display_metadata.h>

// The format an encoder gets for pictures of asked, given the formats it
// lists (ending with AV_PIX_FMT_NONE; nullptr: it takes any). asked when
// listed; else the encoder's first format, unless a listed format of the same
// colour model (YUV or RGB) is nearer asked's bit depth: then the nearest of
// that depth, with asked's chroma subsampling when listed, else the first
// format's. A 10-bit source thus stays 10-bit in an encoder that lists 8 and
// 10 bits, and an 8-bit one gets the encoder's default as before.
AVPixelFormat ChooseEncoderPixFmt(AVPixelFormat asked, const AVPixelFormat* listed);

// The mastering display and light levels of a video stream; each part only
// when present.
struct THdrMetadata {
  bool HasDisplay = false;
  AVMasteringDisplayMetadata Display{};
  bool HasLight = false;
  AVContentLightMetadata Light{};
  bool Any() const { return HasDisplay || HasLight; }
};

// x265's parameters for metadata: "hdr10=1", "master-display=G(x,y)B(x,y)
// R(x,y)WP(x,y)L(max,min)" in units of 0.00002 and 0.0001 cd/m2,
// "max-cll=MaxCLL,MaxFALL", and "hdr10-opt=1" when hdr10Opt (the encoder's
// tuning for 10-bit PQ pictures). Pairs joined by ':'; "" when nothing is known.
std::string X265HdrParams(const THdrMetadata& hdr, bool hdr10Opt);
// SVT-AV1's: "mastering-display=G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)" in
// chromaticity and cd/m2, "content-light=MaxCLL,MaxFALL".
std::string SvtAv1HdrParams(const THdrMetadata& hdr);

// A ':'-separated key=value list with added's pairs appended, except those
// whose key given already has: what the user wrote wins.
std::string MergeKeyValueList(const std::string& given, const std::string& added);
