/*
 * Runs a dialog that plays a file, lets the user drag a crop rectangle or type four margins over
 * the source, and shows beside it the output cropped and drawn with the effect sliders. Start
 * copies the record into the controls and opens the file. The first FileOpened then fixes the
 * video size and the picture area in the preview box, and fits the stored margins to that area.
 * Margins are kept twice: margins_ in preview pixels, which drive the edits and the rectangle, and
 * source_ in video pixels, which the output and Apply use. SetMargins recomputes source_ from
 * margins_ only when asked, so an exact crop can survive. Pictures reach the output through the
 * player's hook, TakeCaptured and Timer1Timer, which redraws only when a new picture came or a
 * control marked the output dirty.
 */
#include "ui/dialogs/WinCrop.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "jobs/TrimRules.h"
#include "jobs/effects/FrameEffects.h"
#include "jobs/settings/SettingsStore.h"
#include "ui/app/DialogButtons.h"
#include "ui/app/SlotGuard.h"
#include "ui/widgets/RectTracker.h"
#include "ui/widgets/TrackBar2.h"
#include "ui/widgets/VideoPanel.h"

namespace {

// The boxes' background: red 166, green 203, blue 240.
const QColor kBoxColor(166, 203, 240);
// Timer1's period: at most one output redraw per tick, and none on a tick with neither a new
// picture nor a changed control.
constexpr int kPreviewIntervalMs = 100;

// Builds one margin spin box. Its real range is set later by ShowMargins from the picture area.
QSpinBox* MarginEdit(QWidget* parent, const char* name, const QString& accessible) {
  auto* e = new QSpinBox(parent);
  e->setObjectName(name);
  e->setAccessibleName(accessible);
  // Until ShowMargins runs, every value is clamped to 0.
  e->setRange(0, 0);
  e->setSingleStep(1);
  // Stepped with the arrows, the wheel and the page keys; not typed.
  if (auto* text = e->findChild<QLineEdit*>()) text->setReadOnly(true);
  return e;
}

}  // namespace

// ---- picture box

TPictureBox::TPictureBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TPictureBox::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

// WA_OpaquePaintEvent makes Qt skip clearing the background, so the whole rectangle is filled
// first. When there is no picture, or the fitted target is empty, only the colour shows.
void TPictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBoxColor);
  if (picture_.isNull()) return;
  const QRect target = FitPicture(picture_.size(), size());
  if (target.isEmpty()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, picture_);
}

// ---- dialog

