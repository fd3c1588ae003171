/*
 * Edits one output format's choices: the format box picks a format, LoadFormat fills the nine
 * choice boxes, the zoom box and the rate-control group from a view loaded from the settings and
 * profile files, and OK hands CurrentChoices to SaveFormatChoices. Control runs showEvent →
 * FormShow → LoadFormat → ShowChoices, EnableControls, ShowRateControl → RateModeChanged →
 * UpdateEstimate, and later edits re-enter at VideoEncoderChanged, RateModeChanged or
 * UpdateEstimate. The members view_, code_ and caption_ describe the loaded format, while kept_
 * and keptZoom_ hold stored values that match no item so they are saved back unchanged. Typed
 * boxes are filtered key by key and checked when the focus leaves them. In quality mode a 400 ms
 * single-shot timer debounces size requests, and EstimateArrived accepts only the answer to the
 * latest one.
 */
#include "ui/dialogs/SettingsDialog.h"

#include <QCoreApplication>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "jobs/RunEstimate.h"
#include "media/common/FFmpegLogger.h"
#include "ui/app/AppStyle.h"
#include "ui/app/Services.h"
#include "ui/app/SlotGuard.h"
#include "ui/widgets/FormatBox.h"

namespace {

// The nine choice lists, in the order every loop visits them; ListNo(list) indexes boxes_,
// labels_, kept_ and the view's lists, and FormShow focuses the first enabled box in this order.
// The zoom box is not among them and is handled on its own.
constexpr TChoiceList kLists[] = {TChoiceList::VideoSize,    TChoiceList::VideoBitRate, TChoiceList::VideoEncoder,
                                  TChoiceList::FrameRate,    TChoiceList::SampleRate,   TChoiceList::AudioBitRate,
                                  TChoiceList::Channel,      TChoiceList::Volume,       TChoiceList::AudioEncoder};

// Foreground colour for encoder items that EncoderOffer marks as greyed; the delegate paints it
// through Qt::ForegroundRole, and the item stays selectable.
const QColor kGreyText(128, 128, 128);

// The lists' lines in the format list's style: the chosen line filled and
// framed, single-line text centred vertically and cut with an ellipsis.
class TChoiceDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Width gains 8 pixels and height is the font height plus 6, never under 20: a 16-pixel font
  // gives 22, a 12-pixel font gives 20.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width() + 8, std::max(20, option.fontMetrics.height() + 6)};
  }

  // Draws the background on every line, and the frame only on the selected one. save/restore leave
  // the painter as the view handed it over.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    const QRect r = option.rect;
    p->fillRect(r, kListBackground);
    if (option.state & QStyle::State_Selected) {
      p->setPen(kSelectionFrame);
      p->setBrush(kSelectionFill);
      p->drawRect(r.adjusted(2, 2, -3, -3));
    }
    // An item's own foreground (the grey of a greyed encoder) wins over the palette's text colour.
    const QVariant foreground = index.data(Qt::ForegroundRole);
    p->setPen(foreground.isValid() ? foreground.value<QBrush>().color() : option.palette.color(QPalette::Text));
    p->setFont(option.font);
    // Text is inset 5 pixels on each side and elided to that inner width, so a long encoder name
    // ends in "…" rather than running under the frame.
    const QRect textRect = r.adjusted(5, 0, -5, 0);
    const QString text = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textRect.width());
    p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    p->restore();
  }
};

// Every choice box shares this setup; the delegate is parented to the box, so it is deleted with
// it.
QComboBox* MakeBox(QWidget* parent, const char* name, bool editable) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(editable);
  box->setItemDelegate(new TChoiceDelegate(box));
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(8);
  box->setMaxVisibleItems(12);
  if (editable) {
    // A typed value stays a typed value: no completion into an item, no new items.
    box->setInsertPolicy(QComboBox::NoInsert);
    // Without a completer, typing "12" into a list holding "128" stays "12" instead of being
    // completed.
    box->setCompleter(nullptr);
  }
  return box;
}

