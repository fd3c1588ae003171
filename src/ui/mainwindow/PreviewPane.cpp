#include "ui/mainwindow/PreviewPane.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "jobs/PositionBar.h"
#include "jobs/Snapshots.h"
#include "jobs/settings/GlobalUnit.h"
#include "media/loader/FFmpegLoader.h"
#include "ui/app/Services.h"
#include "ui/widgets/TrackBar2.h"
#include "ui/widgets/VideoPanel.h"

namespace {

constexpr char kZeroTime[] = "00:00:00";
constexpr char kTimeSeparator[] = " / ";
constexpr int kSeekHoldMs = 300;
constexpr int64_t kSecondUs = 1000000;
constexpr int64_t kKeySeekUs = 5 * kSecondUs;
constexpr int64_t kPageSeekUs = 60 * kSecondUs;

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

// Microseconds to whole seconds, ties to even.
int64_t RoundSeconds(int64_t us) { return static_cast<int64_t>(std::nearbyint(static_cast<double>(us) / 1e6)); }

}  // namespace

TPreviewPane::TPreviewPane(IPaneHost& host, TSettingsStore& settings, QWidget* parent)
    : QWidget(parent), host_(host), settings_(settings) {
  setObjectName("pnlPreview");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  pan1 = new TVideoPanel(this);
  pan1->setObjectName("pan1");
  pan1->setMinimumSize(320, 200);
  pan1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  pan1->setFocusPolicy(Qt::StrongFocus);
  pan1->setToolTip(tr("Space: play or pause; Left, Right: 5 seconds back or on; Up, Down: volume; M: mute"));
  pan1->SetPlayer(&player_);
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
  trcPreview->PositionText = [this](int position) {
    int64_t pts = 0;
    TimeFor(position, &pts);
    return ClockText(RoundSeconds(pts));
  };
  lblTime = new QLabel(QString(kZeroTime) + kTimeSeparator, this);
  lblTime->setObjectName("lblTime");
  lblPTS = new QLabel(kZeroTime, this);
  lblPTS->setObjectName("lblPTS");
  // Room for the longest times, so the bar keeps its width while they change.
  lblTime->setMinimumWidth(lblTime->fontMetrics().horizontalAdvance("00:00:00 / "));
  lblPTS->setMinimumWidth(lblPTS->fontMetrics().horizontalAdvance("00:00:00"));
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
  trcVolume = TTrackBar2::NewVolumeBar(this);
  buttons->addWidget(trcVolume);
  layout->addLayout(buttons);

  connect(imgbtnPlay, &QToolButton::clicked, this, &TPreviewPane::imgbtnPlayClick);
  connect(imgbtnPause, &QToolButton::clicked, this, &TPreviewPane::imgbtnPauseClick);
  connect(imgbtnStop, &QToolButton::clicked, this, &TPreviewPane::imgbtnStopClick);
  connect(imgbtnPre, &QToolButton::clicked, this, &TPreviewPane::imgbtnPreClick);
  connect(imgbtnNext, &QToolButton::clicked, this, &TPreviewPane::imgbtnNextClick);
  connect(imgbtnSnap, &QToolButton::clicked, this, &TPreviewPane::imgbtnSnapClick);
  connect(imgbtnMute, &QToolButton::toggled, this, &TPreviewPane::SetMuted);
  connect(trcVolume, &TTrackBar2::OnChange, this, &TPreviewPane::trcVolumeChange);
  connect(trcPreview, &TTrackBar2::OnMouseDown, this, &TPreviewPane::trcPreviewMouseDown);
  connect(trcPreview, &TTrackBar2::OnMouseMove, this, &TPreviewPane::trcPreviewMouseMove);
  connect(trcPreview, &TTrackBar2::OnMouseUp, this, &TPreviewPane::trcPreviewMouseUp);
  seekHold_.setSingleShot(true);
  seekHold_.setInterval(kSeekHoldMs);
  connect(&seekHold_, &QTimer::timeout, this, [this] { seeking_ = false; });
  for (QWidget* w : std::initializer_list<QWidget*>{pan1, trcPreview, imgbtnPre, imgbtnPlay, imgbtnPause, imgbtnStop,
                                                    imgbtnNext, imgbtnSnap, imgbtnMute})
    w->installEventFilter(this);

  player_.SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                               int& screenHeight) {
    MediaPlayerFileOpen(duration, frameWidth, frameHeight, screenWidth, screenHeight);
  });
  player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) { MediaPlayerPosition(pts); });
  player_.SetOnState([this](TCustomPlayer*, TPlayState state) { MediaPlayerState(state); });
}

