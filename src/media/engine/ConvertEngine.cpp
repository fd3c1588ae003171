/*
 * Runs a list of conversion tasks, either one after another in the caller's thread or up to a
 * number at a time on worker threads. Each task reports its end through DoTerminate, which counts
 * finished tasks, starts the next queued one or, once nothing is left, issues the run-wide final
 * notice. The counters and flags shared with workers are guarded by the recursive terminateLock_.
 * In threaded runs, termination notices go to one delivery thread in order. Retired tasks are
 * destroyed on the disposal queue. An open run (OpenRun, StartTask, QueueAddedTasks, CloseRun)
 * lets tasks be appended while workers run.
 */
#include "media/engine/ConvertEngine.h"

#include <algorithm>
#include <utility>

#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/common/MyUtils.h"
#include "media/loader/FFmpegLoader.h"

TCustomConvertEngine::TCustomConvertEngine() = default;

TCustomConvertEngine::~TCustomConvertEngine() {
  // Each task stops its worker and waits for it (serving the main thread
  // meanwhile), so no event handler runs after this; tasks that never ran
  // get no notice. Then the notices on their way are delivered.
  tasks_.clear();
  {
    std::lock_guard<std::mutex> g(noticeLock_);
    noticeQuit_ = true;
  }
  noticeCv_.notify_all();
  if (noticeThread_.joinable()) {
    // The handler may hand work to the main thread; keep serving it.
    WaitServingMainThread([this] {
      std::lock_guard<std::mutex> g(noticeLock_);
      // An empty queue alone is not enough: NoticeLoop pops a notice before running its handler,
      // and noticeBusy_ covers that one in flight.
      return notices_.empty() && !noticeBusy_;
    });
    // noticeQuit_ is already set, so the loop returns once the queue is empty and this join ends.
    noticeThread_.join();
  }
}

void TCustomConvertEngine::CheckIdle(const char* operation) const {
  // Throws, for example, "Cannot AddTask while working." with the operation's name filled in.
  if (working_) throw FFmpegException(Format("Cannot %s while working.", operation));
}

// Reads the task's own ListIndex, which RemoveTask renumbers; a null sender gives -1.
int TCustomConvertEngine::IndexOf(const TCustomFFmpeg* task) const { return task ? task->ListIndex : -1; }

bool TCustomConvertEngine::Appendable(int taskIndex) const {
  std::lock_guard<std::recursive_mutex> g(terminateLock_);
  // Appendable means added but neither started nor queued. With nextTaskIndex_ 3, tasksToStart_ 2
  // and 7 tasks, only indices 5 and 6 pass.
  return open_ && taskIndex >= nextTaskIndex_ + tasksToStart_ && taskIndex < TaskCount();
}

void TCustomConvertEngine::SetPreview(bool value) {
  preview_ = value;
  // Entries may be null once retired, hence the check.
  for (auto& t : tasks_)
    if (t) t->SetPreviewFlag(pfPreviewWindow, value);
}

void TCustomConvertEngine::SetPreviewBitmap(bool value) {
  previewBitmap_ = value;
  for (auto& t : tasks_)
    if (t) t->SetPreviewFlag(pfPreviewBitmap, value);
}

bool TCustomConvertEngine::LoadLibraries(const TPathFileName& folder) {
  SetLibraryPath(folder);
  if (LoadLibrarySet(EngineLibraries)) return true;
  lastError_ = GetLastErrMsg();
  return false;
}

