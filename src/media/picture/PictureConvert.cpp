/*
 * Turns decoded pictures into 24-bit TBitmaps and back. PictureToBitmap keeps its state in a
 * TBitmapConverter: a reused bitmap, a work buffer that only grows and a cached scaler context,
 * released by ResetBitmapConverter, which the destructor calls. The two hook functions convert
 * between a picture and a bitmap the caller has already sized: a row copy for BGR24, the
 * fixed-point converter for 4:2:0 when SIMD is available, else the scaler, whose context the
 * caller keeps across calls.
 */
#include "media/picture/PictureConvert.h"

#include <cstring>

#include "media/loader/FFmpegLoader.h"
#include "media/picture/ColorConvert.h"

TBitmapConverter::~TBitmapConverter() { ResetBitmapConverter(*this); }

// Frees the buffer and scaler and sets the target back to BGR24, so the next PictureToBitmap
// allocates and builds them again.
void ResetBitmapConverter(TBitmapConverter& b) {
  b.Bitmap.reset();
  if (b.Buffer) lavu.av_free(b.Buffer);
  b.Buffer = nullptr;
  if (b.Scaler) sws.sws_freeContext(b.Scaler);
  b.Scaler = nullptr;
  b.TargetFormat = AV_PIX_FMT_BGR24;
  b.BitmapBits = 24;
  b.BufferSize = 0;
  for (int i = 0; i < 4; ++i) {
    b.WorkData[i] = nullptr;
    b.WorkLinesize[i] = 0;
  }
  b.InUseData = nullptr;
  b.InUseLinesize = nullptr;
}

bool PictureToBitmap(TBitmapConverter& b, const uint8_t* const data[4], const int linesize[4],
                     AVPixelFormat pixelFormat, int width, int height) {
  if (!b.Bitmap) b.Bitmap = std::make_unique<TBitmap>();
  b.Bitmap->SetSize(width, height);
  // Odd sizes go through the scaler: its chroma handling is what keeps the
  // last column and row right for subsampled sources.
  const bool convert = pixelFormat != b.TargetFormat || (width & 1) || (height & 1) ||
                       linesize[0] != b.Bitmap->Stride();
  if (convert) {
    // Alignment 1 packs rows without padding, so for BGR24 this is width * 3 * height bytes.
    int required = lavu.av_image_get_buffer_size(b.TargetFormat, width, height, 1);
    if (required < 0) return false;
    // The buffer is replaced only when too small, so smaller pictures reuse it; on allocation
    // failure BufferSize stays 0.
    if (!b.Buffer || b.BufferSize < required) {
      if (b.Buffer) lavu.av_free(b.Buffer);
      b.Buffer = static_cast<uint8_t*>(lavu.av_malloc(required));
      b.BufferSize = b.Buffer ? required : 0;
      if (!b.Buffer) return false;
    }
    lavu.av_image_fill_arrays(b.WorkData, b.WorkLinesize, b.Buffer, b.TargetFormat, width, height, 1);
    // Returns the old context when the parameters match, or frees it and builds a new one.
    b.Scaler = sws.sws_getCachedContext(b.Scaler, width, height, pixelFormat, width, height,
                                        b.TargetFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!b.Scaler) return false;
    sws.sws_scale(b.Scaler, data, linesize, 0, height, b.WorkData, b.WorkLinesize);
    b.InUseData = b.WorkData;
    b.InUseLinesize = b.WorkLinesize;
  } else {
    b.InUseData = data;
    b.InUseLinesize = linesize;
  }
  // Only width * 3 bytes per row are copied, so the bitmap's row padding is not touched.
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int r = 0; r < height; ++r)
    std::memcpy(b.Bitmap->ScanLine(r), b.InUseData[0] + static_cast<ptrdiff_t>(r) * b.InUseLinesize[0],
                rowBytes);
  return true;
}

namespace {

// Without SIMD the scaler's own optimised code is faster than our scalar
// reference, so the fast converter is used only where it is fast.
bool FastHookConversion(const AVFrame* picture, TYuvColorimetry* colorimetry) {
  return ColorConvertSimd() != TColorSimd::None && YuvColorimetryOf(picture, colorimetry);
}

}  // namespace

bool HookPictureToBitmap(const AVFrame* picture, int width, int height, TBitmap& bitmap, SwsContext** scaler) {
  const auto format = static_cast<AVPixelFormat>(picture->format);
  TYuvColorimetry colorimetry;
  // A BGR24 picture is copied row by row into the bitmap, which must already be width by height.
  if (format == AV_PIX_FMT_BGR24) {
    for (int r = 0; r < height; ++r)
      std::memcpy(bitmap.ScanLine(r), picture->data[0] + static_cast<ptrdiff_t>(r) * picture->linesize[0],
                  static_cast<size_t>(width) * 3);
  } else if (FastHookConversion(picture, &colorimetry)) {
    // Writes straight into the bitmap's pixels with its stride, with no intermediate buffer.
    Yuv420ToBgr24(picture->data, picture->linesize, width, height, bitmap.Bits(), bitmap.Stride(), colorimetry);
  } else {
    *scaler = sws.sws_getCachedContext(*scaler, width, height, format, width, height, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                       nullptr, nullptr, nullptr);
    if (!*scaler) return false;
    // Packed BGR24 has a single plane, so only the first pointer and stride are set; the rest stay
    // null and 0.
    uint8_t* rows[4] = {bitmap.Bits()};
    const int stride[4] = {bitmap.Stride()};
    sws.sws_scale(*scaler, picture->data, picture->linesize, 0, height, rows, stride);
  }
  return true;
}

bool HookBitmapToPicture(const TBitmap& bitmap, int width, int height, AVFrame* picture, SwsContext** scaler) {
  const auto format = static_cast<AVPixelFormat>(picture->format);
  TYuvColorimetry colorimetry;
  if (format == AV_PIX_FMT_BGR24) {
    for (int r = 0; r < height; ++r)
      std::memcpy(picture->data[0] + static_cast<ptrdiff_t>(r) * picture->linesize[0], bitmap.ScanLine(r),
                  static_cast<size_t>(width) * 3);
  } else if (FastHookConversion(picture, &colorimetry)) {
    // Writes the luma and both half-size chroma planes of the picture in place.
    Bgr24ToYuv420(bitmap.Bits(), bitmap.Stride(), width, height, picture->data, picture->linesize, colorimetry);
  } else {
    *scaler = sws.sws_getCachedContext(*scaler, width, height, AV_PIX_FMT_BGR24, width, height, format, SWS_BICUBIC,
                                       nullptr, nullptr, nullptr);
    if (!*scaler) return false;
    const uint8_t* rows[4] = {bitmap.Bits()};
    const int stride[4] = {bitmap.Stride()};
    sws.sws_scale(*scaler, rows, stride, 0, height, picture->data, picture->linesize);
  }
  return true;
}
