/*
 * Base of the player dialogs. A TPlayerController owns the player and drives the position bar,
 * while this class keeps the buttons and time labels in step through stopped_ and paused_.
 * OpenFile asks the controller to open the file, and the controller calls back
 * MediaPlayerFileOpen, then MediaPlayerPosition and MediaPlayerState as playback goes; the last
 * two return at once while stopped_ is set. The dialog moves the bar through SetBarQuietly, so
 * those moves are not read as seeks; seeks come from releasing the mouse on the bar or from its
 * change signal. Every close goes through done, which stops the player first.
 */
#include "ui/app/SlotGuard.h"
#include "ui/dialogs/PlayerDialog.h"

#include <algorithm>
#include <functional>

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

#include "jobs/TrimRules.h"
#include "jobs/settings/GlobalUnit.h"
#include "media/common/FFmpegLogger.h"
#include "ui/app/DialogButtons.h"
#include "ui/widgets/TrackBar2.h"
#include "ui/widgets/VideoPanel.h"

namespace {

// Shown in both time labels before a file opens and after a stop.
constexpr char kZeroTime[] = "00:00:00";
constexpr char kTimeSeparator[] = " / ";

}  // namespace

TPlayerDialog::TPlayerDialog(TSettingsStore& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), control_(&settings), player_(control_.Player()) {
  imgPreview = new TVideoPanel(this);
  imgPreview->setObjectName("imgPreview");
  imgPreview->SetPlayer(&player_);
  trcPreview = TTrackBar2::NewPositionBar(this);
  // The bar has no range and takes no input until MediaPlayerFileOpen sets its maximum.
  trcPreview->SetMax(0);
  trcPreview->setEnabled(false);
  control_.SetPositionBar(trcPreview);
  trcPreview->PositionText = [this](int position) {
    int64_t pts = 0;
    // A bar position the controller cannot map to a time gives empty text.
    return control_.TimeFor(position, &pts) ? TimeText(pts) : QString();
  };
  lblTime = new QLabel(QString(kZeroTime) + kTimeSeparator, this);
  lblTime->setObjectName("lblTime");
  lblPTS = new QLabel(kZeroTime, this);
  lblPTS->setObjectName("lblPTS");
  imgbtnPlay = MakePlayerButton(this, "imgbtnPlay", tr("Play"), QStyle::SP_MediaPlay);
  imgbtnpause = MakePlayerButton(this, "imgbtnpause", tr("Pause"), QStyle::SP_MediaPause);
  imgbtnStop = MakePlayerButton(this, "imgbtnStop", tr("Stop"), QStyle::SP_MediaStop);
  for (QToolButton* b : {imgbtnPlay, imgbtnpause, imgbtnStop}) b->setEnabled(false);
  lblMessage = new QLabel(this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  lblMessage->setStyleSheet("color: #b00000;");
  lblMessage->hide();

  connect(imgbtnPlay, &QToolButton::clicked, this, Guarded(this, &TPlayerDialog::imgbtnPlayClick));
  connect(imgbtnpause, &QToolButton::clicked, this, Guarded(this, &TPlayerDialog::imgbtnpauseClick));
  connect(imgbtnStop, &QToolButton::clicked, this, Guarded(this, &TPlayerDialog::imgbtnStopClick));
  connect(trcPreview, &TTrackBar2::OnMouseDown, this, Guarded(this, &TPlayerDialog::trcPreviewMouseDown));
  connect(trcPreview, &TTrackBar2::OnMouseUp, this, Guarded(this, &TPlayerDialog::trcPreviewMouseUp));
  // Keys on the bar (arrows, pages) seek at once.
  connect(trcPreview, &TTrackBar2::OnChange, this, Guarded(this, [this] {
    // Changes during a seek, while stopped, or while the bar reports TrackingL are skipped; a drag
    // seeks once at mouse release instead.
    if (control_.Seeking() || stopped_ || trcPreview->TrackingL()) return;
    int64_t pts = 0;
    if (control_.TimeFor(trcPreview->PositionL(), &pts)) SeekTo(pts);
  }));

  control_.SetOnFileOpen(std::bind_front(&TPlayerDialog::MediaPlayerFileOpen, this));
  control_.SetOnPosition(std::bind_front(&TPlayerDialog::MediaPlayerPosition, this));
  control_.SetOnState(std::bind_front(&TPlayerDialog::MediaPlayerState, this));
}

TPlayerDialog::~TPlayerDialog() = default;

QString TPlayerDialog::TimeText(int64_t pts) const { return ClockText(RoundSeconds(pts)); }

bool TPlayerDialog::OpenFile(const QString& file) {
  file_ = file;
  // The duration is reset before opening so that only this file's MediaPlayerFileOpen can set it
  // again.
  control_.SetDurationUs(0);
  openError_.clear();
  lblMessage->hide();
  QString why;
  if (control_.Open(file, imgPreview, &why)) {
    ShowPlaying();
    return true;
  }
  // A failed open may have called MediaPlayerFileOpen already, so the duration is reset once more.
  control_.SetDurationUs(0);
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
  // Without a duration a bar position cannot be turned into a time, so the bar stays disabled.
  trcPreview->setEnabled(DurationUs() > 0);
  imgbtnPlay->setEnabled(false);
  imgbtnpause->setEnabled(true);
  imgbtnStop->setEnabled(true);
}

void TPlayerDialog::ShowStopped() {
  // Held as a seek: the bar's own change is no request to move.
  control_.SetBarQuietly(0);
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
  // Resuming a paused file restores the playing controls and calls Resume only if the player is
  // really paused.
  if (!stopped_ && paused_) {
    paused_ = false;
    imgbtnPlay->setEnabled(false);
    imgbtnpause->setEnabled(true);
    imgbtnStop->setEnabled(true);
    trcPreview->setEnabled(DurationUs() > 0);
    if (player_.IsPaused()) player_.Resume();
    return;
  }
  // From the stopped state, Play opens the file again and starts from the beginning.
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
  // Does nothing when the file is already paused or stopped.
  if (!stopped_ && !paused_) imgbtnpauseClick();
}

void TPlayerDialog::imgbtnStopClick() { StopPlayer(); }

void TPlayerDialog::StopPlayer() {
  control_.Stop();
  ShowStopped();
  imgPreview->Clear();
}

void TPlayerDialog::done(int result) {
  // Stopping before the base done closes the player whatever the dialog's result.
  StopPlayer();
  QDialog::done(result);
}

// ---- player events (main thread)

void TPlayerDialog::MediaPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                        int& screenHeight) {
  // The player draws at the panel's size in device pixels.
  const QSize device = imgPreview->DeviceSize();
  // The out parameters give the player its drawing size.
  screenWidth = device.width();
  screenHeight = device.height();
  // A negative duration from the player is stored as 0, which keeps the bar disabled.
  control_.SetDurationUs(std::max<int64_t>(0, duration));
  lblPTS->setText(ClockText(RoundSeconds(DurationUs())));
  // The bar's maximum comes from the subclass; a negative value is raised to 0.
  control_.SetBarQuietly(std::max(0, PreviewMax()), 0);
  control_.ApplyVolume(settings_.Volume());
  control_.ApplyStoredMute();
  FileOpened(DurationUs(), frameWidth, frameHeight);
}

