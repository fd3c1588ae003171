#include "media/picture/PictureScale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "media/picture/ColorConvert.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// AVX2 bodies built with a function target and chosen at run time, within the
// colour conversions' limit (LimitColorConvertSimd).
#define TOLVANE_SCALE_AVX2 1
#include <immintrin.h>
#endif

// Samples between the passes are int16 with 6 fraction bits (Q6), weights
// Q14. A pass from 8-bit samples gives Q14 sums, shifted down by 8 to Q6; a
// pass over Q6 samples gives Q20 sums, shifted by 14 back to Q6 or by 20 to
// 8 bits. The largest sum, 255 << 6 times 1 << 14, fits an int32.

namespace {

constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;
// Zeros after each source row, so the across pass may read a whole block of
// taps from any start.
constexpr int kRowPadding = 16;

inline uint8_t Clip8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
inline int16_t Clip16(int v) { return static_cast<int16_t>(std::clamp(v, 0, 255 << 6)); }

// The Q6 row of 8-bit samples.
void Widen(const uint8_t* row, int width, int16_t* out) {
  for (int x = 0; x < width; ++x) out[x] = static_cast<int16_t>(row[x] << 6);
}

// Two weights side by side, as a multiply-add of sample pairs takes them.
inline int WeightPair(int16_t first, int16_t second) {
  return static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16) |
                          static_cast<uint16_t>(first));
}

#ifdef TOLVANE_SCALE_AVX2
bool UseAvx2() { return ColorConvertSimd() >= TColorSimd::Avx2; }

// Down, sixteen columns a step; returns the columns done.
__attribute__((target("avx2"))) int DownAvx2(const uint8_t* const* rows, const int16_t* w, int taps, int width,
                                             int16_t* out) {
  const __m256i round = _mm256_set1_epi32(1 << 7);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m256i lo = round, hi = round;
    for (int k = 0; k < taps; k += 2) {
      const bool pairs = k + 1 < taps;
      const __m256i weights = _mm256_set1_epi32(WeightPair(w[k], pairs ? w[k + 1] : 0));
      // In order across the lanes: columns 0-7 low, 8-15 high.
      const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x)));
      const __m256i b = pairs ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x)))
                              : _mm256_setzero_si256();
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_packs_epi32(_mm256_srai_epi32(lo, 8), _mm256_srai_epi32(hi, 8)));
  }
  return x;
}

// Across for five to eight taps, eight outputs a step (for fewer taps,
// gathering them costs more than the wider registers save); returns the
// outputs done.
template <typename Out>
__attribute__((target("avx2"))) int AcrossAvx2(const int16_t* src, Out* out, int n, const int16_t* w,
                                               const int* start, int shift) {
  const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
  const __m128i shiftV = _mm_cvtsi32_si128(shift);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // Two outputs a register, output j in the low lane and j + 1 in the high.
    __m256i m[4];
    for (int k = 0; k < 4; ++k) {
      const int j = i + 2 * k;
      const __m256i taps = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + start[j]))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + start[j + 1])), 1);
      m[k] = _mm256_madd_epi16(taps, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + static_cast<size_t>(j) * 8)));
    }
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(m[0], m[1]), _mm256_hadd_epi32(m[2], m[3]));
    const __m256i sums = _mm256_permutevar8x32_epi32(h, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i v = _mm256_sra_epi32(_mm256_add_epi32(sums, round), shiftV);
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    if constexpr (sizeof(Out) == 1) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    } else {
      const __m128i clipped = _mm_min_epi16(_mm_max_epi16(words, _mm_setzero_si128()), _mm_set1_epi16(255 << 6));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), clipped);
    }
  }
  return i;
}
#endif

// One Q6 row of width from taps 8-bit rows and their weights.
void Down(const uint8_t* const* rows, const int16_t* w, int taps, int width, int16_t* out) {
  int x = 0;
#ifdef TOLVANE_SCALE_AVX2
  if (UseAvx2()) x = DownAvx2(rows, w, taps, width, out);
#endif
#ifdef __SSE2__
  // Sixteen columns a step, the rows taken in pairs: both rows' samples side
  // by side times both weights, summed in registers.
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(1 << 7);
  for (; x + 16 <= width; x += 16) {
    __m128i acc[4] = {round, round, round, round};
    for (int k = 0; k < taps; k += 2) {
      const bool pairs = k + 1 < taps;
      const __m128i weights = _mm_set1_epi32(WeightPair(w[k], pairs ? w[k + 1] : 0));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
      const __m128i b = pairs ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x)) : zero;
      const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
      const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
      acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi16(aLo, bLo), weights));
      acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi16(aLo, bLo), weights));
      acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi16(aHi, bHi), weights));
      acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi16(aHi, bHi), weights));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packs_epi32(_mm_srai_epi32(acc[0], 8), _mm_srai_epi32(acc[1], 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8),
                     _mm_packs_epi32(_mm_srai_epi32(acc[2], 8), _mm_srai_epi32(acc[3], 8)));
  }
