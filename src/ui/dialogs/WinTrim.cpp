/*
 * Runs a dialog for choosing the part of a file to keep: a two-thumb bar under the position bar,
 * the start and end times, and keys that set them at the shown picture. range_ holds the start and
 * end in microseconds. TTrimRules, rebuilt from the duration on each open, converts between bar
 * positions and microseconds and bounds the range. Thumb moves update range_ at once, while the
 * player seeks to the matching picture only after a short rest, through the single-shot
 * pictureSeek_. Apply leaves storing to rules_.Store.
 */
#include "ui/dialogs/WinTrim.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/app/DialogButtons.h"
#include "ui/app/SlotGuard.h"
#include "ui/widgets/TrackBar2.h"
#include "ui/widgets/VideoPanel.h"

namespace {

// How long the thumbs must rest before the player shows their picture.
constexpr int kPictureSeekDelayMs = 120;

}  // namespace

TfrmTrim::TfrmTrim(TSettingsStore& settings, QWidget* parent) : TPlayerDialog(settings, parent) {
  setObjectName("frmTrim");
  setWindowTitle(tr("Trim"));
  imgPreview->setMinimumSize(480, 270);
  imgPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  trcPosition = new TTrackBar2(this);
  trcPosition->setObjectName("trcPosition");
  trcPosition->setAccessibleName(tr("Trim range"));
  trcPosition->setToolTip(tr("Drag the thumbs to the start and the end of the part to keep; "
                             "Shift with the arrow keys moves the end"));
  trcPosition->setFixedHeight(22);
  // The same geometry as the position bar above it, so that seconds line up.
  trcPosition->ThumbSize = trcPreview->ThumbSize;
  trcPosition->TrackSize = 8;
  // Arrow keys move a thumb one position at a time.
  trcPosition->LargeChange = 1;
  trcPosition->TrackColor = QColor(200, 200, 200);
  trcPosition->FillColor = QColor(90, 160, 90);
  trcPosition->ThumbColor = QColor(40, 110, 40);
  trcPosition->SetSecondThumb(true);
  // Nothing to drag until FileOpened finds that the file can be trimmed.
  trcPosition->SetMax(0);
  trcPosition->setEnabled(false);
  trcPosition->PositionText = [](int position) { return ClockText(position); };

  edtStart = new QLineEdit(this);
  edtStart->setObjectName("edtStart");
  edtStart->setReadOnly(true);
  edtStart->setAccessibleName(tr("Trim start"));
  edtTrimLength = new QLineEdit(this);
  edtTrimLength->setObjectName("edtTrimLength");
  edtTrimLength->setReadOnly(true);
  edtTrimLength->setAccessibleName(tr("Trim end"));
  // Read-only and reachable only by a click, so Tab goes from bar to buttons.
  for (QLineEdit* e : {edtStart, edtTrimLength}) {
    e->setMaximumWidth(110);
    e->setFocusPolicy(Qt::ClickFocus);
  }
  auto* lblStart = new QLabel(tr("Trim Start: "), this);
  lblStart->setBuddy(edtStart);
  auto* lblEnd = new QLabel(tr("Trim End: "), this);
  lblEnd->setBuddy(edtTrimLength);

  btnDefault = new QPushButton(tr("&Default"), this);
  btnDefault->setObjectName("btnDefault");
  btnDefault->setToolTip(tr("Keep the whole file"));
  const TOkCancel okCancel = MakeOkCancel(this);
  btnOk = okCancel.Ok;
  btnCancel = okCancel.Cancel;

  auto* keys = new QLabel(tr("I / O: start / end here     Comma / Period: one picture back / forward     Space: play / pause"), this);
  keys->setObjectName("lblKeys");
  keys->setStyleSheet("color: #606060;");

  auto* bars = new QGridLayout;
  bars->setHorizontalSpacing(6);
  bars->addWidget(trcPreview, 0, 0);
  auto* times = new QHBoxLayout;
  times->setSpacing(0);
  times->addWidget(lblTime);
  times->addWidget(lblPTS);
  bars->addLayout(times, 0, 1);
  bars->addWidget(trcPosition, 1, 0);
  bars->setColumnStretch(0, 1);

  auto* edits = new QHBoxLayout;
  edits->addWidget(lblStart);
  edits->addWidget(edtStart);
  edits->addSpacing(12);
  edits->addWidget(lblEnd);
  edits->addWidget(edtTrimLength);
  edits->addSpacing(12);
  edits->addWidget(btnDefault);
  edits->addStretch(1);
  edits->addWidget(imgbtnPlay);
  edits->addWidget(imgbtnpause);
  edits->addWidget(imgbtnStop);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(keys);
  bottom->addStretch(1);
  bottom->addWidget(btnOk);
  bottom->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(imgPreview, 1);
  layout->addWidget(lblMessage);
  layout->addLayout(bars);
  layout->addLayout(edits);
  layout->addLayout(bottom);
  resize(914, 566);

  setTabOrder(trcPreview, trcPosition);
  setTabOrder(trcPosition, btnDefault);
  setTabOrder(btnDefault, imgbtnPlay);
  setTabOrder(imgbtnPlay, imgbtnpause);
  setTabOrder(imgbtnpause, imgbtnStop);
  setTabOrder(imgbtnStop, btnOk);
  setTabOrder(btnOk, btnCancel);

  connect(trcPosition, &TTrackBar2::OnChange, this, Guarded(this, &TfrmTrim::trcPositionChange));
  connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmTrim::btnOkClick));
  connect(btnCancel, &QPushButton::clicked, this, &TfrmTrim::reject);
  connect(btnDefault, &QPushButton::clicked, this, Guarded(this, &TfrmTrim::btnDefaultClick));
  // Each thumb move restarts the timer, so only the position held for 120 ms is sought, not every
  // one passed while dragging.
  pictureSeek_.setSingleShot(true);
  pictureSeek_.setInterval(kPictureSeekDelayMs);
  connect(&pictureSeek_, &QTimer::timeout, this, [this] { SeekTo(pictureSeekPts_, true); });
}

