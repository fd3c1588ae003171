// The video panel: a black widget that shows the player's pictures. It is
// the player's display (TPlayerDisplay): each picture is converted on the
// player's play thread, at the panel's size in device pixels and with the
// picture's own matrix and range, and painted with QPainter without scaling.
// The last picture stays until Clear(): after Pause, on expose, and through
// a resize (converted again from the kept picture, without waiting for the
// player).
//
// Use: give the player the panel as its display and, from its file-open
// event, DeviceSize() as its screen size; SetPlayer() so that resizes reach
// it. Stop the player (Stop(true)) before the panel is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <QImage>
#include <QWidget>

#include "media/picture/PictureScale.h"
#include "media/player/PlayerDisplay.h"

class TCustomPlayer;

class TVideoPanel : public QWidget, public TPlayerDisplay {
  Q_OBJECT
 public:
  explicit TVideoPanel(QWidget* parent = nullptr);
  ~TVideoPanel() override;

  // The player that draws here, told of the panel's new sizes; nullptr for
  // none. Main thread.
  void SetPlayer(TCustomPlayer* player);
  // The panel's size in device pixels: the player's screen size.
  QSize DeviceSize() const;
  // The picture last shown, at its own size in 32-bit RGB; null when there
  // is none. For dialogs that draw on it or save it.
  QImage LastPicture() const;
  // Where that picture is shown, in the panel's coordinates; empty when none.
  QRect PictureRect() const;
  bool HasPicture() const;
  // Forgets the last picture: the panel is black again (after Stop).
  void Clear();

  // Figures for benchmarks: per picture painted, the time of its conversion
  // plus its first paint.
  struct TStatistics {
    int64_t PicturesReceived = 0;
    int64_t PicturesPainted = 0;
    std::vector<float> PictureMs;
  };
  TStatistics Statistics() const;
  void ResetStatistics();

  QSize sizeHint() const override { return {370, 240}; }

  // TPlayerDisplay: GetClientSize on the main thread, the others on the
  // player's play thread.
  void GetClientSize(int& width, int& height) override;
  void ShowPicture(const TDisplayPicture& picture, const TDisplayRect& rect) override;
  void FillBackground(const TDisplayRect& rect) override;

 signals:
  // A new picture arrived (queued to the main thread; several may coalesce).
  void PictureShown();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A picture as decoded: the 4:2:0 planes, tightly packed.
  struct TKeptPicture {
    std::vector<uint8_t> Planes;
    int Width = 0, Height = 0;
    TYuvColorimetry Colorimetry;
    // The display aspect the player chose (its rectangle's shape).
    double Aspect = 0;
    const uint8_t* Data[4] = {};
    int Linesize[4] = {};
    void Keep(const TDisplayPicture& picture);
  };
  // Converts kept into image at rect's size (reusing image's buffer).
  static void Render(const TKeptPicture& kept, const QSize& size, TYuv420Scaler& scaler, QImage& image);
  // Where a picture of aspect goes in an area of size.
  static QRect FitRect(double aspect, const QSize& area);
  void ScheduleUpdate();

  TCustomPlayer* player_ = nullptr;  // main thread
  // The panel's size in device pixels, written by the main thread.
  std::atomic<int> deviceWidth_{0}, deviceHeight_{0};
  std::atomic<bool> updatePending_{false};

  // -- play thread only:
  QImage back_;
  TKeptPicture backKept_;
  TYuv420Scaler scaler_;
  QSize playerArea_;  // the player's display area, from its background fills

  // -- guarded by lock_ (held by the main thread only to paint or convert):
  mutable std::mutex lock_;
  QImage front_;
  TKeptPicture frontKept_;
  QRect frontRect_;   // in device pixels
  QSize frontArea_;   // the panel's size the picture was converted for
  float frontConvertMs_ = 0;
  int64_t frontSerial_ = 0, paintedSerial_ = 0;
  TYuv420Scaler mainScaler_;  // conversions on the main thread
  TStatistics stats_;
};
