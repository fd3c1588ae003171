// The crop rectangle: a dotted frame with eight handles over a picture,
// moved by its inside and resized by its handles with the mouse, or moved
// with the arrow keys (Shift: ten pixels). It covers its parent and is held
// inside Bounds() (the picture area) by DragRect's rules; outside the frame
// it lets the picture show, dimmed where the crop cuts it away.
#pragma once

#include <QRect>
#include <QWidget>

class TRectTracker : public QWidget {
  Q_OBJECT
 public:
  explicit TRectTracker(QWidget* parent);

  // The room the rectangle is held in; in the tracker's coordinates, which
  // are its parent's.
  void SetBounds(const QRect& bounds);
  QRect Bounds() const { return bounds_; }
  // Places the rectangle without a signal.
  void SetTrackRect(const QRect& rect);
  QRect TrackRect() const { return rect_; }
  bool Dragging() const { return edges_ != 0; }

  // The edges a press at point would drag (TRectEdge bits; 0: none).
  unsigned ZoneAt(const QPoint& point) const;

 signals:
  void OnMouseDown(QMouseEvent* event);
  void OnMouseMove(QMouseEvent* event);
  void OnMouseUp(QMouseEvent* event);
  // After each step of a drag.
  void OnTracking(const QRect& rect);
  // After a release or a key that changed the rectangle.
  void OnChange(const QRect& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect rect_, bounds_;
  // The drag: edges moved, the rectangle and the point at its press.
  unsigned edges_ = 0;
  QRect pressedRect_;
  QPoint pressedAt_;
};
