// Run control of a task: the worker thread, stop, pause and the notice.
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/engine/FFmpeg.h"
#include "media/loader/FFmpegLoader.h"

TInputOptions::TInputOptions() : StartTime(AV_NOPTS_VALUE) {}
TOutputOptions::TOutputOptions() : StartTime(AV_NOPTS_VALUE), RecordingTime(AV_NOPTS_VALUE) {}
void InitInputOptions(TInputOptions& o) { o = TInputOptions{}; }
void InitOutputOptions(TOutputOptions& o) { o = TOutputOptions{}; }

namespace {

// Our priorities on Linux: idle is the idle class, the lower ones are nice
// levels; raising needs a permission the user rarely has and is then skipped.
void ApplyThreadPriority(TThreadPriority priority) {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (priority == tpIdle) {
    sched_param p{};
    sched_setscheduler(0, SCHED_IDLE, &p);
    return;
  }
  static const int kNice[] = {19, 19, 10, 0, -5, -10, -15};
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[priority]);
}

// Waits for a signal; a main thread keeps serving its hand-off queue meanwhile,
// since the thread it waits for may be waiting there.
void WaitServing(TSignal& signal) {
  WaitServingMainThread([&] { return signal.IsSet(); });
}

}  // namespace

TCustomFFmpeg::TCustomFFmpeg() { ClearOptionContexts(opts_); }

TCustomFFmpeg::~TCustomFFmpeg() {
  if (Running) Stop(true);
  WaitForThread();
  if (noticeThread_.joinable()) noticeThread_.join();
  ReleaseSetup();
}

void TFFmpeg::DetachInputs() {
  for (auto& probe : InputProbes)
    if (probe) probe->CloseFile();
}

TFFmpeg::~TFFmpeg() {
  if (Running) Stop(true);
  WaitForThread();
  DetachInputs();
  if (!passFolder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(passFolder_, ignored);
  }
}

