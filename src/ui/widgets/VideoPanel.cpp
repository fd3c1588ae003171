/*
 * Implements the panel as the player's display. ShowPicture, on the play thread, packs the decoded
 * 4:2:0 planes into a back buffer, converts them to RGB32 at the target rectangle's size, swaps
 * back and front under lock_ and queues a repaint. paintEvent, on the main thread, reads the front
 * buffers under the same lock. If the device size has changed since the conversion, it converts
 * again from the kept planes. It then fills black around the picture and draws it pixel for pixel.
 * GetClientSize and resizeEvent publish the device size through atomics that ShowPicture reads.
 */
#include "ui/widgets/VideoPanel.h"

#include <chrono>
#include <cstring>
#include <utility>

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include "media/picture/ColorConvert.h"
#include "media/player/MediaPlay.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed milliseconds on the steady clock, for the conversion and paint timings in stats_.
float MsSince(Clock::time_point start) {
  return std::chrono::duration<float, std::milli>(Clock::now() - start).count();
}

}  // namespace

// Copies each plane row by row into one contiguous vector, dropping the source's line padding.
// Chroma sizes round up: a 5x3 picture keeps 15 luma bytes and two 3x2 chroma planes, 27 bytes in
// all.
void TVideoPanel::TKeptPicture::Keep(const TDisplayPicture& picture) {
  Width = picture.Width;
  Height = picture.Height;
  Colorimetry = picture.Colorimetry;
  const int cw = (Width + 1) / 2, ch = (Height + 1) / 2;
  const size_t lumaSize = static_cast<size_t>(Width) * Height, chromaSize = static_cast<size_t>(cw) * ch;
  // resize may reallocate, so the plane pointers are set only after it.
  Planes.resize(lumaSize + 2 * chromaSize);
  Data[0] = Planes.data();
  Data[1] = Data[0] + lumaSize;
  Data[2] = Data[1] + chromaSize;
  Data[3] = nullptr;
  Linesize[0] = Width;
  Linesize[1] = Linesize[2] = cw;
  Linesize[3] = 0;
  // Plane 0 copies Width by Height bytes; planes 1 and 2 copy cw by ch.
  for (int p = 0; p < 3; ++p) {
    const int w = p ? cw : Width, h = p ? ch : Height;
    // Data is declared const but points into Planes, which this object owns and may write.
    uint8_t* out = const_cast<uint8_t*>(Data[p]);
    for (int y = 0; y < h; ++y)
      std::memcpy(out + static_cast<size_t>(y) * w, picture.Data[p] + static_cast<ptrdiff_t>(y) * picture.Linesize[p],
                  w);
  }
}

TVideoPanel::TVideoPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("pan1");
  setAccessibleName(tr("Video"));
  // Every pixel is painted: the picture and black around it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(32, 24);
}

TVideoPanel::~TVideoPanel() = default;

void TVideoPanel::SetPlayer(TCustomPlayer* player) { player_ = player; }

QSize TVideoPanel::DeviceSize() const {
  const qreal dpr = devicePixelRatioF();
  return {qRound(width() * dpr), qRound(height() * dpr)};
}

// Also stores the size in the atomics, so ShowPicture compares rectangles against the size the
// player was given.
void TVideoPanel::GetClientSize(int& width, int& height) {
  const QSize size = DeviceSize();
  deviceWidth_ = size.width();
  deviceHeight_ = size.height();
  width = size.width();
  height = size.height();
}

void TVideoPanel::FillBackground(const TDisplayRect& rect) {
  // The panel paints its own black around the picture; what matters is the
  // area the player places its pictures in.
  playerArea_ = QSize(rect.Left + rect.Width, rect.Top + rect.Height);
}

// An empty area gives an empty rectangle; an aspect that is not positive is taken as 1.
QRect TVideoPanel::FitRect(double aspect, const QSize& area) {
  if (area.isEmpty()) return {};
  const TDisplayRect r = ComputeDisplayRect(static_cast<float>(aspect > 0 ? aspect : 1.0), 2, 2, 1, 1,
                                            area.width(), area.height());
  return {r.Left, r.Top, r.Width, r.Height};
}

// An empty size or picture leaves the image null, and paintEvent paints black for that. The image
// is reallocated only when its size or format differs, so steady playback reuses one buffer. A
// picture already at the target size is converted directly; any other size is scaled first.
void TVideoPanel::Render(const TKeptPicture& kept, const QSize& size, TYuv420Scaler& scaler, QImage& image) {
  if (size.isEmpty() || kept.Width <= 0 || kept.Height <= 0) {
    image = QImage();
    return;
  }
  if (image.size() != size || image.format() != QImage::Format_RGB32) image = QImage(size, QImage::Format_RGB32);
  if (size == QSize(kept.Width, kept.Height)) {
    Yuv420ToBgra32(kept.Data, kept.Linesize, kept.Width, kept.Height, image.bits(),
                   static_cast<int>(image.bytesPerLine()), kept.Colorimetry);
    return;
  }
  scaler.Scale(kept.Data, kept.Linesize, kept.Width, kept.Height, size.width(), size.height());
  Yuv420ToBgra32(scaler.Data(), scaler.Linesize(), size.width(), size.height(), image.bits(),
                 static_cast<int>(image.bytesPerLine()), kept.Colorimetry);
}