void TfrmTrim::Start(const TlvFilesRecord& record) {
  record_ = record;
  rangeLoaded_ = false;
  // A zero duration, so nothing can be trimmed until FileOpened supplies one.
  rules_ = TTrimRules(0);
  range_ = {};
  pictureSeek_.stop();
  trcPosition->setEnabled(false);
  if (!OpenFile(record.SourceFile)) {
    // Shown as stored, but nothing can be chosen: Ok keeps it.
    const int64_t end = record.TrimLength > 0 ? record.TrimStart + record.TrimLength
                                              : int64_t{record.Duration} * kMicrosecondsPerSecond;
    range_ = {record.TrimStart, end};
    ShowRange();
  }
  trcPosition->setFocus();
  open();
}

void TfrmTrim::FileOpened(int64_t durationUs, int frameWidth, int frameHeight) {
  (void)frameWidth, (void)frameHeight;
  lblPTS->setText(ClockTextMs(durationUs));
  // A picture is taken as 40 ms unless the probe yields a frame rate.
  frameUs_ = 40000;
  try {
    TAVProbe& probe = player_.Probe();
    const int video = probe.FirstVideoStream();
    if (video >= 0) {
      TVideoStreamInfo info;
      probe.GetVideoStreamInfo(video, info);
      // Example: 30000/1001 gives 1,000,000 × 1001 / 30000 = 33,366 µs. The result is clamped to 1
      // ms through 1 s.
      if (info.FrameRateNum > 0 && info.FrameRateDen > 0)
        frameUs_ = std::clamp<int64_t>(kMicrosecondsPerSecond * info.FrameRateDen / info.FrameRateNum, 1000,
                                       kMicrosecondsPerSecond);
    }
  } catch (const std::exception&) {
    // Without a frame rate a picture is taken as 40 ms.
  }
  // The record's range, kept inside this file; Play after Stop opens the
  // file again and keeps what was chosen.
  rules_ = TTrimRules(durationUs);
  // On a reopen the chosen range is kept, rebounded to this duration. An end at or past the
  // duration becomes length 0, meaning to the end.
  if (rangeLoaded_)
    range_ = rules_.FromRecord(range_.StartUs, range_.EndUs >= durationUs ? 0 : range_.EndUs - range_.StartUs);
  else
    range_ = rules_.FromRecord(record_.TrimStart, record_.TrimLength);
  rangeLoaded_ = true;
  trcPosition->setEnabled(rules_.CanTrim());
  ShowRange();
}

int TfrmTrim::PreviewMax() const { return static_cast<int>(RoundSeconds(DurationUs())); }

QString TfrmTrim::TimeText(int64_t pts) const { return ClockTextMs(pts); }

