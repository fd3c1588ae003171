/*
 * Builds the drop-down format picker: a read-only line edit with a button, and a TFormatList that
 * pops up as its own window showing the lines of a TFormatListModel, drawn by a delegate. Each
 * list item keeps its model line index under kLineRole, so painting, clicks and keys all reach the
 * model through that index. Folding a group changes the model, rebuilds the items and signals
 * LinesChanged, on which the box resizes the popup. Choosing an entry signals EntryChosen, on
 * which the box shows the caption, hides the list and passes the choice on. Every hide of the list
 * signals Dismissed, which returns the focus to the edit.
 */
#include "ui/widgets/FormatBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "ui/app/AppStyle.h"

namespace {

// One line's height in pixels: the delegate's row height, the width of a heading's fold-sign click
// area, and the unit of the popup's height in PlaceList.
constexpr int kLineHeight = 20;
// Item role holding each item's model line index; set in Reload and read back by the delegate and
// the mouse handlers.
constexpr int kLineRole = Qt::UserRole + 1;

// Draws a line as the list's design says: headings bold with a fold sign and
// the group's icon, entries in navy, the selected line filled and framed.
class TFormatLineDelegate : public QStyledItemDelegate {
 public:
  TFormatLineDelegate(TFormatList* list) : QStyledItemDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, kLineHeight}; }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // An item whose index falls outside the model's lines draws nothing, not even the background.
    int line = index.data(kLineRole).toInt();
    const auto& lines = list_->Model().Lines();
    if (line < 0 || line >= static_cast<int>(lines.size())) return;
    const TItemInfo& item = lines[line];
    QRect r = option.rect;
    p->save();
    p->fillRect(r, kListBackground);
    if (option.state & QStyle::State_Selected) {
      p->setPen(kSelectionFrame);
      p->setBrush(kSelectionFill);
      p->drawRect(r.adjusted(2, 2, -3, -3));
    }
    QFont font = option.font;
    if (item.IsGroup) {
      font.setBold(true);
      // Heading layout from the left: fold sign from x 1 to 17, icon from 20 to 40, caption from
      // 45; entries are indented to 25.
      DrawFoldSign(*p, QRect(r.x() + 1, r.y() + 2, 16, 16), item.Folded);
      DrawGroupIcon(*p, QRect(r.x() + 20, r.y(), 20, 20), item.Code);
      p->setFont(font);
      p->setPen(option.palette.color(QPalette::Text));
      p->drawText(r.adjusted(45, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    } else {
      p->setFont(font);
      p->setPen(QColor(0, 0, 128));
      p->drawText(r.adjusted(25, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    }
    p->restore();
  }

 private:
  TFormatList* list_;
};

}  // namespace

TFormatList::TFormatList(QWidget* parent) : QListWidget(parent) {
  setObjectName("lst1");
  setItemDelegate(new TFormatLineDelegate(this));
  // Tracking lets mouseMoveEvent run with no button held, so the current line follows the pointer.
  setMouseTracking(true);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAccessibleName(tr("Output formats"));
}

void TFormatList::Reload() {
  clear();
  for (int i = 0; i < model_.LineCount(); ++i) {
    const TItemInfo& info = model_.Lines()[i];
    const QString caption = model_.LineCaption(i);
    auto* item = new QListWidgetItem(
        info.IsGroup ? QCoreApplication::translate("FormatCatalogue", caption.toUtf8().constData()) : caption, this);
    item->setData(kLineRole, i);
    if (info.IsGroup)
      item->setData(Qt::AccessibleDescriptionRole, info.Folded ? tr("folded group") : tr("unfolded group"));
  }
  // The model's selected line becomes current and is centred; with none, no line is current.
  if (model_.SelectedLine() >= 0) {
    setCurrentRow(model_.SelectedLine());
    scrollToItem(currentItem(), QAbstractItemView::PositionAtCenter);
  } else {
    setCurrentRow(-1);
  }
}

void TFormatList::Toggle(int line) {
  int selectedBefore = model_.SelectedLine();
  // Folding shifts line numbers, so the selected entry is remembered by its caption, not by its
  // line.
  QString selectedCaption = selectedBefore >= 0 ? model_.LineCaption(selectedBefore) : QString();
  // When the model reports no change, nothing is rebuilt or signalled.
  if (!model_.ToggleGroup(line)) return;
  // The chosen entry stays chosen when lines move around it.
  model_.SetSelectedLine(selectedCaption.isEmpty() ? -1 : model_.LineOfCaption(selectedCaption));
  // Reload centres the selected entry; the scroll position saved here and restored after it keeps
  // the view where it was, and the toggled heading stays the current line.
  int top = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  Reload();
  setCurrentRow(line);
  if (verticalScrollBar()) verticalScrollBar()->setValue(top);
  emit LinesChanged();
}

void TFormatList::Choose(int line) {
  // Covers currentRow() being -1 when Return is pressed with no current line.
  if (line < 0 || line >= model_.LineCount()) return;
  const TItemInfo& info = model_.Lines()[line];
  // Choosing a heading folds or unfolds it instead of picking it.
  if (info.IsGroup) {
    Toggle(line);
    return;
  }
  model_.SetSelectedLine(line);
  emit EntryChosen(info.Code, model_.LineCaption(line));
}

bool TFormatList::event(QEvent* e) {
  // As a popup the list gets the presses outside it; the item view's own
  // handling would keep it open.
  if (e->type() == QEvent::MouseButtonPress && isWindow() &&
      !rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint())) {
    hide();
    return true;
  }
  return QListWidget::event(e);
}