TfrmCrop::TfrmCrop(TSettingsStore& settings, QWidget* parent)
    : TPlayerDialog(settings, parent), renderer_([](int) { return nullptr; }) {
  setObjectName("frmCrop");
  setWindowTitle(tr("Crop"));
  setAttribute(Qt::WA_DeleteOnClose);
  // With the hook on, each decoded picture goes to MediaPlayerHook. A null picture is dropped
  // before it gets there.
  player_.SetHook(true);
  player_.SetOnHook([this](TCustomPlayer*, TBitmap* picture, int64_t pts) {
    if (picture) MediaPlayerHook(*picture, pts);
  });

  imgPreview->setFixedSize(kBoxWidth, kBoxHeight);
  imgPreview->setAccessibleName(tr("Source picture"));
  // The tracker is a child of the source box, so its rectangle is in the box's pixels. It stays
  // hidden until EnableCropAndEffects(true) runs for a file with video.
  RectTracker = new TRectTracker(imgPreview);
  RectTracker->hide();
  imgOutput = new TPictureBox(this);
  imgOutput->setObjectName("imgOutput");
  imgOutput->setAccessibleName(tr("Output picture"));
  imgOutput->setFixedSize(kBoxWidth, kBoxHeight);

  trcVolume = TTrackBar2::NewVolumeBar(this);
  imgbtnMute = new QToolButton(this);
  imgbtnMute->setObjectName("imgbtnMute");
  imgbtnMute->setToolTip(tr("Mute"));
  imgbtnMute->setAccessibleName(tr("Mute"));
  imgbtnMute->setCheckable(true);
  imgbtnMute->setAutoRaise(true);
  imgbtnMute->setIconSize(QSize(20, 20));

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("pgcCrop");
  auto* effectTab = new QWidget(tabs_);
  effectTab->setObjectName("tabEffect");
  auto* cropTab = new QWidget(tabs_);
  cropTab->setObjectName("tabCrop");
  BuildEffectTab(effectTab);
  BuildCropTab(cropTab);
  tabs_->addTab(effectTab, tr("Effect"));
  tabs_->addTab(cropTab, tr("Crop"));

  // Kept from the record and stored back, not shown.
  chkProcessText = new QCheckBox(tr("Process  Added Text"), this);
  chkProcessText->setObjectName("chkProcessText");
  chkProcessText->hide();
  chkProcessImage = new QCheckBox(tr("Process  Added Image"), this);
  chkProcessImage->setObjectName("chkProcessImage");
  chkProcessImage->hide();
  // Not shown, but its index round-trips through CropZoomIndex in Start and CropZoomValue in
  // Apply.
  cmbZoom = new QComboBox(this);
  cmbZoom->setObjectName("cmbZoom");
  cmbZoom->addItems({tr("Full screen"), tr("Letterbox")});
  cmbZoom->hide();

  btnDefault = new QPushButton(tr("&Default"), this);
  btnDefault->setObjectName("btnDefault");
  btnDefault->setToolTip(tr("No crop"));
  const TOkCancel okCancel = MakeOkCancel(this);
  btnOk = okCancel.Ok;
  btnCancel = okCancel.Cancel;

  auto* pictures = new QGridLayout;
  pictures->setHorizontalSpacing(12);
  pictures->addWidget(new QLabel(tr("Source"), this), 0, 0);
  pictures->addWidget(new QLabel(tr("Output"), this), 0, 1);
  pictures->addWidget(imgPreview, 1, 0);
  pictures->addWidget(imgOutput, 1, 1);
  auto* picturesRow = new QHBoxLayout;
  picturesRow->addStretch(1);
  picturesRow->addLayout(pictures);
  picturesRow->addStretch(1);

  auto* timeRow = new QHBoxLayout;
  timeRow->setSpacing(0);
  timeRow->addWidget(trcPreview, 1);
  timeRow->addSpacing(6);
  timeRow->addWidget(lblTime);
  timeRow->addWidget(lblPTS);
  auto* playerRow = new QHBoxLayout;
  playerRow->addWidget(imgbtnPlay);
  playerRow->addWidget(imgbtnpause);
  playerRow->addWidget(imgbtnStop);
  playerRow->addStretch(1);
  playerRow->addWidget(imgbtnMute);
  playerRow->addWidget(trcVolume);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btnDefault);
  bottom->addWidget(btnOk);
  bottom->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  // The pictures keep their size; more room goes around them.
  layout->addLayout(picturesRow, 1);
  layout->addWidget(lblMessage);
  layout->addLayout(timeRow);
  layout->addLayout(playerRow);
  layout->addWidget(tabs_);
  layout->addLayout(bottom);
  // Width is at least 900, and the height is what the layout asks for.
  resize(sizeHint().expandedTo(QSize(900, 0)));

  // The picture's rectangle first, then the player, then the tabs.
  setTabOrder(RectTracker, trcPreview);
  setTabOrder(trcPreview, imgbtnPlay);
  setTabOrder(imgbtnPlay, imgbtnpause);
  setTabOrder(imgbtnpause, imgbtnStop);
  setTabOrder(imgbtnStop, imgbtnMute);
  setTabOrder(imgbtnMute, trcVolume);

  connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmCrop::btnOkClick));
  connect(btnCancel, &QPushButton::clicked, this, &TfrmCrop::reject);
  connect(btnDefault, &QPushButton::clicked, this, Guarded(this, &TfrmCrop::btnDefaultClick));
  // Volume and mute go to the player at once and into the settings, which Start reads back the
  // next time.
  connect(trcVolume, &TTrackBar2::OnChange, this, Guarded(this, &TfrmCrop::trcVolumeChange));
  connect(imgbtnMute, &QToolButton::toggled, this, Guarded(this, &TfrmCrop::SetMuted));
  // Both tracker signals feed the same slot. A rectangle that gives the same margins leaves
  // source_ as it is, because SetMargins recomputes it only when the margins differ.
  connect(RectTracker, &TRectTracker::OnTracking, this, Guarded(this, &TfrmCrop::RectTrackerChange));
  connect(RectTracker, &TRectTracker::OnChange, this, Guarded(this, &TfrmCrop::RectTrackerChange));
  Timer1.setObjectName("Timer1");
  Timer1.setInterval(kPreviewIntervalMs);
  // Started only by Start, and only when the file opened.
  connect(&Timer1, &QTimer::timeout, this, Guarded(this, &TfrmCrop::Timer1Timer));
}

