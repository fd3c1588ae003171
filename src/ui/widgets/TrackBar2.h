// The program's track bar: one thumb, or two that bound a range. Every
// position, volume and range bar is one. The owning window may draw the
// track, ticks and thumbs itself; the bar keeps the values, their clamping,
// mouse and keys.
#pragma once

#include <functional>

#include <QColor>
#include <QWidget>

class TTrackBar2 : public QWidget {
  Q_OBJECT
 public:
  enum TTrackStyle { trUserDrawn, trFlat, trRaised, trLowered };
  enum TTickStyle { tiUserDrawn, tiLine, tiSquare, tiRaisedSquare, tiLoweredSquare };
  enum TThumbStyle {
    tsUserDrawn, tsRectangle, tsRaisedRectangle, tsLoweredRectangle, tsSmallPointer, tsMediumPointer, tsLargePointer
  };

  explicit TTrackBar2(QWidget* parent = nullptr);
  // The players' volume bar "trcVolume": 0..128, shown as a percentage.
  static TTrackBar2* NewVolumeBar(QWidget* parent);
  // The players' position bar "trcPreview": 18 pixels high, the played part
  // filled.
  static TTrackBar2* NewPositionBar(QWidget* parent);

  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetMin(int value);
  void SetMax(int value);
  int PositionL() const { return positionL_; }
  int PositionU() const { return positionU_; }
  // Lower thumb: with a second thumb kept below PositionU, else within
  // [Min, Max]. Fires OnChange when the value changes.
  void SetPositionL(int value);
  // Upper thumb: at most Max, above PositionL.
  void SetPositionU(int value);
  bool SecondThumb() const { return secondThumb_; }
  void SetSecondThumb(bool on);

  int SmallChange = 1, LargeChange = 2, TickInterval = 1;
  int TrackSize = 10, TickSize = 6, ThumbSize = 20;
  TTrackStyle TrackStyle = trLowered;
  TTickStyle TickStyle = tiRaisedSquare;
  TThumbStyle ThumbStyle = tsRaisedRectangle;
  QColor TrackColor = Qt::white, TickColor = QColor(120, 120, 120), ThumbColor = QColor(122, 160, 218);
  // The part of the track from Min to PositionL (a position bar's "played"
  // part) in this colour when valid.
  QColor FillColor;
  bool TrackingL() const { return trackingL_; }
  bool TrackingU() const { return trackingU_; }

  // User drawing, used when the matching style is user-drawn.
  std::function<void(QPainter&, const QRect& track)> OnDrawTrack;
  std::function<void(QPainter&, int x, int y, bool upper)> OnDrawThumb;
  std::function<void(QPainter&, int x, int y, int position)> OnDrawTick;
  // Text for a position: the tooltip under the mouse and the accessible
  // value (a time, a percentage). Plain numbers when not set.
  std::function<QString(int position)> PositionText;

  // Geometry: the position a horizontal coordinate stands for, clamped to
  // [Min, Max], and the centre of a position's thumb.
  int PositionAt(int x) const;
  int ThumbCentre(int position) const;

  QSize sizeHint() const override { return {500, 50}; }

 signals:
  void OnChange();
  // Reach the window before the bar's own handling.
  void OnMouseDown(QMouseEvent* event);
  void OnMouseMove(QMouseEvent* event);
  void OnMouseUp(QMouseEvent* event);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void Changed();
  QRect ThumbRect(int position) const;

  int min_ = 0, max_ = 20, positionL_ = 0, positionU_ = 10;
  bool secondThumb_ = false;
  bool trackingL_ = false, trackingU_ = false;
};