void TFormatList::mousePressEvent(QMouseEvent* e) {
  // Other buttons are swallowed without calling the base, so they neither select nor move the
  // current line.
  if (e->button() != Qt::LeftButton) return;
  QListWidgetItem* item = itemAt(e->position().toPoint());
  if (!item) return;
  int line = item->data(kLineRole).toInt();
  const TItemInfo& info = model_.Lines()[line];
  if (info.IsGroup) {
    // A press on a heading toggles it only within the first 20 pixels, the fold sign: x 10
    // toggles, x 30 does nothing.
    if (e->position().x() < kLineHeight) Toggle(line);
    return;
  }
  Choose(line);
}

void TFormatList::mouseDoubleClickEvent(QMouseEvent* e) {
  QListWidgetItem* item = itemAt(e->position().toPoint());
  if (!item) return;
  int line = item->data(kLineRole).toInt();
  // A double click anywhere on a heading toggles it; on an entry it does nothing.
  if (model_.Lines()[line].IsGroup) Toggle(line);
}

void TFormatList::mouseMoveEvent(QMouseEvent* e) {
  // The base handler is not called, so moving the mouse never drag-selects.
  if (QListWidgetItem* item = itemAt(e->position().toPoint())) setCurrentItem(item);
}

void TFormatList::keyPressEvent(QKeyEvent* e) {
  int line = currentRow();
  // onGroup is false when no line is current, so Left and Right then do nothing.
  bool onGroup = line >= 0 && line < model_.LineCount() && model_.Lines()[line].IsGroup;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      Choose(line);
      return;
    case Qt::Key_Right:
      // Right only unfolds and Left only folds; both are consumed on any line and never reach the
      // base view.
      if (onGroup && model_.Lines()[line].Folded) Toggle(line);
      return;
    case Qt::Key_Left:
      if (onGroup && !model_.Lines()[line].Folded) Toggle(line);
      return;
    case Qt::Key_Escape:
      // Escape does not hide the list itself; the box's Dismissed handler does.
      emit Dismissed();
      return;
    default:
      QListWidget::keyPressEvent(e);
  }
}

void TFormatList::hideEvent(QHideEvent* e) {
  QListWidget::hideEvent(e);
  // Emitted on every hide, whatever caused it; the box's handler then finds the list hidden and
  // only moves the focus to edt1.
  emit Dismissed();
}

TFormatBox::TFormatBox(QWidget* parent, bool upward) : QWidget(parent), upward_(upward) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  edt1 = new QLineEdit(this);
  edt1->setObjectName("edt1");
  edt1->setReadOnly(true);
  edt1->setTextMargins(4, 2, 0, 0);
  edt1->setCursor(Qt::PointingHandCursor);
  edt1->setAccessibleName(tr("Output format"));
  edt1->setToolTip(tr("Output format (F4 or Alt+Down opens the list)"));
  edt1->installEventFilter(this);
  imgbtn1 = new QToolButton(this);
  imgbtn1->setObjectName("imgbtn1");
  imgbtn1->setArrowType(upward ? Qt::UpArrow : Qt::DownArrow);
  imgbtn1->setAccessibleName(tr("Show output formats"));
  // The button never takes the focus, so it stays in edt1 after a click.
  imgbtn1->setFocusPolicy(Qt::NoFocus);
  imgbtn1->setFixedWidth(24);
  layout->addWidget(edt1, 1);
  layout->addWidget(imgbtn1);
  setFocusProxy(edt1);
  // A label's mnemonic focuses its buddy, this box, only when the box itself
  // takes the focus; the proxy hands it on to edt1.
  setFocusPolicy(Qt::StrongFocus);

  // A popup closes itself on a click outside it and when the application
  // loses the focus.
  lst1 = list_ = new TFormatList(this);
  lst1->setWindowFlags(Qt::Popup);
  // The press that closes the list on the box must not open it again.
  lst1->setAttribute(Qt::WA_NoMouseReplay);
  lst1->hide();
  connect(imgbtn1, &QToolButton::clicked, this, &TFormatBox::ToggleList);
  // A chosen entry: its caption goes into the edit, the list closes and the choice is passed on to
  // the box's owner.
  connect(lst1, &TFormatList::EntryChosen, this, [this](int code, const QString& caption) {
    edt1->setText(caption);
    HideList();
    emit EntryChosen(code, caption);
  });
  connect(lst1, &TFormatList::LinesChanged, this, [this] {
    // Folding changes the number of lines, so an open list is sized and placed again.
    if (lst1->isVisible()) PlaceList();
  });
  connect(lst1, &TFormatList::Dismissed, this, [this] {
    if (lst1->isVisible()) lst1->hide();
    edt1->setFocus();
  });
}

