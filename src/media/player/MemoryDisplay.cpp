/*
 * Stands in for a real display: the player calls ShowPicture and FillBackground, which store a
 * tightly packed copy of the last picture and log each show and fill under one mutex, while a test
 * thread reads them back through the snapshot methods. Clear empties the log and the fill count
 * but leaves the last picture readable.
 */
#include "media/player/MemoryDisplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

void TMemoryDisplay::GetClientSize(int& width, int& height) {
  width = width_;
  height = height_;
}

void TMemoryDisplay::ShowPicture(const TDisplayPicture& picture, const TDisplayRect& rect) {
  // The time is read before taking the lock, so a reader holding the lock does not make the
  // recorded time later.
  const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  std::lock_guard<std::mutex> g(lock_);
  lastWidth_ = picture.Width;
  lastHeight_ = picture.Height;
  lastColorimetry_ = picture.Colorimetry;
  for (int p = 0; p < 3; ++p) {
    // Planes 1 and 2 are kept at half width and height: a 640x480 picture gives 320x240 chroma
    // planes.
    const int w = p ? picture.Width / 2 : picture.Width;
    const int h = p ? picture.Height / 2 : picture.Height;
    planes_[p].resize(static_cast<size_t>(w) * h);
    // Copies row by row to drop the source's line padding, so each stored row is exactly w bytes.
    for (int y = 0; y < h; ++y)
      std::memcpy(planes_[p].data() + static_cast<size_t>(y) * w,
                  picture.Data[p] + static_cast<ptrdiff_t>(y) * picture.Linesize[p], w);
  }
  shows_.push_back({picture.PtsUs, now, rect, picture.Width, picture.Height});
}

void TMemoryDisplay::FillBackground(const TDisplayRect&) {
  std::lock_guard<std::mutex> g(lock_);
  ++fills_;
}

std::vector<TMemoryDisplay::TShow> TMemoryDisplay::Shows() const {
  std::lock_guard<std::mutex> g(lock_);
  return shows_;
}

int TMemoryDisplay::ShowCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(shows_.size());
}

int TMemoryDisplay::FillCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return fills_;
}

bool TMemoryDisplay::LastShow(TShow& show) const {
  std::lock_guard<std::mutex> g(lock_);
  if (shows_.empty()) return false;
  show = shows_.back();
  return true;
}

int TMemoryDisplay::LastLuma(int x, int y) const {
  std::lock_guard<std::mutex> g(lock_);
  if (x < 0 || y < 0 || x >= lastWidth_ || y >= lastHeight_) return -1;
  return planes_[0][static_cast<size_t>(y) * lastWidth_ + x];
}

bool TMemoryDisplay::LastColour(int x, int y, uint8_t& b, uint8_t& g, uint8_t& r) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (x < 0 || y < 0 || x >= lastWidth_ || y >= lastHeight_) return false;
  const double Y = planes_[0][static_cast<size_t>(y) * lastWidth_ + x];
  // One chroma sample covers a 2x2 block of luma: x 5, y 3 in a 640-wide picture gives c = 1*320 +
  // 2 = 322.
  const size_t c = static_cast<size_t>(y / 2) * (lastWidth_ / 2) + x / 2;
  const bool full = lastColorimetry_.FullRange;
  // Limited-range luma is stretched to full scale: Y 235 gives L 255 and Y 16 gives 0, with chroma
  // scaled by 255/224.
  const double cs = full ? 1.0 : 255.0 / 224.0;
  const double U = (planes_[1][c] - 128.0) * cs, V = (planes_[2][c] - 128.0) * cs;
  const double L = full ? Y : (Y - 16) * 255.0 / 219.0;
  const double kr = lastColorimetry_.Bt709 ? 0.2126 : 0.299, kb = lastColorimetry_.Bt709 ? 0.0722 : 0.114;
  const double kg = 1 - kr - kb;
  auto clip = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  r = clip(L + 2 * (1 - kr) * V);
  g = clip(L - 2 * (1 - kb) * kb / kg * U - 2 * (1 - kr) * kr / kg * V);
  b = clip(L + 2 * (1 - kb) * U);
  return true;
}

void TMemoryDisplay::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  shows_.clear();
  fills_ = 0;
}
