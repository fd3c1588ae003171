/*
 * Draws and edits the crop rectangle over its parent, whose size it follows through an event
 * filter on the parent's resizes. A left press picks a zone with ZoneAt: a handle's edge bits,
 * reMove inside the rectangle, or 0. Each later move rebuilds the rectangle through DragRect from
 * the press-time rectangle and the total mouse offset, within bounds_. OnTracking fires on each
 * changed step, and OnChange fires at release when the result differs from the press-time
 * rectangle. Arrow keys move it through the same DragRect with reMove.
 */
#include "ui/widgets/RectTracker.h"

#include <array>

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include "jobs/CropRules.h"

namespace {

constexpr int kHandleSize = 5;
// A press this close to a handle's centre takes the handle.
constexpr int kHandleReach = 4;

// A handle: the edge bits it drags and its centre.
struct THandle {
  unsigned edges;
  QPoint centre;
};

// Corners and midpoints run clockwise from the top-left. ZoneAt takes the first within reach, so
// on a 4-pixel-wide rectangle a press at its top-left corner takes the top-left handle, not the
// top middle two pixels away.
std::array<THandle, 8> Handles(const QRect& r) {
  // right() and bottom() are the last pixels inside (left + width - 1), so the right and bottom
  // handles sit on the rectangle's own edge.
  const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
  const int cx = l + r.width() / 2, cy = t + r.height() / 2;
  return {{{reLeft | reTop, {l, t}},
           {reTop, {cx, t}},
           {reTop | reRight, {rt, t}},
           {reRight, {rt, cy}},
           {reRight | reBottom, {rt, b}},
           {reBottom, {cx, b}},
           {reBottom | reLeft, {l, b}},
           {reLeft, {l, cy}}}};
}

Qt::CursorShape CursorFor(unsigned edges) {
  switch (edges) {
    case reLeft:
    case reRight: return Qt::SizeHorCursor;
    case reTop:
    case reBottom: return Qt::SizeVerCursor;
    case reTop | reRight:
    case reBottom | reLeft: return Qt::SizeBDiagCursor;
    case reLeft | reTop:
    case reRight | reBottom: return Qt::SizeFDiagCursor;
    case reMove: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

TRectTracker::TRectTracker(QWidget* parent) : QWidget(parent) {
  setObjectName("RectTracker");
  setAccessibleName(tr("Crop rectangle"));
  setToolTip(tr("Drag the handles to crop, the inside to move; arrow keys move it (Shift: 10 pixels)"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_NoSystemBackground);
  if (parent) {
    // Covers the parent so it receives the mouse over the whole picture; the filter keeps it
    // covering after resizes.
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
}

bool TRectTracker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void TRectTracker::SetBounds(const QRect& bounds) {
  bounds_ = bounds;
  update();
}

void TRectTracker::SetTrackRect(const QRect& rect) {
  rect_ = rect;
  update();
}

unsigned TRectTracker::ZoneAt(const QPoint& point) const {
  // Empty or disabled gives no zone, so no drag can start.
  if (rect_.isEmpty() || !isEnabled()) return 0;
  for (const THandle& h : Handles(rect_))
    if (std::abs(point.x() - h.centre.x()) <= kHandleReach && std::abs(point.y() - h.centre.y()) <= kHandleReach)
      return h.edges;
  // Handles are tested before the inside, so a press up to 4 pixels outside an edge still takes
  // that edge's handle.
  return rect_.contains(point) ? unsigned{reMove} : 0u;
}

void TRectTracker::paintEvent(QPaintEvent*) {
  if (rect_.isEmpty()) return;
  QPainter p(this);
  // What the crop cuts away, dimmed.
  for (const QRect& r : QRegion(bounds_).subtracted(QRegion(rect_))) p.fillRect(r, QColor(0, 0, 0, 110));
  // The frame sits on the rectangle's last row and column. A solid white pen is drawn under a
  // black dotted one.
  const QRect frame = rect_.adjusted(0, 0, -1, -1);
  p.setPen(QPen(Qt::white, 1));
  p.drawRect(frame);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.drawRect(frame);
  const QColor fill = hasFocus() ? palette().highlight().color() : QColor(Qt::black);
  for (const THandle& h : Handles(rect_)) {
    const QRect handle(h.centre.x() - kHandleSize / 2, h.centre.y() - kHandleSize / 2, kHandleSize, kHandleSize);
    // A one-pixel white border around each 5-pixel handle.
    p.fillRect(handle.adjusted(-1, -1, 1, 1), Qt::white);
    p.fillRect(handle, fill);
  }
}

void TRectTracker::mousePressEvent(QMouseEvent* event) {
  // Sent for every button, before the tracker's own handling.
  emit OnMouseDown(event);
  if (event->button() != Qt::LeftButton) return;
  edges_ = ZoneAt(event->position().toPoint());
  // The press-time rectangle and point are kept so each move applies the whole offset since the
  // press, not a step from the last move.
  pressedRect_ = rect_;
  pressedAt_ = event->position().toPoint();
  if (edges_) setFocus(Qt::MouseFocusReason);
}

void TRectTracker::mouseMoveEvent(QMouseEvent* event) {
  emit OnMouseMove(event);
  const QPoint at = event->position().toPoint();
  if (!edges_) {
    setCursor(CursorFor(ZoneAt(at)));
    return;
  }
  // Pressed at (100,100) and now at (112,95), the offset (12,-5) is applied to pressedRect_ with
  // edges_.
  const QRect moved = DragRect(pressedRect_, edges_, at - pressedAt_, bounds_);
  // No repaint or signal when DragRect gives the same rectangle, for example when it is held at
  // the bounds.
  if (moved == rect_) return;
  rect_ = moved;
  update();
  emit OnTracking(rect_);
}

void TRectTracker::mouseReleaseEvent(QMouseEvent* event) {
  emit OnMouseUp(event);
  if (event->button() != Qt::LeftButton || !edges_) return;
  edges_ = 0;
  // A drag that ended where it began sends no OnChange.
  if (rect_ != pressedRect_) emit OnChange(rect_);
}

void TRectTracker::keyPressEvent(QKeyEvent* event) {
  const int step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
  QPoint delta;
  switch (event->key()) {
    case Qt::Key_Left: delta = {-step, 0}; break;
    case Qt::Key_Right: delta = {step, 0}; break;
    case Qt::Key_Up: delta = {0, -step}; break;
    case Qt::Key_Down: delta = {0, step}; break;
    default: QWidget::keyPressEvent(event); return;
  }
  // Arrows do nothing during a mouse drag or without a rectangle; other keys have already gone to
  // QWidget.
  if (rect_.isEmpty() || edges_) return;
  // Shift+Left gives delta (-10, 0), applied as a move within bounds_.
  const QRect moved = DragRect(rect_, reMove, delta, bounds_);
  if (moved == rect_) return;
  rect_ = moved;
  update();
  emit OnChange(rect_);
}
