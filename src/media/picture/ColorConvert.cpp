/*
 * Converts 8-bit 4:2:0 planar pictures to packed BGR or BGRA rows and back, in 16-bit fixed point.
 * Each converter walks the picture two rows at a time and picks one of four coefficient sets by
 * matrix and range. It hands whole SIMD steps from the left of the row pair to the widest allowed
 * instruction-set bodies, and the scalar code here, which mirrors their arithmetic step by step,
 * finishes the row. The usable set is the narrower of what the processor reports and a
 * process-wide limit.
 */
#include "media/picture/ColorConvert.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

#include "media/common/FFUtils.h"
#include "media/picture/ColorCoefs.h"

namespace {

int16_t Q(double v, int bits) { return static_cast<int16_t>(std::lrint(v * (1 << bits))); }

TColorCoefs MakeCoefs(const TYuvColorimetry& s) {
  // These are the luma weights of the chosen matrix; kg makes the three sum to one.
  const double kr = s.Bt709 ? 0.2126 : 0.299, kb = s.Bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  // Limited range stretches 219 luma steps and 224 chroma steps to 255; full range leaves them at
  // 1.
  const double ys = s.FullRange ? 1.0 : 255.0 / 219.0, cs = s.FullRange ? 1.0 : 255.0 / 224.0;
  TColorCoefs c{};
  c.YOff = s.FullRange ? 0 : 16;
  c.Cy = Q(ys, 14);
  c.Crv = Q(2 * (1 - kr) * cs, 14);
  c.Cgu = Q(-2 * (1 - kb) * kb / kg * cs, 14);
  c.Cgv = Q(-2 * (1 - kr) * kr / kg * cs, 14);
  // Blue from U is about 2.017 for limited BT.601, which at 14 bits would be 33047 and overflow
  // int16_t; at 13 bits it is 16523, and ChromaTerms shifts U by 8 instead of 7 to make up for it.
  c.Cbu = Q(2 * (1 - kb) * cs, 13);
  c.Yr = Q(kr / ys, 15);
  c.Yg = Q(kg / ys, 15);
  c.Yb = Q(kb / ys, 15);
  c.Ur = Q(-kr / (2 * (1 - kb)) / cs, 15);
  c.Ug = Q(-kg / (2 * (1 - kb)) / cs, 15);
  c.Ub = Q(0.5 / cs, 15);
  c.Vr = Q(0.5 / cs, 15);
  c.Vg = Q(-kg / (2 * (1 - kr)) / cs, 15);
  c.Vb = Q(-kb / (2 * (1 - kr)) / cs, 15);
  // YOff in 7 fraction bits plus 64, half of the final >> 7, so the shift rounds: 2112 for limited
  // range, 64 for full.
  c.YAdd = static_cast<int16_t>((c.YOff << 7) + 64);
  c.CAdd = static_cast<int16_t>((128 << 7) + 64);
  return c;
}

// The four sets are built once, on first use; the index Bt709 * 2 + FullRange follows the order of
// the initialisers.
const TColorCoefs& CoefsFor(const TYuvColorimetry& s) {
  static const std::array<TColorCoefs, 4> table = {MakeCoefs({false, false}), MakeCoefs({false, true}),
                                                   MakeCoefs({true, false}), MakeCoefs({true, true})};
  return table[(s.Bt709 ? 2 : 0) + (s.FullRange ? 1 : 0)];
}

// The scalar reference: each step as the 16-bit SIMD instructions compute it
// (rounded high multiply, saturating add), so every path gives the same bytes.
inline int Mulhrs(int a, int b) { return (a * b + 16384) >> 15; }
// Saturates to the int16 range as the SIMD adds do; Pack then clips to a byte as the unsigned
// saturating pack does.
inline int Adds(int a, int b) { return std::clamp(a + b, -32768, 32767); }
inline uint8_t Pack(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

struct TChromaTerms {
  int B, G, R;
};

// These are the chroma contributions shared by the pixels of a 2x2 block, each with 6 fraction
// bits.
inline TChromaTerms ChromaTerms(int u, int v, const TColorCoefs& c) {
  const int ua = (u - 128) << 7, va = (v - 128) << 7;
  return {Mulhrs((u - 128) << 8, c.Cbu), Adds(Mulhrs(ua, c.Cgu), Mulhrs(va, c.Cgv)), Mulhrs(va, c.Crv)};
}

// Bpp 3: B, G, R; 4: B, G, R, 255.
template <int Bpp>
inline void PixelToBgr(int y, const TChromaTerms& t, const TColorCoefs& c, uint8_t* out) {
  // Luma gets 6 fraction bits plus 32, half of the >> 6 below, so each channel rounds; for
  // example, limited white y = 235 gives 16320 + 32 = 16352, and with zero chroma 16352 >> 6 =
  // 255.
  const int yl = Adds(Mulhrs((y - c.YOff) << 7, c.Cy), 32);
  out[0] = Pack(Adds(yl, t.B) >> 6);
  out[1] = Pack(Adds(yl, t.G) >> 6);
  out[2] = Pack(Adds(yl, t.R) >> 6);
  if constexpr (Bpp == 4) out[3] = 255;
}

// Pixels [from, width) of one or two rows that share a chroma row.
template <int Bpp>
void YuvRowsScalar(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* d0,
                   uint8_t* d1, int from, int width, const TColorCoefs& c) {
  for (int x = from; x < width; ++x) {
    // Pixels x and x + 1 read the same chroma sample, x >> 1.
    const TChromaTerms t = ChromaTerms(u[x >> 1], v[x >> 1], c);
    PixelToBgr<Bpp>(y0[x], t, c, d0 + Bpp * x);
    if (y1) PixelToBgr<Bpp>(y1[x], t, c, d1 + Bpp * x);
  }
}

inline uint8_t LumaOf(const uint8_t* p, const TColorCoefs& c) {
  // p points at blue, green, red, so p[2] is red; each byte << 7 times a Q15 weight leaves 7
  // fraction bits.
  const int y = Adds(Adds(Mulhrs(p[2] << 7, c.Yr), Mulhrs(p[1] << 7, c.Yg)), Mulhrs(p[0] << 7, c.Yb));
  return Pack(Adds(y, c.YAdd) >> 7);
}

inline uint8_t ChromaOf(const int s[3], int16_t cr, int16_t cg, int16_t cb, const TColorCoefs& c) {
  // s holds sums of four pixels, at most 1020; << 5 equals the mean << 7, and 1020 << 5 = 32640
  // still fits int16.
  const int v = Adds(Adds(Mulhrs(s[2] << 5, cr), Mulhrs(s[1] << 5, cg)), Mulhrs(s[0] << 5, cb));
  return Pack(Adds(v, c.CAdd) >> 7);
}

// Pixels [from, width) of a row pair; r1 repeats r0 for the last row of an
// odd height (y1 is then null), and the last column of an odd width repeats.
void BgrRowsScalar(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int from,
                   int width, const TColorCoefs& c) {
  for (int x = from; x < width; x += 2) {
    // For an odd width the last pair has no right pixel, so x1 repeats column width - 1: at width
    // 5 and x = 4, x1 is 4 and no y0[5] is written.
    const int x1 = std::min(x + 1, width - 1);
    const uint8_t* p[4] = {r0 + 3 * x, r0 + 3 * x1, r1 + 3 * x, r1 + 3 * x1};
    y0[x] = LumaOf(p[0], c);
    if (x + 1 < width) y0[x + 1] = LumaOf(p[1], c);
    if (y1) {
      y1[x] = LumaOf(p[2], c);
      if (x + 1 < width) y1[x + 1] = LumaOf(p[3], c);
    }
    int s[3] = {};  // blue, green, red sums of the block
    for (const uint8_t* q : p)
      for (int k = 0; k < 3; ++k) s[k] += q[k];
    u[x >> 1] = ChromaOf(s, c.Ur, c.Ug, c.Ub, c);
    v[x >> 1] = ChromaOf(s, c.Vr, c.Vg, c.Vb, c);
  }
}

using TSimd = TColorSimd;

// Starts at the widest set, so it limits nothing until LimitColorConvertSimd is called; each
// conversion reads it once at its start.
std::atomic<TSimd> gSimdLimit{TSimd::Avx512};

TSimd BestSimd() {
#ifdef TOLVANE_COLOR_SIMD
  // This is probed once, on the first call.
  static const TSimd best = __builtin_cpu_supports("avx512bw") ? TSimd::Avx512
                            : __builtin_cpu_supports("avx2")   ? TSimd::Avx2
                            : __builtin_cpu_supports("ssse3")  ? TSimd::Ssse3
                                                               : TSimd::None;
  return best;
#else
  return TSimd::None;
#endif
}

// Runs the widest bodies the processor has from the left of a row, each over
// as many whole steps as fit; returns the pixels done (the scalar code takes
// the rest).
template <class Body>
int SimdPixels([[maybe_unused]] TSimd simd, [[maybe_unused]] int width, [[maybe_unused]] Body&& body) {
  int done = 0;
#ifdef TOLVANE_COLOR_SIMD
  // The loop runs widest first, each set taking whole steps from where the last stopped: with
  // width 100 and Avx2 allowed, Avx512 is skipped, Avx2 does 3 steps or 96 pixels, the remaining 4
  // are too few for Ssse3, and 96 is returned.
  for (const auto& [level, pixels] : {std::pair{TSimd::Avx512, 64}, {TSimd::Avx2, 32}, {TSimd::Ssse3, 16}}) {
    const int steps = (width - done) / pixels;
    if (simd < level || steps == 0) continue;
    body(level, done, steps);
    done += steps * pixels;
  }
#endif
  return done;
}

}  // namespace

// The enum runs narrowest first, so min picks the narrower of detected and allowed.
TColorSimd ColorConvertSimd() { return std::min(BestSimd(), gSimdLimit.load(std::memory_order_relaxed)); }

void LimitColorConvertSimd(TColorSimd most) { gSimdLimit = most; }

bool YuvColorimetryOf(AVPixelFormat format, AVColorSpace space, AVColorRange range, TYuvColorimetry* colorimetry) {
  if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) return false;
  // Any tag but BT.709, untagged included, converts as BT.601.
  colorimetry->Bt709 = space == AVCOL_SPC_BT709;
  colorimetry->FullRange = format == AV_PIX_FMT_YUVJ420P || range == AVCOL_RANGE_JPEG;
  return true;
}