TPreviewPane::~TPreviewPane() {
  stopping_ = true;
  player_.Stop(true);
}

QString TPreviewPane::ClockText(int64_t seconds) {
  const int64_t s = std::max<int64_t>(0, seconds);
  return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(s / 3600), static_cast<int>(s / 60 % 60),
                           static_cast<int>(s % 60));
}

void TPreviewPane::FormShow() {
  imgbtnPlay->setEnabled(true);
  for (QToolButton* b : {imgbtnPause, imgbtnStop, imgbtnSnap, imgbtnPre, imgbtnNext}) b->setEnabled(false);
  trcPreview->setEnabled(false);
  stopped_ = true;
  paused_ = false;
  LoadVolume();
}

void TPreviewPane::LoadVolume() {
  {
    QSignalBlocker quiet(trcVolume);
    trcVolume->SetMin(0);
    trcVolume->SetMax(128);
    trcVolume->SetPositionL(settings_.Volume());
  }
  player_.SetAudioVolume(trcVolume->PositionL());
  const bool muted = settings_.Mute();
  {
    QSignalBlocker quiet(imgbtnMute);
    imgbtnMute->setChecked(muted);
  }
  imgbtnMute->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
  player_.SetMute(muted);
}

void TPreviewPane::SetMuted(bool muted) {
  player_.SetMute(muted);
  settings_.SetMute(muted);
  if (imgbtnMute->isChecked() != muted) {
    QSignalBlocker quiet(imgbtnMute);
    imgbtnMute->setChecked(muted);
  }
  imgbtnMute->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void TPreviewPane::trcVolumeChange() {
  player_.SetAudioVolume(trcVolume->PositionL());
  settings_.SetVolume(trcVolume->PositionL());
}

void TPreviewPane::UpdatePreviousNext() {
  const int i = std::max(0, host_.SelectedRow());
  imgbtnPre->setEnabled(i > 0);
  imgbtnNext->setEnabled(i < host_.RowCount() - 1);
}

// ---- playing

void TPreviewPane::imgbtnPlayClick() {
  UpdatePreviousNext();
  if (paused_) {
    paused_ = false;
    stopped_ = false;
    imgbtnPause->setEnabled(true);
    imgbtnSnap->setEnabled(true);
    imgbtnPlay->setEnabled(false);
    if (player_.IsPaused()) player_.Resume();
    return;
  }
  PlaySelected();
}

void TPreviewPane::PlaySelected() {
  UpdatePreviousNext();
  if (!player_.LibrariesLoaded() &&
      !player_.LoadLibraries((QCoreApplication::applicationDirPath() + "/LibAV").toStdString())) {
    host_.Log(QString::fromStdString(GetLastErrMsg()));
    return;
  }
  if (host_.RowCount() > 0) {
    int row = host_.SelectedRow();
    if (row < 0 || row >= host_.RowCount()) {
      row = 0;
      host_.SelectRow(0);
      UpdatePreviousNext();
    }
    OpenRow(row);
    return;
  }
  // Files come when Add has finished with them (FilesAdded), which may be
  // after RunAdd returns; the first of them plays.
  playAfterAdd_ = true;
  host_.RunAdd();
}

void TPreviewPane::FilesAdded() {
  if (!playAfterAdd_) return;
  playAfterAdd_ = false;
  if (host_.RowCount() <= 0) return;
  host_.SelectRow(0);
  UpdatePreviousNext();
  OpenRow(0);
}

void TPreviewPane::OpenRow(int row) {
  // A file chosen to play answers a waiting Play on an empty list too.
  playAfterAdd_ = false;
  for (QToolButton* b : {imgbtnStop, imgbtnPlay, imgbtnPause, imgbtnSnap}) b->setEnabled(false);
  seeking_ = false;
  seekHold_.stop();
  duration_ = 0;
  lastPosition_ = 0;
  // The file playing until now reports its end while it is replaced.
  stopping_ = true;
  const bool opened = player_.Open(host_.RowFile(row).toStdString(), pan1);
  stopping_ = false;
  if (!opened) {
    host_.Log(QString::fromStdString(player_.LastErrMsg()));
    ShowStopped();
    pan1->Clear();
    return;
  }
  stopped_ = false;
  paused_ = false;
  trcPreview->setEnabled(duration_ > 0);
  for (QToolButton* b : {imgbtnStop, imgbtnPause, imgbtnSnap}) b->setEnabled(true);
  imgbtnPlay->setEnabled(false);
}

void TPreviewPane::imgbtnPauseClick() {
  if (paused_) return;
  if (!player_.IsPaused()) player_.Pause();
  paused_ = true;
  stopped_ = false;
  for (QToolButton* b : {imgbtnPlay, imgbtnStop, imgbtnSnap}) b->setEnabled(true);
  imgbtnPause->setEnabled(false);
}

void TPreviewPane::imgbtnStopClick() {
  stopping_ = true;
  player_.Stop(true);
  stopping_ = false;
  seeking_ = false;
  seekHold_.stop();
  duration_ = 0;
  lastPosition_ = 0;
  ShowStopped();
  pan1->Clear();
}

void TPreviewPane::ShowStopped() {
  {
    // Held as a seek: the bar's own change is no request to move.
    const bool wasSeeking = std::exchange(seeking_, true);
    trcPreview->SetPositionL(0);
    seeking_ = wasSeeking;
  }
  trcPreview->setEnabled(false);
  stopped_ = true;
  paused_ = false;
  imgbtnPlay->setEnabled(true);
  for (QToolButton* b : {imgbtnStop, imgbtnPause, imgbtnSnap}) b->setEnabled(false);
  lblTime->setText(QString(kZeroTime) + kTimeSeparator);
  lblPTS->setText(kZeroTime);
}

void TPreviewPane::imgbtnPreClick() {
  UpdatePreviousNext();
  const int i = std::max(0, host_.SelectedRow());
  if (i <= 0) return;
  host_.SelectRow(i - 1);
  PlaySelected();
}

void TPreviewPane::imgbtnNextClick() {
  UpdatePreviousNext();
  const int i = std::max(0, host_.SelectedRow());
  if (i + 1 >= host_.RowCount()) return;
  host_.SelectRow(i + 1);
  PlaySelected();
}

// ---- player events (main thread)

void TPreviewPane::MediaPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                       int& screenHeight) {
  host_.Log(QString::fromStdString(player_.Probe().GetInfoText()));
  host_.Log(QString::asprintf("duration: %f, frame size: %dx%d", static_cast<double>(duration) / 1e6, frameWidth,
                              frameHeight));
  // The player draws at the panel's size in device pixels.
  const QSize device = pan1->DeviceSize();
  screenWidth = device.width();
  screenHeight = device.height();
  duration_ = std::max<int64_t>(0, duration);
  lblPTS->setText(ClockText(RoundSeconds(duration_)));
  trcPreview->TickInterval = 1;
  trcPreview->SetMax(std::max(1, trcPreview->width()));
  trcPreview->setEnabled(duration_ > 0);
  player_.SetAudioVolume(trcVolume->PositionL());
  // 1 mutes, 0 unmutes, anything else leaves the player as it is.
  const int mute = settings_.Ini().ReadInteger(TSettingsStore::kSection, "mute", 0);
  if (mute == 1 || mute == 0) {
    player_.SetMute(mute == 1);
    QSignalBlocker quiet(imgbtnMute);
    imgbtnMute->setChecked(mute == 1);
  }
  const bool wasSeeking = std::exchange(seeking_, true);
  trcPreview->SetPositionL(0);
  seeking_ = wasSeeking;
}

