#include "jobs/ConversionRun.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <QFileInfo>

#include "media/common/MainThread.h"
#include "media/common/MyUtils.h"

TConversionRun::TConversionRun()
    : renderer_([this](int task) -> const TlvFilesRecord* {
        std::lock_guard<std::mutex> g(recordsLock_);
        const auto it = records_.find(task);
        return it == records_.end() ? nullptr : &it->second;
      }) {
  renderer_.OnError = [this](const std::string& line) {
    if (OnHookError) OnHookError(line);
  };
  engine_.OnCustomHook = [this](TCustomConvertEngine* sender, PHookInfo info) {
    int64_t offset = 0;
    if (info) {
      std::lock_guard<std::mutex> g(recordsLock_);
      const auto it = hookOffsets_.find(info->TaskIndex);
      if (it != hookOffsets_.end()) offset = it->second;
    }
    if (offset == 0) return renderer_.EngineCustomHook(sender, info);
    info->PTS += offset;
    renderer_.EngineCustomHook(sender, info);
    info->PTS -= offset;
  };
}

int TConversionRun::FailedCount() const {
  int failed = 0;
  for (const TRunFile& f : files_) failed += f.Outcome != TRunOutcome::Pending && f.Outcome != TRunOutcome::Converted;
  return failed;
}

void TConversionRun::Skip(TRunFile file, const std::string& why) {
  file.Output.clear();
  file.Outcome = TRunOutcome::Skipped;
  file.Message = why;
  files_.push_back(file);
  if (OnFileDone) OnFileDone(files_.back(), TTerminateInfo{-1, false, true, why});
}

bool TConversionRun::AddFile(TJobBuilder& builder, const TlvFilesRecord& source, int code, const QString& zoom,
                             const TFileAdjust& adjust) {
  TRunFile file;
  file.Source = source.SourceFile.toStdString();
  if (QFileInfo(source.SourceFile).isDir()) return Skip(file, "is a folder"), false;
  TAVProbe& probe = engine_.Probe();
  if (!probe.LoadFile(file.Source)) return Skip(file, probe.LastErrMsg()), false;
  const TSourceFacts facts = SourceFactsFromProbe(probe);
  probe.CloseFile();
  TlvFilesRecord record = source;
  TInputOptions in;
  TOutputOptions out;
  try {
    builder.PrepareOptions(code, record, in, out);
    if (!zoom.isEmpty()) record.Zoom = zoom;
    builder.BuildConversionOptions(code, out, facts, record, in);
    if (adjust.Options) adjust.Options(in, out);
  } catch (const TJobError& e) {
    return Skip(file, e.what()), false;
  }
  const int task = engine_.AddTask(file.Source, &in);
  if (task < 0) return Skip(file, engine_.LastError()), false;
  out.CustomHook = NeedsCustomHook(record);
  if (OnOutputChosen) {
    TRunFile chosen = file;
    chosen.Output = out.FileName;
    chosen.Task = task;
    OnOutputChosen(chosen);
  }
  if (!engine_.SetOutputFile(task, out.FileName, &out)) {
    const std::string why = engine_.LastError();
    engine_.RemoveTask(task);
    return Skip(file, why), false;
  }
  file.Output = out.FileName;
  file.Task = task;
  if (!out.DisableVideo) file.VideoEncoder = out.VideoCodec;
  if (const QFileInfo info(source.SourceFile); info.isFile()) sourceBytes_[task] = info.size();
  {
    std::lock_guard<std::mutex> g(recordsLock_);
    records_[task] = record;
    if (adjust.HookOffsetUs != 0) hookOffsets_[task] = adjust.HookOffsetUs;
  }
  byTask_.push_back(files_.size());
  files_.push_back(file);
  return true;
}