TfrmCrop::~TfrmCrop() {
  // The hook writes into members of this class: no picture may come after.
  Timer1.stop();
  player_.SetOnHook(nullptr);
  control_.Stop();
}

// Each effect gets a slider and a spin box that mirror each other. Two effects share a grid row,
// three columns apiece: label, slider, edit.
void TfrmCrop::BuildEffectTab(QWidget* tab) {
  auto* grid = new QGridLayout(tab);
  struct Row {
    const char* label;
    const char* slider;
    const char* edit;
    int min, max;
    QSlider** s;
    QSpinBox** e;
  };
  // Ranges per effect. Slider and edit share them, so a value set on one always fits the other.
  const Row rows[] = {
      {QT_TR_NOOP("&Brightness:"), "trcBrightness", "spedtBrightness", 0, 512, &trcBrightness, &spedtBrightness},
      {QT_TR_NOOP("C&ontrast:"), "trcContrast", "spedtContrast", -100, 100, &trcContrast, &spedtContrast},
      {QT_TR_NOOP("&Saturation:"), "trcSaturation", "spedtSaturation", 0, 512, &trcSaturation, &spedtSaturation},
      {QT_TR_NOOP("E&xposure:"), "trcExposure", "spedtExposure", -255, 512, &trcExposure, &spedtExposure},
  };
  int i = 0;
  for (const Row& r : rows) {
    auto* slider = new QSlider(Qt::Horizontal, tab);
    slider->setObjectName(r.slider);
    slider->setRange(r.min, r.max);
    slider->setPageStep(16);
    auto* edit = new QSpinBox(tab);
    edit->setObjectName(r.edit);
    edit->setRange(r.min, r.max);
    auto* label = new QLabel(tr(r.label), tab);
    label->setBuddy(slider);
    // "&Brightness:" gives the accessible name "Brightness".
    slider->setAccessibleName(tr(r.label).remove('&').remove(':'));
    edit->setAccessibleName(slider->accessibleName());
    // Example: i=3 gives row 1, column 3, so Exposure sits at row 1 in columns 3 to 5. Column 3 is
    // the second label column, which gets a 24-pixel minimum below.
    const int row = i / 2, column = (i % 2) * 3;
    grid->addWidget(label, row, column);
    grid->addWidget(slider, row, column + 1);
    grid->addWidget(edit, row, column + 2);
    // The equality check ends the echo: the edit's change sets the slider back to a value it
    // already has. Each change marks the output dirty, so a paused picture is still redrawn on the
    // next tick.
    connect(slider, &QSlider::valueChanged, this, [this, edit](int v) {
      if (edit->value() != v) edit->setValue(v);
      outputDirty_ = true;
    });
    connect(edit, &QSpinBox::valueChanged, this, [this, slider](int v) {
      if (slider->value() != v) slider->setValue(v);
      outputDirty_ = true;
    });
    *r.s = slider;
    *r.e = edit;
    ++i;
  }
  // Columns 1 and 4 hold the sliders and take the spare width.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);
  grid->setColumnMinimumWidth(3, 24);
  btnEffectReset = new QPushButton(tr("Reset"), tab);
  btnEffectReset->setObjectName("btnEffectReset");
  btnEffectReset->setToolTip(tr("Brightness, contrast, saturation and exposure as in the file"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnEffectReset);
  // The Reset row spans all six columns under both effect pairs.
  grid->addLayout(buttons, 2, 0, 1, 6);
  grid->setRowStretch(3, 1);
  connect(btnEffectReset, &QPushButton::clicked, this, Guarded(this, &TfrmCrop::btnEffectResetClick));
}

// Label and edit pairs fill row 0 in columns 0 to 7, in the order Up, Left, Right, Down. The
// buttons and the detection message sit below.
void TfrmCrop::BuildCropTab(QWidget* tab) {
  spedUp = MarginEdit(tab, "spedUp", tr("Up margin"));
  spedLeft = MarginEdit(tab, "spedLeft", tr("Left margin"));
  spedRight = MarginEdit(tab, "spedRight", tr("Right margin"));
  spedDown = MarginEdit(tab, "spedDown", tr("Down margin"));
  auto* grid = new QGridLayout(tab);
  const std::pair<const char*, QSpinBox*> edits[] = {
      {QT_TR_NOOP("Up:"), spedUp}, {QT_TR_NOOP("Left:"), spedLeft}, {QT_TR_NOOP("Right:"), spedRight}, {QT_TR_NOOP("Down:"), spedDown}};
  int column = 0;
  for (const auto& [text, edit] : edits) {
    auto* label = new QLabel(tr(text), tab);
    label->setBuddy(edit);
    grid->addWidget(label, 0, column++, Qt::AlignRight);
    grid->addWidget(edit, 0, column++);
  }
  // After the loop column is 8, an empty column that takes the spare width.
  grid->setColumnStretch(column, 1);
  btnCropReset = new QPushButton(tr("Reset"), tab);
  btnCropReset->setObjectName("btnCropReset");
  btnCropReset->setToolTip(tr("No crop"));
  btnAutoDetect = new QPushButton(tr("&Auto-detect black borders"), tab);
  btnAutoDetect->setObjectName("btnAutoDetect");
  btnAutoDetect->setToolTip(tr("Crop the black bars the last pictures have in common"));
  lblDetect = new QLabel(tab);
  lblDetect->setObjectName("lblDetect");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnAutoDetect);
  buttons->addWidget(lblDetect, 1);
  buttons->addWidget(btnCropReset);
  grid->addLayout(buttons, 1, 0, 1, column + 1);
  grid->setRowStretch(2, 1);

  // Each edit reports its own side. spedChange ignores the values ShowMargins writes itself.
  connect(spedUp, &QSpinBox::valueChanged, this, [this](int v) { spedChange(TMarginSide::Up, v); });
  connect(spedLeft, &QSpinBox::valueChanged, this, [this](int v) { spedChange(TMarginSide::Left, v); });
  connect(spedRight, &QSpinBox::valueChanged, this, [this](int v) { spedChange(TMarginSide::Right, v); });
  connect(spedDown, &QSpinBox::valueChanged, this, [this](int v) { spedChange(TMarginSide::Down, v); });
  connect(btnCropReset, &QPushButton::clicked, this, Guarded(this, &TfrmCrop::btnCropResetClick));
  connect(btnAutoDetect, &QPushButton::clicked, this, Guarded(this, &TfrmCrop::btnAutoDetectClick));
}

