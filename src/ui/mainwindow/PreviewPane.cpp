#include "ui/mainwindow/PreviewPane.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "jobs/settings/GlobalUnit.h"
#include "ui/widgets/TrackBar2.h"

namespace {

QToolButton* PaneButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setAccessibleName(hint);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setAutoRaise(true);
  b->setIconSize(QSize(20, 20));
  return b;
}

}  // namespace

TPreviewPane::TPreviewPane(IPaneHost& host, TSettingsStore& settings, QWidget* parent)
    : QWidget(parent), host_(host), settings_(settings) {
  setObjectName("pnlPreview");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  pan1 = new QWidget(this);
  pan1->setObjectName("pan1");
  pan1->setMinimumSize(320, 200);
  pan1->setAutoFillBackground(true);
  QPalette black = pan1->palette();
  black.setColor(QPalette::Window, Qt::black);
  pan1->setPalette(black);
  pan1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(pan1, 1);

  auto* timeRow = new QHBoxLayout;
  trcPreview = new TTrackBar2(this);
  trcPreview->setObjectName("trcPreview");
  trcPreview->setAccessibleName(tr("Position"));
  trcPreview->setFixedHeight(18);
  trcPreview->TrackSize = 6;
  trcPreview->ThumbSize = 13;
  trcPreview->LargeChange = 1;
  trcPreview->TrackColor = QColor(36, 75, 123);
  trcPreview->FillColor = QColor(118, 152, 202);
  lblTime = new QLabel("00:00:00 / ", this);
  lblTime->setObjectName("lblTime");
  lblPTS = new QLabel("00:00:00", this);
  lblPTS->setObjectName("lblPTS");
  timeRow->addWidget(trcPreview, 1);
  timeRow->addWidget(lblTime);
  timeRow->addWidget(lblPTS);
  layout->addLayout(timeRow);

  auto* buttons = new QHBoxLayout;
  imgbtnPre = PaneButton(this, "imgbtnPre", tr("Previous"), QStyle::SP_MediaSkipBackward);
  imgbtnPlay = PaneButton(this, "imgbtnPlay", "Play", QStyle::SP_MediaPlay);
  imgbtnPause = PaneButton(this, "imgbtnPause", "Pause", QStyle::SP_MediaPause);
  imgbtnStop = PaneButton(this, "imgbtnStop", "Stop", QStyle::SP_MediaStop);
  imgbtnNext = PaneButton(this, "imgbtnNext", tr("Next"), QStyle::SP_MediaSkipForward);
  imgbtnSnap = PaneButton(this, "imgbtnSnap", tr("Snapshot"), QStyle::SP_DialogSaveButton);
  imgbtnMute = PaneButton(this, "imgbtnMute", tr("Mute"), QStyle::SP_MediaVolume);
  imgbtnMute->setCheckable(true);
  for (QToolButton* b : {imgbtnPre, imgbtnPlay, imgbtnPause, imgbtnStop, imgbtnNext, imgbtnSnap}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(imgbtnMute);
  trcVolume = new TTrackBar2(this);
  trcVolume->setObjectName("trcVolume");
  trcVolume->setAccessibleName(tr("Volume"));
  trcVolume->setFixedSize(90, 18);
  trcVolume->TrackSize = 6;
  trcVolume->ThumbSize = 11;
  trcVolume->TrackColor = QColor(36, 75, 123);
  trcVolume->FillColor = QColor(118, 152, 202);
  trcVolume->SetMax(128);
  trcVolume->SmallChange = 8;
  trcVolume->LargeChange = 16;
  trcVolume->PositionText = [](int v) { return QString("%1%").arg(v * 100 / 128); };
  buttons->addWidget(trcVolume);
  layout->addLayout(buttons);

  connect(imgbtnStop, &QToolButton::clicked, this, &TPreviewPane::imgbtnStopClick);
  connect(trcVolume, &TTrackBar2::OnChange, this, [this] { settings_.SetVolume(trcVolume->PositionL()); });
}

TPreviewPane::~TPreviewPane() = default;

void TPreviewPane::FormShow() {
  imgbtnPlay->setEnabled(true);
  for (QToolButton* b : {imgbtnPause, imgbtnStop, imgbtnSnap, imgbtnPre, imgbtnNext}) b->setEnabled(false);
  trcPreview->setEnabled(false);
  stopped_ = true;
  paused_ = false;
  LoadVolume();
}

void TPreviewPane::LoadVolume() {
  QSignalBlocker quiet(trcVolume);
  trcVolume->SetMin(0);
  trcVolume->SetMax(128);
  trcVolume->SetPositionL(settings_.Volume());
  imgbtnMute->setChecked(settings_.Mute());
  imgbtnMute->setIcon(style()->standardIcon(settings_.Mute() ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void TPreviewPane::imgbtnStopClick() {
  trcPreview->SetPositionL(0);
  trcPreview->setEnabled(false);
  stopped_ = true;
  paused_ = false;
  imgbtnPlay->setEnabled(true);
  for (QToolButton* b : {imgbtnStop, imgbtnPause, imgbtnSnap}) b->setEnabled(false);
  lblTime->setText("00:00:00 / ");
  lblPTS->setText("00:00:00");
}

void TPreviewPane::FilesAdded() {
  if (!playAfterAdd_) return;
  playAfterAdd_ = false;
  if (host_.RowCount() > 0) PlaySelected();
}

void TPreviewPane::UpdatePreviousNext() {
  int i = std::max(0, host_.SelectedRow());
  imgbtnPre->setEnabled(i > 0);
  imgbtnNext->setEnabled(i < host_.RowCount() - 1);
}

void TPreviewPane::PlaySelected() {
  // Playing comes with the video panel.
}
