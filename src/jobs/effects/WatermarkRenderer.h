// The conversion's frame-hook handler: burns a file's picture effects and
// watermarks into every decoded picture of its task. Shared by the program's
// EngineCustomHook and tolvane-convert.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include "jobs/FilesRecord.h"
#include "media/common/FFBaseComponent.h"
#include "media/engine/EngineTypes.h"
#include "media/picture/Bitmap.h"

// The font a text watermark is drawn with: sizes in points at 96 dpi, as
// the watermark dialog measures them, and no anti-aliasing.
QFont WatermarkFont(const TWmFont& font);
// The extent of a text drawn in that font: the size of its text box.
// Needs a QGuiApplication.
QSize WatermarkTextExtent(const QString& text, const TWmFont& font);
// Whether the process can draw text (a QGuiApplication exists).
bool CanDrawWatermarkText();
// A text item's box as the conversion draws it: TextWidth x TextHeight filled
// with BackColor, or transparent when UseBackColor is false, with the text at
// its top-left corner. Premultiplied ARGB; null for an empty box. Needs a
// QGuiApplication.
QImage RenderWatermarkText(const TWmRec& item);

// Reads a watermark picture: BMP, PNG (with its alpha channel) or JPEG.
// Null with the reason in *error when the file is none of these or cannot be
// read.
QImage ReadWatermarkImage(const QString& file, QString* error = nullptr);
// The picture as drawn into a box of that size: stretched smoothly, or as it
// is when the box is empty or of the picture's own size.
QImage WatermarkImageInBox(const QImage& image, const QSize& box);
// The size an image item is drawn at: its box, or the picture's own size
// when the box is empty (items made without the dialog).
QSize WatermarkImageSize(const TWmRec& item, const QSize& ownSize);

class TWatermarkRenderer {
 public:
  // Returns the record of a task, or nullptr; called on the worker thread,
  // so the records must not change while a conversion runs.
  using TRecordLookup = std::function<const TlvFilesRecord*(int taskIndex)>;
  // Receives each error line (an unreadable image, text without a
  // QGuiApplication); optional, the line also goes to the logger.
  using TErrorEvent = std::function<void(const std::string& line)>;

  explicit TWatermarkRenderer(TRecordLookup lookup) : lookup_(std::move(lookup)) {}

  // OnCustomHook handler, on the task's worker thread. Leaves Update false
  // when it painted nothing, so the picture stays byte for byte as decoded.
  void EngineCustomHook(TCustomConvertEngine* sender, PHookInfo info);
  // Applies a record to one picture at a time in seconds; true when it painted.
  bool Render(TFFBaseComponent* sender, const TlvFilesRecord& record, TBitmap& picture, int64_t second);

  TErrorEvent OnError;

 private:
  // A picture ready to blend: its pixels, and one alpha byte per pixel when
  // it has an alpha channel.
  struct Picture {
    TBitmap bitmap;
    std::vector<uint8_t> alpha;
  };
  struct CachedImage {
    QDateTime modified;
    int64_t size = -1;
    QImage image;  // null: the file could not be read
    std::map<std::pair<int, int>, std::shared_ptr<const Picture>> sized;  // by the size drawn at
  };

  bool DrawText(TFFBaseComponent* sender, const TWmRec& item, TBitmap& picture);
  bool DrawImage(TFFBaseComponent* sender, const TWmRec& item, TBitmap& picture);
  std::shared_ptr<const Picture> LoadImage(TFFBaseComponent* sender, const TWmRec& item);
  void Error(TFFBaseComponent* sender, const std::string& line);

  TRecordLookup lookup_;
  std::mutex cacheLock_;
  std::map<QString, CachedImage> images_;  // guarded by cacheLock_: decoded files by path
  std::atomic<bool> textErrorSaid_{false};
};
