/*
 * Wraps one TMediaPlayer for the playing windows and routes its file-open, position and state
 * callbacks to the window's handlers. Position and state are dropped while stopping_ is set around
 * the player's Open and Stop. Each seek sets seeking_ and starts the one-shot seekHold_ timer,
 * whose timeout clears it, so positions from before the seek are held back for 300 ms. A dragged
 * bar goes through SeekThrottled and ThrottleTick, which share pendingSeek_ and lastSeek_ with the
 * one-shot throttle_ timer. Open and Stop both reset this seek state and the position.
 */
#include "ui/widgets/PlayerController.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QMouseEvent>

#include "jobs/PositionBar.h"
#include "jobs/settings/GlobalUnit.h"
#include "media/loader/FFmpegLoader.h"
#include "ui/widgets/TrackBar2.h"

namespace {

// How long positions from before a seek are ignored.
constexpr int kSeekHoldMs = 300;
// Seeks while a bar is dragged, at most this often.
constexpr int kSeekThrottleMs = 120;

}  // namespace

TPlayerController::TPlayerController(TSettingsStore* settings, QObject* parent)
    : QObject(parent), settings_(settings) {
  seekHold_.setSingleShot(true);
  seekHold_.setInterval(kSeekHoldMs);
  // The hold's only effect is clearing seeking_; SetSeeking stops this timer, so a hold that is
  // still running cannot clear a flag set later.
  connect(&seekHold_, &QTimer::timeout, this, [this] { seeking_ = false; });
  throttle_.setSingleShot(true);
  throttle_.setInterval(kSeekThrottleMs);
  // Each timeout looks again at pendingSeek_, so a position that arrived during the interval is
  // sought once the interval ends.
  connect(&throttle_, &QTimer::timeout, this, &TPlayerController::ThrottleTick);

  player_.SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                               int& screenHeight) {
    MediaPlayerFileOpen(duration, frameWidth, frameHeight, screenWidth, screenHeight);
  });
  player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) {
    if (!stopping_ && onPosition_) onPosition_(pts);
  });
  player_.SetOnState([this](TCustomPlayer*, TPlayState state) {
    if (!stopping_ && onState_) onState_(state);
  });
}

TPlayerController::~TPlayerController() {
  // Cleared before Stop, so no event the stopping player still sends reaches a window's handler,
  // file-open included, which stopping_ does not guard.
  onFileOpen_ = nullptr;
  onPosition_ = nullptr;
  onState_ = nullptr;
  player_.SetOnHook(nullptr);
  Stop();
}

// ---- opening and stopping

bool TPlayerController::LoadLibraries(QString* why) {
  // Loads only once: when the libraries are already loaded, this returns true without a second
  // load.
  if (player_.LibrariesLoaded() ||
      player_.LoadLibraries((QCoreApplication::applicationDirPath() + "/LibAV").toStdString()))
    return true;
  // The reason comes from GetLastErrMsg here, rather than from the player's LastErrMsg used after
  // Open.
  if (why) *why = QString::fromStdString(GetLastErrMsg());
  return false;
}

bool TPlayerController::Open(const QString& file, TPlayerDisplay* display, QString* why) {
  // The seek state is reset before the libraries load, so a failed Open still leaves the
  // controller closed, with nothing pending or held.
  seeking_ = false;
  seekHold_.stop();
  throttle_.stop();
  pendingSeek_ = lastSeek_ = -1;
  position_ = 0;
  open_ = false;
  if (!LoadLibraries(why)) return false;
  // The file playing until now reports its end while it is replaced.
  stopping_ = true;
  open_ = player_.Open(file.toStdString(), display);
  // Cleared right after, so the new file's own events pass from the first one after Open returns.
  stopping_ = false;
  // why is written only when Open fails; on success it is left as it was.
  if (!open_ && why) *why = QString::fromStdString(player_.LastErrMsg());
  return open_;
}

void TPlayerController::Stop() {
  // stopping_ brackets only the player's Stop. The timers are stopped after it, so no hold or
  // throttle timeout fires once the file is closed.
  stopping_ = true;
  player_.Stop(true);
  stopping_ = false;
  open_ = false;
  seeking_ = false;
  seekHold_.stop();
  throttle_.stop();
  pendingSeek_ = lastSeek_ = -1;
  position_ = 0;
}

void TPlayerController::MediaPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                            int& screenHeight) {
  if (onFileOpen_) onFileOpen_(duration, frameWidth, frameHeight, screenWidth, screenHeight);
}

// ---- volume and mute

void TPlayerController::ApplyVolume(int volume) { player_.SetAudioVolume(volume); }

// Unlike ApplyVolume, this also stores the value when there is a settings store.
void TPlayerController::SetVolume(int volume) {
  player_.SetAudioVolume(volume);
  if (settings_) settings_->SetVolume(volume);
}

void TPlayerController::SetMuted(bool muted) {
  player_.SetMute(muted);
  if (settings_) settings_->SetMute(muted);
}