int TCustomConvertEngine::AddTask(const TPathFileName& fileName, const TInputOptions* options) {
  {
    std::lock_guard<std::recursive_mutex> g(terminateLock_);
    // While a run is open, adding is allowed even though the engine is working.
    if (!open_) CheckIdle("AddTask");
  }
  if (!AreLoaded(EngineLibraries)) {
    lastError_ = "libav not loaded.";
    return -1;
  }
  auto task = std::make_unique<TFFmpeg>();
  try {
    task->ResetOptions();
    task->SetVerbosity(verbosity_);
    task->SetPreviewFlags((preview_ ? pfPreviewWindow : 0) | (previewBitmap_ ? pfPreviewBitmap : 0));
    task->Callbacks.preview = [this](TCustomFFmpeg* s, const TBitmap* b, int64_t pts, int n) {
      DoPreviewBitmap(s, b, pts, n);
    };
    // The input count before opening is the slot the new input will take, so its options and probe
    // land at the matching index.
    const int slot = task->InputCount();
    if (options) {
      auto copy = std::make_unique<TInputOptions>(*options);
      // The record is copy-constructed, so the caller's record keeps its empty FileName; only the
      // copy gets the task's file name.
      if (copy->FileName.empty()) copy->FileName = fileName;
      task->ApplyInputRecord(*copy);
      task->InputOptions[slot] = std::move(copy);
    }
    // On failure the unique_ptr frees the half-built task on return.
    if (!task->OpenInputFile(fileName)) {
      lastError_ = task->LastErrMsg();
      return -1;
    }
    if (!task->InputProbes[slot]) task->InputProbes[slot] = std::make_unique<TAVProbe>();
    task->InputProbes[slot]->AttachContext(task->InputContext(slot));
    // Progress and terminate callbacks are set only after the input opened; a task that fails
    // earlier returns -1 without them.
    task->Callbacks.progress = [this](TCustomFFmpeg* s, int fi, int64_t td, int64_t cd, int64_t cs, float br, float q,
                                      int fps, int fn) { DoProgress(s, fi, td, cd, cs, br, q, fps, fn); };
    task->Callbacks.terminate = [this](TCustomFFmpeg* s) { DoTerminate(s); };
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return -1;
  }
  // Appended under terminateLock_ because workers of an open run read the list under that lock.
  // ListIndex is the position the task is about to take.
  std::lock_guard<std::recursive_mutex> g(terminateLock_);
  task->ListIndex = TaskCount();
  tasks_.push_back(std::move(task));
  return static_cast<int>(tasks_.size()) - 1;
}

