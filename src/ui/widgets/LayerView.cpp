/*
 * Shows a picture and its watermark layers in a QGraphicsScene whose coordinates are picture
 * pixels, fitted whole into the view. TLayer items are dragged by Qt's movable-item handling; each
 * position change is rounded to whole pixels and reported to TLayerView, which emits its signals
 * and keeps the selection frame in step. TLayerFrame never changes a layer: it asks through
 * FrameResizing, the owner answers LayerResizing by setting the layer's box, and the frame then
 * syncs. Handle sizes are divided by the view's scale, which Fit hands to the frame after every
 * resize of the view or canvas.
 */
#include "ui/widgets/LayerView.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include "jobs/WatermarkItems.h"

namespace {

// Picture at the bottom, the crop frame over it, layers from 10 upward, and the selection frame
// above everything.
constexpr qreal kPictureZ = 0, kCropZ = 1, kLayerZ = 10, kFrameZ = 1e6;
// Divided by the view's scale to get scene sizes: at scale 0.25 a handle is 32 picture pixels
// wide.
constexpr int kHandle = 8;  // view pixels

}  // namespace

// The selected layer's frame: a dashed outline with eight handles. Only the
// handles take the mouse, so a press inside the frame reaches the layer.
class TLayerFrame : public QGraphicsItem {
 public:
  explicit TLayerFrame(TLayerView& view) : view_(view) {
    setZValue(kFrameZ);
    setAcceptHoverEvents(true);
    setVisible(false);
  }

  void SetTarget(TLayer* layer) {
    // The bounding rect depends on the target's box, so the scene must be told before the target
    // changes.
    prepareGeometryChange();
    target_ = layer;
    setVisible(layer != nullptr);
    update();
  }
  void Sync() {
    prepareGeometryChange();
    update();
  }
  void SetScale(qreal scale) {
    prepareGeometryChange();
    // A scale of zero or less falls back to 1, keeping every division by scale_ finite.
    scale_ = scale > 0 ? scale : 1;
  }

