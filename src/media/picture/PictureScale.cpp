/*
 * Resizes 8-bit planes in fixed point with a separable filter. MakeFilter builds, for one axis, a
 * table giving each output sample's first source index and its Q14 weights. Scale walks the output
 * rows; each source row a window needs is filtered across once by FilterRow into Q6 samples, kept
 * in a ring as long as its taps, and the rows in the window are then weighted down to 8 bits.
 * TYuv420Scaler runs one plane scaler per plane into buffers it owns.
 */
#include "media/picture/PictureScale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int kWeightBits = 14;
// Q14 fixed point: kOne is 16384, the sum of every output's weights.
constexpr int kOne = 1 << kWeightBits;
// Across: Q14 weights times 8-bit samples, kept with 6 fraction bits.
constexpr int kAcrossShift = kWeightBits - 6;
// Down: Q14 weights times Q6 samples back to 8 bits.
constexpr int kDownShift = kWeightBits + 6;

inline uint8_t Clip8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// Returns at once when both sizes match the last call, so a filter is rebuilt only when a size
// changes.
void TPlaneScaler::MakeFilter(TFilter& f, int srcSize, int dstSize) {
  if (f.SrcSize == srcSize && f.DstSize == dstSize) return;
  f.SrcSize = srcSize;
  f.DstSize = dstSize;
  const double scale = static_cast<double>(srcSize) / dstSize;
  // When shrinking 1920 to 960, scale and radius are 2 and Taps is 4; when enlarging, the radius
  // stays 1 and Taps is 2.
  const double radius = std::max(1.0, scale);
  // The open support (centre - radius, centre + radius) holds at most
  // ceil(2 radius) samples.
  f.Taps = std::clamp(static_cast<int>(std::ceil(2 * radius - 1e-9)), 1, srcSize);
  f.Start.assign(dstSize, 0);
  f.Weights.assign(static_cast<size_t>(dstSize) * f.Taps, 0);
  std::vector<double> w(f.Taps);
  for (int i = 0; i < dstSize; ++i) {
    // Output centre in source coordinates. Output 0 of 1920 to 960: 0.5 * 2 - 0.5 = 0.5.
    const double centre = (i + 0.5) * scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - radius)) + 1;
    // The window is pulled inside the source, and weights of samples outside it are folded onto
    // the edge slot. For output 0 above, first is -1 and start is 0, so w becomes 1.0, 0.75, 0.25,
    // 0 over a total of 2.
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
    int16_t* q = &f.Weights[static_cast<size_t>(i) * f.Taps];
    int sum = 0, largest = 0;
    for (int k = 0; k < f.Taps; ++k) {
      // Normalised by the total, then quantised: the example gives 8192, 6144, 2048 and 0.
      q[k] = static_cast<int16_t>(std::lround(w[k] / total * kOne));
      sum += q[k];
      if (q[k] > q[largest]) largest = k;
    }
    // The rounding remainder goes to the largest weight, so a flat area stays exactly flat.
    q[largest] = static_cast<int16_t>(q[largest] + kOne - sum);  // exactly one in all
    f.Start[i] = start;
  }
}

// Each output is the rounded weighted sum shifted right by 8, giving Q6. 255 at full weight gives
// 16320, which fits int16. The 1, 2 and 3 tap cases are unrolled.
void TPlaneScaler::FilterRow(const uint8_t* row, int16_t* out) const {
  const int taps = across_.Taps;
  const int16_t* w = across_.Weights.data();
  const int* start = across_.Start.data();
  constexpr int round = 1 << (kAcrossShift - 1);
  if (taps == 1) {
    // A single tap always has weight kOne, so the sample is only shifted into Q6.
    for (int x = 0; x < across_.DstSize; ++x) out[x] = static_cast<int16_t>(row[start[x]] << 6);
  } else if (taps == 2) {
    for (int x = 0; x < across_.DstSize; ++x, w += 2) {
      const uint8_t* s = row + start[x];
      out[x] = static_cast<int16_t>((w[0] * s[0] + w[1] * s[1] + round) >> kAcrossShift);
    }
  } else if (taps == 3) {
    for (int x = 0; x < across_.DstSize; ++x, w += 3) {
      const uint8_t* s = row + start[x];
      out[x] = static_cast<int16_t>((w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + round) >> kAcrossShift);
    }
  } else {
    for (int x = 0; x < across_.DstSize; ++x, w += taps) {
      const uint8_t* s = row + start[x];
      int sum = round;
      for (int k = 0; k < taps; ++k) sum += w[k] * s[k];
      out[x] = static_cast<int16_t>(sum >> kAcrossShift);
    }
  }
}

