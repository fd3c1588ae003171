/*
 * Shows the file list as a flat table with one selected row at a time, painting its own stripes
 * and selection through a private delegate. The header hides whenever the model has no rows, and
 * the empty list shows a background picture or a hint instead. Dropped local files are handed on
 * through PathsDropped, and Shift+F10 raises the same context-menu request as the menu key.
 */
#include "ui/widgets/FileListView.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include "ui/app/AppStyle.h"

namespace {

// Even rows white, odd rows light blue, the selected row filled and framed
// (lighter while the list has no focus).
class TRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const bool selected = o.state & QStyle::State_Selected;
    // The selection looks active only when the window is active and this view has the focus;
    // parent() is the view, which created the delegate.
    const bool focused = o.state & QStyle::State_Active && static_cast<QWidget*>(parent())->hasFocus();
    p->fillRect(o.rect, index.row() % 2 ? kOddRow : QColor(Qt::white));
    if (selected) {
      p->fillRect(o.rect, focused ? kSelectionFill : kSelectionFillInactive);
      p->setPen(focused ? kSelectionFrame : kSelectionFrameInactive);
      p->drawLine(o.rect.topLeft(), o.rect.topRight());
      p->drawLine(o.rect.bottomLeft(), o.rect.bottomRight());
    }
    // The highlight is already drawn, so the base painter is told the cell is neither selected nor
    // focused and has no background of its own.
    o.state &= ~QStyle::State_Selected;
    o.state &= ~QStyle::State_HasFocus;
    o.backgroundBrush = Qt::NoBrush;
    // Column 0 holds paths, so they are cut at the start and the file name stays visible.
    o.textElideMode = index.column() == 0 ? Qt::ElideLeft : Qt::ElideRight;
    QStyledItemDelegate::paint(p, o, index);
  }
};

}  // namespace

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent) {
  setObjectName("lvFIles");
  setAccessibleName(tr("Files to convert"));
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  setItemDelegate(new TRowDelegate(this));
  setAllColumnsShowFocus(true);
}

void TFileListView::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  header()->setStretchLastSection(false);
  header()->setMinimumSectionSize(40);
  // The source takes what the fixed columns leave.
  const int widths[] = {160, 52, 106, 116, 64, 64};
  for (int c = 0; c < model->columnCount(); ++c) header()->resizeSection(c, widths[c]);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  connect(model, &QAbstractItemModel::rowsInserted, this, &TFileListView::UpdateHeader);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &TFileListView::UpdateHeader);
  // A reset, as when a saved list is restored, changes the row count too.
  connect(model, &QAbstractItemModel::modelReset, this, &TFileListView::UpdateHeader);
  UpdateHeader();
}

// The columns show only while there are rows.
void TFileListView::UpdateHeader() { setHeaderHidden(!model() || model()->rowCount() == 0); }

void TFileListView::paintEvent(QPaintEvent* e) {
  QTreeView::paintEvent(e);
  if (model() && model()->rowCount() > 0) return;
  QPainter p(viewport());
  QRect area = viewport()->rect();
  // Looked for in a skin folder beside the executable on each empty paint. Without it, the hint
  // text is drawn 15% larger than the list's font.
  QPixmap background(QCoreApplication::applicationDirPath() + "/skin/lvBack.bmp");
  if (!background.isNull()) {
    p.drawPixmap(0, 0, background);
    return;
  }
  p.setPen(QColor(120, 130, 150));
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 1.15);
  p.setFont(f);
  p.drawText(area.adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
             tr("Add video and audio files with Add (Ctrl+O),\nor drop files and folders here."));
}

static QStringList LocalPaths(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

void TFileListView::dragEnterEvent(QDragEnterEvent* e) {
  if (!LocalPaths(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TFileListView::dragMoveEvent(QDragMoveEvent* e) {
  if (!LocalPaths(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TFileListView::dropEvent(QDropEvent* e) {
  QStringList paths = LocalPaths(e->mimeData());
  if (paths.isEmpty()) return;
  e->acceptProposedAction();
  emit PathsDropped(paths);
}

void TFileListView::keyPressEvent(QKeyEvent* e) {
  // Shift+F10 opens the row's menu as the menu key does, as on most
  // desktops; Qt itself knows only the menu key.
  if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
    const QRect row = visualRect(currentIndex());
    // visualRect gives viewport coordinates, as the signal expects. With no current row its rect
    // is invalid, and the menu opens at the viewport's centre.
    emit customContextMenuRequested(row.isValid() ? row.bottomLeft() + QPoint(8, 0) : viewport()->rect().center());
    e->accept();
    return;
  }
  QTreeView::keyPressEvent(e);
}