// ---- loading

void TfrmCrop::LoadEffects(const TlvFilesRecord& r) {
  // Setting the sliders fires their valueChanged, which updates the mirrored edits and marks the
  // output dirty.
  trcBrightness->setValue(r.Brightness);
  trcContrast->setValue(r.Contrast);
  trcSaturation->setValue(r.Saturation);
  trcExposure->setValue(r.Exposure);
  chkProcessText->setChecked(r.ProcessText);
  chkProcessImage->setChecked(r.ProcessImage);
}

// Everything from a previous use is cleared first, so an area, video size or margins from another
// file cannot leak into this one.
void TfrmCrop::Start(const TlvFilesRecord& record) {
  record_ = record;
  loaded_ = false;
  hasVideo_ = false;
  area_ = QRect();
  video_ = QSize();
  // The controls show the record before anything is opened, so that a file
  // that does not open changes nothing.
  cmbZoom->setCurrentIndex(CropZoomIndex(record.Zoom));
  LoadEffects(record);
  // The braces follow TCropMargins' field order: Up, Left, Down, Right.
  margins_ = {record.MarginUp, record.MarginLeft, record.MarginDown, record.MarginRight};
  source_ = {record.CropTop, record.CropLeft, record.CropBottom, record.CropRight};
  // With area_ still empty, each edit's range is exactly its value and the rectangle is not moved.
  ShowMargins();
  {
    // Signals are blocked so that loading the stored volume and mute does not write them back. The
    // player gets them in FileOpened.
    QSignalBlocker quiet(trcVolume);
    trcVolume->SetPositionL(settings_.Volume());
  }
  {
    QSignalBlocker quiet(imgbtnMute);
    imgbtnMute->setChecked(settings_.Mute());
  }
  imgbtnMute->setIcon(style()->standardIcon(imgbtnMute->isChecked() ? QStyle::SP_MediaVolumeMuted
                                                                     : QStyle::SP_MediaVolume));
  EnableCropAndEffects(false);
  // loaded_ turns true only after OpenFile returns. FileOpened reads loaded_ true as a reopen and
  // skips its setup. When the file does not open, Apply refuses and the record stays as it was.
  if (OpenFile(record.SourceFile)) {
    loaded_ = true;
    Timer1.start();
  } else {
    imgbtnPlay->setEnabled(false);
    imgbtnpause->setEnabled(false);
  }
  tabs_->setCurrentIndex(0);
  open();
}

