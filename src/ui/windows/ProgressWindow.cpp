/*
 * Builds the conversion progress dialog. It holds a fitted preview picture, labels for the current
 * file, a list of running files with a bar, time left and a thumbnail each, the overall bar,
 * after-run checkboxes, and Pause, Resume and Cancel. Reset starts each run; ShowProgress,
 * ShowEstimate, SetPreviewPicture and the list's ShowFile, SetPicture and RemoveFile feed it;
 * RunEnded closes it. running_ and cancelAsked_ decide whether Cancel, Escape and closing cancel
 * the run or just hide the window. Button clicks leave as signals.
 */
#include "ui/app/SlotGuard.h"
#include "ui/windows/ProgressWindow.h"

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QMenu>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "jobs/RunEstimate.h"

namespace {

// Shared by the preview box and the row pictures, both blank and behind a letterboxed thumbnail.
const QColor kPreviewBackground(166, 203, 240);
// A running file's picture in its row.
const QSize kRowPicture(64, 36);

// Where a row keeps its picture.
constexpr int kRowPictureRole = Qt::UserRole + 2;

// Draws a row's picture from the item's data rather than as its icon: every
// picture an icon draws stays in Qt's shared pixmap cache, so a long run
// filled the cache with the pictures of files long ended.
class TRowPictureDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The base paints the background, selection and text. The row picture is then drawn centred in
  // the decoration box that initStyleOption reserves.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QPixmap picture = index.data(kRowPictureRole).value<QPixmap>();
    // Rows with no picture look like plain text rows.
    if (picture.isNull()) return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Uses the view's style when the option names a widget, else the application's.
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, opt.widget);
    painter->drawPixmap(box.x() + (box.width() - picture.width()) / 2, box.y() + (box.height() - picture.height()) / 2,
                        picture);
  }

 protected:
  // The text keeps its place beside the picture.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // Forces a decoration of kRowPicture's size although no icon is set. This shifts the text
    // right and makes subElementRect return the picture's box.
    QStyledItemDelegate::initStyleOption(option, index);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = kRowPicture;
  }
};

}  // namespace