bool TCustomConvertEngine::SetOutputFile(int taskIndex, const TPathFileName& fileName, const TOutputOptions* options) {
  // During a run only appendable tasks may be changed; at() throws std::out_of_range for an index
  // outside the list.
  if (!Appendable(taskIndex)) CheckIdle("SetOutputFile");
  TFFmpeg* task = tasks_.at(taskIndex).get();
  const int slot = task->OutputCount();
  if (slot >= task->MaxFiles) {
    lastError_ = Format("max output files %d reached", task->MaxFiles);
    return false;
  }
  try {
    bool join = false;
    if (options) {
      auto copy = std::make_unique<TOutputOptions>(*options);
      if (copy->FileName.empty()) copy->FileName = fileName;
      // Two-pass planning happens on the copy before any file is opened.
      if (copy->TwoPass) task->PlanTwoPasses(slot, *copy);
      // Opening consumes per-input settings, so the files come before the record.
      task->OpenFilesBeside(*copy);
      task->OutputOptions[slot] = std::move(copy);
      task->ApplyOutputRecord(*task->OutputOptions[slot]);
      if (options->CustomHook) {
        task->CustomHookEnabled = true;
        task->Callbacks.hook = [this](TCustomFFmpeg* s, TBitmap* b, bool* stop, bool* update, int64_t pts, int n) {
          DoCustomHook(s, b, stop, update, pts, n);
        };
      }
      join = options->Join;
    } else if (task->OutputOptions[slot]) {
      InitOutputOptions(*task->OutputOptions[slot]);
    }
    if (task->OpenOutputFile(fileName, join, task->OutputOptions[slot].get()) < 0) {
      lastError_ = task->LastErrMsg();
      if (task->OutputOptions[slot]) InitOutputOptions(*task->OutputOptions[slot]);
      return false;
    }
    if (options) task->ApplyNewStreamLines(*task->OutputOptions[slot]);
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

void TCustomConvertEngine::RemoveTask(int taskIndex) {
  // An open run may take back the task it added last, before queuing it.
  if (!(Appendable(taskIndex) && taskIndex == TaskCount() - 1)) CheckIdle("RemoveTask");
  if (taskIndex < 0 || taskIndex >= TaskCount())
    throw FFmpegException(Format("List index out of bounds (%d)", taskIndex));
  std::lock_guard<std::recursive_mutex> g(terminateLock_);
  tasks_.erase(tasks_.begin() + taskIndex);
  // Later tasks shift down, so their ListIndex is renumbered: removing index 2 of 5 makes tasks 3
  // and 4 into 2 and 3.
  for (int i = taskIndex; i < TaskCount(); ++i)
    if (tasks_[static_cast<size_t>(i)]) tasks_[static_cast<size_t>(i)]->ListIndex = i;
}

void TCustomConvertEngine::ClearTasks() {
  // working_ stays true after a run ends, since only this method clears it. Clearing is therefore
  // allowed once allFinished_ is set.
  if (working_ && !allFinished_) throw FFmpegException("Cannot ClearTasks while working.");
  tasks_.clear();
  lastError_.clear();
  std::lock_guard<std::recursive_mutex> g(terminateLock_);
  finishedCount_ = 0;
  nextTaskIndex_ = -1;
  tasksToStart_ = 0;
  allFinished_ = false;
  threaded_ = false;
  working_ = false;
  open_ = false;
  idleSlots_ = 0;
}

void TCustomConvertEngine::RetireTask(int taskIndex) {
  // A waiting Stop is still walking tasks_, so moving an entry out now is deferred; the outermost
  // Stop retires these afterwards.
  if (waitingStops_ > 0) {
    retireAfterStop_.push_back(taskIndex);
    return;
  }
  std::unique_ptr<TFFmpeg> retired;
  {
    std::lock_guard<std::recursive_mutex> g(terminateLock_);
    // Only tasks already started (index below nextTaskIndex_), already notified and no longer
    // running are retired.
    if (taskIndex < 0 || taskIndex >= TaskCount() || taskIndex >= nextTaskIndex_) return;
    TFFmpeg* task = tasks_[static_cast<size_t>(taskIndex)].get();
    if (!task || !task->TerminateNotified || task->Running) return;
    retired = std::move(tasks_[static_cast<size_t>(taskIndex)]);
  }
  // Destroyed in the disposal thread: it waits for the task's thread to
  // finish and frees its codecs and buffers, tens of milliseconds at times.
  disposal_.Post([task = std::shared_ptr<TFFmpeg>(std::move(retired))] {});
  // Every 32nd retirement, at 32, 64 and so on, also posts a memory give-back.
  if (++retired_ % 32 == 0) GiveMemoryBack();
}

// The queue runs calls in order, so this runs after every retirement posted before it.
void TCustomConvertEngine::GiveMemoryBack() { disposal_.Post(GiveFreedMemoryBack); }

void TCustomConvertEngine::SetPreviewInterval(int taskIndex, int64_t us) {
  // The list changes only in the caller's thread, and the preview handler
  // may run while a worker holds the terminate lock: none taken here.
  if (taskIndex < 0 || taskIndex >= TaskCount()) return;
  if (TFFmpeg* task = tasks_[static_cast<size_t>(taskIndex)].get()) task->PreviewIntervalUs = us;
}

void TCustomConvertEngine::OpenRun() {
  CheckIdle("OpenRun");
  std::lock_guard<std::recursive_mutex> g(terminateLock_);
  open_ = true;
}

void TCustomConvertEngine::QueueAddedTasks() {
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> g(terminateLock_);
      // Only a working threaded run hands out added tasks.
      if (!working_ || !threaded_) return;
      // A stopped run starts nothing further.
      if (!open_ && tasksToStart_ == 0) return;
      // Recomputed from the list length: with 10 tasks and nextTaskIndex_ 6, four wait to start.
      tasksToStart_ = TaskCount() - nextTaskIndex_;
      if (idleSlots_ <= 0 || tasksToStart_ <= 0) return;
      // Each start uses up one idle place. The loop ends when either places or tasks run out.
      --idleSlots_;
    }
    StartNextTask();
  }
}

void TCustomConvertEngine::CloseRun() {
  std::lock_guard<std::recursive_mutex> g(terminateLock_);
  if (!open_) return;
  QueueAddedTasks();
  open_ = false;
  // DoTerminate gives no final notice while the run is open, so if every task already ended,
  // closing the run gives it here.
  if (working_ && threaded_ && !allFinished_ && tasksToStart_ < 1 && finishedCount_ >= TaskCount()) FinalNotice();
}