// showingRange_ keeps trcPositionChange from reacting to the thumbs this method moves.
void TfrmTrim::ShowRange() {
  showingRange_ = true;
  const int max = rules_.CanTrim() ? rules_.MaxPosition() : 0;
  trcPosition->SetMax(max);
  const int start = rules_.StartPosition(range_), end = rules_.CanTrim() ? rules_.EndPosition(range_) : 0;
  // In an order the bar's clamping lets through: start stays below end.
  if (start >= trcPosition->PositionU()) {
    trcPosition->SetPositionU(end);
    trcPosition->SetPositionL(start);
  } else {
    trcPosition->SetPositionL(start);
    trcPosition->SetPositionU(end);
  }
  showingRange_ = false;
  edtStart->setText(ClockTextMs(range_.StartUs));
  // The second edit shows the end time, not a length.
  edtTrimLength->setText(ClockTextMs(range_.EndUs));
}

// Compares each thumb with the position the current range maps to, in order to find which one
// moved. The end is handled first, then the start. ShowRange then snaps the thumbs to what the
// rules accepted.
void TfrmTrim::trcPositionChange() {
  if (showingRange_ || !rules_.CanTrim()) return;
  TTrimRange r = range_;
  int64_t picture = -1;
  if (trcPosition->PositionU() != rules_.EndPosition(r)) {
    r = rules_.WithEnd(r, rules_.EndAt(trcPosition->PositionU()));
    // The last picture kept.
    picture = std::max(r.StartUs, r.EndUs - frameUs_);
  }
  if (trcPosition->PositionL() != rules_.StartPosition(r)) {
    r = rules_.WithStart(r, rules_.StartAt(trcPosition->PositionL()));
    // When both thumbs moved, the start's picture wins.
    picture = r.StartUs;
  }
  range_ = r;
  ShowRange();
  if (picture >= 0) ShowPictureAt(picture);
}

void TfrmTrim::ShowPictureAt(int64_t pts) {
  // Nothing is sought while stopped or before a duration is known.
  if (stopped_ || DurationUs() <= 0) return;
  pictureSeekPts_ = pts;
  pictureSeek_.start();
}

void TfrmTrim::btnDefaultClick() {
  if (!rules_.CanTrim()) return;
  range_ = rules_.Whole();
  ShowRange();
}

int64_t TfrmTrim::PictureTime() {
  // The clock runs on between pictures; the picture's own time is exact.
  int64_t pts = -1;
  // GetCurrentPicture leaves pts at -1 when there is no picture, and then the clock is used.
  player_.GetCurrentPicture(pts);
  return pts >= 0 ? pts : PositionUs();
}

void TfrmTrim::SetStartHere() {
  if (!rules_.CanTrim() || stopped_) return;
  range_ = rules_.WithStart(range_, PictureTime());
  ShowRange();
}

void TfrmTrim::SetEndHere() {
  if (!rules_.CanTrim() || stopped_) return;
  range_ = rules_.WithEnd(range_, PictureTime());
  ShowRange();
}

void TfrmTrim::StepForward() {
  if (stopped_) return;
  // A step wins over a thumb's picture still waiting to be shown.
  pictureSeek_.stop();
  PauseIfPlaying();
  player_.Step();
}

void TfrmTrim::StepBack() {
  if (stopped_ || DurationUs() <= 0) return;
  pictureSeek_.stop();
  PauseIfPlaying();
  // Example: a picture at 1,000,000 µs with 40,000 µs pictures seeks to 960,000 µs. The result
  // never goes below 0.
  SeekTo(std::max<int64_t>(0, PictureTime() - frameUs_), true);
}

bool TfrmTrim::HandleKey(QKeyEvent* event) {
  // Shift is not excluded, so it passes through. Any key not handled here goes to the base dialog.
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    switch (event->key()) {
      case Qt::Key_I: SetStartHere(); return true;
      case Qt::Key_O: SetEndHere(); return true;
      case Qt::Key_Comma: StepBack(); return true;
      case Qt::Key_Period: StepForward(); return true;
      default: break;
    }
  }
  return TPlayerDialog::HandleKey(event);
}

// rules_ decides what is written and whether storing succeeds.
bool TfrmTrim::Apply(TlvFilesRecord& record) const { return rules_.Store(range_, record); }

void TfrmTrim::btnOkClick() { accept(); }
