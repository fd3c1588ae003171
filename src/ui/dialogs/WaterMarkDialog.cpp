/*
 * Runs a watermark editor: a list of text and picture items laid over a preview of the record's
 * source file, with each item also drawn as a layer in ImgView. Items live in items_, and each one
 * holds a pointer to its layer. List selection drives ImgView->Select and LoadItemIntoControls,
 * and control edits write back to the selected item and its layer. The loading_ flag and
 * QSignalBlocker keep values loaded into the controls from being written back. The player starts
 * from showEvent on a later event-loop turn and sends pictures through TPictureFeed to
 * ShowPicture, which sizes the canvas to the frame and shows only items whose time range covers
 * the current second. StopPlayer runs from both done and the destructor and detaches the player's
 * callbacks.
 */
#include "ui/app/SlotGuard.h"
#include "ui/dialogs/WaterMarkDialog.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "jobs/RunEstimate.h"
#include "jobs/effects/WatermarkRenderer.h"
#include "jobs/settings/GlobalUnit.h"
#include "media/common/FFmpegLogger.h"
#include "ui/app/DialogButtons.h"
#include "ui/app/Services.h"
#include "ui/widgets/ColorBox.h"
#include "ui/widgets/LayerView.h"
#include "ui/widgets/PictureFeed.h"
#include "ui/widgets/TrackBar2.h"
#include "ui/widgets/WaterMarkItemDelegate.h"

namespace {

// The box a picture that cannot be read takes when none was stored.
const QSize kPlaceholderBox(64, 48);
// The list shares the delegate's row height, so its minimum and maximum heights fit 4 and 6 whole
// rows.
constexpr int kRowHeight = TWmItemDelegate::kRowHeight;

// With auto-repeat, holding a time arrow keeps stepping the range.
QToolButton* ArrowButton(QWidget* parent, const char* name, Qt::ArrowType arrow, const QString& what) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setArrowType(arrow);
  b->setToolTip(what);
  b->setAccessibleName(what);
  b->setAutoRepeat(true);
  return b;
}

// The 0..100 range holds only until UpdateCanvas sets the canvas width or height. Transparency is
// widened to 0..255 after creation.
QSlider* PositionSlider(QWidget* parent, const char* name, const QString& what) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(name);
  s->setAccessibleName(what);
  s->setRange(0, 100);
  return s;
}

// The range matches PositionSlider, because each box is linked to a slider with the same bounds.
QSpinBox* ValueBox(QWidget* parent, const char* name, const QString& what) {
  auto* b = new QSpinBox(parent);
  b->setObjectName(name);
  b->setAccessibleName(what);
  b->setRange(0, 100);
  b->setMinimumWidth(64);
  return b;
}

}  // namespace

TfrmWaterMark::TfrmWaterMark(const TlvFilesRecord& record, TSettingsStore* settings, QWidget* parent)
    : QDialog(parent), record_(record), control_(settings) {
  setObjectName("frmWaterMark");
  setWindowTitle(tr("Water Mark"));
  setSizeGripEnabled(true);
  // Until the player tells better: the length the list found.
  control_.SetDurationUs(std::max<int64_t>(0, record_.Duration) * 1000000);
  feed_ = new TPictureFeed(this);
  // The feed signals that a picture is ready. FeedPictureShown then takes it on the dialog's side.
  connect(feed_, &TPictureFeed::PictureShown, this, Guarded(this, &TfrmWaterMark::FeedPictureShown));
  items_ = new TWaterMarkItemModel(this);
  BuildControls();
  // Must follow BuildControls, which creates trcPreview.
  control_.SetPositionBar(trcPreview);

  control_.SetOnFileOpen(std::bind_front(&TfrmWaterMark::MediaPlayerFileOpen, this));
  control_.SetOnState(std::bind_front(&TfrmWaterMark::MediaPlayerState, this));
  // The hook captures the feed, not the dialog, and skips null pictures. StopPlayer removes it
  // with SetOnHook(nullptr).
  TPictureFeed* feed = feed_;
  MediaPlayer().SetOnHook([feed](TCustomPlayer*, TBitmap* picture, int64_t pts) {
    if (picture) feed->Hook(*picture, pts);
  });

  // The items do not depend on the player: a file that does not play loses
  // none of them.
  trcRange->SetMax(WatermarkEndSec(Duration()));
  trcPreview->SetMax(RoundedSeconds(Duration()));
  lblPTS->setText(ClockText(RoundedSeconds(Duration())));
  // With no picture yet, the canvas is sized from the stored watermark boxes so every loaded item
  // lands inside it.
  UpdateCanvas(QSize());
  LoadItems(record_.WaterMarks);
  itemsLoaded_ = true;
  // Selects the last item. With no items, ItemCount() - 1 is -1, which selects nothing.
  SelectRow(ItemCount() - 1);
  UpdateControls();
  resize(940, 640);
}

// StopPlayer checks stopped_, so the call after done does nothing.
TfrmWaterMark::~TfrmWaterMark() { StopPlayer(); }

// ---- building

