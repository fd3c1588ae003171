#include "ui/dialogs/PlayerDialog.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

#include "jobs/PositionBar.h"
#include "jobs/TrimRules.h"
#include "jobs/settings/GlobalUnit.h"
#include "media/common/FFmpegLogger.h"
#include "media/loader/FFmpegLoader.h"
#include "ui/widgets/TrackBar2.h"
#include "ui/widgets/VideoPanel.h"

namespace {

constexpr char kZeroTime[] = "00:00:00";
constexpr char kTimeSeparator[] = " / ";
// How long positions from before a seek are ignored.
constexpr int kSeekHoldMs = 300;

QToolButton* PlayerButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setAccessibleName(hint);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setIconSize(QSize(20, 20));
  b->setAutoRaise(true);
  return b;
}

}  // namespace

TPlayerDialog::TPlayerDialog(TSettingsStore& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  imgPreview = new TVideoPanel(this);
  imgPreview->setObjectName("imgPreview");
  imgPreview->SetPlayer(&player_);
  trcPreview = new TTrackBar2(this);
  trcPreview->setObjectName("trcPreview");
  trcPreview->setAccessibleName(tr("Position"));
  trcPreview->setFixedHeight(18);
  trcPreview->TrackSize = 6;
  trcPreview->ThumbSize = 13;
  trcPreview->LargeChange = 1;
  trcPreview->TrackColor = QColor(36, 75, 123);
  trcPreview->FillColor = QColor(118, 152, 202);
  trcPreview->SetMax(0);
  trcPreview->setEnabled(false);
  trcPreview->PositionText = [this](int position) {
    int64_t pts = 0;
    return TimeFor(position, &pts) ? TimeText(pts) : QString();
  };
  lblTime = new QLabel(QString(kZeroTime) + kTimeSeparator, this);
  lblTime->setObjectName("lblTime");
  lblPTS = new QLabel(kZeroTime, this);
  lblPTS->setObjectName("lblPTS");
  imgbtnPlay = PlayerButton(this, "imgbtnPlay", "Play", QStyle::SP_MediaPlay);
  imgbtnpause = PlayerButton(this, "imgbtnpause", "Pause", QStyle::SP_MediaPause);
  imgbtnStop = PlayerButton(this, "imgbtnStop", "Stop", QStyle::SP_MediaStop);
  for (QToolButton* b : {imgbtnPlay, imgbtnpause, imgbtnStop}) b->setEnabled(false);
  lblMessage = new QLabel(this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  lblMessage->setStyleSheet("color: #b00000;");
  lblMessage->hide();

  connect(imgbtnPlay, &QToolButton::clicked, this, &TPlayerDialog::imgbtnPlayClick);
  connect(imgbtnpause, &QToolButton::clicked, this, &TPlayerDialog::imgbtnpauseClick);
  connect(imgbtnStop, &QToolButton::clicked, this, &TPlayerDialog::imgbtnStopClick);
  connect(trcPreview, &TTrackBar2::OnMouseDown, this, &TPlayerDialog::trcPreviewMouseDown);
  connect(trcPreview, &TTrackBar2::OnMouseUp, this, &TPlayerDialog::trcPreviewMouseUp);
  // Keys on the bar (arrows, pages) seek at once.
  connect(trcPreview, &TTrackBar2::OnChange, this, [this] {
    if (seeking_ || stopped_ || trcPreview->TrackingL()) return;
    int64_t pts = 0;
    if (TimeFor(trcPreview->PositionL(), &pts)) SeekTo(pts);
  });
  seekHold_.setSingleShot(true);
  seekHold_.setInterval(kSeekHoldMs);
  connect(&seekHold_, &QTimer::timeout, this, [this] { seeking_ = false; });

  player_.SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                               int& screenHeight) {
    MediaPlayerFileOpen(duration, frameWidth, frameHeight, screenWidth, screenHeight);
  });
  player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) { MediaPlayerPosition(pts); });
  player_.SetOnState([this](TCustomPlayer*, TPlayState state) { MediaPlayerState(state); });
}