// Pictures or rectangles with no area are dropped before anything is kept or swapped.
void TVideoPanel::ShowPicture(const TDisplayPicture& picture, const TDisplayRect& rect) {
  if (picture.Width <= 0 || picture.Height <= 0 || rect.Width <= 0 || rect.Height <= 0) return;
  const auto start = Clock::now();
  // Read once, so the fit check and frontArea_ agree on one size even if a resize lands meanwhile.
  const QSize area(deviceWidth_.load(), deviceHeight_.load());
  backKept_.Keep(picture);
  backKept_.Aspect = static_cast<double>(rect.Width) / rect.Height;
  QRect target(rect.Left, rect.Top, rect.Width, rect.Height);
  // A rectangle for another area (a resize the player has not taken yet):
  // the picture keeps its shape and fits the panel.
  if (playerArea_ != area || !QRect(QPoint(0, 0), area).contains(target))
    target = FitRect(backKept_.Aspect, area);
  // Conversion happens outside the lock, so painting is not held up by it.
  Render(backKept_, target.size(), scaler_, back_);
  const float convertMs = MsSince(start);
  {
    // The swap hands the old front buffers to the back, and the next picture reuses them.
    std::lock_guard<std::mutex> g(lock_);
    std::swap(front_, back_);
    std::swap(frontKept_, backKept_);
    frontRect_ = target;
    frontArea_ = area;
    frontConvertMs_ = convertMs;
    // The serial lets paintEvent count and time each picture once, however often it repaints.
    ++frontSerial_;
    ++stats_.PicturesReceived;
  }
  ScheduleUpdate();
}

void TVideoPanel::ScheduleUpdate() {
  // Coalesces requests: while one is queued, later pictures just rely on it.
  if (updatePending_.exchange(true)) return;
  // Queued to the main thread; dropped with the panel if it is gone by then.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before update() so that a picture arriving during this paint queues another.
        updatePending_ = false;
        update();
        emit PictureShown();
      },
      Qt::QueuedConnection);
}

void TVideoPanel::paintEvent(QPaintEvent*) {
  const auto start = Clock::now();
  QPainter painter(this);
  const qreal dpr = devicePixelRatioF();
  const QSize area = DeviceSize();
  // Held through the draw, so the play thread's swap waits until painting ends.
  std::lock_guard<std::mutex> g(lock_);
  if (!frontKept_.Planes.empty() && frontArea_ != area) {
    // Resized since the picture came: convert it again for the new size.
    frontRect_ = FitRect(frontKept_.Aspect, area);
    Render(frontKept_, frontRect_.size(), mainScaler_, front_);
    frontArea_ = area;
  }
  if (front_.isNull() || frontRect_.isEmpty()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // Device to logical pixels: at a ratio of 2, a rectangle at x 100 and 640 wide draws at x 50 and
  // 320 wide.
  const QRectF target(frontRect_.x() / dpr, frontRect_.y() / dpr, frontRect_.width() / dpr,
                      frontRect_.height() / dpr);
  // Only the border is filled, because WA_OpaquePaintEvent leaves no background under the picture.
  for (const QRect& border : QRegion(rect()).subtracted(QRegion(target.toAlignedRect())))
    painter.fillRect(border, Qt::black);
  // Marks the image as device pixels, so drawImage places it 1:1 without scaling.
  front_.setDevicePixelRatio(dpr);
  painter.drawImage(target.topLeft(), front_);
  // The timing combines the conversion with this first paint of a new picture.
  if (paintedSerial_ != frontSerial_) {
    paintedSerial_ = frontSerial_;
    ++stats_.PicturesPainted;
    stats_.PictureMs.push_back(frontConvertMs_ + MsSince(start));
  }
}

void TVideoPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize size = DeviceSize();
  deviceWidth_ = size.width();
  deviceHeight_ = size.height();
  // The player recomputes its rectangle; until then paintEvent refits the kept picture itself.
  if (player_ && !size.isEmpty()) player_->DisplayResized(size.width(), size.height());
  update();
}

// Converts the kept planes at their own size, independent of the panel's current size or fit.
QImage TVideoPanel::LastPicture() const {
  std::lock_guard<std::mutex> g(lock_);
  if (frontKept_.Planes.empty()) return {};
  // Planes are packed 4:2:0 data, so the full-size conversion needs no scaler.
  QImage image(frontKept_.Width, frontKept_.Height, QImage::Format_RGB32);
  Yuv420ToBgra32(frontKept_.Data, frontKept_.Linesize, frontKept_.Width, frontKept_.Height, image.bits(),
                 static_cast<int>(image.bytesPerLine()), frontKept_.Colorimetry);
  return image;
}

// Returns the shown rectangle in logical pixels, rounded outward by toAlignedRect.
QRect TVideoPanel::PictureRect() const {
  const qreal dpr = devicePixelRatioF();
  std::lock_guard<std::mutex> g(lock_);
  if (front_.isNull()) return {};
  return QRectF(frontRect_.x() / dpr, frontRect_.y() / dpr, frontRect_.width() / dpr, frontRect_.height() / dpr)
      .toAlignedRect();
}

bool TVideoPanel::HasPicture() const {
  std::lock_guard<std::mutex> g(lock_);
  return !front_.isNull();
}

// Emptying frontKept_ also stops paintEvent from converting again after a resize.
void TVideoPanel::Clear() {
  {
    std::lock_guard<std::mutex> g(lock_);
    front_ = QImage();
    frontKept_ = TKeptPicture();
    frontRect_ = QRect();
  }
  update();
}

// Returns a copy taken under the lock, since the play and main threads both update stats_.
TVideoPanel::TStatistics TVideoPanel::Statistics() const {
  std::lock_guard<std::mutex> g(lock_);
  return stats_;
}

void TVideoPanel::ResetStatistics() {
  std::lock_guard<std::mutex> g(lock_);
  stats_ = TStatistics();
}