#endif
  for (; x < width; ++x) {
    int sum = 1 << 7;
    for (int k = 0; k < taps; ++k) sum += w[k] * rows[k][x];
    out[x] = static_cast<int16_t>(sum >> 8);
  }
}

}  // namespace

void TPlaneScaler::MakeFilter(TFilter& f, int srcSize, int dstSize) {
  if (f.SrcSize == srcSize && f.DstSize == dstSize) return;
  f.SrcSize = srcSize;
  f.DstSize = dstSize;
  const double scale = static_cast<double>(srcSize) / dstSize;
  const double radius = std::max(1.0, scale);
  // The open support (centre - radius, centre + radius) holds at most
  // ceil(2 radius) samples.
  f.Taps = std::clamp(static_cast<int>(std::ceil(2 * radius - 1e-9)), 1, srcSize);
  f.Stride = f.Taps <= 4 ? 4 : f.Taps <= 8 ? 8 : f.Taps <= 16 ? 16 : f.Taps;
  f.Start.assign(dstSize, 0);
  f.Weights.assign(static_cast<size_t>(dstSize) * f.Stride, 0);
  std::vector<double> w(f.Taps);
  for (int i = 0; i < dstSize; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - radius)) + 1;
    const int start = std::clamp(first, 0, srcSize - f.Taps);
    std::fill(w.begin(), w.end(), 0.0);
    double total = 0;
    for (int k = 0; k < f.Taps; ++k) {
      const int x = first + k;
      const double weight = std::max(0.0, 1.0 - std::fabs(x - centre) / radius);
      // Samples past an edge repeat the edge sample.
      w[std::clamp(x, 0, srcSize - 1) - start] += weight;
      total += weight;
    }
    int16_t* q = &f.Weights[static_cast<size_t>(i) * f.Stride];
    int sum = 0, largest = 0;
    for (int k = 0; k < f.Taps; ++k) {
      q[k] = static_cast<int16_t>(std::lround(w[k] / total * kOne));
      sum += q[k];
      if (q[k] > q[largest]) largest = k;
    }
    q[largest] = static_cast<int16_t>(q[largest] + kOne - sum);  // exactly one in all
    f.Start[i] = start;
  }
}

// out[i] = (sum of weights times src[start[i] + k] + round) >> shift, for
// every output; src has kRowPadding readable samples after its end.
template <typename Out>
void TPlaneScaler::Across(const int16_t* src, Out* out, int shift) const {
  const TFilter& f = across_;
  const int n = f.DstSize, stride = f.Stride;
  const int16_t* w = f.Weights.data();
  const int* start = f.Start.data();
  const int round = 1 << (shift - 1);
  auto store = [&](int i, int v) {
    if constexpr (sizeof(Out) == 1)
      out[i] = Clip8(v);
    else
      out[i] = Clip16(v);
  };
  int i = 0;
#ifdef TOLVANE_SCALE_AVX2
  if (stride == 8 && UseAvx2()) i = AcrossAvx2(src, out, n, w, start, shift);
#endif
#ifdef __SSE2__
  // Four outputs a step: their taps multiplied and added pairwise, then the
  // pairs of each output gathered and added.
  const __m128i roundV = _mm_set1_epi32(round);
  const __m128i shiftV = _mm_cvtsi32_si128(shift);
  auto finish = [&](__m128i sums, int at) {
    const __m128i v = _mm_sra_epi32(_mm_add_epi32(sums, roundV), shiftV);
    const __m128i v16 = _mm_packs_epi32(v, v);
    if constexpr (sizeof(Out) == 1) {
      const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v16, v16));
      std::memcpy(out + at, &bytes, 4);
    } else {
      const __m128i clipped = _mm_min_epi16(_mm_max_epi16(v16, _mm_setzero_si128()), _mm_set1_epi16(255 << 6));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), clipped);
    }
  };
  auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + start[i + k])); };
  auto weights = [&](int k, int part) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + static_cast<size_t>(i + k) * stride + 8 * part));
  };
  if (stride == 4) {
    for (; i + 4 <= n; i += 4) {
      __m128i m[2];
      for (int h = 0; h < 2; ++h) {
        const __m128i s = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + start[i + 2 * h])),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + start[i + 2 * h + 1])));
        m[h] = _mm_madd_epi16(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + static_cast<size_t>(i + 2 * h) * 4)));
      }
      const __m128 a = _mm_castsi128_ps(m[0]), b = _mm_castsi128_ps(m[1]);
      finish(_mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                           _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))),
             i);
    }
  } else if (stride == 8 || stride == 16) {
    const int parts = stride / 8;
    for (; i + 4 <= n; i += 4) {
      __m128i m[4];
      for (int k = 0; k < 4; ++k) {
        m[k] = _mm_madd_epi16(load(k), weights(k, 0));
        if (parts == 2)
          m[k] = _mm_add_epi32(
              m[k], _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + start[i + k] + 8)),
                                   weights(k, 1)));
      }
      const __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(m[0], m[1]), _mm_unpackhi_epi32(m[0], m[1]));
      const __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(m[2], m[3]), _mm_unpackhi_epi32(m[2], m[3]));
      finish(_mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1)), i);
    }
  }
