/*
 * Burns a task record's colour and exposure effects and its visible watermarks into each decoded
 * 24-bit BGR picture, and reports whether anything was painted. EngineCustomHook finds the record
 * by task index, holds the bitmap's canvas and calls Render, which runs at most one of the effect
 * passes and then draws each text or image item shown at that second. Text is painted with Qt into
 * a box bitmap that starts as the back colour or as the picture's own pixels, then blended with
 * TextAlpha. Images are decoded once per path, decoded again when the file's size or modification
 * time changes, and kept per drawn size as BGR bytes plus optional alpha, all under cacheLock_.
 */
#include "jobs/effects/WatermarkRenderer.h"

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "jobs/WatermarkItems.h"
#include "jobs/effects/FrameEffects.h"
#include "media/common/FFmpegLogger.h"
#include "media/engine/ConvertEngine.h"

namespace {

// Holds a bitmap's canvas for the lifetime of the guard.
class CanvasLock {
 public:
  // Unlock runs on every return path once the guard exists; copying is deleted so each Lock gets
  // exactly one Unlock.
  explicit CanvasLock(TBitmap& b) : b_(b) { b_.Lock(); }
  ~CanvasLock() { b_.Unlock(); }
  CanvasLock(const CanvasLock&) = delete;
  CanvasLock& operator=(const CanvasLock&) = delete;

 private:
  TBitmap& b_;
};

}  // namespace