TPlayerDialog::~TPlayerDialog() {
  stopping_ = true;
  player_.SetOnPosition(nullptr);
  player_.SetOnState(nullptr);
  player_.SetOnHook(nullptr);
  player_.Stop(true);
}

QString TPlayerDialog::TimeText(int64_t pts) const { return ClockText(RoundSeconds(pts)); }

bool TPlayerDialog::OpenFile(const QString& file) {
  file_ = file;
  duration_ = 0;
  position_ = 0;
  seeking_ = false;
  seekHold_.stop();
  openError_.clear();
  lblMessage->hide();
  QString why;
  if (!player_.LibrariesLoaded() &&
      !player_.LoadLibraries((QCoreApplication::applicationDirPath() + "/LibAV").toStdString())) {
    why = QString::fromStdString(GetLastErrMsg());
  } else {
    // A file playing until now reports its end while it is replaced.
    stopping_ = true;
    const bool opened = player_.Open(file.toStdString(), imgPreview);
    stopping_ = false;
    if (opened) {
      ShowPlaying();
      return true;
    }
    why = QString::fromStdString(player_.LastErrMsg());
  }
  duration_ = 0;
  openError_ = tr("\"%1\" cannot be played: %2").arg(file, why.isEmpty() ? tr("unknown error") : why);
  lblMessage->setText(openError_);
  lblMessage->show();
  ShowStopped();
  imgPreview->Clear();
  return false;
}

void TPlayerDialog::ShowPlaying() {
  stopped_ = false;
  paused_ = false;
  trcPreview->setEnabled(duration_ > 0);
  imgbtnPlay->setEnabled(false);
  imgbtnpause->setEnabled(true);
  imgbtnStop->setEnabled(true);
}

void TPlayerDialog::ShowStopped() {
  {
    // Held as a seek: the bar's own change is no request to move.
    const bool wasSeeking = std::exchange(seeking_, true);
    trcPreview->SetPositionL(0);
    seeking_ = wasSeeking;
  }
  trcPreview->setEnabled(false);
  stopped_ = true;
  paused_ = false;
  // A file that never opened cannot be played again.
  imgbtnPlay->setEnabled(openError_.isEmpty() && !file_.isEmpty());
  imgbtnpause->setEnabled(false);
  imgbtnStop->setEnabled(false);
  lblTime->setText(QString(kZeroTime) + kTimeSeparator);
  lblPTS->setText(kZeroTime);
}

void TPlayerDialog::imgbtnPlayClick() {
  if (!stopped_ && paused_) {
    paused_ = false;
    imgbtnPlay->setEnabled(false);
    imgbtnpause->setEnabled(true);
    imgbtnStop->setEnabled(true);
    trcPreview->setEnabled(duration_ > 0);
    if (player_.IsPaused()) player_.Resume();
    return;
  }
  if (stopped_ && !file_.isEmpty()) OpenFile(file_);
}

void TPlayerDialog::imgbtnpauseClick() {
  if (stopped_ || paused_) return;
  if (!player_.IsPaused()) player_.Pause();
  paused_ = true;
  imgbtnPlay->setEnabled(true);
  imgbtnpause->setEnabled(false);
}

void TPlayerDialog::PauseIfPlaying() {
  if (!stopped_ && !paused_) imgbtnpauseClick();
}

void TPlayerDialog::imgbtnStopClick() { StopPlayer(); }

void TPlayerDialog::StopPlayer() {
  stopping_ = true;
  player_.Stop(true);
  stopping_ = false;
  seeking_ = false;
  seekHold_.stop();
  position_ = 0;
  ShowStopped();
  imgPreview->Clear();
}

void TPlayerDialog::done(int result) {
  StopPlayer();
  QDialog::done(result);
}

// ---- player events (main thread)