TPreviewBox::TPreviewBox(QWidget* parent) : QWidget(parent) {
  setObjectName("imgPreview");
  setMinimumSize(372, 210);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// a and b are the picture-to-box ratios; the larger one sets the fit. A 640x480 picture in a
// 400x200 box gives a 1.6 and b 2.4, so the width shrinks to 266.7 and 67 pixels come off each
// side.
void TPreviewBox::Draw(QPainter& p, const QRect& box) const {
  p.fillRect(box, kPreviewBackground);
  // A null picture leaves just the background colour.
  if (picture_.isNull() || picture_.width() <= 0 || picture_.height() <= 0) return;
  const double a = double(picture_.width()) / box.width();
  const double b = double(picture_.height()) / box.height();
  QRect target = box;
  // Fitted with its shape kept: inset top and bottom, or left and right.
  if (a >= b) {
    const int inset = static_cast<int>(std::lround((box.height() - picture_.height() / a) / 2));
    target.adjust(0, inset, 0, -inset);
  } else {
    const int inset = static_cast<int>(std::lround((box.width() - picture_.width() / b) / 2));
    target.adjust(inset, 0, -inset, 0);
  }
  // Scaled once per picture, not at every repaint of the window's timer.
  // Nearest pixels to twice the size first: the smoothing then reads a
  // quarter of a large picture.
  if (fitted_.size() != target.size()) {
    const QSize twice = target.size() * 2;
    // The fast halving step is used only when the picture exceeds twice the target in both
    // dimensions.
    const QImage& from = picture_.width() > twice.width() && picture_.height() > twice.height()
                             ? picture_.scaled(twice, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             : picture_;
    fitted_ = from.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  p.drawImage(target.topLeft(), fitted_);
}

void TPreviewBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Draw(p, rect());
}

// Renders the box as it looks at the widget's size into a new image, through the same Draw.
QImage TPreviewBox::Shown() const {
  QImage shown(size(), QImage::Format_RGB888);
  QPainter p(&shown);
  Draw(p, shown.rect());
  return shown;
}

// Each row keeps its task number in the file column's UserRole, and its last thumbnail time in
// UserRole + 1.
TRunningFiles::TRunningFiles(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("lstRunning");
  setAccessibleName(tr("Running files"));
  setHeaderLabels({tr("File"), tr("Progress"), tr("Time left")});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setIconSize(kRowPicture);
  setItemDelegateForColumn(colFile, new TRowPictureDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(colFile, QHeaderView::Stretch);
  header()->setSectionResizeMode(colProgress, QHeaderView::Fixed);
  header()->setSectionResizeMode(colLeft, QHeaderView::ResizeToContents);
  header()->resizeSection(colProgress, 160);
  // Tall enough for two rows: 2 × (36 + 6) plus the header plus 4.
  setMinimumHeight(2 * (kRowPicture.height() + 6) + header()->sizeHint().height() + 4);
  menu_ = new QMenu(this);
  // clock_ times the thumbnail throttle in SetPicture.
  clock_.start();
}

// Linear search by task number; returns nullptr when the task has no row.
QTreeWidgetItem* TRunningFiles::ItemOf(int task) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (topLevelItem(i)->data(colFile, Qt::UserRole).toInt() == task) return topLevelItem(i);
  return nullptr;
}

// Returns -1 for a row that does not exist.
int TRunningFiles::TaskOfRow(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->data(colFile, Qt::UserRole).toInt() : -1;
}

int TRunningFiles::RowOfTask(int task) const {
  QTreeWidgetItem* item = ItemOf(task);
  return item ? indexOfTopLevelItem(item) : -1;
}

// The first call for a task creates its row, with the file name, the full path as tooltip, a blank
// picture and a progress bar. Later calls only update the bar and the time left.
void TRunningFiles::ShowFile(int task, const QString& source, int percent, double secondsLeft) {
  QTreeWidgetItem* item = ItemOf(task);
  if (!item) {
    item = new QTreeWidgetItem;
    item->setData(colFile, Qt::UserRole, task);
    item->setText(colFile, QFileInfo(source).fileName());
    item->setToolTip(colFile, source);
    QPixmap blank(kRowPicture);
    blank.fill(kPreviewBackground);
    item->setData(colFile, kRowPictureRole, blank);
    // In task order, which is the list's order.
    int at = 0;
    while (at < topLevelItemCount() && TaskOfRow(at) < task) ++at;
    insertTopLevelItem(at, item);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 100);
    bar->setTextVisible(true);
    bar->setAccessibleName(item->text(colFile));
    setItemWidget(item, colProgress, bar);
    // The first row becomes current, so the keyboard menu has a row to open on.
    if (!currentItem()) setCurrentItem(item);
  }
  // A negative percent leaves the bar as it was.
  if (auto* bar = qobject_cast<QProgressBar*>(itemWidget(item, colProgress)); bar && percent >= 0)
    bar->setValue(percent);
  // A negative time left clears the cell; otherwise the seconds are rounded up, so 0.2 shows as 1.
  item->setText(colLeft, secondsLeft < 0 ? QString() : ClockText(std::ceil(secondsLeft)));
}

// Ignores unknown tasks and null pictures.
void TRunningFiles::SetPicture(int task, const QImage& picture) {
  QTreeWidgetItem* item = ItemOf(task);
  if (!item || picture.isNull()) return;
  // A picture this small need not follow every preview: scaling each one
  // down cost the conversions a share of a core.
  const qint64 now = clock_.elapsed();
  const QVariant last = item->data(colFile, Qt::UserRole + 1);
  // A task's first picture has no stamp and is always drawn; later ones wait out
  // kPictureIntervalMs.
  if (last.isValid() && now - last.toLongLong() < kPictureIntervalMs) return;
  // The stamp is set before scaling, so the interval runs from this accepted picture.
  item->setData(colFile, Qt::UserRole + 1, now);
  // Fitted into the row's box with its shape kept, on the preview's background.
  QPixmap box(kRowPicture);
  box.fill(kPreviewBackground);
  QPainter p(&box);
  // Nearest pixels to twice the size first, then smoothed: the smoothing
  // then reads a few thousand pixels instead of the whole picture.
  const QImage scaled = picture.scaled(kRowPicture * 2, Qt::KeepAspectRatio, Qt::FastTransformation)
                            .scaled(kRowPicture, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  p.drawImage((kRowPicture.width() - scaled.width()) / 2, (kRowPicture.height() - scaled.height()) / 2, scaled);
  p.end();
  item->setData(colFile, kRowPictureRole, box);
}

// Deleting the item takes its row out of the list; for an unknown task ItemOf gives nullptr and
// the delete does nothing.
void TRunningFiles::RemoveFile(int task) { delete ItemOf(task); }

// One menu is reused. Clearing it removes the previous Stop action together with its connection,
// so each click reaches only the current task.
QMenu* TRunningFiles::MenuFor(int task) {
  menu_->clear();
  QTreeWidgetItem* item = ItemOf(task);
  // An unknown task gets the empty menu.
  if (!item) return menu_;
  QAction* stop = menu_->addAction(tr("&Stop this file"));
  stop->setObjectName("actStopFile");
  stop->setToolTip(tr("Stops %1 alone; the other files go on").arg(item->text(colFile)));
  connect(stop, &QAction::triggered, this, [this, task] { emit StopFileClicked(task); });
  return menu_;
}

void TRunningFiles::PopupFor(QTreeWidgetItem* item, const QPoint& at) {
  // The platform may turn the menu key into a context menu event as well.
  if (!item || menu_->isVisible()) return;
  setCurrentItem(item);
  MenuFor(item->data(colFile, Qt::UserRole).toInt())->popup(viewport()->mapToGlobal(at));
}

// A mouse click on empty space gives no item, so no menu opens.
void TRunningFiles::contextMenuEvent(QContextMenuEvent* e) {
  if (e->reason() == QContextMenuEvent::Mouse) {
    PopupFor(itemAt(e->pos()), e->pos());
    return;
  }
  // From the keyboard the menu opens on the current row, below its name.
  QTreeWidgetItem* item = currentItem();
  if (item) PopupFor(item, visualItemRect(item).bottomLeft() + QPoint(8, 0));
}

void TRunningFiles::keyPressEvent(QKeyEvent* e) {
  // The Menu key and Shift+F10 open the row menu. The key is accepted even when no row is current.
  if (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier)) {
    if (QTreeWidgetItem* item = currentItem()) PopupFor(item, visualItemRect(item).bottomLeft() + QPoint(8, 0));
    e->accept();
    return;
  }
  QTreeWidget::keyPressEvent(e);
}

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent) {
  setObjectName("frmProgress");
  setWindowTitle(tr("Progress"));
  // Window-modal: it blocks its parent window while shown.
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  imgPreview = new TPreviewBox(this);
  top->addWidget(imgPreview, 3);

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight);
  // Each value label gets an object name and mouse selection, so its text can be copied.
  auto label = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  lblOutput = label("lblOutput");
  lblTime = label("lblTime");
  lblLength = label("lblLength");
  lblSize = label("lblSize");
  lblProgress = label("lblProgress");
  lblRemaining = label("lblRemaining");
  lblFinalSize = label("lblFinalSize");
  form->addRow(tr("File:"), lblOutput);
  form->addRow(tr("Current Time:"), lblTime);
  form->addRow(tr("Length:"), lblLength);
  form->addRow(tr("File Size:"), lblSize);
  form->addRow(tr("Progress:"), lblProgress);
  form->addRow(tr("Time left:"), lblRemaining);
  form->addRow(tr("Expected size:"), lblFinalSize);
  lblOutput->setWordWrap(true);
  lblRemaining->setWordWrap(true);
  top->addLayout(form, 2);
  layout->addLayout(top, 3);

  lstRunning = new TRunningFiles(this);
  layout->addWidget(lstRunning, 2);
  connect(lstRunning, &TRunningFiles::StopFileClicked, this, &TfrmProgress::StopFileClicked);

  progbarFile = new QProgressBar(this);
  progbarFile->setObjectName("progbarFile");
  progbarFile->setRange(0, 100);
  progbarFile->setTextVisible(true);
  layout->addWidget(progbarFile);

  ckOpen = new QCheckBox(tr("Open the output folder after conversion"), this);
  ckOpen->setObjectName("ckOpen");
  ckShutDown = new QCheckBox(tr("Shut down computer after conversion"), this);
  ckShutDown->setObjectName("ckShutDown");
  layout->addWidget(ckOpen);
  layout->addWidget(ckShutDown);

  auto* buttons = new QHBoxLayout;
  imgbtnSnap = new QToolButton(this);
  imgbtnSnap->setObjectName("imgbtnSnap");
  imgbtnSnap->setToolTip(tr("Save snapshot picture"));
  imgbtnSnap->setAccessibleName(tr("Save snapshot picture"));
  imgbtnSnap->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  buttons->addWidget(imgbtnSnap);
  buttons->addStretch(1);
  btnPause = new QPushButton(tr("&Pause"), this);
  btnPause->setObjectName("btnPause");
  btnResume = new QPushButton(tr("&Resume"), this);
  btnResume->setObjectName("btnResume");
  btnCancel = new QPushButton(tr("Cancel"), this);
  btnCancel->setObjectName("btnCancel");
  for (QPushButton* b : {btnPause, btnResume, btnCancel}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);

  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  // The preview is repainted every 100 ms; Reset starts the timer and RunEnded stops it.
  connect(Timer1, &QTimer::timeout, imgPreview, qOverload<>(&QWidget::update));
  // Focus moves to the button just enabled, so it does not stay on the disabled one.
  connect(btnPause, &QPushButton::clicked, this, Guarded(this, [this] {
    btnPause->setEnabled(false);
    btnResume->setEnabled(true);
    btnResume->setFocus();
    emit PauseClicked();
  }));
  connect(btnResume, &QPushButton::clicked, this, Guarded(this, [this] {
    btnResume->setEnabled(false);
    btnPause->setEnabled(true);
    btnPause->setFocus();
    emit ResumeClicked();
  }));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmProgress::btnCancelClick));
  connect(imgbtnSnap, &QToolButton::clicked, this, Guarded(this, &TfrmProgress::SnapshotClicked));
  resize(760, 560);
}