  QRectF boundingRect() const override {
    if (!target_) return {};
    const qreal h = kHandle / scale_;
    // Grown by a whole handle on each side: a handle sticks out half its size past the box, and
    // EdgesAt adds 2 view pixels of grace, so 4 + 2 of the 8 reserved are used.
    return QRectF(target_->Box()).adjusted(-h, -h, h, h);
  }
  QPainterPath shape() const override {
    QPainterPath path;
    if (!target_) return path;
    for (const auto& [edges, rect] : Handles()) path.addRect(rect);
    return path;
  }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (!target_) return;
    const QRectF box = target_->Box();
    // A white line under a navy dash, both cosmetic pens of width 0, so one device pixel at any
    // zoom; the white shows through the dash's gaps.
    QPen outline(QColor(255, 255, 255), 0);
    painter->setPen(outline);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(box);
    QPen dash(QColor(40, 64, 120), 0, Qt::DashLine);
    painter->setPen(dash);
    painter->drawRect(box);
    painter->setPen(QPen(QColor(40, 64, 120), 0));
    painter->setBrush(QColor(255, 255, 255));
    for (const auto& [edges, rect] : Handles()) painter->drawRect(rect);
  }

 protected:
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override {
    const unsigned edges = EdgesAt(event->pos());
    // Corners get diagonal cursors, top-left and bottom-right one way, top-right and bottom-left
    // the other; side handles get horizontal or vertical ones.
    if (!edges)
      unsetCursor();
    else if (edges == (weLeft | weTop) || edges == (weRight | weBottom))
      setCursor(Qt::SizeFDiagCursor);
    else if (edges == (weRight | weTop) || edges == (weLeft | weBottom))
      setCursor(Qt::SizeBDiagCursor);
    else if (edges & (weLeft | weRight))
      setCursor(Qt::SizeHorCursor);
    else
      setCursor(Qt::SizeVerCursor);
  }
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
    // Only a left press on a handle starts a resize; anything else is ignored so it passes to the
    // item below, usually the layer.
    edges_ = event->button() == Qt::LeftButton && target_ ? EdgesAt(event->pos()) : 0;
    if (!edges_) {
      event->ignore();
      return;
    }
    // The box at the press: every move is computed from it and the current point, not added up
    // from earlier moves.
    start_ = target_->Box();
    event->accept();
  }
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override {
    if (!edges_ || !target_) return;
    const bool keepCentre = event->modifiers() & Qt::ControlModifier;
    // Ctrl keeps the box's centre; the wanted box goes to the view, which forwards it to its
    // owner.
    view_.FrameResizing(ResizeBox(start_, edges_, event->scenePos(), keepCentre));
  }
  void mouseReleaseEvent(QGraphicsSceneMouseEvent*) override {
    if (!edges_) return;
    // Cleared before notifying, so moves without a new press do nothing.
    edges_ = 0;
    view_.FrameResized();
  }

 private:
  // Eight handles, each an h-sized square centred on a corner or a side's midpoint and tagged with
  // the edges it moves.
  std::vector<std::pair<unsigned, QRectF>> Handles() const {
    const QRectF b = target_->Box();
    const qreal h = kHandle / scale_;
    auto at = [&](qreal x, qreal y) { return QRectF(x - h / 2, y - h / 2, h, h); };
    const qreal cx = b.center().x(), cy = b.center().y();
    return {{weLeft | weTop, at(b.left(), b.top())},         {weTop, at(cx, b.top())},
            {weRight | weTop, at(b.right(), b.top())},       {weRight, at(b.right(), cy)},
            {weRight | weBottom, at(b.right(), b.bottom())}, {weBottom, at(cx, b.bottom())},
            {weLeft | weBottom, at(b.left(), b.bottom())},   {weLeft, at(b.left(), cy)}};
  }
  unsigned EdgesAt(const QPointF& pos) const {
    if (!target_) return 0;
    // A little grace around each handle for the mouse.
    const qreal grace = 2 / scale_;
    // The first hit in Handles' order wins: on a box smaller than a handle, the top-left corner
    // takes precedence over the top side.
    for (const auto& [edges, rect] : Handles())
      if (rect.adjusted(-grace, -grace, grace, grace).contains(pos)) return edges;
    return 0;
  }

  TLayerView& view_;
  TLayer* target_ = nullptr;
  qreal scale_ = 1;
  unsigned edges_ = 0;
  QRect start_;
};

// ---- TLayer

TLayer::TLayer(TLayerView& view, const QImage& content, const QRect& box) : view_(view), content_(content) {
  // ItemSendsGeometryChanges is what makes itemChange receive the position changes.
  setFlags(ItemIsMovable | ItemSendsGeometryChanges);
  setCursor(Qt::SizeAllCursor);
  // The position is the top-left corner, so the bounding rect starts at the origin and only the
  // size is kept here.
  size_ = box.size();
  setPos(box.topLeft());
}

QRect TLayer::Box() const { return {QPoint(qRound(pos().x()), qRound(pos().y())), size_}; }

void TLayer::SetBox(const QRect& box) {
  if (box.size() != size_) {
    // The bounding rect depends only on the size, so a pure move needs no geometry notice.
    prepareGeometryChange();
    size_ = box.size();
  }
  setPos(box.topLeft());
  update();
}

void TLayer::SetContent(const QImage& content) {
  content_ = content;
  update();
}

// Opacity 0 to 1 maps to 0 to 255: SetAlpha(128) gives 0.502, which Alpha returns as 128;
// SetAlpha(300) is held to 255.
int TLayer::Alpha() const { return qRound(opacity() * 255); }

void TLayer::SetAlpha(int alpha) { setOpacity(std::clamp(alpha, 0, 255) / 255.0); }

QRectF TLayer::boundingRect() const { return {QPointF(0, 0), QSizeF(size_)}; }

void TLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const QRectF r = boundingRect();
  if (!content_.isNull()) {
    // Stretched to fill the box, whatever the image's own size.
    painter->drawImage(r, content_);
    return;
  }
  // A picture that cannot be read: its box, hatched, so it can still be
  // placed, deleted or kept.
  painter->fillRect(r, QColor(255, 255, 255, 160));
  painter->fillRect(r, QBrush(QColor(200, 40, 40), Qt::BDiagPattern));
  painter->setPen(QPen(QColor(200, 40, 40), 0));
  painter->drawRect(r);
  painter->drawLine(r.topLeft(), r.bottomRight());
  painter->drawLine(r.topRight(), r.bottomLeft());
}

QVariant TLayer::itemChange(GraphicsItemChange change, const QVariant& value) {
  // Whole pixels, as the conversion places them.
  if (change == ItemPositionChange) {
    const QPointF p = value.toPointF();
    // 12.6 becomes 13, so a drag always lands on whole picture pixels.
    return QPointF(std::round(p.x()), std::round(p.y()));
  }
  // Fires for every move, including SetBox and the arrow keys, not only for drags.
  if (change == ItemPositionHasChanged) view_.LayerMoved(this);
  return QGraphicsItem::itemChange(change, value);
}

void TLayer::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // The view takes the focus and signals the click before the base handling starts the drag.
  view_.LayerPressed(this);
  QGraphicsItem::mousePressEvent(event);
}

void TLayer::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mouseReleaseEvent(event);
  // The base handling ends the drag first, so the reported box is the final place.
  view_.LayerReleased(this);
}

// ---- TLayerView

TLayerView::TLayerView(QWidget* parent) : QGraphicsView(parent) {
  setObjectName("ImgView");
  setAccessibleName(tr("Picture with watermarks"));
  setScene(new QGraphicsScene(this));
  // A handful of items that move all the time: no index to keep up to date.
  scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
  setRenderHints(QPainter::SmoothPixmapTransform);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignCenter);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  setMinimumSize(160, 120);
  // The checkerboard: grey where the row's parity equals the column's.
  checker_ = QPixmap(2 * kChecker, 2 * kChecker);
  {
    QPainter p(&checker_);
    p.fillRect(checker_.rect(), QColor(0xFF, 0xFF, 0xFF));
    p.fillRect(0, 0, kChecker, kChecker, QColor(0xB0, 0xB0, 0xB0));
    p.fillRect(kChecker, kChecker, kChecker, kChecker, QColor(0xB0, 0xB0, 0xB0));
  }
  picture_ = scene()->addPixmap(QPixmap());
  picture_->setZValue(kPictureZ);
  picture_->setTransformationMode(Qt::SmoothTransformation);
  crop_ = scene()->addRect(QRectF(), QPen(QColor(0, 128, 0), 2), Qt::NoBrush);
  crop_->setZValue(kCropZ);
  crop_->setVisible(false);
  frame_ = new TLayerFrame(*this);
  scene()->addItem(frame_);
  // Sets the scene rect to the default 320 by 240 and fits it, so the frame has a scale before any
  // canvas is set.
  SetCanvasSize(canvas_);
}

TLayerView::~TLayerView() {
  // The frame points at layers: it goes first.
  frame_->SetTarget(nullptr);
}

void TLayerView::SetCanvasSize(const QSize& size) {
  // An empty size falls back to 320 by 240, so the scene always has an area to fit.
  canvas_ = size.isEmpty() ? QSize(320, 240) : size;
  scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(canvas_)));
  Fit();
}