void TfrmCrop::FileOpened(int64_t durationUs, int frameWidth, int frameHeight) {
  (void)durationUs;
  // Applied on every open, including the reopen after Stop.
  player_.SetAudioVolume(trcVolume->PositionL());
  player_.SetMute(imgbtnMute->isChecked());
  // Opened again after Stop: the state chosen so far stays.
  if (loaded_) return;
  // An audio-only file has no picture to crop. Both kinds of margin become zero and the crop and
  // effect controls stay off.
  hasVideo_ = frameWidth > 0 && frameHeight > 0;
  if (!hasVideo_) {
    margins_ = source_ = {};
    ShowMargins();
    EnableCropAndEffects(false);
    return;
  }
  video_ = QSize(frameWidth, frameHeight);
  // The panel shows the pictures at their stored proportions, as the area
  // and the output are computed.
  player_.SetAspectRatio(static_cast<float>(frameWidth) / static_cast<float>(frameHeight));
  area_ = ::PictureArea(video_, imgPreview->size());
  RectTracker->SetBounds(area_);
  // Margins that do not fit this picture are brought inside it. The stored
  // crop stays when the margins show it (one found in the picture is exact
  // to the pixel); otherwise it follows the margins.
  const TCropMargins fitted = FittedMargins(margins_);
  // Source pixels are recomputed when fitting changed the margins, or when the stored source crop,
  // mapped into preview pixels, no longer matches them. Otherwise the stored source crop is kept
  // as it is.
  SetMargins(fitted, fitted != margins_ || PreviewMargins(source_, video_, area_) != fitted);
  EnableCropAndEffects(true);
}

void TfrmCrop::EnableCropAndEffects(bool on) {
  RectTracker->setVisible(on);
  RectTracker->setEnabled(on);
  // These are all the crop and effect inputs plus Default. The player's controls are not among
  // them.
  for (QWidget* w : std::initializer_list<QWidget*>{spedUp, spedLeft, spedRight, spedDown, btnCropReset,
                                                    btnAutoDetect, trcBrightness, trcContrast, trcSaturation,
                                                    trcExposure, spedtBrightness, spedtContrast, spedtSaturation,
                                                    spedtExposure, btnEffectReset, btnDefault, chkProcessText,
                                                    chkProcessImage})
    w->setEnabled(on);
}

// ---- margins

TCropMargins TfrmCrop::FittedMargins(const TCropMargins& wanted) const {
  // Starts from no margins and hands each wanted side to ChangeMargin with the sides already set.
  // The order Up, Left, Down, Right therefore decides which sides ChangeMargin sees as taken when
  // the four do not fit together.
  TCropMargins m;
  m = ChangeMargin(m, TMarginSide::Up, wanted.Up, area_);
  m = ChangeMargin(m, TMarginSide::Left, wanted.Left, area_);
  m = ChangeMargin(m, TMarginSide::Down, wanted.Down, area_);
  return ChangeMargin(m, TMarginSide::Right, wanted.Right, area_);
}

void TfrmCrop::ShowMargins() {
  // Raised while the edits are written, so their valueChanged signals are ignored by spedChange.
  showingMargins_ = true;
  const std::pair<QSpinBox*, int> edits[] = {{spedUp, margins_.Up},
                                             {spedLeft, margins_.Left},
                                             {spedDown, margins_.Down},
                                             {spedRight, margins_.Right}};
  for (const auto& [edit, value] : edits) {
    const bool vertical = edit == spedUp || edit == spedDown;
    // Room for Up and Down is the area's height, for Left and Right its width. Example: an area
    // 420x236 with Up 10 gives Up the range 0..236. The max with value keeps a larger stored
    // margin from being clamped.
    const int room = area_.isEmpty() ? value : (vertical ? area_.height() : area_.width());
    edit->setRange(0, std::max(room, value));
    edit->setValue(value);
  }
  showingMargins_ = false;
  // The rectangle moves only once an area exists.
  if (!area_.isEmpty()) RectTracker->SetTrackRect(CropRect(margins_, area_));
}