void TfrmWaterMark::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  lblTitle = new QLabel(tr("Watermark"), this);
  lblTitle->setObjectName("lblTitle");
  QFont title = lblTitle->font();
  title.setBold(true);
  title.setPointSizeF(title.pointSizeF() * 1.25);
  lblTitle->setFont(title);
  layout->addWidget(lblTitle);

  auto* body = new QHBoxLayout;
  layout->addLayout(body, 1);

  // Left: the view and the player's controls.
  auto* left = new QVBoxLayout;
  ImgView = new TLayerView(this);
  ImgView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  ImgView->setMinimumSize(400, 260);
  left->addWidget(ImgView, 1);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setWordWrap(true);
  lblStatus->setStyleSheet("color: rgb(160, 40, 40);");
  lblStatus->hide();
  left->addWidget(lblStatus);
  auto* play = new QHBoxLayout;
  imgbtnPlay = new QToolButton(this);
  imgbtnPlay->setObjectName("imgbtnPlay");
  imgbtnPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  imgbtnPlay->setToolTip(tr("Play"));
  imgbtnPlay->setAccessibleName(tr("Play"));
  imgbtnpause = new QToolButton(this);
  imgbtnpause->setObjectName("imgbtnpause");
  imgbtnpause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
  imgbtnpause->setToolTip(tr("Pause"));
  imgbtnpause->setAccessibleName(tr("Pause"));
  // The preview bar counts seconds. Its maximum is 0 until a duration is known, and PositionText
  // shows each position as a clock.
  trcPreview = TTrackBar2::NewPositionBar(this);
  trcPreview->setFixedHeight(20);
  trcPreview->setMinimumWidth(120);
  trcPreview->LargeChange = 5;
  trcPreview->SetMax(0);
  trcPreview->PositionText = [](int position) { return ClockText(position); };
  lblTime = new QLabel("0:00:00 / ", this);
  lblTime->setObjectName("lblTime");
  lblPTS = new QLabel("0:00:00", this);
  lblPTS->setObjectName("lblPTS");
  play->addWidget(imgbtnPlay);
  play->addWidget(imgbtnpause);
  play->addWidget(trcPreview, 1);
  play->addWidget(lblTime);
  play->addWidget(lblPTS);
  left->addLayout(play);
  body->addLayout(left, 1);

  body->addWidget(BuildItemPanel());

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  const TOkCancel okCancel = MakeOkCancel(this);
  btnOk = okCancel.Ok;
  btnCancel = okCancel.Cancel;
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(imgbtnPlay, &QToolButton::clicked, this, Guarded(this, &TfrmWaterMark::imgbtnPlayClick));
  connect(imgbtnpause, &QToolButton::clicked, this, Guarded(this, &TfrmWaterMark::imgbtnpauseClick));
  connect(trcPreview, &TTrackBar2::OnChange, this, Guarded(this, &TfrmWaterMark::trcPreviewChange));
  connect(ImgView, &TLayerView::LayerClicked, this, Guarded(this, &TfrmWaterMark::LayerClicked));
  connect(ImgView, &TLayerView::LayerDragged, this, Guarded(this, &TfrmWaterMark::LayerDragged));
  connect(ImgView, &TLayerView::LayerResizing, this, Guarded(this, &TfrmWaterMark::LayerResizing));
  // The player controls stay off until Start has opened the file.
  imgbtnPlay->setEnabled(false);
  imgbtnpause->setEnabled(false);
  trcPreview->setEnabled(false);

  setTabOrder(lsbox, btnAddText);
  setTabOrder(btnOk, btnCancel);
}

