/*
 * Sizes and fills a TBitmap: SetSize clamps negative sizes to zero, recomputes the padded row
 * stride and zeroes all pixels, while Fill paints every pixel one colour.
 */
#include "media/picture/Bitmap.h"

#include <algorithm>

void TBitmap::SetSize(int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  stride_ = RowBytes(width);
  // Any real size change discards old content; for example, width 5 gives stride (15 + 3) & ~3 =
  // 16.
  pixels_.assign(static_cast<size_t>(stride_) * height_, 0);
}

void TBitmap::Fill(uint8_t b, uint8_t g, uint8_t r) {
  if (b == g && g == r) {
    // Grey, black or white: every byte alike, row padding included.
    std::fill(pixels_.begin(), pixels_.end(), b);
    return;
  }
  for (int y = 0; y < height_; ++y) {
    uint8_t* p = ScanLine(y);
    for (int x = 0; x < width_; ++x, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}