void TfrmCrop::SetMargins(const TCropMargins& margins, bool recomputeSource) {
  margins_ = margins;
  // Without recompute, source_ keeps a crop set elsewhere, such as the exact one found by
  // auto-detect.
  if (recomputeSource) source_ = SourceCrop(margins_, video_, area_);
  ShowMargins();
  // The next Timer1 tick redraws the output even if no new picture came.
  outputDirty_ = true;
}

void TfrmCrop::spedChange(TMarginSide side, int value) {
  // Ignored while ShowMargins writes the edits, and before any picture area exists.
  if (showingMargins_ || area_.isEmpty()) return;
  const TCropMargins next = ChangeMargin(margins_, side, value, area_);
  // A refused or shortened step shows the value kept.
  SetMargins(next, next != margins_);
}

void TfrmCrop::RectTrackerChange(const QRect& rect) {
  if (area_.isEmpty()) return;
  // Margins are taken from where the rectangle sits inside area_.
  const TCropMargins next = MarginsOf(rect, area_);
  SetMargins(next, next != margins_);
}

void TfrmCrop::btnCropResetClick() {
  if (area_.isEmpty()) return;
  // Zero margins, with the source crop recomputed from them. The detection message is cleared,
  // since it no longer describes the crop.
  SetMargins({}, true);
  lblDetect->clear();
}

// Resets only the crop. The effects stay as set.
void TfrmCrop::btnDefaultClick() { btnCropResetClick(); }

void TfrmCrop::btnAutoDetectClick() {
  if (area_.isEmpty()) return;
  TCropMargins borders;
  // The detector is fed in Timer1Timer from each new picture, so it has nothing until the file has
  // played.
  if (!detector_.Result(&borders)) {
    lblDetect->setText(tr("No picture to look at yet: play the file a moment."));
    return;
  }
  // The crop is the one found, in source pixels; the rectangle shows it as
  // near as preview pixels allow.
  const TCropMargins wanted = PreviewMargins(borders, video_, area_);
  const TCropMargins shown = FittedMargins(wanted);
  const bool exact = shown == wanted;
  SetMargins(shown, !exact);
  if (exact) source_ = borders;
  // Borders equal to default margins count as none found.
  if (borders == TCropMargins())
    lblDetect->setText(tr("No black borders found."));
  else
    lblDetect->setText(tr("Found: %1 top, %2 left, %3 bottom, %4 right (pixels of the video).")
                           .arg(source_.Up)
                           .arg(source_.Left)
                           .arg(source_.Down)
                           .arg(source_.Right));
}

// ---- effects

TlvFilesRecord TfrmCrop::EffectRecord() const {
  // Only the four effect values come from the controls. Every other field keeps TlvFilesRecord's
  // defaults.
  TlvFilesRecord r;
  r.Brightness = trcBrightness->value();
  r.Contrast = trcContrast->value();
  r.Saturation = trcSaturation->value();
  r.Exposure = trcExposure->value();
  return r;
}

// The sliders' valueChanged updates the edits and marks the output dirty.
void TfrmCrop::btnEffectResetClick() {
  trcBrightness->setValue(kNeutralBrightness);
  trcContrast->setValue(kNeutralContrast);
  trcSaturation->setValue(kNeutralSaturation);
  trcExposure->setValue(kNeutralExposure);
  chkProcessText->setChecked(false);
  chkProcessImage->setChecked(false);
}

// ---- volume

void TfrmCrop::trcVolumeChange() {
  player_.SetAudioVolume(trcVolume->PositionL());
  settings_.SetVolume(trcVolume->PositionL());
}