QWidget* TfrmWaterMark::BuildItemPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("pnlItems");
  panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  panel->setFixedWidth(340);
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);

  lsbox = new QListView(panel);
  lsbox->setObjectName("lsbox");
  lsbox->setAccessibleName(tr("Watermarks"));
  lsbox->setModel(items_);
  // The delegate draws the rows. NoEditTriggers keeps the view's own editing off, so text is
  // edited only through edt1.
  lsbox->setItemDelegate(new TWmItemDelegate(lsbox));
  lsbox->setUniformItemSizes(true);
  lsbox->setMinimumHeight(4 * kRowHeight + 4);
  lsbox->setMaximumHeight(6 * kRowHeight + 4);
  lsbox->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->addWidget(lsbox);
  // edt1 is a child of the viewport, so OpenEditor's geometry is in viewport coordinates. The
  // event filter catches its Return, Enter and Escape keys.
  edt1 = new QLineEdit(lsbox->viewport());
  edt1->setObjectName("edt1");
  edt1->setAccessibleName(tr("Watermark text"));
  QFont editFont = edt1->font();
  editFont.setPointSize(11);
  edt1->setFont(editFont);
  edt1->hide();
  edt1->installEventFilter(this);

  auto* listButtons = new QGridLayout;
  btnAddText = new QPushButton(tr("Add &Text"), panel);
  btnAddText->setObjectName("btnAddText");
  btnAddImage = new QPushButton(tr("Add &Image"), panel);
  btnAddImage->setObjectName("btnAddImage");
  btnDelete = new QPushButton(tr("&Delete"), panel);
  btnDelete->setObjectName("btnDelete");
  btnUp = new QPushButton(tr("&Up"), panel);
  btnUp->setObjectName("btnUp");
  btnDown = new QPushButton(tr("Dow&n"), panel);
  btnDown->setObjectName("btnDown");
  listButtons->addWidget(btnAddText, 0, 0);
  listButtons->addWidget(btnAddImage, 0, 1);
  listButtons->addWidget(btnDelete, 0, 2);
  listButtons->addWidget(btnUp, 1, 1);
  listButtons->addWidget(btnDown, 1, 2);
  v->addLayout(listButtons);

  // Place and opacity of the selected item.
  auto* place = new QGroupBox(tr("Position"), panel);
  place->setObjectName("grpbxPosition");
  auto* grid = new QGridLayout(place);
  // Links a slider and a spin box both ways. setValue emits only on a real change, so the link
  // does not loop. The accessible name drops ':' and '&', for example "&Horizontal Position:"
  // becomes "Horizontal Position".
  auto addSlider = [&](int row, const QString& label, QSlider*& slider, const char* sliderName, QSpinBox*& box,
                       const char* boxName) {
    auto* l = new QLabel(label, place);
    slider = PositionSlider(place, sliderName, QString(label).remove(':').remove('&'));
    box = ValueBox(place, boxName, QString(label).remove(':').remove('&'));
    l->setBuddy(box);
    grid->addWidget(l, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(box, row, 2);
    connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
    connect(box, &QSpinBox::valueChanged, slider, &QSlider::setValue);
  };
  addSlider(0, tr("&Horizontal Position:"), trcTextHoriz, "trcTextHoriz", edtTextHoriz, "edtTextHoriz");
  addSlider(1, tr("&Vertical Position:"), trcTextVert, "trcTextVert", edtTextVert, "edtTextVert");
  addSlider(2, tr("T&ransparency:"), trcTextTran, "trcTextTran", edtTextTran, "edtTextTran");
  trcTextTran->setRange(0, 255);
  edtTextTran->setRange(0, 255);
  {
    // The default alpha is set with both widgets blocked, so trcTextTranChange does not run while
    // the dialog is being built.
    QSignalBlocker a(trcTextTran), b(edtTextTran);
    trcTextTran->setValue(kWmDefaultAlpha);
    edtTextTran->setValue(kWmDefaultAlpha);
  }
  // Only the sliders call the handlers. A spin box edit reaches them through its slider link.
  connect(trcTextHoriz, &QSlider::valueChanged, this, Guarded(this, &TfrmWaterMark::trcTextHorizChange));
  connect(trcTextVert, &QSlider::valueChanged, this, Guarded(this, &TfrmWaterMark::trcTextVertChange));
  connect(trcTextTran, &QSlider::valueChanged, this, Guarded(this, &TfrmWaterMark::trcTextTranChange));
  v->addWidget(place);

  // The item's time range.
  auto* range = new QGroupBox(tr("Time"), panel);
  range->setObjectName("grpbxTime");
  auto* rg = new QGridLayout(range);
  auto* lblStart = new QLabel(tr("Start time:"), range);
  edtStart = new QLineEdit(range);
  edtStart->setObjectName("edtStart");
  edtStart->setReadOnly(true);
  edtStart->setAccessibleName(tr("Start time"));
  btnStartUp1 = ArrowButton(range, "btnStartUp1", Qt::UpArrow, tr("Start one second later"));
  btnStartUpStartDown = ArrowButton(range, "btnStartUpStartDown", Qt::DownArrow, tr("Start one second earlier"));
  auto* lblEnd = new QLabel(tr("End Time:"), range);
  edtEnd = new QLineEdit(range);
  edtEnd->setObjectName("edtEnd");
  edtEnd->setReadOnly(true);
  edtEnd->setAccessibleName(tr("End time"));
  btnStartUpEndUp = ArrowButton(range, "btnStartUpEndUp", Qt::UpArrow, tr("End one second later"));
  btnStartUpEndDown = ArrowButton(range, "btnStartUpEndDown", Qt::DownArrow, tr("End one second earlier"));
  // Two thumbs, start and end, in seconds. The maximum is set once the duration is known.
  trcRange = new TTrackBar2(range);
  trcRange->setObjectName("trcRange");
  trcRange->setAccessibleName(tr("Time range"));
  trcRange->SetSecondThumb(true);
  trcRange->SetMin(0);
  trcRange->SetMax(0);
  trcRange->setFixedHeight(22);
  trcRange->TrackSize = 6;
  trcRange->ThumbSize = 11;
  trcRange->FillColor = QColor(118, 152, 202);
  trcRange->PositionText = [](int position) { return ClockText(position); };
  rg->addWidget(trcRange, 0, 0, 1, 5);
  rg->addWidget(lblStart, 1, 0);
  rg->addWidget(edtStart, 1, 1);
  rg->addWidget(btnStartUpStartDown, 1, 2);
  rg->addWidget(btnStartUp1, 1, 3);
  rg->addWidget(lblEnd, 2, 0);
  rg->addWidget(edtEnd, 2, 1);
  rg->addWidget(btnStartUpEndDown, 2, 2);
  rg->addWidget(btnStartUpEndUp, 2, 3);
  rg->setColumnStretch(4, 1);
  for (QLineEdit* e : {edtStart, edtEnd}) e->setFixedWidth(80);
  connect(trcRange, &TTrackBar2::OnChange, this, Guarded(this, &TfrmWaterMark::trcRangeChange));
  connect(btnStartUp1, &QToolButton::clicked, this, Guarded(this, [this] { StepRangeClick(TWmRangeStep::StartUp); }));
  connect(btnStartUpStartDown, &QToolButton::clicked, this, Guarded(this, [this] { StepRangeClick(TWmRangeStep::StartDown); }));
  connect(btnStartUpEndUp, &QToolButton::clicked, this, Guarded(this, [this] { StepRangeClick(TWmRangeStep::EndUp); }));
  connect(btnStartUpEndDown, &QToolButton::clicked, this, Guarded(this, [this] { StepRangeClick(TWmRangeStep::EndDown); }));
  v->addWidget(range);

  // The text's font and background.
  auto* font = new QGroupBox(tr("Text"), panel);
  font->setObjectName("grpbxFont");
  auto* fg = new QGridLayout(font);
  suiFontCmb = new QFontComboBox(font);
  suiFontCmb->setObjectName("suiFontCmb");
  suiFontCmb->setWritingSystem(QFontDatabase::Latin);
  suiFontSizeCmb = new QComboBox(font);
  suiFontSizeCmb->setObjectName("suiFontSizeCmb");
  suiFontSizeCmb->setEditable(true);
  // Typed sizes from 1 to 500 are accepted, even outside the listed sizes. NoInsert keeps typed
  // sizes out of the list.
  suiFontSizeCmb->setValidator(new QIntValidator(1, 500, suiFontSizeCmb));
  suiFontSizeCmb->setInsertPolicy(QComboBox::NoInsert);
  for (int size = kWmMinFontSize; size <= kWmMaxFontSize; ++size) suiFontSizeCmb->addItem(QString::number(size));
  suiColorBoxcmb = new TColorBox(font);
  suiColorBoxcmb->setObjectName("suiColorBoxcmb");
  auto* lblFont = new QLabel(tr("&Font:"), font);
  lblFont->setBuddy(suiFontCmb);
  auto* lblSize = new QLabel(tr("Font &Size:"), font);
  lblSize->setBuddy(suiFontSizeCmb);
  auto* lblColor = new QLabel(tr("Font &Color:"), font);
  lblColor->setBuddy(suiColorBoxcmb);
  fg->addWidget(lblFont, 0, 0);
  fg->addWidget(suiFontCmb, 0, 1, 1, 3);
  fg->addWidget(lblSize, 1, 0);
  fg->addWidget(suiFontSizeCmb, 1, 1);
  fg->addWidget(lblColor, 1, 2);
  fg->addWidget(suiColorBoxcmb, 1, 3);
  auto* styles = new QHBoxLayout;
  suiChkBold = new QCheckBox(tr("&Bold"), font);
  suiChkBold->setObjectName("suiChkBold");
  suiChkItalic = new QCheckBox(tr("Ita&lic"), font);
  suiChkItalic->setObjectName("suiChkItalic");
  suiChkUnderline = new QCheckBox(tr("Und&erline"), font);
  suiChkUnderline->setObjectName("suiChkUnderline");
  suiChkStrikeOut = new QCheckBox(tr("Stri&keout"), font);
  suiChkStrikeOut->setObjectName("suiChkStrikeOut");
  for (QCheckBox* c : {suiChkBold, suiChkItalic, suiChkUnderline, suiChkStrikeOut}) styles->addWidget(c);
  styles->addStretch(1);
  fg->addLayout(styles, 2, 0, 1, 4);
  auto* back = new QGroupBox(tr("Font background color"), font);
  back->setObjectName("grpbxBackground");
  auto* bg = new QHBoxLayout(back);
  rb1 = new QRadioButton(tr("Back&ground color"), back);
  rb1->setObjectName("rb1");
  suiColorBoxbackground = new TColorBox(back);
  suiColorBoxbackground->setObjectName("suiColorBoxbackground");
  suiColorBoxbackground->setAccessibleName(tr("Background color"));
  rb2 = new QRadioButton(tr("Trans&parent"), back);
  rb2->setObjectName("rb2");
  bg->addWidget(rb1);
  bg->addWidget(suiColorBoxbackground, 1);
  bg->addWidget(rb2);
  fg->addWidget(back, 3, 0, 1, 4);
  v->addWidget(font);
  v->addStretch(1);

  // The controls' state for a new text: the font the desktop uses for text.
  const TWmStyle style = DefaultWatermarkStyle(QApplication::font().family());
  suiFontCmb->setCurrentFont(QFont(style.Font.Family));
  // Item i holds size kWmMinFontSize + i, so subtracting the minimum gives the index of the
  // default size.
  suiFontSizeCmb->setCurrentIndex(style.Font.PointSize - kWmMinFontSize);
  suiColorBoxcmb->SetColor(style.Font.Color);
  suiColorBoxbackground->SetColor(style.BackColor);
  rb1->setChecked(style.UseBackColor);
  rb2->setChecked(!style.UseBackColor);

  // Every text control goes to FontChanged, which uses sender() to tell which one moved. rb2 needs
  // no connection: checking it unchecks rb1 in the same group box, and that fires rb1's toggled.
  connect(suiFontCmb, &QFontComboBox::currentFontChanged, this, Guarded(this, &TfrmWaterMark::FontChanged));
  connect(suiFontSizeCmb, &QComboBox::currentTextChanged, this, Guarded(this, &TfrmWaterMark::FontChanged));
  connect(suiColorBoxcmb, &TColorBox::ColorChanged, this, Guarded(this, &TfrmWaterMark::FontChanged));
  connect(suiColorBoxbackground, &TColorBox::ColorChanged, this, Guarded(this, &TfrmWaterMark::FontChanged));
  for (QCheckBox* c : {suiChkBold, suiChkItalic, suiChkUnderline, suiChkStrikeOut})
    connect(c, &QCheckBox::toggled, this, Guarded(this, &TfrmWaterMark::FontChanged));
  connect(rb1, &QRadioButton::toggled, this, Guarded(this, &TfrmWaterMark::FontChanged));

  // The row from the selection model can be -1 when the current index is cleared.
  connect(lsbox->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { RunGuarded(this, [&] { lsboxCurrentRowChanged(current.row()); }); });
  connect(lsbox, &QListView::doubleClicked, this, Guarded(this, [this] { OpenEditor(); }));
  connect(edt1, &QLineEdit::textEdited, this, Guarded(this, &TfrmWaterMark::edt1Edited));
  connect(edt1, &QLineEdit::editingFinished, this, Guarded(this, &TfrmWaterMark::CloseEditor));
  connect(btnAddText, &QPushButton::clicked, this, Guarded(this, &TfrmWaterMark::btnAddTextClick));
  connect(btnAddImage, &QPushButton::clicked, this, Guarded(this, &TfrmWaterMark::btnAddImageClick));
  connect(btnDelete, &QPushButton::clicked, this, Guarded(this, &TfrmWaterMark::btnDeleteClick));
  connect(btnUp, &QPushButton::clicked, this, Guarded(this, &TfrmWaterMark::btnUpClick));
  connect(btnDown, &QPushButton::clicked, this, Guarded(this, &TfrmWaterMark::btnDownClick));
  // Keys on the list: F2 edits a text, Delete removes, Ctrl+Up/Down move.
  auto listKey = [this](const QKeySequence& key, void (TfrmWaterMark::*slot)()) {
    // A WidgetShortcut fires only while lsbox has focus, so these keys do not act elsewhere in the
    // dialog.
    auto* shortcut = new QShortcut(key, lsbox, nullptr, nullptr, Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, Guarded(this, slot));
  };
  listKey(Qt::Key_F2, &TfrmWaterMark::OpenEditor);
  listKey(Qt::Key_Delete, &TfrmWaterMark::btnDeleteClick);
  listKey(QKeySequence(Qt::CTRL | Qt::Key_Up), &TfrmWaterMark::btnUpClick);
  listKey(QKeySequence(Qt::CTRL | Qt::Key_Down), &TfrmWaterMark::btnDownClick);

  // UpdateControls enables these groups. trcTextTran is in neither, so it stays usable without a
  // selection and sets the opacity of the next picture or text.
  textControls_ = {suiFontCmb, suiFontSizeCmb, suiColorBoxcmb, suiChkBold, suiChkItalic, suiChkUnderline,
                   suiChkStrikeOut, rb1, rb2, suiColorBoxbackground};
  itemControls_ = {btnDelete, btnUp, btnDown, trcTextHoriz, edtTextHoriz, trcTextVert, edtTextVert, trcRange,
                   btnStartUp1, btnStartUpStartDown, btnStartUpEndUp, btnStartUpEndDown};
  return panel;
}