void TCustomConvertEngine::StartTask(int threadCount) {
  CheckIdle("StartTask");
  std::unique_lock<std::recursive_mutex> g(terminateLock_);
  finishedCount_ = 0;
  nextTaskIndex_ = 0;
  tasksToStart_ = TaskCount();
  allFinished_ = false;
  threaded_ = threadCount > 0;
  // An open run keeps all threadCount places, since tasks may still come. Otherwise they are
  // capped at the task count: 4 threads and 2 tasks give 2. StartNextTask uses this for
  // ThreadShare.
  runSlots_ = open_ ? threadCount : std::min(threadCount, TaskCount());
  working_ = true;
  // An unthreaded run cannot stay open, since nothing could append while it runs here.
  if (!threaded_) open_ = false;
  // A closed run with no tasks ends at once through the final notice. An open one waits for tasks
  // to be added.
  if (tasks_.empty() && !open_) {
    // Nothing to run: the run is over at once.
    DoTerminate(nullptr);
    return;
  }
  if (!threaded_) {
    // Each task runs to its end here; its notice starts nothing further.
    g.unlock();
    while (true) {
      {
        std::lock_guard<std::recursive_mutex> l(terminateLock_);
        // DoTerminate starts the next task only in threaded runs, so this loop does it here,
        // re-reading tasksToStart_ under the lock each time.
        if (tasksToStart_ <= 0) break;
      }
      StartNextTask();
    }
    return;
  }
  while (tasksToStart_ > 0 && threadCount-- > 0) StartNextTask();
  if (open_) idleSlots_ = std::max(threadCount, 0);
}

void TCustomConvertEngine::StartNextTask() {
  TFFmpeg* task;
  {
    std::lock_guard<std::recursive_mutex> g(terminateLock_);
    if (tasksToStart_ <= 0) return;
    --tasksToStart_;
    task = tasks_[nextTaskIndex_++].get();
    // Milliseconds to microseconds: 500 ms becomes 500000.
    task->ProgressIntervalUs = static_cast<int64_t>(progressIntervalMs_) * 1000;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // Cores are divided among the run's places: 8 cores and 3 places give 2 each. The value is 0
    // when only one task runs at a time or the core count is unknown.
    task->ThreadShare = runSlots_ > 1 && cores > 0 ? std::max(1, cores / runSlots_) : 0;
  }
  // Started outside the lock.
  task->Start(threaded_, ThreadPriority);
}

void TCustomConvertEngine::Pause() {
  for (auto& t : tasks_)
    if (t) t->Pause();
}

void TCustomConvertEngine::Resume() {
  for (auto& t : tasks_)
    if (t) t->Resume();
}

void TCustomConvertEngine::Stop(bool wait) {
  {
    std::lock_guard<std::recursive_mutex> g(terminateLock_);
    // No further task is started, by this run's notices or by QueueAddedTasks.
    tasksToStart_ = 0;
    // Nothing more comes; an open run whose tasks have all ended is over now.
    const bool wasOpen = open_;
    open_ = false;
    // Otherwise the last task's DoTerminate, now seeing open_ false, gives the final notice.
    if (wasOpen && working_ && threaded_ && !allFinished_ && finishedCount_ >= TaskCount()) FinalNotice();
  }
  // Stop may be re-entered while a waiting Stop serves the main thread; the count lets only the
  // outermost one retire the deferred tasks.
  if (wait) ++waitingStops_;
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (tasks_[i]) tasks_[i]->Stop(wait);
  if (wait && --waitingStops_ == 0)
    for (const int task : std::exchange(retireAfterStop_, {})) RetireTask(task);
}

TAVProbe* TCustomConvertEngine::InputProbe(int taskIndex, int inputIndex) {
  if (taskIndex < 0 || taskIndex >= TaskCount() || inputIndex < 0 || inputIndex >= MAX_FILES) return nullptr;
  // A retired task gives nullptr.
  return tasks_[taskIndex] ? tasks_[taskIndex]->InputProbes[inputIndex].get() : nullptr;
}

void TCustomConvertEngine::RunEvent(const std::function<void()>& event) {
  if (TriggerEventInMainThread)
    CallInMainThread(event);
  else
    event();
}

void TCustomConvertEngine::DoCustomHook(TCustomFFmpeg* sender, TBitmap* bitmap, bool* stopHook, bool* update,
                                        int64_t pts, int frameNumber) {
  // The handler is taken once, so clearing it during the call does not affect this frame.
  const TCustomHookEvent handler = OnCustomHook.Get();
  if (!handler) return;
  // One shared hookInfo_ serves all tasks, so hooks run one at a time under hookLock_.
  std::lock_guard<std::mutex> g(hookLock_);
  hookInfo_.TaskIndex = IndexOf(sender);
  hookInfo_.Bitmap = bitmap;
  hookInfo_.FrameNumber = frameNumber;
  hookInfo_.PTS = pts;
  hookInfo_.Update = *update;
  hookInfo_.StopHook = *stopHook;
  bitmap->Lock();
  try {
    handler(this, &hookInfo_);
  } catch (...) {
    bitmap->Unlock();
    throw;
  }
  bitmap->Unlock();
  *update = hookInfo_.Update;
  *stopHook = hookInfo_.StopHook;
}