// Run once per run. It ticks Open folder again but leaves Shut down as the user set it.
void TfrmProgress::Reset() {
  for (QLabel* l : {lblTime, lblLength, lblSize, lblProgress, lblOutput, lblRemaining, lblFinalSize}) l->clear();
  ckOpen->setChecked(true);
  btnPause->setEnabled(true);
  btnResume->setEnabled(false);
  btnCancel->setEnabled(true);
  btnCancel->setText(tr("Cancel"));
  progbarFile->setValue(0);
  imgPreview->SetPicture({});
  imgPreview->update();
  lstRunning->clear();
  running_ = true;
  cancelAsked_ = false;
  Timer1->start();
}

// When no run is active this just hides the window. A repeated request is ignored, and all three
// buttons are disabled so Pause and Resume cannot follow a cancel.
void TfrmProgress::btnCancelClick() {
  if (!running_) {
    hide();
    return;
  }
  if (cancelAsked_) return;
  cancelAsked_ = true;
  btnCancel->setEnabled(false);
  btnCancel->setText(tr("Cancelling..."));
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  emit CancelClicked();
}

void TfrmProgress::RunEnded() {
  running_ = false;
  Timer1->stop();
  hide();
}

bool TfrmProgress::OpenFolderAfter() const { return ckOpen->isChecked(); }
bool TfrmProgress::ShutDownAfter() const { return ckShutDown->isChecked(); }

