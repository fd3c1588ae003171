#include "ui/mainwindow/RunControl.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "jobs/ConversionsAtOnce.h"
#include "jobs/JobBuilder.h"
#include "jobs/settings/GlobalUnit.h"
#include "jobs/settings/ProfileStore.h"
#include "media/common/FFmpegLogger.h"
#include "media/picture/Bitmap.h"
#include "ui/app/Services.h"
#include "ui/models/FileListModel.h"
#include "ui/windows/ProgressWindow.h"
#include "ui/windows/ShutdownCountdown.h"

namespace {

// The big picture, ten a second.
constexpr int64_t kLargePreviewUs = 100000;

}  // namespace

TRunControl::TRunControl(TFileListModel& model, TGlobalObject& global, TSettingsStore& settings, QWidget* window)
    : model_(model), global_(global), settings_(settings), window_(window) {}

TRunControl::~TRunControl() {
  // The list may be gone already: nothing may report into it now.
  if (run_) {
    run_->OnFileDone = nullptr;
    run_->OnProgress = nullptr;
  }
  StopAndWait();
}

void TRunControl::StopAndWait() {
  if (!Running()) return;
  cancelled_ = true;
  // The rows still learn how their files ended; nothing else happens.
  run_->OnRunEnded = [this] {
    Services().Session->ReleaseSleep();
    if (progress_) progress_->RunEnded();
  };
  run_->Engine().OnPreviewBitmap = nullptr;
  run_->StopAndWait();
}

bool TRunControl::Start() {
  if (Running()) return false;
  if (model_.CheckedCount() == 0) {
    Services().Messages->Show(window_, tr("Warning"), tr("Please select a file by clicking the check box!"),
                              TMsgIcon::Warning);
    return false;
  }
  run_ = std::make_unique<TConversionRun>();
  TConvertEngine& engine = run_->Engine();
  engine.ThreadPriority = PriorityToThreadPriority(settings_.Priority(), engine.ThreadPriority);
  // The progress window draws the run's pictures itself; no separate window.
  engine.SetPreview(false);
  engine.SetPreviewBitmap(true);

  // The builder lives as long as the run: files are set up as places free up.
  profile_ = std::make_unique<TProfileStore>(global_.ProfileFile());
  questions_ = std::make_unique<TMessageJobQuestions>(window_);
  builder_ = std::make_unique<TJobBuilder>(settings_, *profile_, *questions_);
  builder_->SetEncoderResolver(ResolveEncoderWithLibraries);
  taskRow_.clear();
  taskOrder_.clear();
  queue_.clear();
  fed_ = 0;
  skippedLater_.clear();
  std::vector<int64_t> lengths;
  converted_ = failed_ = skipped_ = stopped_ = 0;
  running_.clear();
  ended_.clear();
  stoppedAlone_.clear();
  cancelled_ = false;
  for (int row = 0; row < model_.Count(); ++row) {
    if (!model_.Row(row).Checked) continue;
    queue_.push_back(row);
    model_.SetOutcome(row, TRunOutcome::Pending);
    const TlvFilesRecord& record = model_.Row(row).Record;
    lengths.push_back(record.TrimLength > 0 ? record.TrimLength
                                            : std::max<int64_t>(0, record.Duration * 1000000LL - record.TrimStart));
  }
  estimate_.Begin(lengths);
  code_ = settings_.FormatCode();
  // Each output is noted before it is begun, so a crash can clear its part
  // file.
  run_->OnOutputChosen = [this](const TRunFile& file) {
    // Written at once for the first files; later ones, set up while others
    // run, go with the list's next coalesced write, off the main thread: a
    // long list's file is large.
    model_.MarkConverting({{queue_[fed_ - 1], QString::fromStdString(file.Output)}}, !run_->Running());
  };
  // Files that cannot be converted until the first can make one message;
  // later ones show in their rows and in the message at the end.
  QStringList skipped;
  collectSkips_ = &skipped;
  bool more;
  do more = FeedFile(*run_);
  while (more && run_->Files().back().Task < 0);
  collectSkips_ = nullptr;
  const bool any = !run_->Files().empty() && run_->Files().back().Task >= 0;
  if (!skipped.isEmpty()) {
    Services().Messages->Show(window_, QApplication::applicationDisplayName(),
                              (any ? tr("These files are skipped:\n%1") : tr("No file can be converted:\n%1"))
                                  .arg(skipped.join("\n")),
                              TMsgIcon::Warning);
  }
  if (!any) {
    model_.ClearConverting();
    run_.reset();
    return false;
  }

  run_->OnProgress = [this](const TProgressInfo& info) { Progress(info); };
  run_->OnFileDone = [this](const TRunFile& file, const TTerminateInfo&) { FileDone(file); };
  run_->OnRunEnded = [this] { Ended(); };
  run_->OnHookError = [](const std::string& line) { FFLogger().Log(nullptr, llWarning, line); };
  engine.OnPreviewBitmap = [this](TCustomConvertEngine*, const TPreviewInfo& info) {
    const TBitmap* b = info.Bitmap;
    if (!b || b->Width() <= 0 || b->Height() <= 0) return;
    const QImage picture = QImage(b->Bits(), b->Width(), b->Height(), b->Stride(), QImage::Format_BGR888);
    if (progress_) progress_->RunningFiles()->SetPicture(info.TaskIndex, picture);
    // The big picture follows one file, so it does not flicker between them;
    // the others need pictures only as often as their rows change, and each
    // picture made costs the conversions a little.
    const int featured = FeaturedTask();
    const bool large = featured < 0 || info.TaskIndex == featured;
    if (run_)
      run_->Engine().SetPreviewInterval(info.TaskIndex,
                                        large ? kLargePreviewUs : TRunningFiles::kPictureIntervalMs * int64_t{1000});
    if (!large) return;
    preview_ = picture.copy();
    if (progress_) progress_->SetPreviewPicture(preview_);
  };

  if (!progress_) {
    progress_ = new TfrmProgress(window_);
    connect(progress_, &TfrmProgress::PauseClicked, this, [this] {
      if (run_) run_->Pause();
    });
    connect(progress_, &TfrmProgress::ResumeClicked, this, [this] {
      if (run_) run_->Resume();
    });
    connect(progress_, &TfrmProgress::CancelClicked, this, [this] {
      cancelled_ = true;
      if (run_) {
        run_->Resume();
        run_->Stop();
      }
    });
    connect(progress_, &TfrmProgress::StopFileClicked, this, [this](int task) { StopFile(task); });
    connect(progress_, &TfrmProgress::SnapshotClicked, this, [this] {
      if (!preview_.isNull()) emit SnapshotAsked(preview_, progress_->PreviewBox()->Shown());
    });
  }
  preview_ = QImage();
  progress_->Reset();
  progress_->open();

  QString why;
  if (!Services().Session->InhibitSleep(tr("Converting video files"), &why))
    FFLogger().Log(nullptr, llInfo, "The computer may sleep during the conversion: " + why.toStdString());
  // The first file's encoder stands for all (one format): it tells how many
  // to run at once. The run adds the rest as places free up.
  const std::vector<std::string> encoders(queue_.size() - static_cast<size_t>(skipped_),
                                          run_->Files().back().VideoEncoder);
  jobs_ = ConversionsAtOnce(settings_.ConvertJobs(), QThread::idealThreadCount(), encoders);
  started_ = std::chrono::steady_clock::now();
  run_->Start(jobs_, [this](TConversionRun& run) { return FeedFile(run); });
  FFLogger().Log(nullptr, llInfo, "Converting " + std::to_string(queue_.size()) + " files, " +
                                      std::to_string(jobs_) + " at once");
  emit RunStarted();
  return true;
}