bool TPlayerController::ApplyStoredMute(bool* muted) {
  // With no store, or nothing stored, the player's mute is left as it is and false is returned.
  const std::optional<bool> stored = settings_ ? settings_->StoredMute() : std::nullopt;
  if (!stored) return false;
  player_.SetMute(*stored);
  if (muted) *muted = *stored;
  return true;
}

// ---- the position bar

bool TPlayerController::PositionFor(int64_t ptsUs, int* position) const {
  // Without a bar, the length passed is 0. A negative result from PreviewPosition means there is
  // no position, and *position is written only on success.
  const int p = PreviewPosition(ptsUs, bar_ ? bar_->Max() : 0, duration_);
  if (p < 0) return false;
  *position = p;
  return true;
}

bool TPlayerController::TimeFor(int position, int64_t* ptsUs) const {
  const int64_t t = PreviewSeekTime(position, bar_ ? bar_->Max() : 0, duration_);
  if (t < 0) return false;
  *ptsUs = t;
  return true;
}

void TPlayerController::SetBarQuietly(int position) {
  if (!bar_) return;
  // seeking_ is true only while the bar changes, then goes back to its previous value, so a window
  // reading Seeking() during the bar's OnChange can tell this move from the user's.
  const bool wasSeeking = std::exchange(seeking_, true);
  bar_->SetPositionL(position);
  seeking_ = wasSeeking;
}

void TPlayerController::SetBarQuietly(int max, int position) {
  if (!bar_) return;
  const bool wasSeeking = std::exchange(seeking_, true);
  // Max is set first because SetPositionL clamps to the current Max. With an old Max of 100,
  // setting position 500 before Max 1000 would leave the thumb at 100.
  bar_->SetMax(max);
  bar_->SetPositionL(position);
  seeking_ = wasSeeking;
}

// ---- seeking

void TPlayerController::SetSeeking(bool seeking) {
  // Stops a running hold, so it cannot later clear the seeking_ set here, for example by a bar
  // press during a hold.
  seekHold_.stop();
  seeking_ = seeking;
}

void TPlayerController::BarPressed(const QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) SetSeeking(true);
}

bool TPlayerController::BarReleased(const QMouseEvent* event, bool stopped, int64_t* ptsUs) {
  // Only a left release during a seek counts. On success seeking_ is left set and *ptsUs holds the
  // time.
  if (event->button() != Qt::LeftButton || !seeking_) return false;
  if (stopped || !bar_ || !TimeFor(bar_->PositionL(), ptsUs)) {
    SetSeeking(false);
    return false;
  }
  return true;
}

void TPlayerController::HoldSeeking() {
  seeking_ = true;
  seekHold_.start();
}

void TPlayerController::Seek(int64_t ptsUs) {
  // Flags 0 means not exact, so the player may land on the key picture before ptsUs.
  player_.Seek(0, false, ptsUs);
  // position_ takes the target at once, because the player's reports from before the seek are held
  // back.
  position_ = ptsUs;
  HoldSeeking();
}

bool TPlayerController::SeekTo(int64_t ptsUs, bool exact) {
  if (duration_ <= 0) return false;
  // With a 10 000 000 µs file, -5 seeks to 0 and 12 000 000 seeks to 10 000 000.
  ptsUs = std::clamp<int64_t>(ptsUs, 0, duration_);
  player_.Seek(exact ? sfExact : 0, false, ptsUs);
  position_ = ptsUs;
  int position = 0;
  if (bar_ && PositionFor(ptsUs, &position)) {
    // seeking_ is set before the bar moves, so the bar's change is not taken as a new request;
    // HoldSeeking then keeps it on for 300 ms.
    seeking_ = true;
    bar_->SetPositionL(position);
  }
  HoldSeeking();
  return true;
}

void TPlayerController::SeekThrottled(int position) {
  pendingSeek_ = position;
  // The first position of a drag seeks at once. Later ones, while the timer runs, only replace
  // pendingSeek_ and wait for the timeout.
  if (!throttle_.isActive()) ThrottleTick();
}

void TPlayerController::ThrottleTick() {
  // Dragging to 40 seeks 40 and starts the timer; moves to 45 and then 50 leave 50 pending, which
  // the timeout seeks. The next timeout finds nothing pending, resets lastSeek_ and does not
  // restart the timer.
  if (pendingSeek_ < 0 || pendingSeek_ == lastSeek_ || !open_) {
    pendingSeek_ = -1;
    lastSeek_ = -1;
    return;
  }
  int64_t pts = 0;
  const bool known = TimeFor(pendingSeek_, &pts);
  // lastSeek_ is set even when TimeFor fails, so the same position is not tried again on the next
  // tick.
  lastSeek_ = pendingSeek_;
  pendingSeek_ = -1;
  if (known) player_.Seek(0, false, pts);
  // The last position always goes: the throttle looks again when it ends.
  throttle_.start();
}

// ---- the end of the file

void TPlayerController::RewindPaused() {
  // Seeks to 0 and sets position_ directly, without HoldSeeking.
  player_.Seek(0, false, 0);
  player_.Pause();
  position_ = 0;
}