// ---- items

void TfrmWaterMark::LoadItems(const std::vector<TWmRec>& marks) {
  // Kind 1 is a picture, which is read from its file now. An unreadable one is logged and kept
  // with a null Picture, so the item is not lost.
  for (const TWmRec& mark : marks) {
    TWmItemRec item;
    // Copies only the stored TWmRec part. Picture and Layer start empty.
    static_cast<TWmRec&>(item) = mark;
    if (item.Kind == 1 && !item.ImageFile.isEmpty()) {
      QString why;
      item.Picture = ReadWatermarkImage(item.ImageFile, &why);
      if (item.Picture.isNull()) FFLogger().Log(nullptr, llWarning, "Watermark image: " + why.toStdString());
    }
    AddRow(std::move(item));
  }
}

QImage TfrmWaterMark::LayerContent(const TWmItemRec& item, const QSize& box) const {
  // A picture is scaled into the box. Text is drawn at its own size, whatever the box.
  if (item.Kind == 1) return WatermarkImageInBox(item.Picture, box);
  return RenderWatermarkText(item);
}

void TfrmWaterMark::AddRow(TWmItemRec item) {
  // A picture with no stored box takes the picture's size, or kPlaceholderBox when the picture
  // could not be read.
  QRect box = WatermarkBox(item);
  if (box.isEmpty() && item.Kind == 1)
    box.setSize(item.Picture.isNull() ? kPlaceholderBox : item.Picture.size());
  item.Layer = ImgView->AddLayer(LayerContent(item, box.size()), box, WatermarkAlpha(item));
  // Before the first picture (shownTime_ < 0) every layer shows.
  item.Layer->setVisible(shownTime_ < 0 || WatermarkShownAt(item, WatermarkSecond(shownTime_)));
  // The layer is created first because the model's record keeps the pointer to it.
  items_->Append(std::move(item));
}