// Microseconds are truncated to whole seconds, so 2,999,999 shows as 2. Bytes are divided by 1000
// for kb. A length of zero or less is left blank.
void TfrmProgress::ShowProgress(const QString& source, int taskNumber, int taskCount, int64_t currentUs,
                                int64_t totalUs, int64_t sizeBytes, int percent) {
  lblOutput->setText(ShortSourceText(source));
  lblOutput->setToolTip(source);
  lblTime->setText(tr("%1 Second").arg(currentUs / 1000000));
  lblLength->setText(totalUs > 0 ? tr("%1 Second").arg(totalUs / 1000000) : QString());
  lblSize->setText(tr("%1 kb").arg(sizeBytes / 1000));
  lblProgress->setText(QString("[%1/%2]").arg(taskNumber).arg(taskCount));
  if (percent >= 0) progbarFile->setValue(percent);
}

// A negative file estimate clears the line. The run's total is appended only when it is not
// negative.
void TfrmProgress::ShowEstimate(double fileSecondsLeft, double runSecondsLeft, int64_t finalBytes) {
  if (fileSecondsLeft < 0) {
    lblRemaining->clear();
  } else {
    QString text = tr("%1 for this file").arg(ClockText(std::ceil(fileSecondsLeft)));
    if (runSecondsLeft >= 0) text += tr(", %1 in all").arg(ClockText(std::ceil(runSecondsLeft)));
    lblRemaining->setText(text);
  }
  lblFinalSize->setText(SizeText(finalBytes));
}

void TfrmProgress::SetPreviewPicture(const QImage& picture) { imgPreview->SetPicture(picture); }

// While running, the close is refused and turned into a cancel; RunEnded hides the window later.
void TfrmProgress::closeEvent(QCloseEvent* e) {
  // Closing cancels the run; the window goes when the run has ended.
  if (running_) {
    e->ignore();
    btnCancelClick();
    return;
  }
  QDialog::closeEvent(e);
}

void TfrmProgress::keyPressEvent(QKeyEvent* e) {
  // Escape goes to Cancel rather than QDialog's handling, so it cannot just hide the window
  // mid-run.
  if (e->key() == Qt::Key_Escape) {
    btnCancelClick();
    return;
  }
  QDialog::keyPressEvent(e);
}