void TfrmCrop::SetMuted(bool muted) {
  player_.SetMute(muted);
  settings_.SetMute(muted);
  imgbtnMute->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

// ---- live preview

void TfrmCrop::MediaPlayerHook(const TBitmap& picture, int64_t pts) {
  // Only copies under the lock. capturedNew_ tells the timer a picture is waiting, and the count
  // also includes pictures overwritten before the timer took them.
  std::lock_guard<std::mutex> g(captureLock_);
  captured_ = picture;
  capturedPts_ = pts;
  capturedNew_ = true;
  ++capturedCount_;
}

// Swapping instead of copying keeps the time under the lock short. The old sourcePicture_ becomes
// captured_ and is overwritten by the hook's next copy.
bool TfrmCrop::TakeCaptured() {
  std::lock_guard<std::mutex> g(captureLock_);
  if (!capturedNew_) return false;
  // The hook's next copy reuses the buffer given back.
  std::swap(captured_, sourcePicture_);
  sourcePts_ = capturedPts_;
  capturedNew_ = false;
  return true;
}

void TfrmCrop::Timer1Timer() {
  const bool fresh = TakeCaptured();
  // An empty picture clears haveSource_ and stops redraws until a real one comes. Only real
  // pictures reach the border detector.
  if (fresh) {
    haveSource_ = !sourcePicture_.Empty();
    if (haveSource_) detector_.Add(sourcePicture_);
  }
  // Example: sliders moved while paused give no fresh picture, but outputDirty_ makes this tick
  // redraw from the last sourcePicture_.
  if (!haveSource_ || !(fresh || outputDirty_)) return;
  outputDirty_ = false;
  RenderOutput();
}

void TfrmCrop::RenderOutput() {
  const TBitmap& in = sourcePicture_;
  // Effects act on each pixel alone, so cropping first draws the same
  // bytes with less work.
  const int left = std::clamp(hasVideo_ ? source_.Left : 0, 0, in.Width());
  const int top = std::clamp(hasVideo_ ? source_.Up : 0, 0, in.Height());
  const int width = std::max(0, in.Width() - left - std::max(0, hasVideo_ ? source_.Right : 0));
  const int height = std::max(0, in.Height() - top - std::max(0, hasVideo_ ? source_.Down : 0));
  output_.SetSize(width, height);
  // Rows are copied one by one at 3 bytes per pixel, since the crop starts mid-line and the two
  // bitmaps' lines differ in length.
  for (int y = 0; y < height; ++y)
    std::memcpy(output_.ScanLine(y), in.ScanLine(top + y) + 3 * left, static_cast<size_t>(width) * 3);
  // The conversion's own renderer, with the record's effects and no watermarks.
  if (!output_.Empty()) renderer_.Render(&player_, EffectRecord(), output_, sourcePts_ / kMicrosecondsPerSecond);
  // Counted even when the box cannot fit the result.
  ++previewCount_;
  const QRect fitted = FitPicture(QSize(width, height), imgOutput->size());
  if (fitted.isEmpty()) {
    imgOutput->SetPicture(QImage());
    return;
  }
  // The QImage only wraps output_'s bytes. scaled returns a separate image, so the box holds
  // nothing of output_ after this.
  const QImage view(output_.Bits(), width, height, output_.Stride(), QImage::Format_BGR888);
  imgOutput->SetPicture(view.scaled(fitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// ---- Ok

bool TfrmCrop::Apply(TlvFilesRecord& record) const {
  // Before a successful open the record is left untouched.
  if (!loaded_) return false;
  // Without video, zero margins and zero crop are stored whatever the controls show.
  const TCropMargins margins = hasVideo_ ? margins_ : TCropMargins();
  const TCropMargins source = hasVideo_ ? source_ : TCropMargins();
  record.MarginUp = margins.Up;
  record.MarginLeft = margins.Left;
  record.MarginDown = margins.Down;
  record.MarginRight = margins.Right;
  record.CropTop = source.Up;
  record.CropLeft = source.Left;
  record.CropBottom = source.Down;
  record.CropRight = source.Right;
  // The record's current zoom is passed along with the combo's index.
  record.Zoom = CropZoomValue(cmbZoom->currentIndex(), record.Zoom);
  record.Brightness = trcBrightness->value();
  record.Contrast = trcContrast->value();
  record.Saturation = trcSaturation->value();
  record.Exposure = trcExposure->value();
  record.ProcessText = chkProcessText->isChecked();
  record.ProcessImage = chkProcessImage->isChecked();
  return true;
}

// accept only closes the dialog. Storing is done by Apply.
void TfrmCrop::btnOkClick() { accept(); }