std::vector<TWmRec> TfrmWaterMark::WaterMarks() const { return items_->Records(); }

int TfrmWaterMark::SelectedRow() const { return lsbox->currentIndex().row(); }

void TfrmWaterMark::SelectRow(int row) {
  if (row < 0 || row >= ItemCount()) row = -1;
  // setCurrentIndex emits nothing when the row is already current, so the handler is called
  // directly to refresh the view and the controls.
  if (SelectedRow() == row)
    lsboxCurrentRowChanged(row);
  else
    lsbox->setCurrentIndex(items_->index(row));
}

TWmItemRec* TfrmWaterMark::Selected() {
  const int row = SelectedRow();
  // The pointer goes into the model and is valid only until rows are added, removed or moved.
  return row >= 0 && row < ItemCount() ? &items_->Item(row) : nullptr;
}

TWmStyle TfrmWaterMark::StyleFromControls() const {
  TWmStyle style;
  style.Font.Family = suiFontCmb->currentFont().family();
  // Size text that is empty or not a number reads as 0 and becomes 1.
  style.Font.PointSize = std::max(1, suiFontSizeCmb->currentText().toInt());
  style.Font.Styles = (suiChkBold->isChecked() ? TWmFont::Bold : 0u) | (suiChkItalic->isChecked() ? TWmFont::Italic : 0u) |
                      (suiChkUnderline->isChecked() ? TWmFont::Underline : 0u) |
                      (suiChkStrikeOut->isChecked() ? TWmFont::StrikeOut : 0u);
  style.Font.Color = suiColorBoxcmb->Color();
  style.BackColor = suiColorBoxbackground->Color();
  style.UseBackColor = rb1->isChecked();
  style.Alpha = trcTextTran->value();
  return style;
}

void TfrmWaterMark::RenderText(TWmItemRec& item, bool measure) {
  QRect box = WatermarkBox(item);
  // A text drawn again is measured again; an emptied one keeps its box.
  if (measure && !item.Text.isEmpty()) box.setSize(WatermarkTextExtent(item.Text, item.Font));
  SetWatermarkBox(item, box);
  item.Layer->SetBox(box);
  item.Layer->SetContent(RenderWatermarkText(item));
}

void TfrmWaterMark::btnAddTextClick() {
  // Closes any open editor before adding.
  CloseEditor();
  const QString text = tr("Add Text");
  const TWmStyle style = StyleFromControls();
  TWmItemRec item;
  static_cast<TWmRec&>(item) =
      NewTextItem(style, text, WatermarkTextExtent(text, style.Font), ImgView->VisibleCentre(), Duration());
  AddRow(std::move(item));
  SelectRow(ItemCount() - 1);
  UpdateControls();
  // Opens the editor with "Add Text" selected, so the first keystroke replaces it.
  OpenEditor();
}

void TfrmWaterMark::btnAddImageClick() {
  CloseEditor();
  const QStringList files = Services().Files->OpenFiles(
      this, tr("Add Image"), QString(),
      tr("Pictures (*.bmp *.png *.jpg *.jpeg);;Bitmap files (*.bmp);;All files (*)"));
  // Each unreadable file is reported and skipped. Each added picture is selected in turn, so the
  // last one added ends up selected.
  for (const QString& file : files) {
    QString why;
    QImage picture = ReadWatermarkImage(file, &why);
    if (picture.isNull()) {
      Services().Messages->Show(this, tr("Warning"), why, TMsgIcon::Warning);
      continue;
    }
    TWmItemRec item;
    static_cast<TWmRec&>(item) = NewImageItem(QFileInfo(file).absoluteFilePath(), picture.size(),
                                              ImgView->VisibleCentre(), trcTextTran->value(), Duration());
    item.Picture = std::move(picture);
    AddRow(std::move(item));
    SelectRow(ItemCount() - 1);
  }
  UpdateControls();
}

void TfrmWaterMark::btnDeleteClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  CloseEditor();
  // The layer goes first, while its row still gives the pointer.
  ImgView->RemoveLayer(items_->Item(row).Layer);
  {
    // Blocks selection signals during the removal, so the handler never runs for a row that is
    // half removed. SelectRow then refreshes things once.
    QSignalBlocker quiet(lsbox->selectionModel());
    items_->Remove(row);
  }
  SelectRow(RowAfterDelete(row, ItemCount()));
  UpdateControls();
}

void TfrmWaterMark::btnUpClick() { MoveSelected(-1); }

void TfrmWaterMark::btnDownClick() { MoveSelected(1); }

void TfrmWaterMark::MoveSelected(int delta) {
  const int row = SelectedRow();
  // MovedRow returns -1 when the row cannot move that way, for example the top row moving up.
  const int to = MovedRow(row, delta, ItemCount());
  if (to < 0) return;
  CloseEditor();
  {
    QSignalBlocker quiet(lsbox->selectionModel());
    items_->Move(row, delta);
  }
  // The list order is the drawing order.
  ImgView->SetStacking(items_->Layers());
  SelectRow(to);
}

