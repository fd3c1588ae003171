// The watermark dialog's items, in list order, which is also their drawing
// order: each item with its layer in the dialog's view. The list shows the
// text of a text item and the path of a picture.
#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QImage>

#include "jobs/WatermarkItems.h"

class TLayer;

// One row: the item and its layer in the view.
struct TWmItemRec : TWmRec {
  TLayer* Layer = nullptr;  // owned by the view
  QImage Picture;           // an image item's picture as read; null when it cannot be read
};

class TWaterMarkItemModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // the item's Kind: 0 text, 1 picture
    MissingRole,                  // a picture that cannot be read
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  int Count() const { return static_cast<int>(items_.size()); }
  TWmItemRec& Item(int row) { return items_.at(static_cast<size_t>(row)); }
  const TWmItemRec& Item(int row) const { return items_.at(static_cast<size_t>(row)); }
  // The row whose item has layer; -1 when none.
  int RowOf(const TLayer* layer) const;
  // The items as records, and their layers, in list order.
  std::vector<TWmRec> Records() const;
  std::vector<TLayer*> Layers() const;

  void Append(TWmItemRec item);
  void Remove(int row);
  // Moves row one place up (delta -1) or down (1); false when it cannot.
  bool Move(int row, int delta);
  // The row's item changed: the list shows it again.
  void ItemChanged(int row);

 private:
  std::vector<TWmItemRec> items_;
};
