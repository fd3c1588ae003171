// The watermark list's rows: a small picture of the item's kind (a picture
// that cannot be read is crossed out) and its text, cut with an ellipsis in
// the middle so that a picture's path keeps its file name, in the list's
// colours. Reads the roles of TWaterMarkItemModel.
#pragma once

#include <QStyledItemDelegate>

class TWmItemDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kRowHeight = 24;

  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
