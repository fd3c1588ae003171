/*
 * The player pane of the main window: a video panel, a position bar with elapsed and total time,
 * the playback buttons, mute and a volume bar. Button clicks, bar drags and keys reach handlers
 * through Guarded slots and go on to control_, which holds the player, turns bar positions into
 * times and back, and carries the seek state. The player's open, position and state callbacks come
 * back through control_ to fill the labels and move the bar. stopped_ and paused_ record what the
 * buttons show, and the handlers check them before acting. host_ supplies the rows, the selection,
 * the add command and the log, and FormShow sets the starting button states and loads volume and
 * mute from settings.
 */
#include "ui/app/SlotGuard.h"
#include "ui/mainwindow/PreviewPane.h"

#include <algorithm>
#include <functional>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "jobs/Snapshots.h"
#include "jobs/TrimRules.h"
#include "jobs/settings/GlobalUnit.h"
#include "ui/app/DialogButtons.h"
#include "ui/app/Services.h"
#include "ui/widgets/TrackBar2.h"
#include "ui/widgets/VideoPanel.h"

namespace {

// kZeroTime is shown while nothing plays; lblTime holds the elapsed time followed by
// kTimeSeparator, as in "00:01:05 / ", and lblPTS holds the total.
constexpr char kZeroTime[] = "00:00:00";
constexpr char kTimeSeparator[] = " / ";
// Times are in microseconds: the arrow keys move 5,000,000 (5 s) and the Page keys 60,000,000 (60
// s).
constexpr int64_t kSecondUs = 1000000;
constexpr int64_t kKeySeekUs = 5 * kSecondUs;
constexpr int64_t kPageSeekUs = 60 * kSecondUs;

}  // namespace