bool TConversionRun::AddRawTask(const std::string& input, const std::string& inputLines,
                                const std::vector<std::pair<std::string, std::string>>& outputs) {
  TRunFile file;
  file.Source = input;
  TInputOptions in;
  in.ExtOptions = inputLines;
  const int task = engine_.AddTask(input, &in);
  if (task < 0) return Skip(file, engine_.LastError()), false;
  for (const auto& [name, lines] : outputs) {
    TOutputOptions out;
    out.ExtOptions = lines;
    // The user named the output: written aside, it replaces that name when done.
    out.WriteAside = true;
    if (!engine_.SetOutputFile(task, name, &out)) {
      const std::string why = engine_.LastError();
      engine_.RemoveTask(task);  // removes the outputs made so far
      return Skip(file, why), false;
    }
  }
  file.Output = outputs.empty() ? "" : outputs.front().first;
  file.Task = task;
  byTask_.push_back(files_.size());
  files_.push_back(file);
  return true;
}

void TConversionRun::TaskEnded(TTerminateInfo info, double seconds) {
  ++tasksEnded_;
  TRunFile& file = files_[byTask_[static_cast<size_t>(info.TaskIndex)]];
  file.Seconds = seconds;
  // The task has ended (its notice came), so its kept names are settled.
  const std::vector<TPathFileName>& kept = engine_.Task(info.TaskIndex)->KeptOutputs();
  if (!kept.empty() && !kept.front().empty()) file.Output = kept.front();
  // Converted means an output is there under its name, not merely that the
  // engine came to its end.
  if (info.Finished && !info.Exception && !kept.empty() && kept.front().empty()) {
    info.Finished = false;
    info.Exception = true;
    info.ExceptionMsg = "No output was kept for " + file.Output;
  } else if (info.Finished && !info.Exception && CanWriteAside(file.Output) && !WideFileExists(file.Output)) {
    info.Finished = false;
    info.Exception = true;
    info.ExceptionMsg = "The output " + file.Output + " no longer exists";
  } else if (const auto bytes = sourceBytes_.find(info.TaskIndex);
             info.Finished && !info.Exception && bytes != sourceBytes_.end() && WideFileExists(file.Source) &&
             WideFileSize(file.Source) < bytes->second) {
    // The reader met an early end and took it for the file's: the output
    // holds only a part, so it goes, as a failed task's does.
    info.Finished = false;
    info.Exception = true;
    info.ExceptionMsg = "The source was cut short while it was converted";
    if (CanWriteAside(file.Output)) std::remove(file.Output.c_str());
  }
  if (info.Exception) {
    file.Outcome = TRunOutcome::Failed;
    file.Message = info.ExceptionMsg;
  } else {
    file.Outcome = info.Finished ? TRunOutcome::Converted : TRunOutcome::Stopped;
  }
  if (OnFileDone) OnFileDone(file, info);
  // A fed run may be long: what an ended file held goes now.
  if (next_) {
    {
      std::lock_guard<std::mutex> g(recordsLock_);
      records_.erase(info.TaskIndex);
      hookOffsets_.erase(info.TaskIndex);
    }
    sourceBytes_.erase(info.TaskIndex);
    engine_.RetireTask(info.TaskIndex);
  }
  Feed();
}

void TConversionRun::Feed() {
  if (!feeding_) return;
  const size_t ahead = 2 * static_cast<size_t>(jobs_);
  while (feeding_ && byTask_.size() - tasksEnded_ < ahead)
    if (!next_(*this)) feeding_ = false;
  if (!running_) return;
  engine_.QueueAddedTasks();
  if (!feeding_) engine_.CloseRun();
}

