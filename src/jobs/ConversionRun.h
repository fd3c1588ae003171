// The batch run that the command line and the windows drive: for each file it
// probes the source, builds the engine's options from the file's record and
// the chosen format, and adds the task with its output and its effects hook;
// then it runs the tasks, a given number at a time, and reports each file's end
// in the main thread. No widgets.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jobs/FilesRecord.h"
#include "jobs/JobBuilder.h"
#include "jobs/effects/WatermarkRenderer.h"
#include "media/engine/ConvertEngine.h"

// How a file of a run ended. Each front end words it; the reason of a failed
// or skipped file is the run file's Message.
enum class TRunOutcome {
  Pending,    // not ended yet
  Converted,  // its output is there, complete, under its name
  Stopped,    // stopped on request: the output is closed properly but partial
  Failed,     // its task ended with an error
  Skipped,    // it never got a task (cannot be read, no options, no output)
};

// One file of a run and how it ended.
struct TRunFile {
  std::string Source, Output;  // Output: empty until the task has one
  int Task = -1;               // the engine's task; -1 when it never got one
  TRunOutcome Outcome = TRunOutcome::Pending;
  std::string Message;  // why it failed or was skipped; empty otherwise
  double Seconds = -1;  // how long it ran; -1 when it never ran
  // The output's video encoder: "" for sound only or a raw task.
  std::string VideoEncoder;
};

// What a caller changes of a file's task after the builder made its options:
// a piece of a file converted in parallel takes a part of the pictures only.
struct TFileAdjust {
  // Called on the built options before the task is set up; may be empty.
  std::function<void(TInputOptions&, TOutputOptions&)> Options;
  // Added to the picture times the effects hook sees, so watermark time
  // ranges count from the start of the whole conversion, not of the piece.
  int64_t HookOffsetUs = 0;
};

class TConversionRun {
 public:
  TConversionRun();
  ~TConversionRun();
  TConversionRun(const TConversionRun&) = delete;
  TConversionRun& operator=(const TConversionRun&) = delete;

  TConvertEngine& Engine() { return engine_; }

  // Adds a file converted to format code with the record's edits (zoom, when
  // not empty, replaces the format's), as builder makes its options. False
  // when it cannot be converted: the file is then listed, skipped, with the
  // reason, and OnFileDone has been called.
  bool AddFile(TJobBuilder& builder, const TlvFilesRecord& record, int code, const QString& zoom = {},
               const TFileAdjust& adjust = {});
  // A task from engine option lines: an input and one or more outputs.
  bool AddRawTask(const std::string& input, const std::string& inputLines,
                  const std::vector<std::pair<std::string, std::string>>& outputs);

  // Runs the added tasks, at most jobs at once, and returns when every one has
  // ended. stopAsked is tested while waiting; once it says yes the run stops
  // (outputs closed properly). The main thread's queue is served meanwhile.
  void Run(int jobs, const std::function<bool()>& stopAsked = {});
  // The same with the files added as places free up (see Start below).
  void Run(int jobs, const std::function<bool()>& stopAsked, std::function<bool(TConversionRun&)> next);
  // The same without waiting, for a program whose event loop serves the main
  // thread's queue: OnRunEnded follows the last OnFileDone. False when there
  // is nothing to run (OnRunEnded is not called then).
  bool Start(int jobs);
  // Adds the following file (AddFile or AddRawTask) and says whether any is
  // left.
  using TNextFile = std::function<bool(TConversionRun&)>;
  // Start with the files added as places free up: next is called until about
  // twice jobs files wait set up beside those running, and again as each
  // ends. A long list so starts at once and holds few files open. Stopping
  // ends the feed: files not added by then are never reported.
  bool Start(int jobs, TNextFile next);
  // Asks the running tasks to stop; their outputs are closed properly and
  // each ends as stopped.
  void Stop();
  // Asks one running task to stop; it ends as stopped, the others go on.
  // False when that task is not running.
  bool StopTask(int task);
  // Stops and waits for the tasks (serving the main thread's queue), then
  // delivers what is still queued: for a program that is closing.
  void StopAndWait();
  void Pause() { engine_.Pause(); }
  void Resume() { engine_.Resume(); }
  bool Running() const { return running_; }

  const std::vector<TRunFile>& Files() const { return files_; }
  // Files that ended without being converted: failed, skipped or stopped.
  int FailedCount() const;

  // In the main thread. OnProgress: each task's reports. OnFileDone: a file
  // ended (also a file that could not be added); info is its engine notice,
  // or a made-up one for a file without a task.
  std::function<void(const TProgressInfo&)> OnProgress;
  std::function<void(const TRunFile&, const TTerminateInfo&)> OnFileDone;
  // In the caller's thread, from AddFile: the file's output is chosen and is
  // about to be made (its part file claimed).
  std::function<void(const TRunFile&)> OnOutputChosen;
  // Text the effects hook could not draw (on a worker thread).
  std::function<void(const std::string&)> OnHookError;
  // In the main thread, after a Start()ed run ended.
  std::function<void()> OnRunEnded;

 private:
  using Clock = std::chrono::steady_clock;
  void Skip(TRunFile file, const std::string& why);
  void TaskEnded(TTerminateInfo info, double seconds);
  // Hooks up the engine's events; over is set on the run's final notice.
  void BeginRun(int jobs, std::function<void()> over);
  void EndRun();
  // Hands call to the main thread, counted until it runs.
  void Post(std::function<void()> call);
  // Sets up files until enough wait beside the running ones.
  void Feed();
  // Sets up the first files of a fed run; false when none could be.
  bool BeginFeeding(int jobs, TNextFile next);

  TConvertEngine engine_;
  TWatermarkRenderer renderer_;
  std::vector<TRunFile> files_;
  std::vector<size_t> byTask_;  // task index -> position in files_
  // Task index -> its record: read by the hook on worker threads while a fed
  // run adds to it, so both go through recordsLock_.
  std::map<int, TlvFilesRecord> records_;
  std::map<int, int64_t> hookOffsets_;  // as records_: task -> TFileAdjust::HookOffsetUs
  // Task -> its source's size in bytes when it was added (regular files only;
  // main thread): a source that shrank meanwhile was read short.
  std::map<int, int64_t> sourceBytes_;
  std::mutex recordsLock_;
  TNextFile next_;
  bool feeding_ = false;
  size_t tasksEnded_ = 0;
  // When tasks ended, in the order they did (notice thread; guarded by endsLock_).
  std::mutex endsLock_;
  std::vector<Clock::time_point> ends_;
  Clock::time_point started_;
  int jobs_ = 1;
  std::atomic<bool> running_{false};
  std::atomic<int> queued_{0};  // calls posted for this run and not yet run
};
