/*
 * Implements a slider with one or two thumbs. The lower position stays within [Min, Max] and, with
 * two thumbs, below the upper; the upper stays at most Max and above the lower. Every change goes
 * through Changed, which emits OnChange, notifies screen readers and repaints. Positions map to x
 * through ThumbCentre and back through PositionAt over the width minus one thumb, so thumbs at Min
 * and Max still fit. A press picks a thumb, jumps or steps it and starts tracking; moves follow
 * while tracking, and keys step by SmallChange or LargeChange.
 */
#include "ui/widgets/TrackBar2.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// Screen readers read and set the lower thumb's position like a slider's.
class TTrackBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TTrackBarAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Slider) {}
  // Hands out the value interface for this object; other interface types fall back to the
  // widget's.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) {
      auto* bar = Bar();
      // Reads the same text as the tooltip when PositionText is set: 64 on the volume bar reads
      // 50%.
      return bar->PositionText ? bar->PositionText(bar->PositionL()) : QString::number(bar->PositionL());
    }
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return Bar()->PositionL(); }
  // Goes through SetPositionL, so a screen reader's value is clamped and fires OnChange like a key
  // press.
  void setCurrentValue(const QVariant& value) override { Bar()->SetPositionL(value.toInt()); }
  QVariant maximumValue() const override { return Bar()->Max(); }
  QVariant minimumValue() const override { return Bar()->Min(); }
  QVariant minimumStepSize() const override { return Bar()->SmallChange; }

 private:
  TTrackBar2* Bar() const { return static_cast<TTrackBar2*>(widget()); }
};