void TPlayerDialog::MediaPlayerPosition(int64_t pts) {
  // Late events after a stop are dropped so that the stopped labels stay.
  if (stopped_) return;
  control_.SetPositionUs(pts);
  lblTime->setText(TimeText(pts) + kTimeSeparator);
  int position = 0;
  // While a seek is pending the bar is not moved, so it does not jump back before the new position
  // arrives.
  if (!control_.Seeking() && control_.PositionFor(pts, &position)) control_.SetBarQuietly(position);
  PositionChanged(pts);
}

void TPlayerDialog::MediaPlayerState(TPlayState state) {
  if (stopped_) return;
  switch (state) {
    case psPause:
      paused_ = true;
      imgbtnPlay->setEnabled(true);
      imgbtnpause->setEnabled(false);
      break;
    // A stop from the player resets the stored position and shows the stopped controls.
    case psStop:
      control_.SetPositionUs(0);
      ShowStopped();
      break;
    case psEnd:
      // The file stays open at its start, paused, ready to play again.
      control_.RewindPaused();
      paused_ = true;
      imgbtnPlay->setEnabled(true);
      imgbtnpause->setEnabled(false);
      control_.HoldSeeking();
      control_.SetBarQuietly(0);
      break;
    default:
      break;
  }
}

// ---- seeking

void TPlayerDialog::trcPreviewMouseDown(QMouseEvent* event) { control_.BarPressed(event); }

void TPlayerDialog::trcPreviewMouseUp(QMouseEvent* event) {
  int64_t pts = 0;
  // BarReleased decides whether the release asks for a seek and gives its time.
  if (control_.BarReleased(event, stopped_, &pts)) SeekTo(pts);
}

void TPlayerDialog::SeekTo(int64_t pts, bool exact) {
  // Nothing happens while stopped or when the controller refuses the seek; otherwise lblTime shows
  // the position the controller now holds.
  if (stopped_ || !control_.SeekTo(pts, exact)) return;
  lblTime->setText(TimeText(PositionUs()) + kTimeSeparator);
}

// ---- keys

bool TPlayerDialog::HandleKey(QKeyEvent* event) {
  // Space with Ctrl, Alt or Meta, and every other key, go on to the base handler.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (event->key() != Qt::Key_Space) return false;
  if (!stopped_ && !paused_)
    imgbtnpauseClick();
  else
    imgbtnPlayClick();
  // Returning true keeps the base QDialog from seeing the Space.
  return true;
}

void TPlayerDialog::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event)) QDialog::keyPressEvent(event);
}
