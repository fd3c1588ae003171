#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// Conversions between 8-bit 4:2:0 pictures and 24-bit BGR rows, the hook's
// two conversions of every picture, and to 32-bit rows for the screen. Fixed-point with SIMD where the processor
// has it; the scalar code gives the same bytes (it is the reference, and
// takes the last few pixels of a row), so results never depend on the SIMD
// width.

struct TYuvColorimetry {
  bool Bt709 = false;      // else BT.601
  bool FullRange = false;  // 0..255 luma, else 16..235
};

// The matrix and range a picture is tagged with (BT.601 and limited range
// when untagged, "J" formats full range), or false when the fast path does
// not take the format.
bool YuvColorimetryOf(const AVFrame* frame, TYuvColorimetry* colorimetry);
bool YuvColorimetryOf(AVPixelFormat format, AVColorSpace space, AVColorRange range, TYuvColorimetry* colorimetry);

// The matrix and range to show a picture with: its tags, and for an untagged
// one BT.709 at HD sizes (1280 wide or 720 high and up), else BT.601.
// BT.2020 and SMPTE 240M count as BT.709, the nearer of the two.
TYuvColorimetry DisplayColorimetryOf(AVPixelFormat format, AVColorSpace space, AVColorRange range, int width,
                                     int height);

void Yuv420ToBgr24(const uint8_t* const data[4], const int linesize[4], int width, int height, uint8_t* bgr,
                   int stride, const TYuvColorimetry& colorimetry);
// The same into 32-bit pixels B, G, R, 255: QImage::Format_RGB32 on
// little-endian machines.
void Yuv420ToBgra32(const uint8_t* const data[4], const int linesize[4], int width, int height, uint8_t* bgra,
                    int stride, const TYuvColorimetry& colorimetry);
// Chroma is the mean of each 2x2 block (edges repeat the last row or column).
void Bgr24ToYuv420(const uint8_t* bgr, int stride, int width, int height, uint8_t* const data[4],
                   const int linesize[4], const TYuvColorimetry& colorimetry);

// The instruction sets the conversions can use, narrowest first.
enum class TColorSimd { None, Ssse3, Avx2, Avx512 };
// The widest one this processor has (and the limit allows) ...
TColorSimd ColorConvertSimd();
// ... after limiting it, for tests and benchmarks (None: scalar code only).
void LimitColorConvertSimd(TColorSimd most);
