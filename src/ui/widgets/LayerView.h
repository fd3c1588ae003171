// The watermark dialog's view: the playing picture fitted into the view with
// its aspect kept, a checkerboard where there is no picture, the crop frame
// in green, and one movable layer per watermark above it, stacked in list
// order. The selected layer gets a frame with eight handles that resize it
// (Ctrl keeps its centre). Scene coordinates are picture pixels.
//
// Mouse: drag a layer to move it, a handle to resize it. Keys: the arrows
// move the selected layer by a pixel, with Shift by ten.
#pragma once

#include <vector>

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QImage>

class QGraphicsPixmapItem;
class QGraphicsRectItem;
class TLayerFrame;
class TLayerView;

// One watermark's layer: its picture drawn into its box, at its opacity.
class TLayer : public QGraphicsItem {
 public:
  TLayer(TLayerView& view, const QImage& content, const QRect& box);

  QRect Box() const;
  // Moves and sizes the layer; the content is drawn stretched into the box.
  void SetBox(const QRect& box);
  // Null content draws a placeholder (a picture that cannot be read).
  void SetContent(const QImage& content);
  bool IsPlaceholder() const { return content_.isNull(); }
  int Alpha() const;
  void SetAlpha(int alpha);

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  TLayerView& view_;
  QImage content_;
  QSize size_;
};

class TLayerView : public QGraphicsView {
  Q_OBJECT
 public:
  explicit TLayerView(QWidget* parent = nullptr);
  ~TLayerView() override;

  // The picture's size: the scene's extent, fitted into the view.
  void SetCanvasSize(const QSize& size);
  QSize CanvasSize() const { return canvas_; }
  // The picture shown under the layers; a null one shows the checkerboard.
  void SetPicture(const QImage& picture);
  bool HasPicture() const;
  // The crop frame, in picture pixels; an empty rectangle hides it.
  void SetCropRect(const QRect& rect);
  QRect CropRect() const;

  // A new layer on top of the others; owned by the view.
  TLayer* AddLayer(const QImage& content, const QRect& box, int alpha);
  void RemoveLayer(TLayer* layer);
  // Stacks the layers in this order, the first lowest.
  void SetStacking(const std::vector<TLayer*>& order);
  void Select(TLayer* layer);
  TLayer* Selected() const { return selected_; }
  // The centre of the visible part of the picture, in picture pixels.
  QPointF VisibleCentre() const;

  // The checkerboard's square, in view pixels.
  static constexpr int kChecker = 13;

  // From the items.
  void LayerPressed(TLayer* layer);
  void LayerMoved(TLayer* layer);
  void LayerReleased(TLayer* layer);
  void FrameResizing(const QRect& box);
  void FrameResized();

 signals:
  // The user picked a layer with the mouse.
  void LayerClicked(TLayer* layer);
  // A layer moved (mouse or keys); its Box() is the new place.
  void LayerDragged(TLayer* layer);
  // A handle was dragged: box is the size asked for. The owner sets the
  // layer's box (and content) in answer.
  void LayerResizing(TLayer* layer, const QRect& box);
  // A move or resize by the mouse ended.
  void LayerDropped(TLayer* layer);

 protected:
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Fit();

  QSize canvas_{320, 240};
  QGraphicsPixmapItem* picture_ = nullptr;
  QGraphicsRectItem* crop_ = nullptr;
  TLayerFrame* frame_ = nullptr;
  TLayer* selected_ = nullptr;
  std::vector<TLayer*> layers_;
  QPixmap checker_;
};
