// Decoded pictures to 24-bit bitmaps and back, through the scaler or our own
// colour conversions.
#pragma once

#include <cstdint>
#include <memory>

#include "media/loader/FFmpegLibs.h"
#include "media/picture/Bitmap.h"

// Decoded picture to a reused 24-bit bitmap.
struct TBitmapConverter {
  AVPixelFormat TargetFormat = AV_PIX_FMT_BGR24;
  int BitmapBits = 24;
  std::unique_ptr<TBitmap> Bitmap;
  uint8_t* Buffer = nullptr;
  int BufferSize = 0;
  uint8_t* WorkData[4] = {};
  int WorkLinesize[4] = {};
  // The rows last copied: the source itself or the work picture.
  const uint8_t* const* InUseData = nullptr;
  const int* InUseLinesize = nullptr;
  SwsContext* Scaler = nullptr;

  TBitmapConverter() = default;
  TBitmapConverter(const TBitmapConverter&) = delete;
  TBitmapConverter& operator=(const TBitmapConverter&) = delete;
  ~TBitmapConverter();
};

void ResetBitmapConverter(TBitmapConverter& b);
// False when no scaler context can be made (the bitmap has its new size but
// undefined content).
bool PictureToBitmap(TBitmapConverter& b, const uint8_t* const data[4], const int linesize[4],
                     AVPixelFormat pixelFormat, int width, int height);

// The hook's conversions of a picture (its top-left width x height) into a
// bitmap of that size and back. BGR pictures are copied, 8-bit 4:2:0 ones
// take the fast converter with their own matrix and range where the
// processor has SIMD, anything else a scaler cached in *scaler. False when
// that scaler cannot be made.
bool HookPictureToBitmap(const AVFrame* picture, int width, int height, TBitmap& bitmap, SwsContext** scaler);
bool HookBitmapToPicture(const TBitmap& bitmap, int width, int height, AVFrame* picture, SwsContext** scaler);