void TCustomFFmpeg::ScaleVideoBitRate(int fileIndex, double factor) {
  for (TOutputStreamState& ost : ost_) {
    if (ost.FileIndex != fileIndex || !ost.Enc || ost.Enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    for (int64_t* rate : {&ost.Enc->bit_rate, &ost.Enc->rc_max_rate, &ost.Enc->rc_min_rate})
      if (*rate > 0) *rate = static_cast<int64_t>(static_cast<double>(*rate) * factor);
  }
}

void TFFmpeg::PlanTwoPasses(int slot, TOutputOptions& record) {
  if (twoPassSlot_ >= 0) throw FFmpegException("Only one output of a task can take two passes");
  std::string folder = (std::filesystem::temp_directory_path() / "tolvane-passes-XXXXXX").string();
  if (!mkdtemp(folder.data())) throw FFmpegException("Cannot make a folder for the first pass's statistics: " + std::string(strerror(errno)));
  passFolder_ = folder;
  twoPassSlot_ = slot;
  passOfTwo_ = 2;
  if (record.MeasuredFirstPass) return;
  record.ExtOptions += (record.ExtOptions.empty() ? "" : "\n") + std::string("pass=2\npasslogfile=") + folder + "/pass";
}

// The first pass: the same input and output records, every stream but the
// video left out, nothing written. Runs here, on this task's worker, so the
// task's stop and pause reach it through its progress reports.
void TFFmpeg::BeforeTranscode() {
  if (twoPassSlot_ < 0) return;
  TFFmpeg first;
  first.ResetOptions();
  first.SetVerbosity(Settings().Verbosity);
  first.ProgressIntervalUs = ProgressIntervalUs;
  for (int i = 0; i < InputCount(); ++i) {
    if (InputIsBeside(i)) continue;  // opened for the record below
    if (!InputOptions[i]) throw FFmpegException("Two passes need the input's record");
    first.ApplyInputRecord(*InputOptions[i]);
    if (!first.OpenInputFile(InputOptions[i]->FileName)) throw FFmpegException(first.LastErrMsg());
  }
  TOutputOptions record = *OutputOptions[twoPassSlot_];
  const bool measured = record.MeasuredFirstPass;
  record.FileName = "/dev/null";
  record.DisableAudio = record.DisableSubtitle = true;
  // No sound or subtitle streams; a burnt subtitle stays, so the first pass sees the same pictures.
  record.ChooseTracks = false;
  record.AudioTracks.clear();
  record.SubtitleTracks.clear();
  record.CustomHook = record.Join = record.WriteAside = record.TwoPass = record.MeasuredFirstPass = false;
  record.NameRule = {};
  // Nothing is muxed: the container's own options would be refused.
  const AVOutputFormat* muxer =
      lavf.av_guess_format(record.FileFormat.empty() ? nullptr : record.FileFormat.c_str(),
                           OutputOptions[twoPassSlot_]->FileName.c_str(), nullptr);
  std::string lines;
  for (const auto& [name, value] : SplitOptionLines(record.ExtOptions)) {
    const AVClass* cls = muxer ? muxer->priv_class : nullptr;
    if (cls && lavu.av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) continue;
    // The second pass's own lines; the first gets its own below.
    if (name == "pass" || name == "passlogfile") continue;
    lines += name + "=" + value + "\n";
  }
  record.ExtOptions = measured ? lines : lines + "pass=1\npasslogfile=" + passFolder_ + "/pass";
  record.FileFormat = "null";
  first.OpenFilesBeside(record);
  first.ApplyOutputRecord(record);
  if (first.OpenOutputFile(record.FileName, false, &record) < 0) throw FFmpegException(first.LastErrMsg());
  first.ApplyNewStreamLines(record);
  first.TotalDuration = TotalDuration;
  int64_t coveredUs = 0;
  first.Callbacks.progress = [this, &coveredUs](TCustomFFmpeg* pass, int fi, int64_t total, int64_t reached, int64_t,
                                                float br, float q, int fps, int frames) {
    coveredUs = reached;
    if (StopRequested) pass->Stop(false);
    WaitWhilePaused();
    if (Callbacks.progress) Callbacks.progress(this, fi, total, reached / 2, 0, br, q, fps, frames);
  };
  first.Start(false, tpNormal);
  if (StopRequested) return;  // the second pass stops at once and closes its output
  if (first.ExceptionRaised) throw FFmpegException("First pass: " + first.ExceptionMsg);
  if (measured && first.VideoBytes() > 0 && coveredUs > 0 && OutputOptions[twoPassSlot_]->VideoBitrate > 0) {
    const double asked = OutputOptions[twoPassSlot_]->VideoBitrate / 8.0 * (coveredUs / 1e6);
    // Far-off results say more about the clip than the rate; keep the correction bounded.
    ScaleVideoBitRate(twoPassSlot_, std::clamp(asked / static_cast<double>(first.VideoBytes()), 0.5, 2.0));
  }
}

// A plain store: the worker may hold the preview lock while it waits for the
// main thread, so the main thread must never wait for that lock here.
void TCustomFFmpeg::SetPreviewFlags(uint8_t flags) { previewFlags_ = flags; }

void TCustomFFmpeg::SetPreviewFlag(uint8_t flag, bool on) {
  if (on)
    previewFlags_.fetch_or(flag);
  else
    previewFlags_.fetch_and(static_cast<uint8_t>(~flag));
}

void TCustomFFmpeg::Start(bool inThread, TThreadPriority priority) {
  if (Running || TerminateNotified) return;
  const char* missing = outputFiles_.empty()  ? "At least one output file must be specified"
                        : inputFiles_.empty() ? "At least one input file must be specified"
                                              : nullptr;
  if (missing) {
    ReleaseSetup();
    Log(llQuiet, missing);
    ExceptionRaised = true;
    ExceptionMsg = missing;
    TerminateNotified = true;
    if (Callbacks.terminate) Callbacks.terminate(this);
    return;
  }
  Running = true;
  StopRequested = false;
  Finished = false;
  TerminateNotified = false;
  bodyFinished_.Reset();
  if (!inThread) {
    ConversionBody();
    return;
  }
  WaitForThread();
  thread_ = std::thread([this, priority] {
    ApplyThreadPriority(priority);
    ConversionBody();
  });
}

void TCustomFFmpeg::ConversionBody() {
  Finished = false;
  auto record = [&](const std::string& message) {
    Log(llQuiet, message);
    if (!ExceptionRaised) ExceptionMsg = message;
    ExceptionRaised = true;
  };
  try {
    BeforeTranscode();
    Transcode();
  } catch (const std::exception& e) {
    record(e.what());
  }
  // A failed file must not pass for a converted one; a stopped one is kept.
  removeOutputs_ = ExceptionRaised && !StopRequested;
  try {
    ReleaseSetup();
  } catch (const std::exception& e) {
    record(e.what());
  }
  // An output that was not closed properly, or did not get its name, is no
  // finished conversion.
  if (!closeError_.empty()) {
    record(closeError_);
    Finished = false;
  }
  Running = false;
  TerminateNotified = true;
  if (Callbacks.terminate) Callbacks.terminate(this);
  bodyFinished_.Set();
}

void TCustomFFmpeg::Stop(bool wait) {
  if (Running) {
    StopRequested = true;
    Resume();
    if (!wait) return;
    WaitServing(bodyFinished_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  } else if (!TerminateNotified) {
    if (!noticeDelivered_.IsSet()) return;  // a notice is on its way already
    noticeDelivered_.Reset();
    if (noticeThread_.joinable()) noticeThread_.join();
    TerminateNotified = true;
    noticeThread_ = std::thread([this] {
      if (Callbacks.terminate) Callbacks.terminate(this);
      noticeDelivered_.Set();
    });
    if (wait) WaitServing(noticeDelivered_);
  }
}

void TCustomFFmpeg::Pause() {
  std::lock_guard<std::mutex> g(pauseLock_);
  paused_ = true;
}

void TCustomFFmpeg::Resume() {
  {
    std::lock_guard<std::mutex> g(pauseLock_);
    paused_ = false;
  }
  pauseCv_.notify_all();
}

void TCustomFFmpeg::WaitForThread() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    WaitServing(bodyFinished_);
    thread_.join();
  }
}