#endif
  for (; i < n; ++i) {
    const int16_t* s = src + start[i];
    const int16_t* wi = w + static_cast<size_t>(i) * stride;
    int sum = round;
    for (int k = 0; k < f.Taps; ++k) sum += wi[k] * s[k];
    store(i, sum >> shift);
  }
}

void TPlaneScaler::Scale(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride,
                         int dstWidth, int dstHeight) {
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  MakeFilter(across_, srcWidth, dstWidth);
  MakeFilter(down_, srcHeight, dstHeight);
  const int taps = down_.Taps;
  wide_.resize(static_cast<size_t>(srcWidth) + kRowPadding);
  std::fill(wide_.begin() + srcWidth, wide_.end(), 0);
  if (dstHeight < srcHeight) {
    // Shrinking in height: down first at the source width (contiguous, so
    // vectorised), then across on the fewer rows.
    std::vector<const uint8_t*> rows(taps);
    for (int y = 0; y < dstHeight; ++y) {
      const int16_t* w = &down_.Weights[static_cast<size_t>(y) * down_.Stride];
      for (int k = 0; k < taps; ++k) rows[k] = src + static_cast<ptrdiff_t>(down_.Start[y] + k) * srcStride;
      int16_t* line = wide_.data();
      Down(rows.data(), w, taps, srcWidth, line);
      Across(line, dst + static_cast<ptrdiff_t>(y) * dstStride, 20);
    }
    return;
  }
  // Enlarging (or keeping) the height: each source row across once, kept in
  // a ring while the rows below it need it, then down.
  const int slots = taps;
  rows_.resize(static_cast<size_t>(slots) * dstWidth);
  rowOf_.assign(slots, -1);  // the last picture's rows are not this one's
  sums_.resize(dstWidth);
  std::vector<const int16_t*> rows(taps);
  for (int y = 0; y < dstHeight; ++y) {
    const int first = down_.Start[y];
    const int16_t* w = &down_.Weights[static_cast<size_t>(y) * down_.Stride];
    // Windows only move down, so each source row is filtered across once.
    for (int k = 0; k < taps; ++k) {
      const int sy = first + k;
      const int slot = sy % slots;
      int16_t* r = &rows_[static_cast<size_t>(slot) * dstWidth];
      if (rowOf_[slot] != sy) {
        Widen(src + static_cast<ptrdiff_t>(sy) * srcStride, srcWidth, wide_.data());
        Across(wide_.data(), r, kWeightBits);
        rowOf_[slot] = sy;
      }
      rows[k] = r;
    }
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    constexpr int round = 1 << 19;
    if (taps == 1) {
      const int16_t* r0 = rows[0];
      for (int x = 0; x < dstWidth; ++x) out[x] = Clip8((r0[x] + 32) >> 6);
    } else if (taps == 2) {
      const int16_t *r0 = rows[0], *r1 = rows[1];
      const int w0 = w[0], w1 = w[1];
      int x = 0;
#ifdef __SSE2__
      // Both rows' samples side by side, each pair times both weights at once.
      const __m128i pair = _mm_set1_epi32(WeightPair(w[0], w[1]));
      const __m128i roundV = _mm_set1_epi32(round);
      for (; x + 8 <= dstWidth; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair), roundV), 20);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair), roundV), 20);
        const __m128i words = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
      }
#endif
      for (; x < dstWidth; ++x) out[x] = Clip8((w0 * r0[x] + w1 * r1[x] + round) >> 20);
    } else {
      int32_t* sums = sums_.data();
      for (int x = 0; x < dstWidth; ++x) sums[x] = round;
      for (int k = 0; k < taps; ++k) {
        const int wk = w[k];
        const int16_t* rk = rows[k];
        for (int x = 0; x < dstWidth; ++x) sums[x] += wk * rk[x];
      }
      for (int x = 0; x < dstWidth; ++x) out[x] = Clip8(sums[x] >> 20);
    }
  }
}

bool TYuv420Scaler::Scale(const uint8_t* const data[3], const int linesize[3], int width, int height, int outWidth,
                          int outHeight) {
  if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) return false;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (width + 1) / 2 : width, h = p ? (height + 1) / 2 : height;
    const int ow = p ? (outWidth + 1) / 2 : outWidth, oh = p ? (outHeight + 1) / 2 : outHeight;
    // Rows rounded up to 64 bytes.
    const int stride = (ow + 63) & ~63;
    planes_[p].resize(static_cast<size_t>(stride) * oh);
    scalers_[p].Scale(data[p], linesize[p], w, h, planes_[p].data(), stride, ow, oh);
    data_[p] = planes_[p].data();
    linesize_[p] = stride;
  }
  return true;
}