// The index of the item a box's text shows exactly, -1 for a typed value.
int ItemOfText(const QComboBox* box) {
  // Exact and case-sensitive, so "1000" does not count as the item "10000".
  return box->findText(box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

}  // namespace

// resolver_ is handed to EncoderOffer for each encoder item when a format loads.
TfrmSettings::TfrmSettings(const TGlobalObject& global, QWidget* parent)
    : QDialog(parent),
      settings_(global.SettingsFile()),
      profile_(global.ProfileFile()),
      resolver_(ResolveEncoderWithLibraries) {
  setObjectName("frmSettings");
  setWindowTitle(tr("Settings"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(8);

  auto* formatRow = new QHBoxLayout;
  auto* lblFormat = new QLabel(tr("Output &Format:"), this);
  lblFormat->setObjectName("lblFormat");
  formatBox_ = new TFormatBox(this, false);
  lblFormat->setBuddy(formatBox_);
  formatRow->addWidget(lblFormat);
  formatRow->addWidget(formatBox_, 1);
  layout->addLayout(formatRow);

  // Each option group gets a grid whose column 1 (the boxes) takes the spare width.
  auto group = [this](const char* name, const QString& title) {
    auto* g = new QGroupBox(title, this);
    g->setObjectName(name);
    auto* grid = new QGridLayout(g);
    grid->setContentsMargins(8, 6, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    return g;
  };
  grpVideo = group("grpVideo", tr("Video Options"));
  grpAudio = group("grpAudio", tr("Audio Options"));
  // Appends a label and box as the grid's next row and records both under the list's number;
  // Box(list) and labels_ depend on this, so a list without a row would leave its slot empty.
  auto row = [this](QGroupBox* g, TChoiceList list, const QString& caption, const char* labelName, QComboBox* box) {
    auto* grid = static_cast<QGridLayout*>(g->layout());
    auto* label = new QLabel(caption, g);
    label->setObjectName(labelName);
    label->setBuddy(box);
    const int r = grid->rowCount();
    grid->addWidget(label, r, 0);
    grid->addWidget(box, r, 1);
    boxes_[ListNo(list)] = box;
    labels_[ListNo(list)] = label;
  };
  // Frame size and video bit rate are editable, taking typed values; encoder and frame rate offer
  // their items only.
  cmbVideoSize = MakeBox(grpVideo, "cmbVideoSize", true);
  cmbVideoEncoder = MakeBox(grpVideo, "cmbVideoEncoder", false);
  cmbVideoBitRate = MakeBox(grpVideo, "cmbVideoBitRate", true);
  cmbFrameRate = MakeBox(grpVideo, "cmbFrameRate", false);
  cmbZoom = MakeBox(grpVideo, "cmbZoom", false);
  row(grpVideo, TChoiceList::VideoSize, tr("Frame &Size:"), "lblVideoSize", cmbVideoSize);
  row(grpVideo, TChoiceList::VideoEncoder, tr("&Encoder:"), "lblVideoEncoder", cmbVideoEncoder);
  row(grpVideo, TChoiceList::VideoBitRate, tr("&BitRate (Kbps):"), "lblVideoBitRate", cmbVideoBitRate);
  row(grpVideo, TChoiceList::FrameRate, tr("Frame&Rate (Fps):"), "lblFrameRate", cmbFrameRate);
  {
    // The zoom row is built by hand because zoom is not a choice list: its items come from
    // kZoomItems, translated in the "ZoomMode" context.
    auto* grid = static_cast<QGridLayout*>(grpVideo->layout());
    lblZoom = new QLabel(tr("&Zoom:"), grpVideo);
    lblZoom->setObjectName("lblZoom");
    lblZoom->setBuddy(cmbZoom);
    for (const char* item : kZoomItems) cmbZoom->addItem(QCoreApplication::translate("ZoomMode", item));
    const int r = grid->rowCount();
    grid->addWidget(lblZoom, r, 0);
    grid->addWidget(cmbZoom, r, 1);
  }
  // Sample rate and audio bit rate are editable; encoder, channel and volume are not.
  cmbSamplerate = MakeBox(grpAudio, "cmbSamplerate", true);
  cmbAudioEncoder = MakeBox(grpAudio, "cmbAudioEncoder", false);
  cmbChannel = MakeBox(grpAudio, "cmbChannel", false);
  cmbChannel->setMinimumContentsLength(14);  // "stereo 2 channels" in full
  cmbAudioBitRate = MakeBox(grpAudio, "cmbAudioBitRate", true);
  cmbVolume = MakeBox(grpAudio, "cmbVolume", false);
  row(grpAudio, TChoiceList::SampleRate, tr("Sam&pleRate (Hz):"), "lblSamplerate", cmbSamplerate);
  row(grpAudio, TChoiceList::AudioEncoder, tr("E&ncoder:"), "lblAudioEncoder", cmbAudioEncoder);
  row(grpAudio, TChoiceList::Channel, tr("C&hannel:"), "lblChannel", cmbChannel);
  row(grpAudio, TChoiceList::AudioBitRate, tr("B&itRate (Kbps):"), "lblAudioBitRate", cmbAudioBitRate);
  row(grpAudio, TChoiceList::Volume, tr("&Volume:"), "lblVolume", cmbVolume);
  auto* groups = new QHBoxLayout;
  groups->setSpacing(8);
  groups->addWidget(grpVideo, 1);
  groups->addWidget(grpAudio, 1);
  layout->addLayout(groups, 1);

  // How the video spends its bits, under both columns.
  grpRate = new QGroupBox(tr("Video Rate Control"), this);
  grpRate->setObjectName("grpRate");
  {
    auto* grid = new QGridLayout(grpRate);
    grid->setContentsMargins(8, 6, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    cmbRateMode = MakeBox(grpRate, "cmbRateMode", false);
    cmbRateMode->setToolTip(tr("Quality: the same look throughout, the size follows the picture.\n"
                               "Bit rate: a fixed rate.\nTarget size: the file comes to the size given (two passes)."));
    lblRateMode = new QLabel(tr("Rate &mode:"), grpRate);
    lblRateMode->setObjectName("lblRateMode");
    lblRateMode->setBuddy(cmbRateMode);
    spnQuality = new QSpinBox(grpRate);
    spnQuality->setObjectName("spnQuality");
    lblQuality = new QLabel(tr("&Quality:"), grpRate);
    lblQuality->setObjectName("lblQuality");
    lblQuality->setBuddy(spnQuality);
    spnTargetSize = new QDoubleSpinBox(grpRate);
    spnTargetSize->setObjectName("spnTargetSize");
    spnTargetSize->setRange(0.1, 1000000);
    spnTargetSize->setDecimals(1);
    spnTargetSize->setToolTip(tr("Megabytes of 1,000,000 bytes for each file"));
    lblTargetSize = new QLabel(tr("&Target size (MB):"), grpRate);
    lblTargetSize->setObjectName("lblTargetSize");
    lblTargetSize->setBuddy(spnTargetSize);
    cmbSpeed = MakeBox(grpRate, "cmbSpeed", false);
    cmbSpeed->setToolTip(tr("The encoder's presets, fastest first: slower makes a smaller file of the same look"));
    lblSpeed = new QLabel(tr("Encodin&g speed:"), grpRate);
    lblSpeed->setObjectName("lblSpeed");
    lblSpeed->setBuddy(cmbSpeed);
    lblRateHint = new QLabel(grpRate);
    lblRateHint->setObjectName("lblRateHint");
    grid->addWidget(lblRateMode, 0, 0);
    grid->addWidget(cmbRateMode, 0, 1);
    grid->addWidget(lblQuality, 0, 2);
    grid->addWidget(spnQuality, 0, 3);
    // Quality and target size share the cells at row 0, columns 2–3; RateModeChanged shows at most
    // one of the pairs.
    grid->addWidget(lblTargetSize, 0, 2);
    grid->addWidget(spnTargetSize, 0, 3);
    grid->addWidget(lblSpeed, 1, 0);
    grid->addWidget(cmbSpeed, 1, 1);
    // The hint spans both right-hand columns of the second row.
    grid->addWidget(lblRateHint, 1, 2, 1, 2);
  }
  layout->addWidget(grpRate);

  auto* buttons = new QHBoxLayout;
  lblSizeEstimate = new QLabel(this);
  lblSizeEstimate->setObjectName("lblSizeEstimate");
  // Stretch 1 gives the estimate the free width and pushes the buttons to the right.
  buttons->addWidget(lblSizeEstimate, 1);
  btnDefault = new QPushButton(tr("&Default"), this);
  btnDefault->setObjectName("btnDefault");
  btnDefault->setToolTip(tr("The format's offered defaults"));
  btnOk = new QPushButton(tr("&Ok"), this);
  btnOk->setObjectName("btnOk");
  // Enter in any box presses OK, which checks and saves.
  btnOk->setDefault(true);
  btnCancel = new QPushButton(tr("&Cancel"), this);
  btnCancel->setObjectName("btnCancel");
  for (QPushButton* b : {btnDefault, btnOk, btnCancel}) buttons->addWidget(b);
  layout->addLayout(buttons);

  // Tab order: the format, the video column, the audio column, the buttons.
  QWidget* order[] = {formatBox_,    cmbVideoSize,   cmbVideoEncoder, cmbVideoBitRate, cmbFrameRate,
                      cmbZoom,       cmbSamplerate,  cmbAudioEncoder, cmbChannel,      cmbAudioBitRate,
                      cmbVolume,     cmbRateMode,    spnQuality,      spnTargetSize,   cmbSpeed,
                      btnDefault,    btnOk,          btnCancel};
  // Chains each widget to the next, giving the order listed above.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Only typed lists get the filter, which eventFilter uses to vet keys and to check the value on
  // leaving.
  for (TChoiceList list : kLists)
    if (IsTypedList(list)) Box(list)->installEventFilter(this);
  // Editing either bit rate updates the per-minute size at once.
  for (TChoiceList list : {TChoiceList::VideoBitRate, TChoiceList::AudioBitRate}) {
    connect(Box(list), &QComboBox::currentTextChanged, this, Guarded(this, &TfrmSettings::UpdateEstimate));
  }
  for (QComboBox* encoder : {cmbVideoEncoder, cmbAudioEncoder})
    connect(encoder, &QComboBox::currentIndexChanged, this, [encoder](int index) {
      encoder->setToolTip(index >= 0 ? encoder->itemData(index, Qt::ToolTipRole).toString() : QString());
    });
  // Each UpdateEstimate in quality mode restarts this timer, so a burst of changes sends one
  // request 400 ms after the last.
  estimateDelay_ = new QTimer(this);
  estimateDelay_->setSingleShot(true);
  estimateDelay_->setInterval(400);
  connect(estimateDelay_, &QTimer::timeout, this, Guarded(this, &TfrmSettings::AskEstimate));
  connect(cmbRateMode, &QComboBox::currentIndexChanged, this, Guarded(this, &TfrmSettings::RateModeChanged));
  connect(spnTargetSize, &QDoubleSpinBox::valueChanged, this, Guarded(this, &TfrmSettings::UpdateEstimate));
  connect(cmbVideoEncoder, &QComboBox::currentIndexChanged, this, Guarded(this, &TfrmSettings::VideoEncoderChanged));
  connect(formatBox_, &TFormatBox::EntryChosen, this, Guarded(this, &TfrmSettings::FormatChosen));
  connect(btnDefault, &QPushButton::clicked, this, Guarded(this, &TfrmSettings::btnDefaultClick));
  connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmSettings::btnOkClick));
  // Cancel closes without saving; nothing chosen is kept.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(520, 450);
}

void TfrmSettings::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only shows the program asks for reload, so each opening starts from the saved state, while a
  // window-system show (such as an un-minimize) keeps the edits in progress.
  if (!e->spontaneous()) FormShow();
}

void TfrmSettings::FormShow() {
  const TSettingsStore& s = settings_;
  // The format box is rebuilt with each group's saved folded state and the saved format selected.
  std::array<bool, kFormatGroupCount> folded{};
  for (int g = 0; g < kFormatGroupCount; ++g) folded[g] = s.GroupFolded(g);
  formatBox_->Build(folded, s.FormatName());
  code_ = s.FormatCode();
  // caption_ falls back to the dialog's default format name when none is stored.
  caption_ = s.FormatName(TSettingsStore::kDialogDefaultFormatName);
  LoadFormat(code_);
  // The first box one can change; the format box would show its caption selected.
  for (TChoiceList list : kLists)
    if (Box(list)->isEnabled()) {
      Box(list)->setFocus();
      break;
    }
}

void TfrmSettings::FormatChosen(int code, const QString& caption) {
  // code_ and caption_ are what CurrentChoices saves, so they must follow the format box's choice.
  code_ = code;
  caption_ = caption;
  LoadFormat(code);
}

void TfrmSettings::LoadFormat(int code) {
  // Signals are blocked while refilling, so clearing a box does not run UpdateEstimate or
  // VideoEncoderChanged on a half-built view.
  view_ = LoadFormatView(settings_, profile_, code);
  for (TChoiceList list : kLists) {
    QComboBox* box = Box(list);
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(view_.Lists[ListNo(list)].Items);
  }
  // Marks and annotates the encoder items just added; must follow the refill, since clear drops
  // item data.
  FillEncoderOffers(cmbVideoEncoder, true);
  FillEncoderOffers(cmbAudioEncoder, false);
  ShowChoices(view_.Choices);
  // ZoomIndex gives -1 for a stored zoom not among the items; that value is kept and shown as
  // placeholder text so CurrentChoices saves it back as it was.
  const int zoom = ZoomIndex(view_.Zoom);
  cmbZoom->setCurrentIndex(zoom);
  keptZoom_ = zoom < 0 ? view_.Zoom : QString();
  cmbZoom->setPlaceholderText(keptZoom_);
  EnableControls();
  // Last: it counts the bit-rate box in or out and brings the estimate up to date.
  ShowRateControl(view_.Rate);
}

// Rebuilds the mode list for the shown video encoder, each item carrying its TRateMode as data; a
// mode the encoder does not offer falls back to the first item.
void TfrmSettings::ShowRateControl(const TRateControl& rate) {
  const QString encoder = cmbVideoEncoder->currentText();
  const TRateScale* scale = RateScaleOf(encoder);
  {
    // Blocked so RateModeChanged runs once, at the end, after quality and speed are set.
    const QSignalBlocker quiet(cmbRateMode);
    cmbRateMode->clear();
    for (TRateMode mode : OfferedRateModes(encoder))
      cmbRateMode->addItem(
          QCoreApplication::translate("RateControl", RateModeItems()[static_cast<int>(mode)].toUtf8().constData()),
          static_cast<int>(mode));
    const int shown = cmbRateMode->findData(static_cast<int>(rate.Mode));
    cmbRateMode->setCurrentIndex(shown >= 0 ? shown : 0);
  }
  shownScale_ = scale;
  // Without a scale, quality is pinned to the range 0–0 with value 0 and no tooltip.
  spnQuality->setRange(scale ? scale->Min : 0, scale ? scale->Max : 0);
  spnQuality->setValue(scale ? rate.Quality : 0);
  spnQuality->setToolTip(scale ? scale->Hint : QString());
  // A target of zero or less shows kDefaultTargetMB.
  spnTargetSize->setValue(rate.TargetMB > 0 ? rate.TargetMB : kDefaultTargetMB);
  cmbSpeed->clear();
  if (scale) {
    cmbSpeed->addItems(scale->Speeds);
    // An empty saved speed picks the scale's default; a speed not found picks the first item
    // (max(-1, 0) = 0).
    const int speed = cmbSpeed->findText(rate.Speed.isEmpty() ? scale->DefaultSpeed : rate.Speed);
    cmbSpeed->setCurrentIndex(std::max(speed, 0));
  }
  RateModeChanged();
}

// Another encoder's scale starts at its own default quality and speed.
void TfrmSettings::VideoEncoderChanged() {
  TRateControl rate = CurrentRate();
  const TRateScale* scale = RateScaleOf(cmbVideoEncoder->currentText());
  if (scale != shownScale_) {
    rate.Quality = scale ? scale->Default : 0;
    rate.Speed.clear();
  }
  ShowRateControl(rate);
}

TRateMode TfrmSettings::ShownMode() const {
  const QVariant mode = cmbRateMode->currentData();
  // With no modes listed there is no data, which counts as BitRate so the bit-rate box stays in
  // use.
  return mode.isValid() ? static_cast<TRateMode>(mode.toInt()) : TRateMode::BitRate;
}

void TfrmSettings::RateModeChanged() {
  const TRateMode mode = ShownMode();
  // The group is enabled only with video and a real choice: a single offered mode leaves nothing
  // to pick.
  const bool video = view_.VideoEnabled() && cmbRateMode->count() > 1;
  grpRate->setEnabled(video);
  // In BitRate mode both the quality and target-size pairs are hidden.
  for (QWidget* w : std::initializer_list<QWidget*>{lblQuality, spnQuality}) w->setVisible(mode == TRateMode::Quality);
  for (QWidget* w : std::initializer_list<QWidget*>{lblTargetSize, spnTargetSize})
    w->setVisible(mode == TRateMode::TargetSize);
  const bool speeds = cmbSpeed->count() > 0;
  lblSpeed->setEnabled(speeds);
  cmbSpeed->setEnabled(speeds);
  const TRateScale* scale = RateScaleOf(cmbVideoEncoder->currentText());
  lblRateHint->setText(mode == TRateMode::Quality && scale ? scale->Hint : QString());
  // The bit-rate box counts only when the video is given a bit rate.
  const bool bitRate = view_.ListEnabled(TChoiceList::VideoBitRate) && mode == TRateMode::BitRate;
  cmbVideoBitRate->setEnabled(bitRate);
  labels_[ListNo(TChoiceList::VideoBitRate)]->setEnabled(bitRate);
  UpdateEstimate();
}

// Reads the hidden fields too, so quality and target size survive switching modes; CurrentChoices
// stores the result only while the group is enabled.
TRateControl TfrmSettings::CurrentRate() const {
  TRateControl rate;
  rate.Mode = ShownMode();
  rate.Quality = spnQuality->value();
  rate.TargetMB = spnTargetSize->value();
  rate.Speed = cmbSpeed->currentText();
  return rate;
}

// Items stay selectable; greying only sets the foreground that TChoiceDelegate paints.
void TfrmSettings::FillEncoderOffers(QComboBox* box, bool video) {
  for (int i = 0; i < box->count(); ++i) {
    const TEncoderOffer offer = EncoderOffer(box->itemText(i), video, resolver_);
    if (offer.Greyed) box->setItemData(i, QBrush(kGreyText), Qt::ForegroundRole);
    if (!offer.Note.isEmpty()) box->setItemData(i, offer.Note, Qt::ToolTipRole);
  }
}

// An index of -1 means the stored value matches no item: an editable box shows it as text, a fixed
// box keeps it in kept_ and shows it as placeholder. kept_ is cleared first so a value from the
// previous format does not linger.
void TfrmSettings::ShowChoices(const std::array<TListChoice, kChoiceListCount>& choices) {
  for (TChoiceList list : kLists) {
    QComboBox* box = Box(list);
    const TListChoice& choice = choices[ListNo(list)];
    kept_[ListNo(list)].clear();
    box->setCurrentIndex(choice.Index);
    if (choice.Index < 0) {
      if (box->isEditable())
        box->setEditText(choice.Text);
      else
        kept_[ListNo(list)] = choice.Text;
    }
    if (!box->isEditable()) box->setPlaceholderText(kept_[ListNo(list)]);
    // Cursor at 0 so a long typed value shows its start.
    if (box->isEditable()) box->lineEdit()->setCursorPosition(0);
  }
  // The encoders' tooltips follow their choice even when the index did not change.
  for (QComboBox* encoder : {cmbVideoEncoder, cmbAudioEncoder}) {
    const int index = encoder->currentIndex();
    encoder->setToolTip(index >= 0 ? encoder->itemData(index, Qt::ToolTipRole).toString() : QString());
  }
}

// Each list's box and label follow the view; zoom follows the video as a whole.
void TfrmSettings::EnableControls() {
  for (TChoiceList list : kLists) {
    const bool enabled = view_.ListEnabled(list);
    Box(list)->setEnabled(enabled);
    labels_[ListNo(list)]->setEnabled(enabled);
  }
  cmbZoom->setEnabled(view_.VideoEnabled());
  lblZoom->setEnabled(view_.VideoEnabled());
}

void TfrmSettings::UpdateEstimate() {
  // Clearing the key first makes EstimateArrived ignore any answer still on its way for older
  // choices.
  pendingEstimate_.clear();
  lblSizeEstimate->setToolTip(tr("Estimated output size at the chosen rates"));
  // Quality mode asks for a sampled estimate only when RequestEstimate is set; otherwise it falls
  // to the next case.
  if (grpRate->isEnabled() && ShownMode() == TRateMode::Quality && RequestEstimate) {
    // Only a sample of the file tells what a quality comes to.
    lblSizeEstimate->setText(tr("Estimating the size…"));
    estimateDelay_->start();
    return;
  }
  estimateDelay_->stop();
  // Target size and quality without an estimator show RateChoiceText; only bit-rate mode reaches
  // the per-minute size.
  if (grpRate->isEnabled() && ShownMode() != TRateMode::BitRate) {
    lblSizeEstimate->setText(RateChoiceText(CurrentRate()));
    return;
  }
  // A disabled box adds empty text, and the group flag tells whether that stream exists at all.
  auto rate = [this](TChoiceList list, bool groupEnabled) {
    return TRateChoice{groupEnabled, Box(list)->isEnabled() ? Box(list)->currentText() : QString()};
  };
  lblSizeEstimate->setText(SizePerMinuteText(rate(TChoiceList::VideoBitRate, view_.VideoEnabled()),
                                             rate(TChoiceList::AudioBitRate, view_.AudioEnabled())));
}

void TfrmSettings::btnDefaultClick() {
  // Profile defaults for the loaded format; the rate control is then rebuilt from the profile's
  // "ExtOptions" for whichever video encoder the defaults chose.
  ShowChoices(ProfileDefaultChoices(profile_, code_, view_.Lists));
  ShowRateControl(ProfileRateControl(profile_.Value(code_, "ExtOptions", ""), cmbVideoEncoder->currentText()));
  // Zoom returns to the first item and any stored off-list zoom is dropped.
  cmbZoom->setCurrentIndex(0);
  keptZoom_.clear();
  cmbZoom->setPlaceholderText({});
  UpdateEstimate();
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* e) {
  // Finds the typed list the watched box belongs to; objects that match none go to the base class.
  for (TChoiceList list : kLists) {
    // The box has the focus and hands keys on to its line edit.
    if (!IsTypedList(list) || watched != Box(list)) continue;
    QLineEdit* edit = Box(list)->lineEdit();
    if (e->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(e);
      const QString text = key->text();
      // Only typed characters are filtered; editing keys, shortcuts and
      // Enter/Escape pass.
      if (text.isEmpty() || text[0].category() == QChar::Other_Control ||
          (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
      const QChar c = text[0];
      // A refused frame-size character only beeps; other typed boxes also show the number-key
      // warning. Returning true swallows the key.
      if (list == TChoiceList::VideoSize) {
        if (FrameSizeKeyAccepted(edit->text(), c)) return false;
        QApplication::beep();
        return true;
      }
      if (NumberKeyAccepted(c)) return false;
      Services().Messages->Show(this, tr("Warning"), QCoreApplication::translate("FormatSettings", kNumberKeyMessage),
                                TMsgIcon::Warning);
      QApplication::beep();
      return true;
    }
    if (e->type() == QEvent::FocusOut) {
      const auto reason = static_cast<QFocusEvent*>(e)->reason();
      // Opening the box's own list, another window (a message) taking the
      // focus, Cancel (nothing is kept) and OK (which checks every box) do not
      // count as leaving it.
      QWidget* next = QApplication::focusWidget();
      if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason || !isVisible() ||
          next == btnCancel || next == btnOk || next == Box(list) || Box(list)->isAncestorOf(next))
        return false;
      // Returning false afterwards still lets the focus move on after the check.
      CheckTypedBox(list);
    }
    return false;
  }
  return QDialog::eventFilter(watched, e);
}

// A disabled box is not checked. A message shows whenever the check gives one, as information when
// the value passed.
void TfrmSettings::CheckTypedBox(TChoiceList list) {
  QComboBox* box = Box(list);
  if (!box->isEnabled()) return;
  const TFieldCheck check = CheckTypedValue(list, box->currentText());
  if (!check.Message.isEmpty())
    Services().Messages->Show(this, check.Caption, check.Message,
                              check.Passed ? TMsgIcon::Information : TMsgIcon::Warning);
  if (!check.Passed) {
    // A refused value falls back to item 1 when the list has more than one item; otherwise the
    // text stays.
    if (box->count() > 1) box->setCurrentIndex(1);
  } else if (check.Value != box->currentText()) {
    // A passed but corrected value selects its item, or is typed in when it matches none.
    const int item = box->findText(check.Value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(item);
    if (item < 0) box->setEditText(check.Value);
  }
  UpdateEstimate();
}

// Editable boxes save their text as shown, with the index of an exact matching item or -1; fixed
// boxes save their index, with kept_ as text when none is chosen.
TFormatSave TfrmSettings::CurrentChoices() const {
  TFormatSave save;
  save.Code = code_;
  save.Caption = caption_;
  for (TChoiceList list : kLists) {
    const QComboBox* box = Box(list);
    TChoiceBox& b = save.Boxes[ListNo(list)];
    b.Enabled = box->isEnabled();
    if (box->isEditable()) {
      b.Text = box->currentText();
      b.Index = ItemOfText(box);
    } else {
      b.Index = box->currentIndex();
      b.Text = b.Index >= 0 ? box->itemText(b.Index) : kept_[ListNo(list)];
    }
  }
  // A chosen zoom item maps through ZoomValue; none chosen saves the kept off-list zoom.
  save.Zoom = cmbZoom->currentIndex() >= 0 ? ZoomValue(cmbZoom->currentIndex()) : keptZoom_;
  save.Folded = formatBox_->FoldingState();
  if (grpRate->isEnabled()) save.Rate = CurrentRate();
  return save;
}

void TfrmSettings::btnOkClick() {
  // SaveFormatChoices checks and writes in one call; a failed check or write keeps the dialog
  // open.
  const TSaveResult result = SaveFormatChoices(settings_, profile_, CurrentChoices());
  if (result.CheckFailed) {
    QComboBox* box = Box(result.Failed);
    Services().Messages->Show(this, result.Check.Caption, result.Check.Message,
                              result.Check.Passed ? TMsgIcon::Information : TMsgIcon::Warning);
    // A corrected size is shown for another look; a refused value stays for mending.
    if (result.Check.Passed) {
      const int item = box->findText(result.Check.Value, Qt::MatchExactly | Qt::MatchCaseSensitive);
      box->setCurrentIndex(item);
      if (item < 0) box->setEditText(result.Check.Value);
    }
    box->setFocus();
    box->lineEdit()->selectAll();
    return;
  }
  if (!result.Saved) {
    Services().Messages->Show(this, tr("Warning"), result.WriteError, TMsgIcon::Error);
    return;
  }
  // Skipped lines from a successful save are logged as warnings, not shown.
  for (const QString& line : result.Skipped) FFLogger().Log(nullptr, llWarning, line.toStdString());
  // accept comes before Saved, so listeners see the dialog already closed.
  accept();
  emit Saved();
}

void TfrmSettings::AskEstimate() {
  // The timer can fire after the dialog is hidden; no request is sent then.
  if (!isVisible()) return;
  // The returned key marks the request; an empty key means none was made, and the rate text is
  // shown instead.
  pendingEstimate_ = RequestEstimate(ChoiceOfSave(settings_.Ini(), profile_, CurrentChoices()));
  if (pendingEstimate_.isEmpty()) lblSizeEstimate->setText(RateChoiceText(CurrentRate()));
}

void TfrmSettings::EstimateArrived(const QString& key, qint64 bytes, const QString& error) {
  // Only the answer to the latest request is shown; an empty key never matches, even while nothing
  // is pending.
  if (key.isEmpty() || key != pendingEstimate_) return;
  pendingEstimate_.clear();
  // A negative byte count means the size is unknown, and the error becomes the tooltip.
  lblSizeEstimate->setText(bytes >= 0 ? tr("≈ %1 for the selected file").arg(SizeText(bytes)) : tr("Size unknown"));
  lblSizeEstimate->setToolTip(bytes >= 0 ? tr("Estimated from samples of the file encoded with these choices") : error);
}