void TLayerView::SetPicture(const QImage& picture) {
  picture_->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

bool TLayerView::HasPicture() const { return !picture_->pixmap().isNull(); }

void TLayerView::SetCropRect(const QRect& rect) {
  crop_->setRect(rect);
  crop_->setVisible(!rect.isEmpty());
}

// A hidden frame reads back as an empty rectangle, the same value SetCropRect takes to hide it.
QRect TLayerView::CropRect() const { return crop_->isVisible() ? crop_->rect().toRect() : QRect(); }

TLayer* TLayerView::AddLayer(const QImage& content, const QRect& box, int alpha) {
  auto* layer = new TLayer(*this, content, box);
  layer->SetAlpha(alpha);
  scene()->addItem(layer);
  layers_.push_back(layer);
  // Z is 10 plus the count, so the newest layer lies on top: the third one added gets 13.
  layer->setZValue(kLayerZ + static_cast<qreal>(layers_.size()));
  return layer;
}

void TLayerView::RemoveLayer(TLayer* layer) {
  if (!layer) return;
  // Deselected first, so the frame never points at the deleted layer.
  if (selected_ == layer) Select(nullptr);
  layers_.erase(std::remove(layers_.begin(), layers_.end(), layer), layers_.end());
  scene()->removeItem(layer);
  delete layer;
}

void TLayerView::SetStacking(const std::vector<TLayer*>& order) {
  // The first layer gets Z 10 and each next one higher; every entry must be a non-null layer of
  // this view, and the vector replaces the view's list.
  for (size_t i = 0; i < order.size(); ++i) order[i]->setZValue(kLayerZ + static_cast<qreal>(i));
  layers_ = order;
}

void TLayerView::Select(TLayer* layer) {
  selected_ = layer;
  // A null layer hides the frame.
  frame_->SetTarget(layer);
}

QPointF TLayerView::VisibleCentre() const {
  const QPointF centre = mapToScene(viewport()->rect().center());
  const QRectF canvas(QPointF(0, 0), QSizeF(canvas_));
  // Clamped to the canvas, so the point always lies within the picture's extent.
  return {std::clamp(centre.x(), canvas.left(), canvas.right()), std::clamp(centre.y(), canvas.top(), canvas.bottom())};
}

void TLayerView::LayerPressed(TLayer* layer) {
  // Taking the focus lets the arrow keys reach keyPressEvent afterwards.
  setFocus(Qt::MouseFocusReason);
  emit LayerClicked(layer);
}

void TLayerView::LayerMoved(TLayer* layer) {
  // The frame follows only the selected layer.
  if (layer == selected_) frame_->Sync();
  emit LayerDragged(layer);
}

void TLayerView::LayerReleased(TLayer* layer) { emit LayerDropped(layer); }

void TLayerView::FrameResizing(const QRect& box) {
  if (!selected_) return;
  // Emitted before the sync: the owner sets the layer's new box in answer, and only then is the
  // frame redrawn around it.
  emit LayerResizing(selected_, box);
  frame_->Sync();
}

void TLayerView::FrameResized() {
  // A resize ends as a move does, with LayerDropped.
  if (selected_) emit LayerDropped(selected_);
}

void TLayerView::drawBackground(QPainter* painter, const QRectF&) {
  painter->save();
  // Drawn in view pixels, so the squares stay 13 pixels at any zoom; the brush origin ties the
  // pattern to the viewport's corner.
  painter->resetTransform();
  painter->setBrushOrigin(0, 0);
  painter->fillRect(viewport()->rect(), QBrush(checker_));
  painter->restore();
}

void TLayerView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  Fit();
}

void TLayerView::keyPressEvent(QKeyEvent* event) {
  if (selected_) {
    // Shift moves by ten pixels, otherwise by one.
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPoint by;
    switch (event->key()) {
      case Qt::Key_Left: by = {-step, 0}; break;
      case Qt::Key_Right: by = {step, 0}; break;
      case Qt::Key_Up: by = {0, -step}; break;
      case Qt::Key_Down: by = {0, step}; break;
      default: break;
    }
    if (!by.isNull()) {
      // setPos goes through itemChange, so LayerDragged fires first and LayerDropped follows.
      selected_->setPos(selected_->pos() + by);
      emit LayerDropped(selected_);
      return;
    }
  }
  // Other keys, and every key while no layer is selected, go to the view.
  QGraphicsView::keyPressEvent(event);
}

void TLayerView::Fit() {
  fitInView(sceneRect(), Qt::KeepAspectRatio);
  // With the aspect kept, m11 is the scale of both axes: fitting a 1920 by 1080 canvas into a 960
  // by 540 view gives about 0.5, so handles become about 16 picture pixels.
  frame_->SetScale(transform().m11());
}