TPreviewPane::TPreviewPane(IPaneHost& host, TSettingsStore& settings, QWidget* parent)
    : QWidget(parent), host_(host), settings_(settings), control_(&settings) {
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
  pan1->SetPlayer(&control_.Player());
  layout->addWidget(pan1, 1);

  auto* timeRow = new QHBoxLayout;
  trcPreview = TTrackBar2::NewPositionBar(this);
  control_.SetPositionBar(trcPreview);
  // Gives the tooltip text for a bar position while dragging; pts starts at 0, so a position
  // TimeFor does not fill reads as 00:00:00.
  trcPreview->PositionText = [this](int position) {
    int64_t pts = 0;
    control_.TimeFor(position, &pts);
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
  imgbtnPre = MakePlayerButton(this, "imgbtnPre", tr("Previous"), QStyle::SP_MediaSkipBackward);
  imgbtnPlay = MakePlayerButton(this, "imgbtnPlay", tr("Play"), QStyle::SP_MediaPlay);
  imgbtnPause = MakePlayerButton(this, "imgbtnPause", tr("Pause"), QStyle::SP_MediaPause);
  imgbtnStop = MakePlayerButton(this, "imgbtnStop", tr("Stop"), QStyle::SP_MediaStop);
  imgbtnNext = MakePlayerButton(this, "imgbtnNext", tr("Next"), QStyle::SP_MediaSkipForward);
  imgbtnSnap = MakePlayerButton(this, "imgbtnSnap", tr("Snapshot"), QStyle::SP_DialogSaveButton);
  imgbtnMute = MakePlayerButton(this, "imgbtnMute", tr("Mute"), QStyle::SP_MediaVolume);
  // Checkable, so its toggled(bool) drives SetMuted directly with the new state.
  imgbtnMute->setCheckable(true);
  for (QToolButton* b : {imgbtnPre, imgbtnPlay, imgbtnPause, imgbtnStop, imgbtnNext, imgbtnSnap}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(imgbtnMute);
  trcVolume = TTrackBar2::NewVolumeBar(this);
  buttons->addWidget(trcVolume);
  layout->addLayout(buttons);

  connect(imgbtnPlay, &QToolButton::clicked, this, Guarded(this, &TPreviewPane::imgbtnPlayClick));
  connect(imgbtnPause, &QToolButton::clicked, this, Guarded(this, &TPreviewPane::imgbtnPauseClick));
  connect(imgbtnStop, &QToolButton::clicked, this, Guarded(this, &TPreviewPane::imgbtnStopClick));
  connect(imgbtnPre, &QToolButton::clicked, this, Guarded(this, &TPreviewPane::imgbtnPreClick));
  connect(imgbtnNext, &QToolButton::clicked, this, Guarded(this, &TPreviewPane::imgbtnNextClick));
  connect(imgbtnSnap, &QToolButton::clicked, this, Guarded(this, &TPreviewPane::imgbtnSnapClick));
  connect(imgbtnMute, &QToolButton::toggled, this, Guarded(this, &TPreviewPane::SetMuted));
  connect(trcVolume, &TTrackBar2::OnChange, this, Guarded(this, &TPreviewPane::trcVolumeChange));
  connect(trcPreview, &TTrackBar2::OnMouseDown, this, Guarded(this, &TPreviewPane::trcPreviewMouseDown));
  connect(trcPreview, &TTrackBar2::OnMouseMove, this, Guarded(this, &TPreviewPane::trcPreviewMouseMove));
  connect(trcPreview, &TTrackBar2::OnMouseUp, this, Guarded(this, &TPreviewPane::trcPreviewMouseUp));
  // Keys pressed on the panel, the bar or any button reach HandleKey, so playback keys work
  // whichever of them has focus.
  for (QWidget* w : std::initializer_list<QWidget*>{pan1, trcPreview, imgbtnPre, imgbtnPlay, imgbtnPause, imgbtnStop,
                                                    imgbtnNext, imgbtnSnap, imgbtnMute})
    w->installEventFilter(this);

  // The player callbacks are set last, once every widget they touch exists; bind_front passes the
  // player's arguments on unchanged.
  control_.SetOnFileOpen(std::bind_front(&TPreviewPane::MediaPlayerFileOpen, this));
  control_.SetOnPosition(std::bind_front(&TPreviewPane::MediaPlayerPosition, this));
  control_.SetOnState(std::bind_front(&TPreviewPane::MediaPlayerState, this));
}

TPreviewPane::~TPreviewPane() = default;

QString TPreviewPane::ClockText(int64_t seconds) { return ::ClockText(seconds); }

// The state before any file opens: only Play is usable and the bar is off.
void TPreviewPane::FormShow() {
  imgbtnPlay->setEnabled(true);
  for (QToolButton* b : {imgbtnPause, imgbtnStop, imgbtnSnap, imgbtnPre, imgbtnNext}) b->setEnabled(false);
  trcPreview->setEnabled(false);
  stopped_ = true;
  paused_ = false;
  LoadVolume();
}

// The range is 0 to 128; signals are blocked so that setting the range and the stored value does
// not call trcVolumeChange, and the player gets the volume straight from ApplyVolume instead.
void TPreviewPane::LoadVolume() {
  {
    QSignalBlocker quiet(trcVolume);
    trcVolume->SetMin(0);
    trcVolume->SetMax(128);
    trcVolume->SetPositionL(settings_.Volume());
  }
  control_.ApplyVolume(trcVolume->PositionL());
  const bool muted = settings_.Mute();
  {
    QSignalBlocker quiet(imgbtnMute);
    imgbtnMute->setChecked(muted);
  }
  imgbtnMute->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
  control_.Player().SetMute(muted);
}

// Also reached from the M key through toggle; the check state is corrected with signals blocked so
// that toggled does not call this again.
void TPreviewPane::SetMuted(bool muted) {
  control_.SetMuted(muted);
  if (imgbtnMute->isChecked() != muted) {
    QSignalBlocker quiet(imgbtnMute);
    imgbtnMute->setChecked(muted);
  }
  imgbtnMute->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void TPreviewPane::trcVolumeChange() {
  control_.SetVolume(trcVolume->PositionL());
}

void TPreviewPane::UpdatePreviousNext() {
  // No selection (-1) counts as row 0; with 3 rows and row 2 selected, Previous is on and Next off
  // (2 < 2 fails), and with 1 row both are off.
  const int i = std::max(0, host_.SelectedRow());
  imgbtnPre->setEnabled(i > 0);
  imgbtnNext->setEnabled(i < host_.RowCount() - 1);
}

// ---- playing

void TPreviewPane::imgbtnPlayClick() {
  UpdatePreviousNext();
  // A paused file resumes where it stopped instead of being opened again.
  if (paused_) {
    paused_ = false;
    stopped_ = false;
    imgbtnPause->setEnabled(true);
    imgbtnSnap->setEnabled(true);
    imgbtnPlay->setEnabled(false);
    if (Player().IsPaused()) Player().Resume();
    return;
  }
  PlaySelected();
}

void TPreviewPane::PlaySelected() {
  UpdatePreviousNext();
  QString why;
  // Without the player libraries nothing can play; the reason goes to the log and the buttons stay
  // as they were.
  if (!control_.LoadLibraries(&why)) {
    host_.Log(why);
    return;
  }
  if (host_.RowCount() > 0) {
    int row = host_.SelectedRow();
    // A missing or out-of-range selection falls back to row 0, which is selected so the list shows
    // what plays.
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
  // On an empty list, Play runs Add instead.
  host_.RunAdd();
}

void TPreviewPane::FilesAdded() {
  // Only a Play that ran Add on an empty list plays the first added file; other adds leave
  // playback alone.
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
  // Duration goes to 0 so the bar stays off until the open reports a length; MediaPlayerFileOpen
  // may set it during Open.
  for (QToolButton* b : {imgbtnStop, imgbtnPlay, imgbtnPause, imgbtnSnap}) b->setEnabled(false);
  control_.SetDurationUs(0);
  QString why;
  if (!control_.Open(host_.RowFile(row), pan1, &why)) {
    host_.Log(why);
    // A failed open leaves the pane as after Stop, with the panel cleared.
    ShowStopped();
    pan1->Clear();
    return;
  }
  stopped_ = false;
  paused_ = false;
  trcPreview->setEnabled(control_.DurationUs() > 0);
  for (QToolButton* b : {imgbtnStop, imgbtnPause, imgbtnSnap}) b->setEnabled(true);
  imgbtnPlay->setEnabled(false);
}

void TPreviewPane::imgbtnPauseClick() {
  if (paused_) return;
  // The player is paused only if it is not already, and Play later resumes it from the same spot.
  if (!Player().IsPaused()) Player().Pause();
  paused_ = true;
  stopped_ = false;
  for (QToolButton* b : {imgbtnPlay, imgbtnStop, imgbtnSnap}) b->setEnabled(true);
  imgbtnPause->setEnabled(false);
}

void TPreviewPane::imgbtnStopClick() {
  control_.Stop();
  control_.SetDurationUs(0);
  ShowStopped();
  pan1->Clear();
}

void TPreviewPane::ShowStopped() {
  // Held as a seek: the bar's own change is no request to move.
  control_.SetBarQuietly(0);
  trcPreview->setEnabled(false);
  stopped_ = true;
  paused_ = false;
  imgbtnPlay->setEnabled(true);
  for (QToolButton* b : {imgbtnStop, imgbtnPause, imgbtnSnap}) b->setEnabled(false);
  lblTime->setText(QString(kZeroTime) + kTimeSeparator);
  lblPTS->setText(kZeroTime);
}

// Previous does nothing on the first row or with no selection.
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
  // screenWidth and screenHeight are outputs: the player's drawing size is taken from the panel.
  host_.Log(QString::fromStdString(Player().Probe().GetInfoText()));
  host_.Log(QString::asprintf("duration: %f, frame size: %dx%d", static_cast<double>(duration) / 1e6, frameWidth,
                              frameHeight));
  // The player draws at the panel's size in device pixels.
  const QSize device = pan1->DeviceSize();
  screenWidth = device.width();
  screenHeight = device.height();
  control_.SetDurationUs(std::max<int64_t>(0, duration));
  lblPTS->setText(ClockText(RoundSeconds(control_.DurationUs())));
  trcPreview->TickInterval = 1;
  // The bar's range is its width in pixels, at least 1, so a 400-pixel bar runs 0 to 400, one step
  // per pixel.
  trcPreview->SetMax(std::max(1, trcPreview->width()));
  trcPreview->setEnabled(control_.DurationUs() > 0);
  control_.ApplyVolume(trcVolume->PositionL());
  bool muted = false;
  // Only when a stored mute is applied does the button's check change, quietly, to match.
  if (control_.ApplyStoredMute(&muted)) {
    QSignalBlocker quiet(imgbtnMute);
    imgbtnMute->setChecked(muted);
  }
  control_.SetBarQuietly(0);
}

void TPreviewPane::MediaPlayerPosition(int64_t pts) {
  // Positions that arrive after Stop are dropped, so the labels stay at zero.
  if (stopped_) return;
  control_.SetPositionUs(pts);
  lblTime->setText(ClockText(RoundSeconds(pts)) + kTimeSeparator);
  int position = 0;
  // The bar is left alone during a seek so it does not jump back under the mouse.
  if (!control_.Seeking() && control_.PositionFor(pts, &position)) trcPreview->SetPositionL(position);
}

void TPreviewPane::MediaPlayerState(TPlayState state) {
  // Only end of stream matters here, and only while something plays; the pane then rewinds and
  // shows stopped.
  if (state != psEnd || stopped_) return;
  control_.RewindPaused();
  control_.SetSeeking(false);
  ShowStopped();
}

// ---- seeking

void TPreviewPane::trcPreviewMouseDown(QMouseEvent* event) { control_.BarPressed(event); }

void TPreviewPane::trcPreviewMouseMove(QMouseEvent* event) {
  // The time under the mouse follows it while dragging or while shown.
  if (control_.DurationUs() <= 0 || !((event->buttons() & Qt::LeftButton) || QToolTip::isVisible())) return;
  const int position = trcPreview->PositionAt(static_cast<int>(event->position().x()));
  QToolTip::showText(event->globalPosition().toPoint(), trcPreview->PositionText(position), trcPreview);
}

void TPreviewPane::trcPreviewMouseUp(QMouseEvent* event) {
  int64_t pts = 0;
  // BarReleased decides whether the release is a seek and gives its time; a release on a stopped
  // pane or outside a drag ends here.
  if (!control_.BarReleased(event, stopped_, &pts)) return;
  // The positions already on their way are from before the seek.
  control_.Seek(pts);
  lblTime->setText(ClockText(RoundSeconds(pts)) + kTimeSeparator);
}

void TPreviewPane::SeekTo(int64_t pts) {
  // Keys do not seek a stopped pane; the label shows the position control_ holds after the seek,
  // not the time asked for.
  if (stopped_ || !control_.SeekTo(pts)) return;
  lblTime->setText(ClockText(RoundSeconds(control_.PositionUs())) + kTimeSeparator);
}

// ---- keys

bool TPreviewPane::HandleKey(QKeyEvent* event, bool onButton) {
  // Keys with Ctrl, Alt or Meta are left to the window's shortcuts.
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
    // At 12 s, Left asks for 12,000,000 - 5,000,000 = 7,000,000 µs.
    case Qt::Key_Left: SeekTo(control_.PositionUs() - kKeySeekUs); return true;
    case Qt::Key_Right: SeekTo(control_.PositionUs() + kKeySeekUs); return true;
    case Qt::Key_PageDown: SeekTo(control_.PositionUs() - kPageSeekUs); return true;
    case Qt::Key_PageUp: SeekTo(control_.PositionUs() + kPageSeekUs); return true;
    case Qt::Key_Home: SeekTo(0); return true;
    case Qt::Key_End: SeekTo(control_.DurationUs()); return true;
    // Volume moves by SmallChange; the bar's OnChange then calls trcVolumeChange.
    case Qt::Key_Up: trcVolume->SetPositionL(trcVolume->PositionL() + trcVolume->SmallChange); return true;
    case Qt::Key_Down: trcVolume->SetPositionL(trcVolume->PositionL() - trcVolume->SmallChange); return true;
    // toggle emits toggled, which runs SetMuted.
    case Qt::Key_M: imgbtnMute->toggle(); return true;
    default: return false;
  }
}

bool TPreviewPane::eventFilter(QObject* watched, QEvent* event) {
  // A true return consumes the key, so the watched widget never sees it; a key on a tool button is
  // marked so Space still clicks it.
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
  const TBitmap* picture = Player().GetCurrentPicture();
  // Nothing happens while no picture is shown or its size is zero.
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return;
  // The image is built over the player's own buffer (BGR, three bytes a pixel, Stride bytes a
  // line), and copy() gives it its own pixels before the player can replace them.
  const QImage full = QImage(picture->Bits(), picture->Width(), picture->Height(), picture->Stride(),
                             QImage::Format_BGR888)
                          .copy();
  ShowSnapshotResult(window(), WriteSnapshots(full, pan1->size(), settings_));
}

// Each part of the result is shown on its own: a folder warning, then the failed writes one per
// line, then the folder opened when one is given.
void TPreviewPane::ShowSnapshotResult(QWidget* parent, const TSnapshotResult& result) {
  if (!result.FolderWarning.isEmpty())
    Services().Messages->Show(parent, tr("Warning"), result.FolderWarning, TMsgIcon::Warning);
  if (!result.Failures.isEmpty())
    Services().Messages->Show(parent, tr("Warning"), result.Failures.join('\n'), TMsgIcon::Error);
  if (!result.Folder.isEmpty()) Services().Desktop->OpenUrl(result.Folder);
}