QFont WatermarkFont(const TWmFont& font) {
  // A 12-point size gives (12 * 96 + 36) / 72 = 1188 / 72 = 16 pixels; zero or negative point
  // sizes end at the minimum of 1 pixel.
  QFont f(font.Family);
  // Points at 96 dpi, rounded like the window library's conversion, so the
  // size does not depend on the screen the process runs on.
  f.setPixelSize(std::max(1, (font.PointSize * 96 + 36) / 72));
  f.setBold(font.Has(TWmFont::Bold));
  f.setItalic(font.Has(TWmFont::Italic));
  f.setUnderline(font.Has(TWmFont::Underline));
  f.setStrikeOut(font.Has(TWmFont::StrikeOut));
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

QSize WatermarkTextExtent(const QString& text, const TWmFont& font) {
  const QFontMetrics metrics(WatermarkFont(font));
  // Width is the advance of the whole string and height the font's line height, whatever glyphs
  // the text holds.
  return {metrics.horizontalAdvance(text), metrics.height()};
}

// qobject_cast gives null both with no application and with a plain QCoreApplication.
bool CanDrawWatermarkText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

namespace {

// The one way text items are drawn, into the conversion's pictures and the
// dialog's layers alike.
void PaintText(QImage& image, const TWmRec& item) {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setFont(WatermarkFont(item.Font));
  painter.setPen(item.Font.Color);
  // The rectangle is the whole image, so text longer than the box is cut at its edges instead of
  // wrapping.
  painter.drawText(QRect(0, 0, image.width(), image.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   item.Text);
}

}  // namespace

QImage RenderWatermarkText(const TWmRec& item) {
  if (item.TextWidth <= 0 || item.TextHeight <= 0 || !CanDrawWatermarkText()) return {};
  QImage image(item.TextWidth, item.TextHeight, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  // Built from rgb(), so the background is opaque whatever alpha BackColor holds.
  image.fill(item.UseBackColor ? QColor(item.BackColor.rgb()) : QColor(Qt::transparent));
  if (!item.Text.isEmpty()) PaintText(image, item);
  return image;
}

QImage ReadWatermarkImage(const QString& file, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return QImage();
  };
  if (!QFileInfo(file).isFile()) return fail(QString("%1 does not exist.").arg(file));
  QImageReader reader(file);
  // The kind is told by the content, not by the name; only these three.
  reader.setDecideFormatFromContent(true);
  // An unrecognised content gives an empty format, which the check below rejects.
  const QByteArray kind = reader.format().toLower();
  if (kind != "bmp" && kind != "png" && kind != "jpeg" && kind != "jpg")
    return fail(QString("%1 is not a BMP, PNG or JPEG picture.").arg(file));
  QImage image = reader.read();
  if (image.isNull()) return fail(QString("%1 cannot be read: %2.").arg(file, reader.errorString()));
  // Both formats are 32 bits a pixel, so every pixel can be read as a QRgb.
  return image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                 : image.convertToFormat(QImage::Format_RGB32);
}

QImage WatermarkImageInBox(const QImage& image, const QSize& box) {
  if (image.isNull() || box.isEmpty() || box == image.size()) return image;
  return image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize WatermarkImageSize(const TWmRec& item, const QSize& ownSize) {
  const QSize box(item.ImageWidth, item.ImageHeight);
  return box.isEmpty() ? ownSize : box;
}

void TWatermarkRenderer::EngineCustomHook(TCustomConvertEngine* sender, PHookInfo info) {
  if (!info || !info->Bitmap) return;
  // Without a lookup function every task counts as having no record.
  const TlvFilesRecord* record = lookup_ ? lookup_(info->TaskIndex) : nullptr;
  if (!record) {
    // Nothing is locked or painted, and the engine keeps the decoded picture.
    info->Update = false;
    return;
  }
  CanvasLock lock(*info->Bitmap);
  info->Update = Render(sender, *record, *info->Bitmap, WatermarkSecond(info->PTS));
}

bool TWatermarkRenderer::Render(TFFBaseComponent* sender, const TlvFilesRecord& record, TBitmap& picture,
                                int64_t second) {
  const bool colors = record.Brightness != kNeutralBrightness || record.Contrast != kNeutralContrast ||
                      record.Saturation != kNeutralSaturation;
  const bool exposure = record.Exposure != kNeutralExposure;
  // One sweep instead of two when both kinds of effect are set.
  if (colors && exposure)
    AdjustColorsAndExposure(picture, record.Brightness, record.Contrast, record.Saturation,
                            static_cast<float>(record.Exposure));
  else if (colors)
    AdjustColors(picture, record.Brightness, record.Contrast, record.Saturation);
  else if (exposure)
    AdjustExposure(picture, static_cast<float>(record.Exposure));
  // A run effect pass counts as painting even when its values leave the bytes as they were.
  bool painted = colors || exposure;
  for (const TWmRec& item : record.WaterMarks) {
    if (!WatermarkShownAt(item, second)) continue;
    // The draw call comes before || so that every item is drawn, not just until one paints.
    if (item.Kind == 0 && !item.Text.isEmpty())
      painted = DrawText(sender, item, picture) || painted;
    else if (item.Kind == 1 && !item.ImageFile.isEmpty())
      painted = DrawImage(sender, item, picture) || painted;
  }
  return painted;
}

bool TWatermarkRenderer::DrawText(TFFBaseComponent* sender, const TWmRec& item, TBitmap& picture) {
  if (item.TextWidth <= 0 || item.TextHeight <= 0) return false;
  if (!CanDrawWatermarkText()) {
    // exchange lets only the first caller, across worker threads, report the missing
    // QGuiApplication.
    if (!textErrorSaid_.exchange(true)) Error(sender, "Watermark text needs a QGuiApplication; text items are skipped");
    return false;
  }
  TBitmap box(item.TextWidth, item.TextHeight);
  if (item.UseBackColor) {
    const QColor& c = item.BackColor;
    box.Fill(static_cast<uint8_t>(c.blue()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.red()));
  } else {
    // The picture's own pixels under the glyphs: after blending only the
    // glyphs change the picture. Parts outside the picture are never blended.
    const int col0 = std::max(0, -item.TextLeft), row0 = std::max(0, -item.TextTop);
    // With TextLeft -5, a box 20 wide and a picture 100 wide: col0 is 5 and cols is min(20, 105) -
    // 5 = 15, so box columns 5..19 take picture columns 0..14.
    const int cols = std::min(box.Width(), picture.Width() - item.TextLeft) - col0;
    for (int r = row0; cols > 0 && r < box.Height() && item.TextTop + r < picture.Height(); ++r)
      std::memcpy(box.ScanLine(r) + col0 * 3, picture.ScanLine(item.TextTop + r) + (item.TextLeft + col0) * 3,
                  static_cast<size_t>(cols) * 3);
  }
  {
    // The QImage views box's bytes without copying, so PaintText draws straight into box; the
    // block ends that view before the blend reads box.
    QImage image(box.Bits(), box.Width(), box.Height(), box.Stride(), QImage::Format_BGR888);
    PaintText(image, item);
  }
  // Parts of the box outside the picture are clipped by BlendBitmap.
  BlendBitmap(picture, box, item.TextLeft, item.TextTop, item.TextAlpha);
  return true;
}

bool TWatermarkRenderer::DrawImage(TFFBaseComponent* sender, const TWmRec& item, TBitmap& picture) {
  const std::shared_ptr<const Picture> image = LoadImage(sender, item);
  if (!image) return false;
  // Without alpha bytes the whole image takes ImageAlpha as one share.
  if (image->alpha.empty())
    BlendBitmap(picture, image->bitmap, item.ImageLeft, item.ImageTop, item.ImageAlpha);
  else
    BlendBitmapAlpha(picture, image->bitmap, image->alpha.data(), image->bitmap.Width(), item.ImageLeft,
                     item.ImageTop, item.ImageAlpha);
  return true;
}

std::shared_ptr<const TWatermarkRenderer::Picture> TWatermarkRenderer::LoadImage(TFFBaseComponent* sender,
                                                                                   const TWmRec& item) {
  const QString& file = item.ImageFile;
  const QFileInfo info(file);
  // A missing file is keyed by a null time and size -1, so its failure stays cached until the file
  // appears.
  const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
  const int64_t size = info.exists() ? info.size() : -1;
  // The lock is held through decoding and scaling, so threads asking for the same file wait rather
  // than decode it twice.
  std::lock_guard<std::mutex> guard(cacheLock_);
  auto it = images_.find(file);
  // A file read before and unchanged since keeps its pixels (or its failure,
  // said once).
  if (it == images_.end() || it->second.modified != modified || it->second.size != size) {
    CachedImage entry;
    entry.modified = modified;
    entry.size = size;
    QString why;
    entry.image = ReadWatermarkImage(file, &why);
    // Reported once per change of the file, because the failed entry is cached with its time and
    // size.
    if (entry.image.isNull()) Error(sender, "Watermark image cannot be read: " + why.toStdString());
    it = images_.insert_or_assign(file, std::move(entry)).first;
  }
  CachedImage& entry = it->second;
  if (entry.image.isNull()) return nullptr;
  // Drawn at the size of its box in the dialog, which may stretch it.
  const QSize drawn = WatermarkImageSize(item, entry.image.size());
  // operator[] inserts an empty pointer for a new size; it is filled below.
  std::shared_ptr<const Picture>& sized = entry.sized[{drawn.width(), drawn.height()}];
  if (sized) return sized;
  const QImage image = WatermarkImageInBox(entry.image, drawn);
  auto picture = std::make_shared<Picture>();
  picture->bitmap.SetSize(image.width(), image.height());
  const bool alpha = image.hasAlphaChannel();
  // Converted again because smooth scaling may hand back another format.
  const QImage pixels = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // Packed one byte per pixel with no padding, which is why DrawImage passes the width as the
  // alpha stride.
  if (alpha) picture->alpha.resize(static_cast<size_t>(image.width()) * image.height());
  for (int r = 0; r < pixels.height(); ++r) {
    const auto* in = reinterpret_cast<const QRgb*>(pixels.constScanLine(r));
    uint8_t* out = picture->bitmap.ScanLine(r);
    for (int x = 0; x < pixels.width(); ++x) {
      out[x * 3] = static_cast<uint8_t>(qBlue(in[x]));
      out[x * 3 + 1] = static_cast<uint8_t>(qGreen(in[x]));
      out[x * 3 + 2] = static_cast<uint8_t>(qRed(in[x]));
      if (alpha) picture->alpha[static_cast<size_t>(r) * pixels.width() + x] = static_cast<uint8_t>(qAlpha(in[x]));
    }
  }
  sized = picture;
  return sized;
}

void TWatermarkRenderer::Error(TFFBaseComponent* sender, const std::string& line) {
  FFLogger().Log(sender, llError, line);
  // Logged first, then passed to the optional handler.
  if (OnError) OnError(line);
}