QAccessibleInterface* TrackBarAccessibleFactory(const QString& className, QObject* object) {
  // Matched by class name, so only TTrackBar2 widgets get this interface; returning null leaves
  // other classes to Qt's other factories.
  if (className == QLatin1String("TTrackBar2") && object && object->isWidgetType())
    return new TTrackBarAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

TTrackBar2::TTrackBar2(QWidget* parent) : QWidget(parent) {
  // A function-local static, so the factory is installed once, on the first bar built; the comma
  // expression yields true for the initializer.
  static const bool factoryInstalled = (QAccessible::installFactory(TrackBarAccessibleFactory), true);
  (void)factoryInstalled;
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  resize(500, 50);
}

TTrackBar2* TTrackBar2::NewVolumeBar(QWidget* parent) {
  auto* bar = new TTrackBar2(parent);
  bar->setObjectName("trcVolume");
  bar->setAccessibleName(tr("Volume"));
  bar->setFixedSize(90, 18);
  bar->TrackSize = 6;
  bar->ThumbSize = 11;
  bar->TrackColor = QColor(36, 75, 123);
  bar->FillColor = QColor(118, 152, 202);
  // 128 is the full volume, matching the controller's 0..128.
  bar->SetMax(128);
  bar->SmallChange = 8;
  bar->LargeChange = 16;
  // Integer percent, rounded down: 100 shows 78% and 128 shows 100%.
  bar->PositionText = [](int v) { return QString("%1%").arg(v * 100 / 128); };
  return bar;
}

TTrackBar2* TTrackBar2::NewPositionBar(QWidget* parent) {
  auto* bar = new TTrackBar2(parent);
  bar->setObjectName("trcPreview");
  bar->setAccessibleName(tr("Position"));
  bar->setFixedHeight(18);
  bar->TrackSize = 6;
  bar->ThumbSize = 13;
  // PageUp and PageDown move one position. Max stays 20 until it is set.
  bar->LargeChange = 1;
  bar->TrackColor = QColor(36, 75, 123);
  bar->FillColor = QColor(118, 152, 202);
  return bar;
}

void TTrackBar2::SetMin(int value) {
  if (value == min_) return;
  min_ = value;
  // A raised Min pushes Max up with it and drags the lower thumb along.
  if (max_ < min_) max_ = min_;
  if (positionL_ < min_) SetPositionL(min_);
  update();
}

void TTrackBar2::SetMax(int value) {
  if (value == max_) return;
  // Max is never below Min: SetMax(-5) with Min 0 gives Max 0.
  max_ = std::max(value, min_);
  if (secondThumb_ && positionU_ > max_) SetPositionU(max_);
  if (positionL_ > max_) SetPositionL(max_);
  update();
}

void TTrackBar2::SetPositionL(int value) {
  if (value == positionL_) return;
  int v = value;
  // Both rules apply with two thumbs too: below the upper thumb and never
  // below Min.
  if (secondThumb_ && v >= positionU_) v = positionU_ - 1;
  // With the upper thumb at 30, asking for 50 on 0..100 gives 29. std::max keeps the upper bound
  // of std::clamp at or above the lower, which std::clamp requires.
  v = std::clamp(v, min_, std::max(min_, max_));
  // Clamping can land on the old value, for example Right at Max; then there is no signal.
  if (v == positionL_) return;
  positionL_ = v;
  Changed();
}

void TTrackBar2::SetPositionU(int value) {
  if (value == positionU_) return;
  int v = std::min(value, max_);
  // With the lower thumb at 5, asking for 3 gives 6.
  if (v <= positionL_) v = positionL_ + 1;
  if (v == positionU_) return;
  positionU_ = v;
  Changed();
}

void TTrackBar2::SetSecondThumb(bool on) {
  secondThumb_ = on;
  update();
}

void TTrackBar2::Changed() {
  emit OnChange();
  if (QAccessible::isActive()) {
    // The event carries only the lower position, since the accessible value is the lower thumb.
    QAccessibleValueChangeEvent event(this, positionL_);
    QAccessible::updateAccessibility(&event);
  }
  update();
}

int TTrackBar2::PositionAt(int x) const {
  // With width 500 and ThumbSize 20 on 0..20, x 250 gives (250 - 10) * 20 / 480 = 10.
  int length = width() - ThumbSize;
  if (length <= 0) return min_;
  int offset = ThumbSize / 2;
  // The product is computed in long long so large ranges do not overflow int.
  long long p = min_ + static_cast<long long>(x - offset) * (max_ - min_) / length;
  return static_cast<int>(std::clamp<long long>(p, min_, max_));
}

int TTrackBar2::ThumbCentre(int position) const {
  int length = std::max(0, width() - ThumbSize);
  int span = max_ - min_;
  int offset = ThumbSize / 2;
  // An empty range puts every thumb at the left end.
  if (span <= 0) return offset;
  // The inverse of PositionAt: position 10 of 0..20 with width 500 and ThumbSize 20 sits at 10 +
  // 10 * 480 / 20 = 250.
  return offset + static_cast<int>(static_cast<long long>(position - min_) * length / span);
}

QRect TTrackBar2::ThumbRect(int position) const {
  return {ThumbCentre(position) - ThumbSize / 2, 0, ThumbSize, height()};
}

void TTrackBar2::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  int cy = height() / 2;
  // The track spans exactly the range of thumb centres, so the fill's ends meet the thumbs.
  QRect track(ThumbSize / 2, cy - TrackSize / 2, std::max(0, width() - ThumbSize), TrackSize);
  if (TrackStyle == trUserDrawn && OnDrawTrack) {
    OnDrawTrack(p, track);
  } else {
    p.setPen(QPen(TrackColor.darker(160), 1));
    p.setBrush(TrackColor);
    p.drawRoundedRect(track, TrackSize / 2.0, TrackSize / 2.0);
    if (FillColor.isValid()) {
      // One thumb fills from the track's start to the thumb; two thumbs fill between them.
      int from = secondThumb_ ? ThumbCentre(positionL_) : track.left();
      int to = secondThumb_ ? ThumbCentre(positionU_) : ThumbCentre(positionL_);
      p.setPen(Qt::NoPen);
      p.setBrush(isEnabled() ? FillColor : FillColor.lighter(140));
      p.drawRoundedRect(QRect(from, track.top(), std::max(0, to - from), track.height()), TrackSize / 2.0,
                        TrackSize / 2.0);
    }
  }
  if (TickStyle == tiUserDrawn && OnDrawTick && TickInterval > 0) {
    // The TickInterval > 0 test above keeps this loop finite.
    for (int t = min_; t <= max_; t += TickInterval) OnDrawTick(p, ThumbCentre(t), 0, t);
  }
  auto drawThumb = [&](int position, bool upper) {
    int x = ThumbCentre(position);
    if (ThumbStyle == tsUserDrawn && OnDrawThumb) {
      OnDrawThumb(p, x, cy, upper);
      return;
    }
    QColor c = isEnabled() ? ThumbColor : QColor(190, 190, 190);
    p.setPen(QPen(c.darker(140), 1));
    // With focus, the upper thumb is lightened while it is tracked; otherwise the lower thumb is.
    p.setBrush(hasFocus() && (upper ? trackingU_ : !trackingU_) ? c.lighter(115) : c);
    // The thumb is at least the track plus 6 or ThumbSize tall, and at most the widget height
    // minus 2.
    int h = std::min(height() - 2, std::max(TrackSize + 6, ThumbSize));
    p.drawRoundedRect(QRectF(x - ThumbSize / 2.0 + 1, cy - h / 2.0, ThumbSize - 2, h), 3, 3);
  };
  drawThumb(positionL_, false);
  if (secondThumb_) drawThumb(positionU_, true);
  if (hasFocus()) {
    p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TTrackBar2::mousePressEvent(QMouseEvent* e) {
  emit OnMouseDown(e);
  if (e->button() != Qt::LeftButton) return;
  int x = e->position().toPoint().x();
  bool upper = false;
  if (secondThumb_) {
    // A press right of the midpoint between the lower thumb's right edge and the upper's left edge
    // goes to the upper. With edges at 100 and 140, x 121 takes the upper and x 120 the lower.
    int lowerRight = ThumbRect(positionL_).right();
    int upperLeft = ThumbRect(positionU_).left();
    upper = x > (lowerRight + upperLeft) / 2;
  }
  int position = upper ? positionU_ : positionL_;
  QRect thumb = ThumbRect(position);
  // Tested on the thumb's middle row, so only x decides.
  if (!thumb.contains(x, thumb.center().y())) {
    if (e->modifiers() & Qt::ShiftModifier) {
      // Shift-click steps by SmallChange toward the press instead of jumping, and starts no drag.
      int step = x < thumb.left() ? -SmallChange : SmallChange;
      upper ? SetPositionU(positionU_ + step) : SetPositionL(positionL_ + step);
      return;
    }
    upper ? SetPositionU(PositionAt(x)) : SetPositionL(PositionAt(x));
  }
  // Dragging goes on from a jump too, as every media bar does.
  (upper ? trackingU_ : trackingL_) = true;
}

void TTrackBar2::mouseMoveEvent(QMouseEvent* e) {
  emit OnMouseMove(e);
  int x = e->position().toPoint().x();
  // Only a thumb marked by the press follows the mouse.
  if (trackingL_) SetPositionL(PositionAt(x));
  if (trackingU_) SetPositionU(PositionAt(x));
}

void TTrackBar2::mouseReleaseEvent(QMouseEvent* e) {
  emit OnMouseUp(e);
  if (e->button() != Qt::LeftButton) return;
  // A left release ends tracking for both thumbs.
  trackingL_ = trackingU_ = false;
  update();
}

void TTrackBar2::keyPressEvent(QKeyEvent* e) {
  int step = 0;
  switch (e->key()) {
    case Qt::Key_PageUp: step = LargeChange; break;
    case Qt::Key_PageDown: step = -LargeChange; break;
    case Qt::Key_Left:
    case Qt::Key_Down: step = -SmallChange; break;
    case Qt::Key_Right:
    case Qt::Key_Up: step = SmallChange; break;
    case Qt::Key_Home:
      // Home moves the lower thumb to Min unless Shift is held. End moves the upper thumb when
      // there are two.
      if (!(e->modifiers() & Qt::ShiftModifier)) SetPositionL(min_);
      return;
    case Qt::Key_End:
      if (secondThumb_) SetPositionU(max_); else SetPositionL(max_);
      return;
    default: QWidget::keyPressEvent(e); return;
  }
  // Shift moves the upper thumb when there are two; otherwise the lower thumb moves.
  if (secondThumb_ && (e->modifiers() & Qt::ShiftModifier))
    SetPositionU(positionU_ + step);
  else
    SetPositionL(positionL_ + step);
}

bool TTrackBar2::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    // The tooltip shows the position under the mouse, not the thumb's position.
    int position = PositionAt(help->pos().x());
    QToolTip::showText(help->globalPos(), PositionText ? PositionText(position) : QString::number(position), this);
    // Returning true marks the tooltip handled, so QWidget does not show its own.
    return true;
  }
  return QWidget::event(e);
}
