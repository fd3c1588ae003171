// The conversion engine component: a list of tasks run one after another or
// several at a time on worker threads, reporting through four events.
//
// All operations are called from the main thread. Events: see EngineTypes.h
// for the thread each one runs on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/common/FFBaseComponent.h"
#include "media/common/Threads.h"
#include "media/engine/EngineTypes.h"
#include "media/engine/FFmpeg.h"
#include "media/probe/AVProbe.h"

class TCustomConvertEngine : public TFFBaseComponent {
 public:
  TCustomConvertEngine();
  ~TCustomConvertEngine() override;
  TCustomConvertEngine(const TCustomConvertEngine&) = delete;
  TCustomConvertEngine& operator=(const TCustomConvertEngine&) = delete;

  std::string Version() const { return "3.3"; }
  bool Preview() const { return preview_; }
  void SetPreview(bool value);
  bool PreviewBitmap() const { return previewBitmap_; }
  void SetPreviewBitmap(bool value);
  int ProgressInterval() const { return progressIntervalMs_; }
  void SetProgressInterval(int ms) { progressIntervalMs_ = ms <= 100 ? 100 : ms; }
  TThreadPriority ThreadPriority = tpNormal;
  std::atomic<bool> TriggerEventInMainThread{true};
  // Set and cleared from the main thread at any time, also during a run: a
  // call looks the handler up when it runs (see TGuardedHandler).
  TGuardedHandler<TCustomHookEvent> OnCustomHook;
  TGuardedHandler<TPreviewBitmapEvent> OnPreviewBitmap;
  TGuardedHandler<TProgressEvent> OnProgress;
  TGuardedHandler<TTerminateEvent> OnTerminate;

  bool LoadLibraries(const TPathFileName& folder);
  // The task's list index, or -1 with LastError set.
  int AddTask(const TPathFileName& fileName, const TInputOptions* options = nullptr);
  bool SetOutputFile(int taskIndex, const TPathFileName& fileName, const TOutputOptions* options = nullptr);
  void RemoveTask(int taskIndex);
  void ClearTasks();
  // > 0: worker threads, at most that many tasks at once; <= 0: every task
  // runs here, one after another, before this returns.
  void StartTask(int threadCount);
  // An open run lets a long list be set up as places free up instead of all
  // at once: OpenRun before StartTask; while it works, AddTask and
  // SetOutputFile may add tasks, which QueueAddedTasks hands to the run (a
  // free place starts one at once). The run ends only after CloseRun, which
  // queues what was added and says nothing more comes. Threaded runs only.
  void OpenRun();
  void QueueAddedTasks();
  void CloseRun();
  // Frees an ended task of a long run; its index stays taken and Task()
  // gives nullptr for it from then on. What it held is freed in a thread of
  // its own, so the caller does not wait for that (and now and then handed
  // back to the system: a run of thousands of files stays at the size of its
  // first ones).
  void RetireTask(int taskIndex);
  // Hands what the allocator keeps freed back to the system once the tasks
  // retired so far are gone (in the same thread, without waiting for it).
  void GiveMemoryBack();
  // The least time between a running task's preview pictures (default
  // 100 ms); from the thread that adds the tasks, its preview handler included.
  void SetPreviewInterval(int taskIndex, int64_t us);
  void Pause();
  void Resume();
  void Stop(bool wait);
  int TaskCount() const { return static_cast<int>(tasks_.size()); }
  TAVProbe* InputProbe(int taskIndex, int inputIndex);
  TAVProbe& Probe() { return probe_; }
  std::string LastError() const { return lastError_; }
  TFFmpeg* Task(int index) { return tasks_.at(index).get(); }  // nullptr once retired
  bool Working() const { return working_; }
  bool AllFinished() const { return allFinished_; }

 protected:
  virtual void DoCustomHook(TCustomFFmpeg* sender, TBitmap* bitmap, bool* stopHook, bool* update, int64_t pts,
                            int frameNumber);
  virtual void DoPreviewBitmap(TCustomFFmpeg* sender, const TBitmap* bitmap, int64_t pts, int frameNumber);
  virtual void DoProgress(TCustomFFmpeg* sender, int fileIndex, int64_t totalDuration, int64_t currentDuration,
                          int64_t currentSize, float bitRate, float quality, int fps, int frameNumber);
  virtual void DoTerminate(TCustomFFmpeg* sender);

 private:
  void CheckIdle(const char* operation) const;
  // In the main thread (the worker waits) when TriggerEventInMainThread, else here.
  void RunEvent(const std::function<void()>& event);
  int IndexOf(const TCustomFFmpeg* task) const;
  // Tasks an open run may still change: added and not yet queued.
  bool Appendable(int taskIndex) const;
  void StartNextTask();
  void FinalNotice();
  void DeliverTerminate(const TTerminateInfo& info);
  void NoticeLoop();

  std::string lastError_;
  // Changed only by the main thread: while idle, or appended to during an open
  // run under terminateLock_ (workers read it under that lock; a task's own
  // index they read from the task).
  std::vector<std::unique_ptr<TFFmpeg>> tasks_;
  // A stop that waits serves the main thread's queue, where a long run
  // retires ended tasks: those it may be waiting on are retired after it.
  int waitingStops_ = 0;
  std::vector<int> retireAfterStop_;
  int retired_ = 0;
  TAVProbe probe_;
  bool preview_ = false, previewBitmap_ = false;
  int progressIntervalMs_ = 500;
  // -- guarded by terminateLock_:
  int finishedCount_ = 0;
  int nextTaskIndex_ = -1;
  int tasksToStart_ = 0;
  bool threaded_ = false;
  bool open_ = false;  // OpenRun .. CloseRun
  int idleSlots_ = 0;  // places of an open run waiting for a task
  int runSlots_ = 0;   // tasks the run runs at once
  // --
  std::atomic<bool> allFinished_{false};
  std::atomic<bool> working_{false};
  int verbosity_ = 1;
  // Hook events of all tasks run one at a time: a handler may keep state.
  std::mutex hookLock_;
  THookInfo hookInfo_;  // guarded by hookLock_
  // Preview and progress events each fill a record of their own, so no lock
  // is held while a worker waits for the main thread.
  mutable std::recursive_mutex terminateLock_;
  TTerminateInfo terminateInfo_;  // guarded by terminateLock_
  // Threaded runs hand termination notices to one delivery thread, in order,
  // without waiting for the handler.
  std::mutex noticeLock_;
  std::condition_variable noticeCv_;
  std::deque<TTerminateInfo> notices_;  // guarded by noticeLock_
  bool noticeBusy_ = false;             // guarded by noticeLock_
  bool noticeQuit_ = false;             // guarded by noticeLock_
  std::thread noticeThread_;
  // Last, so it is the first member to go: retired tasks end before the rest.
  TBackgroundQueue disposal_;
};

class TConvertEngine : public TCustomConvertEngine {};