void TConversionRun::BeginRun(int jobs, std::function<void()> over) {
  jobs_ = std::max(jobs, 1);
  running_ = true;
  engine_.OnProgress = [this](TCustomConvertEngine*, PProgressInfo p) {
    if (OnProgress) OnProgress(*p);
  };
  started_ = Clock::now();
  {
    std::lock_guard<std::mutex> g(endsLock_);
    ends_.clear();
  }
  // Notices arrive on the engine's notice thread; files are reported in the
  // main thread.
  engine_.OnTerminate = [this, over = std::move(over)](TCustomConvertEngine*, const TTerminateInfo& info) {
    if (info.TaskIndex < 0) {
      over();
      return;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point begun;
    {
      std::lock_guard<std::mutex> g(endsLock_);
      // A task starts when the run starts or when an earlier one ends and
      // frees its place, in task order.
      const size_t index = static_cast<size_t>(info.TaskIndex);
      const size_t freedBy = index - static_cast<size_t>(jobs_);
      begun = index < static_cast<size_t>(jobs_) ? started_ : freedBy < ends_.size() ? ends_[freedBy] : now;
      ends_.push_back(now);
    }
    // A task stopped before it began has no time.
    const double seconds = begun == now ? -1 : std::chrono::duration<double>(now - begun).count();
    Post([this, info, seconds] { TaskEnded(info, seconds); });
  };
  engine_.StartTask(jobs_);
}

void TConversionRun::EndRun() {
  engine_.OnTerminate = nullptr;
  engine_.OnProgress = nullptr;
  running_ = false;
  // As every 32 files: what the run's last files freed goes back, and the
  // program waits for its next run at the size it began.
  if (next_) engine_.GiveMemoryBack();
}

void TConversionRun::Run(int jobs, const std::function<bool()>& stopAsked) {
  if (byTask_.empty()) return;
  std::atomic<bool> over{false};
  BeginRun(jobs, [&over] {
    over = true;
    WakeMainThreadWaiters();
  });
  bool stopping = false;
  while (!over) {
    WaitServingMainThread([&] { return over.load(); }, std::chrono::milliseconds(100));
    if (!stopping && stopAsked && stopAsked()) {
      stopping = true;
      feeding_ = false;
      engine_.Stop(false);
    }
  }
  // The final notice comes after every task's; their reports may still wait.
  while (ProcessPendingMessages() > 0) {
  }
  EndRun();
}

bool TConversionRun::BeginFeeding(int jobs, TNextFile next) {
  if (running_ || !next) return false;
  jobs_ = std::max(jobs, 1);
  next_ = std::move(next);
  feeding_ = true;
  tasksEnded_ = 0;
  Feed();
  if (byTask_.empty()) return false;
  if (feeding_) engine_.OpenRun();
  return true;
}

bool TConversionRun::Start(int jobs, TNextFile next) { return BeginFeeding(jobs, std::move(next)) && Start(jobs); }

void TConversionRun::Run(int jobs, const std::function<bool()>& stopAsked, TNextFile next) {
  if (BeginFeeding(jobs, std::move(next))) Run(jobs, stopAsked);
}

bool TConversionRun::Start(int jobs) {
  if (byTask_.empty() || running_) return false;
  // The final notice is posted after every task's, so the files are all
  // reported when the run's end is.
  BeginRun(jobs, [this] {
    Post([this] {
      EndRun();
      if (OnRunEnded) OnRunEnded();
    });
  });
  return true;
}

void TConversionRun::Post(std::function<void()> call) {
  ++queued_;
  PostToMainThread([this, call = std::move(call)] {
    // Counted off first: the call may end with this run destroyed.
    --queued_;
    WakeMainThreadWaiters();
    call();
  });
}

TConversionRun::~TConversionRun() {
  OnProgress = nullptr;
  OnFileDone = nullptr;
  OnRunEnded = nullptr;
  StopAndWait();
  // Calls queued for this run hold it; they run (with nobody to tell) first.
  WaitServingMainThread([this] { return queued_.load() == 0; });
}

void TConversionRun::StopAndWait() {
  feeding_ = false;
  if (!running_) return;
  engine_.Stop(true);
  // The final notice is on its way once every task has stopped, and its
  // posted call needs this object alive: wait for it however long it takes.
  WaitServingMainThread([this] { return !running_; });
  while (ProcessPendingMessages() > 0) {
  }
}

void TConversionRun::Stop() {
  feeding_ = false;
  if (running_) engine_.Stop(false);
}

bool TConversionRun::StopTask(int task) {
  // A task still waiting for its place cannot be stopped alone: its notice
  // would start a further task beside the running ones.
  if (!running_ || task < 0 || task >= engine_.TaskCount() || !engine_.Task(task) || !engine_.Task(task)->Running)
    return false;
  engine_.Task(task)->Stop(false);
  return true;
}