void TPlayerDialog::MediaPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                        int& screenHeight) {
  // The player draws at the panel's size in device pixels.
  const QSize device = imgPreview->DeviceSize();
  screenWidth = device.width();
  screenHeight = device.height();
  duration_ = std::max<int64_t>(0, duration);
  lblPTS->setText(ClockText(RoundSeconds(duration_)));
  {
    const bool wasSeeking = std::exchange(seeking_, true);
    trcPreview->SetMax(std::max(0, PreviewMax()));
    trcPreview->SetPositionL(0);
    seeking_ = wasSeeking;
  }
  player_.SetAudioVolume(settings_.Volume());
  // 1 mutes, 0 unmutes, anything else leaves the player as it is.
  const int mute = settings_.Ini().ReadInteger(TSettingsStore::kSection, "mute", 0);
  if (mute == 1 || mute == 0) player_.SetMute(mute == 1);
  FileOpened(duration_, frameWidth, frameHeight);
}

bool TPlayerDialog::PositionFor(int64_t pts, int* position) const {
  const int p = PreviewPosition(pts, trcPreview->Max(), duration_);
  if (p < 0) return false;
  *position = p;
  return true;
}

bool TPlayerDialog::TimeFor(int position, int64_t* pts) const {
  const int64_t t = PreviewSeekTime(position, trcPreview->Max(), duration_);
  if (t < 0) return false;
  *pts = t;
  return true;
}

void TPlayerDialog::MediaPlayerPosition(int64_t pts) {
  if (stopping_ || stopped_) return;
  position_ = pts;
  lblTime->setText(TimeText(pts) + kTimeSeparator);
  int position = 0;
  if (!seeking_ && PositionFor(pts, &position)) {
    seeking_ = true;
    trcPreview->SetPositionL(position);
    seeking_ = false;
  }
  PositionChanged(pts);
}

void TPlayerDialog::MediaPlayerState(TPlayState state) {
  if (stopping_ || stopped_) return;
  switch (state) {
    case psPause:
      paused_ = true;
      imgbtnPlay->setEnabled(true);
      imgbtnpause->setEnabled(false);
      break;
    case psStop:
      position_ = 0;
      ShowStopped();
      break;
    case psEnd:
      // The file stays open at its start, paused, ready to play again.
      player_.Seek(0, false, 0);
      player_.Pause();
      paused_ = true;
      position_ = 0;
      imgbtnPlay->setEnabled(true);
      imgbtnpause->setEnabled(false);
      HoldSeeking();
      {
        const bool wasSeeking = std::exchange(seeking_, true);
        trcPreview->SetPositionL(0);
        seeking_ = wasSeeking;
      }
      break;
    default:
      break;
  }
}

// ---- seeking

void TPlayerDialog::trcPreviewMouseDown(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  seekHold_.stop();
  seeking_ = true;
}

void TPlayerDialog::trcPreviewMouseUp(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !seeking_) return;
  int64_t pts = 0;
  if (stopped_ || !TimeFor(trcPreview->PositionL(), &pts)) {
    seeking_ = false;
    return;
  }
  SeekTo(pts);
}

void TPlayerDialog::HoldSeeking() {
  seeking_ = true;
  seekHold_.start();
}

void TPlayerDialog::SeekTo(int64_t pts, bool exact) {
  if (stopped_ || duration_ <= 0) return;
  pts = std::clamp<int64_t>(pts, 0, duration_);
  player_.Seek(exact ? sfExact : 0, false, pts);
  position_ = pts;
  lblTime->setText(TimeText(pts) + kTimeSeparator);
  int position = 0;
  if (PositionFor(pts, &position)) {
    seeking_ = true;
    trcPreview->SetPositionL(position);
  }
  HoldSeeking();
}

// ---- keys

bool TPlayerDialog::HandleKey(QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (event->key() != Qt::Key_Space) return false;
  if (!stopped_ && !paused_)
    imgbtnpauseClick();
  else
    imgbtnPlayClick();
  return true;
}

void TPlayerDialog::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event)) QDialog::keyPressEvent(event);
}