void TFormatBox::Build(const std::array<bool, kFormatGroupCount>& folded, const QString& caption) {
  // Hidden before the model is rebuilt, so an open list never shows stale items.
  lst1->hide();
  lst1->Model().Build(folded, caption);
  lst1->Reload();
  edt1->setText(caption);
  // Cursor at the start, so a caption wider than the edit shows its beginning.
  edt1->setCursorPosition(0);
}

void TFormatBox::SetCaption(const QString& caption) {
  edt1->setText(caption);
  edt1->setCursorPosition(0);
  // Looked up trimmed; the items are not rebuilt here, as OpenList reloads them before showing.
  lst1->Model().SetSelectedLine(lst1->Model().LineOfCaption(caption.trimmed()));
}

QString TFormatBox::Caption() const { return edt1->text(); }

std::array<bool, kFormatGroupCount> TFormatBox::FoldingState() const { return lst1->Model().FoldingState(); }

bool TFormatBox::ListVisible() const { return lst1->isVisible(); }

void TFormatBox::HideList() { lst1->hide(); }

void TFormatBox::ToggleList() {
  if (lst1->isVisible())
    lst1->hide();
  else
    OpenList();
}

void TFormatBox::OpenList() {
  TFormatListModel& model = lst1->Model();
  // The selection is found again from the edit's text on each opening, so a caption set by
  // SetCaption or Build is the one marked.
  model.SetSelectedLine(model.LineOfCaption(edt1->text().trimmed()));
  lst1->Reload();
  PlaceList();
  lst1->show();
  lst1->setFocus();
  // Centred again now that PlaceList has given the list its final size.
  if (lst1->currentItem()) lst1->scrollToItem(lst1->currentItem(), QAbstractItemView::PositionAtCenter);
}

void TFormatBox::PlaceList() {
  const int maxHeight = upward_ ? 422 : 247;
  // One row per model line plus one spare row, capped, plus the frame above and below: 8 lines
  // with a 1-pixel frame give min(247, 180) + 2 = 182; 30 lines upward give min(422, 620) + 2 =
  // 424.
  const int height =
      std::min(maxHeight, lst1->Model().LineCount() * kLineHeight + kLineHeight) + 2 * lst1->frameWidth();
  const int width = std::max(this->width(), 320);
  // Upward, the list's bottom meets the box's top; downward, it starts one pixel above the box's
  // bottom.
  QPoint topLeft = mapToGlobal(QPoint(0, upward_ ? -height : this->height() - 1));
  // Keep the list on the screen: open the other way when there is no room.
  if (QScreen* screen = this->screen()) {
    QRect area = screen->availableGeometry();
    if (topLeft.y() < area.top()) topLeft.setY(mapToGlobal(QPoint(0, this->height() - 1)).y());
    // When it fits below neither, it goes above the box, but never above the screen's top.
    if (topLeft.y() + height > area.bottom())
      topLeft.setY(std::max(area.top(), mapToGlobal(QPoint(0, 0)).y() - height));
  }
  lst1->setGeometry(QRect(topLeft, QSize(width, height)));
}

bool TFormatBox::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edt1) {
    // A left press anywhere in the edit opens or closes the list, and the edit never sees it.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      ToggleList();
      return true;
    }
    // Swallowed so the edit does not select a word of the caption.
    if (e->type() == QEvent::MouseButtonDblClick) return true;
    if (e->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(e);
      // F4, or Down with Alt, toggles the list; all other keys reach the edit.
      if (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
        ToggleList();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, e);
}