bool TPreviewPane::PositionFor(int64_t pts, int* position) const {
  const int p = PreviewPosition(pts, trcPreview->Max(), duration_);
  if (p < 0) return false;
  *position = p;
  return true;
}

bool TPreviewPane::TimeFor(int position, int64_t* pts) const {
  const int64_t t = PreviewSeekTime(position, trcPreview->Max(), duration_);
  if (t < 0) return false;
  *pts = t;
  return true;
}

void TPreviewPane::MediaPlayerPosition(int64_t pts) {
  if (stopping_ || stopped_) return;
  lastPosition_ = pts;
  lblTime->setText(ClockText(RoundSeconds(pts)) + kTimeSeparator);
  int position = 0;
  if (!seeking_ && PositionFor(pts, &position)) trcPreview->SetPositionL(position);
}

void TPreviewPane::MediaPlayerState(TPlayState state) {
  if (stopping_ || state != psEnd || stopped_) return;
  // The file stays open at its start, paused, ready to play again.
  player_.Seek(0, false, 0);
  player_.Pause();
  seeking_ = false;
  seekHold_.stop();
  lastPosition_ = 0;
  ShowStopped();
}

// ---- seeking

void TPreviewPane::trcPreviewMouseDown(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  seekHold_.stop();
  seeking_ = true;
}