// ---- the in-place editor

void TfrmWaterMark::OpenEditor() {
  TWmItemRec* item = Selected();
  // Only text items (Kind 0) can be edited in place.
  if (!item || item->Kind != 0) return;
  const QRect row = lsbox->visualRect(lsbox->currentIndex());
  // Laid over the current row inside the viewport, at least 40 pixels wide.
  edt1->setGeometry(21, row.top() + 2, std::max(40, lsbox->viewport()->width() - 25), 20);
  edt1->setText(item->Text);
  edt1->selectAll();
  edt1->show();
  edt1->setFocus();
}

void TfrmWaterMark::CloseEditor() {
  // Hiding is all that is needed: edt1Edited already wrote every change as it was typed.
  if (!edt1->isVisible()) return;
  edt1->hide();
  lsbox->setFocus();
}

// textEdited fires only for user edits, not for the setText in OpenEditor, so opening the editor
// does not redraw the item.
void TfrmWaterMark::edt1Edited(const QString& text) {
  TWmItemRec* item = Selected();
  if (!item || item->Kind != 0) return;
  item->Text = text;
  items_->ItemChanged(SelectedRow());
  RenderText(*item, true);
  UpdateControls();
}

bool TfrmWaterMark::eventFilter(QObject* watched, QEvent* event) {
  // Return and Escape end the editing, not the dialog.
  if (watched == edt1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Consuming these keys keeps QDialog from treating them as Ok or Cancel.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      CloseEditor();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- selection and the controls

void TfrmWaterMark::lsboxCurrentRowChanged(int row) {
  // Hides the editor without moving focus, unlike CloseEditor.
  if (edt1->isVisible()) edt1->hide();
  ImgView->Select(row >= 0 && row < ItemCount() ? items_->Item(row).Layer : nullptr);
  LoadItemIntoControls();
  UpdateControls();
}

void TfrmWaterMark::LoadItemIntoControls() {
  const TWmItemRec* item = Selected();
  if (!item) return;
  // While loading_ is set, the change handlers return early. The signal blockers below also cover
  // the direct slider and spin box links.
  loading_ = true;
  const QRect box = item->Layer->Box();
  {
    QSignalBlocker a(trcTextHoriz), b(edtTextHoriz), c(trcTextVert), d(edtTextVert), e(trcTextTran), f(edtTextTran);
    trcTextHoriz->setValue(box.left());
    edtTextHoriz->setValue(box.left());
    trcTextVert->setValue(box.top());
    edtTextVert->setValue(box.top());
    trcTextTran->setValue(WatermarkAlpha(*item));
    edtTextTran->setValue(WatermarkAlpha(*item));
  }
  ShowRange({item->StartSec, item->EndSec});
  // Font controls are loaded only for text items, so a picture's selection leaves them as they
  // were.
  if (item->Kind == 0) {
    QSignalBlocker a(suiFontCmb), b(suiFontSizeCmb), c(suiColorBoxcmb), d(suiColorBoxbackground), e(suiChkBold),
        f(suiChkItalic), g(suiChkUnderline), h(suiChkStrikeOut), i(rb1), j(rb2);
    suiFontCmb->setCurrentFont(QFont(item->Font.Family));
    suiFontSizeCmb->setCurrentText(QString::number(item->Font.PointSize));
    suiColorBoxcmb->SetColor(item->Font.Color);
    suiColorBoxbackground->SetColor(item->BackColor);
    suiChkBold->setChecked(item->Font.Has(TWmFont::Bold));
    suiChkItalic->setChecked(item->Font.Has(TWmFont::Italic));
    suiChkUnderline->setChecked(item->Font.Has(TWmFont::Underline));
    suiChkStrikeOut->setChecked(item->Font.Has(TWmFont::StrikeOut));
    rb1->setChecked(item->UseBackColor);
    rb2->setChecked(!item->UseBackColor);
  }
  loading_ = false;
}

void TfrmWaterMark::UpdateControls() {
  const TWmItemRec* item = Selected();
  for (QWidget* w : itemControls_) w->setEnabled(item != nullptr);
  btnUp->setEnabled(item && MovedRow(SelectedRow(), -1, ItemCount()) >= 0);
  btnDown->setEnabled(item && MovedRow(SelectedRow(), 1, ItemCount()) >= 0);
  // Without an item the text controls set the style of the next text.
  const bool text = !item || item->Kind == 0;
  for (QWidget* w : textControls_) w->setEnabled(text);
  // The background color box is enabled only for text with "Background color" chosen.
  suiColorBoxbackground->setEnabled(text && rb1->isChecked());
}

void TfrmWaterMark::ShowRange(const TWmRange& range) {
  {
    QSignalBlocker quiet(trcRange);
    // Lower thumb first to the start of the bar, so the upper one may go
    // anywhere above it.
    trcRange->SetPositionL(trcRange->Min());
    trcRange->SetPositionU(range.End);
    trcRange->SetPositionL(range.Start);
    // Records the positions as the bar took them, which may be clamped, for RangeFromBar to
    // compare against on the next drag.
    barShown_ = {trcRange->PositionL(), trcRange->PositionU()};
  }
  edtStart->setText(ClockText(range.Start));
  edtEnd->setText(ClockText(range.End));
}

void TfrmWaterMark::trcRangeChange() {
  TWmItemRec* item = Selected();
  // RangeFromBar works out the new range from the item's range, the positions last shown and the
  // bar's new positions. The edit boxes then show the result, not the raw thumbs.
  if (!item || loading_) return;
  const TWmRange now{trcRange->PositionL(), trcRange->PositionU()};
  const TWmRange r = RangeFromBar({item->StartSec, item->EndSec}, barShown_, now);
  barShown_ = now;
  item->StartSec = r.Start;
  item->EndSec = r.End;
  edtStart->setText(ClockText(r.Start));
  edtEnd->setText(ClockText(r.End));
  ApplyVisibility();
}

void TfrmWaterMark::StepRangeClick(TWmRangeStep step) {
  TWmItemRec* item = Selected();
  if (!item) return;
  // The step is bounded by the bar's maximum. Each click moves one end by the step given.
  const TWmRange r = StepRange({item->StartSec, item->EndSec}, step, trcRange->Max());
  item->StartSec = r.Start;
  item->EndSec = r.End;
  ShowRange(r);
  ApplyVisibility();
}

void TfrmWaterMark::trcTextHorizChange(int value) {
  TWmItemRec* item = Selected();
  if (!item || loading_) return;
  QRect box = item->Layer->Box();
  // When SliderMovesLayer rejects the box's left edge against the slider's range, the slider
  // change is ignored and the layer stays where it is.
  if (!SliderMovesLayer(box.left(), trcTextHoriz->minimum(), trcTextHoriz->maximum())) return;
  box.moveLeft(value);
  item->Layer->SetBox(box);
}

void TfrmWaterMark::trcTextVertChange(int value) {
  TWmItemRec* item = Selected();
  if (!item || loading_) return;
  QRect box = item->Layer->Box();
  // Same check as the horizontal slider, on the top edge.
  if (!SliderMovesLayer(box.top(), trcTextVert->minimum(), trcTextVert->maximum())) return;
  box.moveTop(value);
  item->Layer->SetBox(box);
}

void TfrmWaterMark::trcTextTranChange(int value) {
  TWmItemRec* item = Selected();
  if (!item || loading_) return;
  // The item and its layer get the same alpha, so the preview matches what is stored.
  SetWatermarkAlpha(*item, value);
  item->Layer->SetAlpha(value);
}

void TfrmWaterMark::FontChanged() {
  // Runs before the item checks, so a click on the background radio works even with no item
  // selected.
  suiColorBoxbackground->setEnabled(rb1->isChecked() && rb1->isEnabled());
  TWmItemRec* item = Selected();
  if (!item || item->Kind != 0 || loading_) return;
  // Only what the user changed: a family this system lacks stays the item's
  // until another is picked.
  const TWmStyle now = StyleFromControls();
  QObject* from = sender();
  if (from == suiFontCmb) item->Font.Family = now.Font.Family;
  if (from == suiFontSizeCmb) {
    // Size text that is not positive yet, for example an empty box mid-typing, changes nothing and
    // redraws nothing.
    if (suiFontSizeCmb->currentText().toInt() <= 0) return;
    item->Font.PointSize = now.Font.PointSize;
  }
  if (from == suiColorBoxcmb) item->Font.Color = now.Font.Color;
  if (from == suiColorBoxbackground) item->BackColor = now.BackColor;
  if (from == rb1) item->UseBackColor = now.UseBackColor;
  const std::pair<QCheckBox*, TWmFont::Style> styles[] = {{suiChkBold, TWmFont::Bold},
                                                          {suiChkItalic, TWmFont::Italic},
                                                          {suiChkUnderline, TWmFont::Underline},
                                                          {suiChkStrikeOut, TWmFont::StrikeOut}};
  for (const auto& [box, bit] : styles)
    if (from == box) item->Font.Styles = box->isChecked() ? (item->Font.Styles | bit) : (item->Font.Styles & ~bit);
  RenderText(*item, true);
  // Reloads the controls, so the position sliders show the box after it is measured again.
  LoadItemIntoControls();
}

// ---- the view

void TfrmWaterMark::LayerClicked(TLayer* layer) {
  const int row = items_->RowOf(layer);
  // Clicking the selected item's layer again does not reselect it, so an open editor stays open.
  if (row >= 0 && row != SelectedRow()) SelectRow(row);
}

void TfrmWaterMark::LayerDragged(TLayer* layer) {
  const int row = items_->RowOf(layer);
  if (row < 0) return;
  TWmItemRec& item = items_->Item(row);
  const QRect box = layer->Box();
  // A dragged item keeps its new box even when it is not the selected one. Only the selected
  // item's sliders are updated, with signals blocked.
  SetWatermarkBox(item, box);
  if (row != SelectedRow()) return;
  QSignalBlocker a(trcTextHoriz), b(edtTextHoriz), c(trcTextVert), d(edtTextVert);
  trcTextHoriz->setValue(box.left());
  edtTextHoriz->setValue(box.left());
  trcTextVert->setValue(box.top());
  edtTextVert->setValue(box.top());
}

void TfrmWaterMark::LayerResizing(TLayer* layer, const QRect& box) {
  const int row = items_->RowOf(layer);
  if (row < 0) return;
  TWmItemRec& item = items_->Item(row);
  SetWatermarkBox(item, box);
  // Box, layer and content are updated together while the resize goes on.
  layer->SetBox(box);
  // Text keeps its size in a larger box; a picture stretches, as the
  // conversion draws them.
  layer->SetContent(LayerContent(item, box.size()));
}

void TfrmWaterMark::UpdateCanvas(const QSize& picture) {
  QSize canvas = picture;
  if (canvas.isEmpty()) {
    // No picture to measure by: room for every item.
    QRect area(0, 0, 320, 240);
    // Uses the boxes stored in the record, not items added or moved in the dialog.
    for (const TWmRec& mark : record_.WaterMarks) area |= WatermarkBox(mark);
    canvas = QSize(std::max(1, area.right() + 1), std::max(1, area.bottom() + 1));
  }
  ImgView->SetCanvasSize(canvas);
  // Slider ranges follow the size the view actually took, which may differ from the one asked for.
  const QSize size = ImgView->CanvasSize();
  for (auto [slider, box, max] :
       {std::tuple{trcTextHoriz, edtTextHoriz, size.width()}, std::tuple{trcTextVert, edtTextVert, size.height()}}) {
    QSignalBlocker a(slider), b(box);
    slider->setRange(0, max);
    box->setRange(0, max);
  }
  // Cropped off: the right and bottom margins count from the far edges.
  if (!picture.isEmpty())
    ImgView->SetCropRect(QRect(QPoint(record_.CropLeft, record_.CropTop),
                               QPoint(picture.width() - record_.CropRight - 1,
                                      picture.height() - record_.CropBottom - 1)));
  LoadItemIntoControls();
}

void TfrmWaterMark::ApplyVisibility() {
  // Before the first picture every item shows, to be placed.
  const bool all = shownTime_ < 0;
  const int64_t second = WatermarkSecond(shownTime_);
  for (int row = 0; row < ItemCount(); ++row) {
    const TWmItemRec& item = items_->Item(row);
    const bool visible = all || WatermarkShownAt(item, second);
    // Calls setVisible only when visibility changes.
    if (item.Layer->isVisible() != visible) item.Layer->setVisible(visible);
  }
}

void TfrmWaterMark::ShowPicture(const QImage& picture, int64_t ptsUs) {
  // After StopPlayer, pictures that arrive late are dropped.
  if (stopped_) return;
  shownTime_ = ptsUs;
  // The canvas follows the frame whenever its size changes. A null picture keeps the current
  // canvas.
  if (!picture.isNull() && picture.size() != ImgView->CanvasSize()) UpdateCanvas(picture.size());
  ImgView->SetPicture(picture);
  ApplyVisibility();
  lblTime->setText(ClockText(static_cast<double>(ptsUs) / 1e6) + " / ");
  int position = 0;
  // The bar follows playback only when the player has not ended, the user is not holding the
  // thumb, no throttled seek is pending, and PositionFor gives a position. It is blocked so the
  // move does not seek.
  if (!ended_ && !trcPreview->TrackingL() && !control_.ThrottleActive() && control_.PositionFor(ptsUs, &position)) {
    QSignalBlocker quiet(trcPreview);
    trcPreview->SetPositionL(position);
  }
}

void TfrmWaterMark::FeedPictureShown() {
  QImage picture;
  int64_t pts = 0;
  // When no picture is waiting, nothing is shown.
  if (feed_->TakePicture(&picture, &pts)) ShowPicture(picture, pts);
}

// ---- the player

void TfrmWaterMark::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A zero-delay timer lets the dialog show before the libraries load and the file opens. started_
  // keeps a second show from starting again.
  if (!started_) QTimer::singleShot(0, this, &TfrmWaterMark::Start);
}

void TfrmWaterMark::Start() {
  if (started_) return;
  started_ = true;
  QString why;
  // On either failure the status line says why, and the player buttons stay disabled while the
  // items remain editable.
  if (!control_.LoadLibraries(&why)) {
    lblStatus->setText(tr("The media libraries cannot be loaded: %1").arg(why));
    lblStatus->show();
    return;
  }
  // The hook is switched on before Open, so the first pictures reach the feed.
  MediaPlayer().SetHook(true);
  if (!control_.Open(record_.SourceFile, feed_, &why)) {
    lblStatus->setText(tr("%1 cannot be played%2. Its watermarks are kept and can still be edited.")
                           .arg(QFileInfo(record_.SourceFile).fileName(), why.isEmpty() ? QString() : ": " + why));
    lblStatus->show();
    return;
  }
  imgbtnPlay->setEnabled(false);
  imgbtnpause->setEnabled(true);
  trcPreview->setEnabled(Duration() > 0);
}

void TfrmWaterMark::MediaPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                        int& screenHeight) {
  // Keeps the list's duration when the player reports none.
  if (duration > 0) control_.SetDurationUs(duration);
  lblPTS->setText(ClockText(RoundedSeconds(Duration())));
  trcRange->SetMin(0);
  trcRange->SetMax(WatermarkEndSec(Duration()));
  trcPreview->SetMax(RoundedSeconds(Duration()));
  if (frameWidth > 0 && frameHeight > 0) {
    // The frame size is rounded down to even numbers, for example 641x361 becomes 640x360, while
    // the screen size gets the frame size as given.
    UpdateCanvas(QSize(frameWidth & ~1, frameHeight & ~1));
    screenWidth = frameWidth;
    screenHeight = frameHeight;
  } else {
    lblStatus->setText(tr("This file has no pictures; the watermarks are placed on an empty frame."));
    lblStatus->show();
  }
  control_.ApplyStoredMute();
  LoadItemIntoControls();
}