void TCustomConvertEngine::DoPreviewBitmap(TCustomFFmpeg* sender, const TBitmap* bitmap, int64_t pts,
                                           int frameNumber) {
  if (!OnPreviewBitmap) return;
  TPreviewInfo info;
  info.TaskIndex = IndexOf(sender);
  info.Bitmap = bitmap;
  info.FrameNumber = frameNumber;
  info.PTS = pts;
  // info lives in this frame and is captured by reference, which relies on RunEvent finishing the
  // event before returning.
  RunEvent([&] { OnPreviewBitmap(this, info); });
}

void TCustomConvertEngine::DoProgress(TCustomFFmpeg* sender, int fileIndex, int64_t totalDuration,
                                      int64_t currentDuration, int64_t currentSize, float bitRate, float quality,
                                      int fps, int frameNumber) {
  if (!OnProgress) return;
  TProgressInfo info;
  info.TaskIndex = IndexOf(sender);
  info.FileIndex = fileIndex;
  info.FrameNumber = frameNumber;
  info.FPS = fps;
  info.Quality = quality;
  info.BitRate = bitRate;
  info.CurrentSize = currentSize;
  info.CurrentDuration = currentDuration;
  info.TotalDuration = totalDuration;
  RunEvent([&] { OnProgress(this, &info); });
}

void TCustomConvertEngine::DeliverTerminate(const TTerminateInfo& info) {
  if (!OnTerminate) return;
  // Unthreaded runs call the handler directly in this thread.
  if (!threaded_) {
    OnTerminate(this, info);
    return;
  }
  {
    std::lock_guard<std::mutex> g(noticeLock_);
    notices_.push_back(info);
    // The delivery thread is started on the first notice, under noticeLock_, so only one is ever
    // started.
    if (!noticeThread_.joinable()) noticeThread_ = std::thread([this] { NoticeLoop(); });
  }
  noticeCv_.notify_all();
}

void TCustomConvertEngine::NoticeLoop() {
  std::unique_lock<std::mutex> g(noticeLock_);
  for (;;) {
    noticeCv_.wait(g, [&] { return !notices_.empty() || noticeQuit_; });
    if (notices_.empty()) return;
    TTerminateInfo info = notices_.front();
    notices_.pop_front();
    // Set before unlocking, so the destructor's wait does not see an empty queue while the handler
    // still runs.
    noticeBusy_ = true;
    const TTerminateEvent handler = OnTerminate.Get();
    // The handler runs unlocked, so it may take long or call into the engine without blocking new
    // notices.
    g.unlock();
    if (handler) handler(this, info);
    g.lock();
    noticeBusy_ = false;
    noticeCv_.notify_all();
    g.unlock();
    WakeMainThreadWaiters();  // never under noticeLock_: the waiter's test takes it
    g.lock();
  }
}

void TCustomConvertEngine::FinalNotice() {
  // -1 where a task's index goes marks the run-wide notice.
  terminateInfo_ = TTerminateInfo{-1, true, false, ""};
  DeliverTerminate(terminateInfo_);
  // In a threaded run the notice was only queued, so allFinished_ may be set before its handler
  // runs.
  allFinished_ = true;
}

void TCustomConvertEngine::DoTerminate(TCustomFFmpeg* sender) {
  // Recursive: StartTask reaches here with the lock held, and StartNextTask takes it again.
  std::lock_guard<std::recursive_mutex> g(terminateLock_);
  if (!sender) {
    FinalNotice();
    return;
  }
  // terminateInfo_ is reused under the lock, and the delivery queue stores its own copy.
  terminateInfo_.TaskIndex = IndexOf(sender);
  terminateInfo_.Finished = sender->Finished;
  terminateInfo_.Exception = sender->ExceptionRaised;
  terminateInfo_.ExceptionMsg = sender->ExceptionMsg;
  DeliverTerminate(terminateInfo_);
  ++finishedCount_;
  // With 3 tasks on 2 threads, the first to end starts task 3, and the third ending makes
  // finishedCount_ 3 of 3 and gives the final notice.
  if (tasksToStart_ < 1) {
    if (open_)
      ++idleSlots_;  // the run goes on when a task is queued or it is closed
    else if (finishedCount_ >= TaskCount())
      FinalNotice();
  } else if (threaded_) {
    StartNextTask();
  }
}