void TPreviewPane::trcPreviewMouseMove(QMouseEvent* event) {
  // The time under the mouse follows it while dragging or while shown.
  if (duration_ <= 0 || !((event->buttons() & Qt::LeftButton) || QToolTip::isVisible())) return;
  const int position = trcPreview->PositionAt(static_cast<int>(event->position().x()));
  QToolTip::showText(event->globalPosition().toPoint(), trcPreview->PositionText(position), trcPreview);
}

void TPreviewPane::trcPreviewMouseUp(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !seeking_) return;
  int64_t pts = 0;
  if (stopped_ || !TimeFor(trcPreview->PositionL(), &pts)) {
    seeking_ = false;
    return;
  }
  player_.Seek(0, false, pts);
  lastPosition_ = pts;
  lblTime->setText(ClockText(RoundSeconds(pts)) + kTimeSeparator);
  // The positions already on their way are from before the seek.
  HoldSeeking();
}

void TPreviewPane::HoldSeeking() {
  seeking_ = true;
  seekHold_.start();
}

void TPreviewPane::SeekTo(int64_t pts) {
  if (stopped_ || duration_ <= 0) return;
  pts = std::clamp<int64_t>(pts, 0, duration_);
  player_.Seek(0, false, pts);
  lastPosition_ = pts;
  lblTime->setText(ClockText(RoundSeconds(pts)) + kTimeSeparator);
  int position = 0;
  if (PositionFor(pts, &position)) {
    seeking_ = true;
    trcPreview->SetPositionL(position);
  }
  HoldSeeking();
}

// ---- keys

bool TPreviewPane::HandleKey(QKeyEvent* event, bool onButton) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (event->key()) {
    case Qt::Key_Space:
      // A focused button takes Space as its own click.
      if (onButton) return false;
      if (!stopped_ && !paused_)
        imgbtnPauseClick();
      else
        imgbtnPlayClick();
      return true;
    case Qt::Key_Left: SeekTo(lastPosition_ - kKeySeekUs); return true;
    case Qt::Key_Right: SeekTo(lastPosition_ + kKeySeekUs); return true;
    case Qt::Key_PageDown: SeekTo(lastPosition_ - kPageSeekUs); return true;
    case Qt::Key_PageUp: SeekTo(lastPosition_ + kPageSeekUs); return true;
    case Qt::Key_Home: SeekTo(0); return true;
    case Qt::Key_End: SeekTo(duration_); return true;
    case Qt::Key_Up: trcVolume->SetPositionL(trcVolume->PositionL() + trcVolume->SmallChange); return true;
    case Qt::Key_Down: trcVolume->SetPositionL(trcVolume->PositionL() - trcVolume->SmallChange); return true;
    case Qt::Key_M: imgbtnMute->toggle(); return true;
    default: return false;
  }
}

bool TPreviewPane::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      HandleKey(static_cast<QKeyEvent*>(event), qobject_cast<QToolButton*>(watched) != nullptr))
    return true;
  return QWidget::eventFilter(watched, event);
}

void TPreviewPane::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event, false)) QWidget::keyPressEvent(event);
}

// ---- snapshot

void TPreviewPane::imgbtnSnapClick() {
  const TBitmap* picture = player_.GetCurrentPicture();
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return;
  const QImage full = QImage(picture->Bits(), picture->Width(), picture->Height(), picture->Stride(),
                             QImage::Format_BGR888)
                          .copy();
  ShowSnapshotResult(window(), WriteSnapshots(full, pan1->size(), settings_));
}

void TPreviewPane::ShowSnapshotResult(QWidget* parent, const TSnapshotResult& result) {
  if (!result.FolderWarning.isEmpty())
    Services().Messages->Show(parent, "Warning", result.FolderWarning, TMsgIcon::Warning);
  if (!result.Failures.isEmpty())
    Services().Messages->Show(parent, "Warning", result.Failures.join('\n'), TMsgIcon::Error);
  if (!result.Folder.isEmpty()) Services().Desktop->OpenUrl(result.Folder);
}