void TfrmWaterMark::MediaPlayerState(TPlayState state) {
  if (stopped_ || state != psEnd) return;
  // Ready to play again from the start; the view follows again then.
  ended_ = true;
  {
    QSignalBlocker quiet(trcPreview);
    trcPreview->SetPositionL(0);
  }
  control_.RewindPaused();
  imgbtnPlay->setEnabled(true);
  imgbtnpause->setEnabled(false);
  trcPreview->setEnabled(false);
}

void TfrmWaterMark::imgbtnPlayClick() {
  if (!control_.IsOpen() || stopped_) return;
  ended_ = false;
  // Only a paused player is resumed.
  if (MediaPlayer().IsPaused()) MediaPlayer().Resume();
  imgbtnPlay->setEnabled(false);
  imgbtnpause->setEnabled(true);
  trcPreview->setEnabled(Duration() > 0);
}

void TfrmWaterMark::imgbtnpauseClick() {
  if (!control_.IsOpen() || stopped_) return;
  if (!MediaPlayer().IsPaused()) MediaPlayer().Pause();
  imgbtnPlay->setEnabled(true);
  imgbtnpause->setEnabled(false);
}

void TfrmWaterMark::trcPreviewChange() {
  // The bar moved by the user (mouse or keys); pictures move it quietly.
  // A seek plays on from where it lands: a player paused in the middle of
  // the file shows nothing new until it plays again.
  if (control_.IsOpen() && !stopped_ && MediaPlayer().IsPaused()) imgbtnPlayClick();
  // The bar position is in seconds, matching the bar's maximum.
  control_.SeekThrottled(trcPreview->PositionL());
}

void TfrmWaterMark::StopPlayer() {
  if (stopped_) return;
  stopped_ = true;
  // The hook is switched off and the player stopped before the callbacks are cleared. The feed is
  // cleared last, dropping any picture still waiting.
  MediaPlayer().SetHook(false);
  control_.Stop();
  MediaPlayer().SetOnHook(nullptr);
  control_.SetOnState(nullptr);
  control_.SetOnFileOpen(nullptr);
  feed_->Clear();
}

void TfrmWaterMark::done(int result) {
  // Runs for Ok and Cancel alike, before the dialog closes.
  CloseEditor();
  StopPlayer();
  QDialog::done(result);
}
