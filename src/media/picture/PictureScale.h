// Resizing of 8-bit picture planes for the screen, before the colour
// conversion: the video panel shows each picture at its own size in device
// pixels, so the painter never scales.
#pragma once

#include <cstdint>
#include <vector>

// One plane through a separable triangle filter: bilinear when enlarging,
// and widened to the scale factor when shrinking, so that each output sample
// averages the source samples it covers and shrunk pictures do not alias.
// Samples are centred (pixel i covers [i, i + 1)); edges repeat. Filter
// tables are kept between calls of the same sizes. Not thread-safe: one
// scaler per thread.
class TPlaneScaler {
 public:
  void Scale(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride,
             int dstWidth, int dstHeight);

 private:
  // Taps weights (Q14, summing to 1 << 14) from Start[i] on for output i.
  struct TFilter {
    int SrcSize = 0, DstSize = 0, Taps = 0;
    std::vector<int> Start;
    std::vector<int16_t> Weights;
  };
  static void MakeFilter(TFilter& f, int srcSize, int dstSize);
  // Source row y filtered across into Q6 samples of dstWidth.
  void FilterRow(const uint8_t* row, int16_t* out) const;

  TFilter across_, down_;
  // A ring of filtered source rows: slot s holds source row rowOf_[s].
  std::vector<int16_t> rows_;
  std::vector<int> rowOf_;
  std::vector<int32_t> sums_;
};

// A planar 4:2:0 picture (even sizes) resized into planes this object owns.
class TYuv420Scaler {
 public:
  // False when a size is not positive.
  bool Scale(const uint8_t* const data[3], const int linesize[3], int width, int height, int outWidth,
             int outHeight);
  const uint8_t* const* Data() const { return data_; }
  const int* Linesize() const { return linesize_; }

 private:
  TPlaneScaler scalers_[3];
  std::vector<uint8_t> planes_[3];
  const uint8_t* data_[4] = {};
  int linesize_[4] = {};
};
