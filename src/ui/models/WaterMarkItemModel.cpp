/*
 * Holds the watermark items in a vector whose order is also their drawing order, each beside the
 * view layer that shows it. Presents them as a one-column list with the item's kind and whether
 * its picture could be read.
 */
#include "ui/models/WaterMarkItemModel.h"

int TWaterMarkItemModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant TWaterMarkItemModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= Count()) return {};
  const TWmItemRec& item = Item(index.row());
  // A picture item whose image could not be read still keeps its row; the tip says so, and
  // MissingRole lets the view mark it.
  const bool missing = item.Kind == 1 && item.Picture.isNull();
  switch (role) {
    case Qt::DisplayRole: return WatermarkRowText(item);
    case Qt::ToolTipRole:
      return missing ? tr("%1 cannot be read; the item is kept as it is.").arg(item.ImageFile) : WatermarkRowText(item);
    case KindRole: return item.Kind;
    case MissingRole: return missing;
    default: return {};
  }
}

int TWaterMarkItemModel::RowOf(const TLayer* layer) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Layer == layer) return static_cast<int>(i);
  return -1;
}

std::vector<TWmRec> TWaterMarkItemModel::Records() const {
  std::vector<TWmRec> out;
  out.reserve(items_.size());
  // Slices each row to its record, leaving out the layer and the picture.
  for (const TWmItemRec& item : items_) out.push_back(static_cast<const TWmRec&>(item));
  return out;
}

std::vector<TLayer*> TWaterMarkItemModel::Layers() const {
  std::vector<TLayer*> out;
  out.reserve(items_.size());
  for (const TWmItemRec& item : items_) out.push_back(item.Layer);
  return out;
}

void TWaterMarkItemModel::Append(TWmItemRec item) {
  beginInsertRows(QModelIndex(), Count(), Count());
  items_.push_back(std::move(item));
  endInsertRows();
}

void TWaterMarkItemModel::Remove(int row) {
  if (row < 0 || row >= Count()) return;
  beginRemoveRows(QModelIndex(), row, row);
  items_.erase(items_.begin() + row);
  endRemoveRows();
}

bool TWaterMarkItemModel::Move(int row, int delta) {
  const int to = MovedRow(row, delta, Count());
  if (to < 0) return false;
  // Qt names the row before which the moved row lands, counted before the move.
  if (!beginMoveRows(QModelIndex(), row, row, QModelIndex(), to > row ? to + 1 : to)) return false;
  MoveRow(items_, row, delta);
  endMoveRows();
  return true;
}

void TWaterMarkItemModel::ItemChanged(int row) {
  if (row < 0 || row >= Count()) return;
  const QModelIndex at = index(row);
  emit dataChanged(at, at);
}