TYuvColorimetry DisplayColorimetryOf(AVPixelFormat format, AVColorSpace space, AVColorRange range, int width,
                                     int height) {
  TYuvColorimetry c;
  switch (space) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_SMPTE240M:  // within a step of BT.709's coefficients
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:  // closer to BT.709 than to BT.601
      c.Bt709 = true;
      break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
      c.Bt709 = false;
      break;
    default:
      // Untagged: HD sizes are BT.709 by convention, smaller ones BT.601.
      c.Bt709 = width >= 1280 || height >= 720;
      break;
  }
  c.FullRange = format == AV_PIX_FMT_YUVJ420P || range == AVCOL_RANGE_JPEG;
  return c;
}

bool YuvColorimetryOf(const AVFrame* frame, TYuvColorimetry* colorimetry) {
  return YuvColorimetryOf(static_cast<AVPixelFormat>(frame->format), ColorSpaceOf(*frame), ColorRangeOf(*frame),
                          colorimetry);
}

namespace {

template <int Bpp>
void Yuv420ToPixels(const uint8_t* const data[4], const int linesize[4], int width, int height, uint8_t* out,
                    int stride, const TYuvColorimetry& colorimetry) {
  const TColorCoefs& c = CoefsFor(colorimetry);
  const TSimd simd = ColorConvertSimd();
  // Two luma rows share one chroma row; for an odd height the last pass has y1 and d1 null and
  // converts one row.
  for (int y = 0; y < height; y += 2) {
    const uint8_t* y0 = data[0] + static_cast<ptrdiff_t>(y) * linesize[0];
    const uint8_t* y1 = y + 1 < height ? y0 + linesize[0] : nullptr;
    const uint8_t* u = data[1] + static_cast<ptrdiff_t>(y >> 1) * linesize[1];
    const uint8_t* v = data[2] + static_cast<ptrdiff_t>(y >> 1) * linesize[2];
    uint8_t* d0 = out + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* d1 = y1 ? d0 + stride : nullptr;
    // x is always a multiple of 16, so x / 2 addresses the chroma of pixel x exactly.
    const int done = SimdPixels(simd, width, [&](TSimd level, int x, int steps) {
      const auto body = Bpp == 3 ? (level == TSimd::Avx512 ? YuvRowsAvx512
                                    : level == TSimd::Avx2 ? YuvRowsAvx2
                                                           : YuvRowsSsse3)
                                 : (level == TSimd::Avx512 ? YuvRowsBgraAvx512
                                    : level == TSimd::Avx2 ? YuvRowsBgraAvx2
                                                           : YuvRowsBgraSsse3);
      body(y0 + x, y1 ? y1 + x : nullptr, u + x / 2, v + x / 2, d0 + Bpp * x, d1 ? d1 + Bpp * x : nullptr, steps,
           c);
    });
    // The scalar code finishes pixels done to width - 1, including an odd last pixel, which reads
    // chroma column width >> 1.
    YuvRowsScalar<Bpp>(y0, y1, u, v, d0, d1, done, width, c);
  }
}

}  // namespace