bool TRunControl::FeedFile(TConversionRun& run) {
  if (fed_ >= queue_.size()) return false;
  const int row = queue_[fed_++];
  const int order = static_cast<int>(fed_ - 1);
  const TlvFilesRecord& record = model_.Row(row).Record;
  if (!run.AddFile(*builder_, record, code_)) {
    const QString why = QString::fromStdString(run.Files().back().Message);
    (collectSkips_ ? *collectSkips_ : skippedLater_) << QFileInfo(record.SourceFile).fileName() + ": " + why;
    model_.SetOutcome(row, TRunOutcome::Skipped, why);
    estimate_.FileEnded(order);
    ++skipped_;
    return fed_ < queue_.size();
  }
  const TRunFile& file = run.Files().back();
  taskRow_[file.Task] = row;
  taskOrder_[file.Task] = order;
  model_.SetDestination(row, QString::fromStdString(file.Output));
  return fed_ < queue_.size();
}

void TRunControl::Progress(const TProgressInfo& info) {
  auto it = taskRow_.find(info.TaskIndex);
  if (it == taskRow_.end()) return;
  const int row = it->second;
  const int percent = ProgressPercent(info.CurrentDuration, info.TotalDuration);
  if (percent >= 0) model_.SetProgress(row, QString("%1%").arg(percent));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const int order = taskOrder_[info.TaskIndex];
  estimate_.Progress(order, info.CurrentDuration, info.TotalDuration, info.CurrentSize, wall);
  // A report queued before its file's end must not bring its row back.
  if (!ended_.count(info.TaskIndex)) running_.insert(info.TaskIndex);
  if (!progress_ || !running_.count(info.TaskIndex)) return;
  const QString& source = model_.Row(row).Record.SourceFile;
  progress_->RunningFiles()->ShowFile(info.TaskIndex, source, percent, estimate_.FileSecondsLeft(order));
  // The labels follow the featured file alone; the run's time left with them.
  if (info.TaskIndex != FeaturedTask()) return;
  progress_->ShowProgress(source, order + 1, static_cast<int>(taskRow_.size()), info.CurrentDuration,
                          info.TotalDuration, info.CurrentSize, percent);
  progress_->ShowEstimate(estimate_.FileSecondsLeft(order), estimate_.RunSecondsLeft(),
                          estimate_.FileFinalBytes(order));
}