// A size that is not positive leaves dst untouched.
void TPlaneScaler::Scale(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                         int dstStride, int dstWidth, int dstHeight) {
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  // Compared before MakeFilter overwrites the stored sizes: the ring and the sums are resized only
  // on a change.
  const bool newSizes = across_.SrcSize != srcWidth || across_.DstSize != dstWidth ||
                        down_.SrcSize != srcHeight || down_.DstSize != dstHeight;
  MakeFilter(across_, srcWidth, dstWidth);
  MakeFilter(down_, srcHeight, dstHeight);
  const int slots = down_.Taps;
  if (newSizes) {
    rows_.assign(static_cast<size_t>(slots) * dstWidth, 0);
    sums_.assign(dstWidth, 0);
  }
  // Rows of the last picture are not this one's.
  rowOf_.assign(slots, -1);
  constexpr int round = 1 << (kDownShift - 1);
  // Only the first 64 window rows get pointers. Longer windows take the last branch, which reads
  // the ring directly.
  const int16_t* rows[64];
  const int taps = slots;
  for (int y = 0; y < dstHeight; ++y) {
    const int first = down_.Start[y];
    const int16_t* w = &down_.Weights[static_cast<size_t>(y) * taps];
    // Windows only move down, so each source row is filtered across once.
    for (int k = 0; k < taps; ++k) {
      const int sy = first + k;
      // A window of `slots` consecutive rows maps onto distinct slots. Starts never go back, so a
      // row is overwritten only once no later window needs it. With 4 taps, rows 5 to 8 use slots
      // 1, 2, 3, 0.
      const int slot = sy % slots;
      int16_t* r = &rows_[static_cast<size_t>(slot) * dstWidth];
      if (rowOf_[slot] != sy) {
        FilterRow(src + static_cast<ptrdiff_t>(sy) * srcStride, r);
        rowOf_[slot] = sy;
      }
      if (k < 64) rows[k] = r;
    }
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    if (taps == 1) {
      const int16_t* r0 = rows[0];
      // Q6 back to 8 bits with rounding.
      for (int x = 0; x < dstWidth; ++x) out[x] = Clip8((r0[x] + 32) >> 6);
    } else if (taps == 2) {
      const int16_t *r0 = rows[0], *r1 = rows[1];
      const int w0 = w[0], w1 = w[1];
      // Q14 times Q6 leaves 20 fraction bits, hence kDownShift. 16384 times 16320 still fits
      // int32.
      for (int x = 0; x < dstWidth; ++x) out[x] = Clip8((w0 * r0[x] + w1 * r1[x] + round) >> kDownShift);
    } else if (taps <= 64) {
      int32_t* sums = sums_.data();
      const int w0 = w[0];
      const int16_t* r0 = rows[0];
      for (int x = 0; x < dstWidth; ++x) sums[x] = round + w0 * r0[x];
      for (int k = 1; k < taps; ++k) {
        const int wk = w[k];
        const int16_t* rk = rows[k];
        for (int x = 0; x < dstWidth; ++x) sums[x] += wk * rk[x];
      }
      for (int x = 0; x < dstWidth; ++x) out[x] = Clip8(sums[x] >> kDownShift);
    } else {
      // Shrinking by more than 30 times: rows one at a time.
      int32_t* sums = sums_.data();
      std::fill(sums, sums + dstWidth, round);
      for (int k = 0; k < taps; ++k) {
        const int sy = first + k;
        const int16_t* rk = &rows_[static_cast<size_t>(sy % slots) * dstWidth];
        for (int x = 0; x < dstWidth; ++x) sums[x] += w[k] * rk[x];
      }
      for (int x = 0; x < dstWidth; ++x) out[x] = Clip8(sums[x] >> kDownShift);
    }
  }
}

bool TYuv420Scaler::Scale(const uint8_t* const data[3], const int linesize[3], int width, int height, int outWidth,
                          int outHeight) {
  if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) return false;
  for (int p = 0; p < 3; ++p) {
    // Planes 1 and 2 are half size rounded up: width 1921 gives 961.
    const int w = p ? (width + 1) / 2 : width, h = p ? (height + 1) / 2 : height;
    const int ow = p ? (outWidth + 1) / 2 : outWidth, oh = p ? (outHeight + 1) / 2 : outHeight;
    // Rows padded to 64 bytes, so the colour conversion's SIMD loads stay in bounds.
    const int stride = (ow + 63) & ~63;
    planes_[p].resize(static_cast<size_t>(stride) * oh);
    scalers_[p].Scale(data[p], linesize[p], w, h, planes_[p].data(), stride, ow, oh);
    data_[p] = planes_[p].data();
    linesize_[p] = stride;
  }
  return true;
}