void Yuv420ToBgr24(const uint8_t* const data[4], const int linesize[4], int width, int height, uint8_t* bgr,
                   int stride, const TYuvColorimetry& colorimetry) {
  Yuv420ToPixels<3>(data, linesize, width, height, bgr, stride, colorimetry);
}

void Yuv420ToBgra32(const uint8_t* const data[4], const int linesize[4], int width, int height, uint8_t* bgra,
                    int stride, const TYuvColorimetry& colorimetry) {
  Yuv420ToPixels<4>(data, linesize, width, height, bgra, stride, colorimetry);
}

void Bgr24ToYuv420(const uint8_t* bgr, int stride, int width, int height, uint8_t* const data[4],
                   const int linesize[4], const TYuvColorimetry& colorimetry) {
  const TColorCoefs& c = CoefsFor(colorimetry);
  const TSimd simd = ColorConvertSimd();
  for (int y = 0; y < height; y += 2) {
    const uint8_t* r0 = bgr + static_cast<ptrdiff_t>(y) * stride;
    const bool pair = y + 1 < height;
    // At an odd height the last row pairs with itself, so its chroma is the mean of two copies of
    // one row and no second luma row is written.
    const uint8_t* r1 = pair ? r0 + stride : r0;
    uint8_t* y0 = data[0] + static_cast<ptrdiff_t>(y) * linesize[0];
    uint8_t* y1 = pair ? y0 + linesize[0] : nullptr;
    uint8_t* u = data[1] + static_cast<ptrdiff_t>(y >> 1) * linesize[1];
    uint8_t* v = data[2] + static_cast<ptrdiff_t>(y >> 1) * linesize[2];
    const int done = SimdPixels(simd, width, [&](TSimd level, int x, int steps) {
      const auto body = level == TSimd::Avx512 ? BgrRowsAvx512 : level == TSimd::Avx2 ? BgrRowsAvx2 : BgrRowsSsse3;
      body(r0 + 3 * x, r1 + 3 * x, y0 + x, y1 ? y1 + x : nullptr, u + x / 2, v + x / 2, steps, c);
    });
    BgrRowsScalar(r0, r1, y0, y1, u, v, done, width, c);
  }
}