void TRunControl::FileDone(const TRunFile& file) {
  auto it = taskRow_.find(file.Task);
  if (it == taskRow_.end()) return;
  estimate_.FileEnded(taskOrder_[file.Task]);
  running_.erase(file.Task);
  ended_.insert(file.Task);
  if (progress_) progress_->RunningFiles()->RemoveFile(file.Task);
  const int row = it->second;
  // A name taken while the file was converted gives the output the next one.
  if (file.Outcome != TRunOutcome::Failed) model_.SetDestination(row, QString::fromStdString(file.Output));
  if (file.Outcome != TRunOutcome::Pending) {
    // A file stopped alone says so; a cancelled run's files say "Cancelled".
    QString message = QString::fromStdString(file.Message);
    if (file.Outcome == TRunOutcome::Stopped)
      message = stoppedAlone_.count(file.Task) ? tr("This file was stopped; the output holds what was written.") : QString();
    model_.SetOutcome(row, file.Outcome, message);
  }
  switch (file.Outcome) {
    case TRunOutcome::Converted:
      lastOutput_ = QString::fromStdString(file.Output);
      ++converted_;
      break;
    case TRunOutcome::Stopped:
      ++stopped_;
      break;
    case TRunOutcome::Failed:
    case TRunOutcome::Skipped:
      ++failed_;
      break;
    case TRunOutcome::Pending:
      break;
  }
}

bool TRunControl::StopFile(int task) {
  if (!Running() || !taskRow_.count(task) || !run_->StopTask(task)) return false;
  stoppedAlone_.insert(task);
  return true;
}

void TRunControl::Ended() {
  Services().Session->ReleaseSleep();
  // Files the run never reached (it was stopped) end as stopped.
  for (; fed_ < queue_.size(); ++fed_) {
    model_.SetOutcome(queue_[fed_], TRunOutcome::Stopped);
    ++stopped_;
  }
  if (!skippedLater_.isEmpty())
    Services().Messages->Show(window_, QApplication::applicationDisplayName(),
                              tr("These files are skipped:\n%1").arg(skippedLater_.join("\n")), TMsgIcon::Warning);
  model_.ClearConverting();
  const bool openFolder = progress_ && progress_->OpenFolderAfter();
  const bool powerOff = progress_ && progress_->ShutDownAfter();
  if (progress_) progress_->RunEnded();
  const QString folder = lastOutput_.isEmpty() ? settings_.OutPutDir() : lastOutput_;
  QString summary = (converted_ == 1 ? tr("%1 file converted") : tr("%1 files converted")).arg(converted_);
  summary += tr(", %1 failed, %2 stopped").arg(failed_).arg(stopped_);
  if (skipped_) summary += tr(", %1 skipped").arg(skipped_);
  if (cancelled_) summary += tr("; cancelled");
  Services().Session->Notify(cancelled_ ? tr("Conversion cancelled") : tr("Conversion finished"), summary + ".",
                             converted_ > 0 ? folder : QString());
  const bool cancelled = cancelled_;
  // After-run actions only for a run that was not cancelled.
  if (!cancelled) {
    if (openFolder && converted_ > 0) Services().Desktop->ShowFile(lastOutput_);
    if (powerOff) PowerOff();
  }
  emit RunEnded(cancelled);
}

void TRunControl::PowerOff() {
  auto* countdown = new TShutdownCountdown(window_, PowerOffCountdownSeconds);
  countdown->setAttribute(Qt::WA_DeleteOnClose);
  connect(countdown, &TShutdownCountdown::Expired, this, [this] {
    QString why;
    if (!Services().Power->PowerOff(&why))
      Services().Messages->Show(window_, QApplication::applicationDisplayName(),
                                tr("The computer cannot be shut down: %1").arg(why), TMsgIcon::Warning);
  });
  countdown->open();
}
