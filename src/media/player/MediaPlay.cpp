/*
 * Runs a media player component. Open builds a TPlayback for the file, publishes it under
 * stateLock_, and then starts an event thread and a play thread. Display and control requests
 * reach the play thread as play events in a deque guarded by playEventLock_; each is handled under
 * playerMutex_ until a quit event closes the playback. Position and state notices travel the other
 * way through TPlayerEventQueue, a fixed ring, and the event thread passes each one to its
 * handler, on the main thread when inMainThread_ is set. Handlers live under handlerLock_, and
 * snapshots and hook pictures go through bitmap converters the player owns.
 */
#include "media/common/FFUtils.h"
#include "media/player/MediaPlay.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/common/MyUtils.h"
#include "media/common/RaceDetector.h"
#include "media/loader/FFmpegLoader.h"
#include "media/picture/ColorConvert.h"
#include "media/player/Playback.h"

// ---- event queue

void TPlayerEventQueue::Post(const TPlayerEvent& event) {
  {
    std::lock_guard<std::mutex> g(lock_);
    // An event of the same kind as the newest one unread replaces it, so a burst of positions
    // leaves only the latest.
    if (read_ != write_ && slots_[(write_ + Slots - 1) % Slots].Kind == event.Kind) {
      slots_[(write_ + Slots - 1) % Slots] = event;
    } else {
      // write_ points one past the newest event. When advancing it meets read_, the oldest event
      // is dropped, so the ring holds at most Slots - 1 events.
      write_ = (write_ + 1) % Slots;
      if (write_ == read_) read_ = (read_ + 1) % Slots;
      slots_[(write_ + Slots - 1) % Slots] = event;
    }
  }
  // Set outside the queue's lock: setting wakes the main thread's waits,
  // whose conditions run under the hand-off lock, so holding ours here would
  // order the two locks against any wait that reads the queue. A reader that
  // empties the queue in between only wakes once for nothing.
  signal_.Set();
}

bool TPlayerEventQueue::Take(TPlayerEvent& event) {
  std::lock_guard<std::mutex> g(lock_);
  if (read_ == write_) {
    // Reset when empty, so the event thread's Wait blocks until the next Post.
    signal_.Reset();
    return false;
  }
  event = slots_[read_];
  read_ = (read_ + 1) % Slots;
  // Taking the last event also resets the signal. While events remain, the signal stays set and
  // the next Wait returns at once.
  if (read_ == write_) signal_.Reset();
  return true;
}

void TPlayerEventQueue::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  read_ = write_ = 0;
  signal_.Reset();
}

// Maps the driver choice to an SDL driver name. Open sets the environment variable only when the
// name is not empty.
const char* AudioDriverName(TAudioDriver driver) {
  switch (driver) {
    case adDirectSound: return "pulseaudio";
    case adWaveOut: return "alsa";
    default: return "";
  }
}

// ---- component

TCustomPlayer::TCustomPlayer() : probe_(std::make_unique<TAVProbe>()) { Name = "MediaPlayer"; }

// Handlers are cleared before stopping, so the closing playback and the event thread call none of
// them.
TCustomPlayer::~TCustomPlayer() {
  {
    std::lock_guard<std::mutex> g(handlerLock_);
    onPosition_ = nullptr;
    onState_ = nullptr;
    onHook_ = nullptr;
  }
  Stop(true);
  JoinWorkers();
  probe_.reset();
  hookConverter_.reset();
  snapshotConverter_.reset();
  // The scaler is freed only when the scaling library's entry point is loaded.
  if (fromRGB_ && sws.sws_freeContext) sws.sws_freeContext(fromRGB_);
  // A player on the stack leaves its locks' place to the next one there.
  for (const std::mutex* lock : {&handlerLock_, &stateLock_, &playerMutex_, &playEventLock_, &statLock_})
    ForgetLock(lock);
}

void TCustomPlayer::SetOnFileOpen(TFileOpenEvent handler) {
  std::lock_guard<std::mutex> g(handlerLock_);
  onFileOpen_ = std::move(handler);
}
void TCustomPlayer::SetOnHook(THookEvent handler) {
  std::lock_guard<std::mutex> g(handlerLock_);
  onHook_ = std::move(handler);
}
void TCustomPlayer::SetOnPosition(TPositionEvent handler) {
  std::lock_guard<std::mutex> g(handlerLock_);
  onPosition_ = std::move(handler);
}
void TCustomPlayer::SetOnState(TPlayStateEvent handler) {
  std::lock_guard<std::mutex> g(handlerLock_);
  onState_ = std::move(handler);
}
void TCustomPlayer::SetAudioMonitor(TAudioMonitor monitor) {
  std::lock_guard<std::mutex> g(handlerLock_);
  audioMonitor_ = std::move(monitor);
}
// A copy is returned, so the caller invokes it without holding handlerLock_.
THookEvent TCustomPlayer::HookHandler() const {
  std::lock_guard<std::mutex> g(handlerLock_);
  return onHook_;
}
std::string TCustomPlayer::VideoFilters() const {
  std::lock_guard<std::mutex> g(handlerLock_);
  return videoFilters_;
}
void TCustomPlayer::SetVideoFilters(const std::string& value) {
  std::lock_guard<std::mutex> g(handlerLock_);
  videoFilters_ = value;
}

void TCustomPlayer::SetAspectRatio(float value) {
  // The exchange returns the old ratio. The play thread reopens the display only on a real change
  // during playback.
  if (aspectRatio_.exchange(value) != value && Playback()) PostPlayEvent({pePlayResetDisplay});
}

void TCustomPlayer::SetAudioVolume(TAudioVolume value) {
  // Volume is clamped to 0 to SDL_MIX_MAXVOLUME.
  audioVolume_ = std::clamp(value, 0, SDL_MIX_MAXVOLUME);
}

bool TCustomPlayer::LibrariesLoaded() const { return AreLoaded(PlayerLibraries); }

bool TCustomPlayer::LoadLibraries(const TPathFileName& folder) {
  SetLibraryPath(folder);
  const bool loaded = LoadLibrarySet(PlayerLibraries);
  if (!loaded) {
    std::lock_guard<std::mutex> g(stateLock_);
    lastErrMsg_ = GetLastErrMsg();
  }
  return loaded;
}

std::string TCustomPlayer::LastErrMsg() const {
  std::lock_guard<std::mutex> g(stateLock_);
  return lastErrMsg_;
}

TPathFileName TCustomPlayer::FileName() const {
  std::lock_guard<std::mutex> g(stateLock_);
  return fileName_;
}

std::shared_ptr<TPlayback> TCustomPlayer::Playback() const {
  std::lock_guard<std::mutex> g(stateLock_);
  return playback_;
}

void TCustomPlayer::SetPlayback(std::shared_ptr<TPlayback> pb) {
  // The previous playback is moved into a local, so its release happens after stateLock_ is let
  // go.
  std::shared_ptr<TPlayback> old;
  {
    std::lock_guard<std::mutex> g(stateLock_);
    old = std::move(playback_);
    playback_ = std::move(pb);
  }
}

bool TCustomPlayer::Playing() const { return static_cast<bool>(Playback()); }

// A snapshot of the settings, taken when Open builds the playback. The filters are read under
// handlerLock_.
TPlaybackOptions TCustomPlayer::PlaybackOptions() const {
  TPlaybackOptions o;
  o.DisableAudio = disableAudio_;
  o.DisableVideo = disableVideo_;
  o.DisableDisplay = disableDisplay_;
  o.FrameWidth = frameWidth_;
  o.FrameHeight = frameHeight_;
  o.GenPts = genPts_;
  o.Reorder = reorder_;
  o.DropLate = dropLate_;
  o.ScalerFlags = scalerFlags_;
  o.StartTime = startTimeOption_;
  for (int k = 0; k < AVMEDIA_TYPE_NB; ++k) o.WantedStream[k] = wantedStream_[k];
  o.VideoFilters = VideoFilters();
  o.FreeRun = freeRun_;
  return o;
}

void TCustomPlayer::THost::LogInfo(const std::string& text) { FFLogger().Log(&p_, llInfo, text); }

void TCustomPlayer::ReportError(const std::string& text, bool keep) {
  if (keep) {
    std::lock_guard<std::mutex> g(stateLock_);
    lastErrMsg_ = text;
  }
  FFLogger().Log(this, llError, text);
}

bool TCustomPlayer::InitSdl() {
  // sdlStarted_ makes repeated calls cheap. A failure is logged but not kept as the last error
  // message.
  if (sdlStarted_) return true;
  if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    const auto handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(Display()));
    ReportError(Format("Could not initialize SDL with ScreenHandle(%u): %s", handle,
                       sdl.SDL_GetError()),
                false);
    return false;
  }
  sdlStarted_ = true;
  const char* driver = sdl.SDL_GetCurrentAudioDriver();
  lavu.av_log(nullptr, AV_LOG_DEBUG, "using audio driver: %s\n", driver ? driver : "none");
  return true;
}

void TCustomPlayer::QuitSdl() {
  // The exchange lets only one caller shut the audio subsystem down.
  if (sdlStarted_.exchange(false)) sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void TCustomPlayer::ResetRuntime() {
  shared_.StepFlag = false;
  shared_.Seeking = false;
  lastPosition_ = AV_NOPTS_VALUE;
}

bool TCustomPlayer::Open(const TPathFileName& fileName, TPlayerDisplay* display, bool openPaused) {
  if (!AreLoaded(PlayerLibraries)) {
    ReportError("libav or libsdl not loaded.", true);
    return false;
  }
  // Waits out and joins any earlier playback's threads before anything is reset.
  Stop(true);
  ResetStatistics();
  // Set before InitSdl, so SDL picks up the chosen driver.
  if (const char* driver = AudioDriverName(audioDriver_); *driver)
    setenv("SDL_AUDIODRIVER", driver, 1);
  display_ = display;
  // Without sound the pictures still play. Free running needs no device.
  const bool soundReady = freeRun_ || InitSdl();
  // This persists in the member: a disabled display also leaves video disabled for later opens.
  if (disableDisplay_) disableVideo_ = true;

  events_.Clear();
  {
    std::lock_guard<std::mutex> g(playEventLock_);
    playEvents_.clear();
  }
  shared_.SeekDone.Set();
  shared_.PictureQueued.Set();
  ResetRuntime();
  state_ = psStop;

  auto pb = std::make_shared<TPlayback>(host_, shared_, PlaybackOptions());
  pb->SoundReady = soundReady;
  // Nothing is published yet, so only the display pointer and SDL need undoing.
  if (!pb->StreamOpen(fileName, nullptr, openPaused)) {
    pb.reset();
    ResetRuntime();
    display_ = nullptr;
    QuitSdl();
    return false;
  }
  // Published before the open handler runs, so Playing and FileName already answer inside it.
  SetPlayback(pb);
  {
    std::lock_guard<std::mutex> g(stateLock_);
    fileName_ = fileName;
  }
  auto abandon = [&] {
    pb->StreamClose();
    SetPlayback(nullptr);
    ResetRuntime();
    QuitSdl();
  };
  try {
    probe_->AttachContext(pb->FormatContext);
    pb->ProbeAttached = true;

    auto notify = [&] {
      // Converter sizes and scalers from the previous file are dropped.
      if (hookConverter_) ResetBitmapConverter(*hookConverter_);
      if (snapshotConverter_) ResetBitmapConverter(*snapshotConverter_);
      TFileOpenEvent handler;
      {
        std::lock_guard<std::mutex> g(handlerLock_);
        handler = onFileOpen_;
      }
      if (!handler) return;
      int screenWidth = screenWidth_, screenHeight = screenHeight_;
      // An image sequence reports duration 0, and a file without a decodable video size reports -1
      // for width and height.
      const int64_t duration = pb->IsImageSequence ? 0 : pb->Duration;
      const bool video = pb->VideoStream >= 0 && pb->CodecWidth > 0;
      handler(this, duration, video ? pb->CodecWidth : -1, video ? pb->CodecHeight : -1,
              screenWidth, screenHeight);
      // The screen sizes go through locals, which are stored back after the handler returns.
      screenWidth_ = screenWidth;
      screenHeight_ = screenHeight;
    };
    if (inMainThread_)
      CallInMainThread(notify);
    else
      notify();
  } catch (...) {
    // The playback is closed and unpublished, then the exception goes on to the caller.
    abandon();
    throw;
  }
  // When no handler set a screen size, the display's client area provides it.
  if (display && (screenWidth_ == 0 || screenHeight_ == 0)) {
    int width = 0, height = 0;
    display->GetClientSize(width, height);
    screenWidth_ = width;
    screenHeight_ = height;
  }
  pb->StartReading.Set();
  try {
    eventThread_.Start([this] { EventThreadMain(); });
  } catch (const std::system_error&) {
    ReportError("SDL_CreateThread() failed.", true);
    abandon();
    return false;
  }
  try {
    playThread_.Start([this] { PlayThreadMain(); });
  } catch (const std::system_error&) {
    ReportError("SDL_CreateThread() failed.", true);
    abandon();
    // The event thread is already running. The finish event ends its loop so that it can be
    // joined.
    PostEvent({pekFinish, psStop, 0});
    JoinWorkers();
    return false;
  }
  return true;
}

void TCustomPlayer::PostPlayEvent(const TPlayEvent& event) {
  {
    std::lock_guard<std::mutex> g(playEventLock_);
    playEvents_.push_back(event);
  }
  playEventCond_.notify_one();
}

void TCustomPlayer::ClosePlayback() {
  auto pb = Playback();
  if (!pb) return;
  pb->StreamClose();
  SetPlayback(nullptr);
  pb.reset();
  ResetRuntime();
  QuitSdl();
  // The file's pictures and packets were allocated by its own threads, and
  // the allocator keeps what they freed in arenas of their own: a session
  // of files played one after another would keep growing toward the sum of
  // them. The memory goes back to the system once the file is closed.
  GiveFreedMemoryBack();
}

// Runs until a quit event, or until an exception closes the playback. The final psStop state then
// ends the event thread too.
void TCustomPlayer::PlayThreadMain() {
  SetState(psPlay);
  if (auto pb = Playback()) pb->PlayStarted.Set();
  try {
    for (;;) {
      TPlayEvent event{};
      {
        std::unique_lock<std::mutex> g(playEventLock_);
        while (playEvents_.empty()) playEventCond_.wait_for(g, std::chrono::milliseconds(100));
        event = playEvents_.front();
        playEvents_.pop_front();
      }
      // Each event is handled under playerMutex_, which WaitForPlayThread polls to tell whether
      // this thread is busy.
      std::lock_guard<std::mutex> g(playerMutex_);
      if (event.Kind == pePlayQuit) {
        ClosePlayback();
        break;
      }
      auto pb = Playback();
      if (!pb) continue;
      switch (event.Kind) {
        case pePlayRefresh:
          pb->RefreshVideo(true);
          // Cleared after the refresh, so a later refresh request is posted again.
          pb->RefreshPending = false;
          break;
        case pePlayResetDisplay:
          pb->OpenDisplay(true);
          pb->DisplayPicture();
          break;
        case pePlayResize:
          pb->ResizeDisplay(event.Width, event.Height);
          break;
        case pePlayExpose:
          // A paused picture is redrawn by the refresh path. A running one shows the current
          // picture.
          if (pb->Paused)
            pb->RefreshVideo(false);
          else
            pb->DisplayPicture();
          break;
        default:
          break;
      }
    }
  } catch (const std::exception& e) {
    FFLogger().Log(this, llFatal, std::string("PlayThread Exception: ") + e.what());
    std::lock_guard<std::mutex> g(playerMutex_);
    ClosePlayback();
  }
  SetState(psStop);
}

void TCustomPlayer::EventThreadMain() {
  for (;;) {
    TPlayerEvent event;
    if (events_.Take(event)) {
      // The handler is looked up when the call runs, so that one cleared in
      // the meantime (the destructor clears them) is never called.
      std::function<void()> call;
      // A finish event, or a stop state, ends the thread once it has been delivered. SetState
      // posts one of these for psStop whether or not a state handler exists.
      const bool end = event.Kind == pekFinish || (event.Kind == pekState && event.State == psStop);
      if (event.Kind == pekPosition) {
        call = [this, pts = event.PTS] {
          TPositionEvent handler;
          {
            std::lock_guard<std::mutex> g(handlerLock_);
            handler = onPosition_;
          }
          if (handler) handler(this, pts);
        };
      } else if (event.Kind == pekState) {
        call = [this, state = event.State] {
          TPlayStateEvent handler;
          {
            std::lock_guard<std::mutex> g(handlerLock_);
            handler = onState_;
          }
          if (handler) handler(this, state);
        };
      }
      if (call) {
        try {
          if (inMainThread_)
            CallInMainThread(call);
          else
            call();
        } catch (const std::exception& e) {
          FFLogger().Log(this, llError, e.what());
        } catch (...) {
        }
      }
      if (end) break;
    }
    // Returns at once while events remain, because Take resets the signal only once the queue is
    // empty.
    events_.Signal().Wait();
  }
}

void TCustomPlayer::SetState(TPlayState state) {
  state_ = state;
  bool hasHandler;
  {
    std::lock_guard<std::mutex> g(handlerLock_);
    hasHandler = static_cast<bool>(onState_);
  }
  // Without a state handler, only the stop is posted, as a finish event, so the event thread still
  // ends.
  if (hasHandler)
    PostEvent({pekState, state, 0});
  else if (state == psStop)
    PostEvent({pekFinish, state, 0});
}

void TCustomPlayer::PostEvent(const TPlayerEvent& event) { events_.Post(event); }

void TCustomPlayer::Stop(bool wait) {
  if (auto pb = Playback()) {
    // A paused playback is unpaused and step mode cleared before the quit is posted.
    if (pb->Paused) {
      pb->TogglePause();
      shared_.StepFlag = false;
    }
    PostPlayEvent({pePlayQuit});
  }
  // Without wait, the quit is only posted and the threads finish on their own.
  if (wait) {
    WaitForPlayThread();
    JoinWorkers();
    QuitSdl();
  }
}

void TCustomPlayer::WaitForPlayThread() {
  int pass = 1;
  for (;;) {
    // The play thread may be handing an event to this (main) thread.
    if (WaitServingMainThread([this] { return playThread_.Finished().IsSet(); }, std::chrono::milliseconds(100)))
      return;
    if (!Playback()) return;
    // Polled rather than a timed lock: the race detector cannot follow
    // the clock-based lock call.
    bool locked = false;
    for (int i = 0; i < 20 && !(locked = playerMutex_.try_lock()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The play thread holds the mutex while it handles an event, so it is given another pass.
    if (!locked) continue;
    std::unique_lock<std::mutex> g(playerMutex_, std::adopt_lock);
    auto pb = Playback();
    if (!pb) return;
    ++pass;
    // pass counts successful locks and starts at 1. The quit is reposted through pass 10, and
    // through pass 20 while the reader is not inside a read; after that, this thread closes the
    // playback itself.
    if (pass <= 20 && (pass <= 10 || !pb->InRead)) {
      PostPlayEvent({pePlayQuit});
      continue;
    }
    // The play thread does not answer: close from here.
    ClosePlayback();
    return;
  }
}

void TCustomPlayer::JoinWorkers() {
  playThread_.Join();
  eventThread_.Join();
}

void TCustomPlayer::Pause() {
  auto pb = Playback();
  if (!pb || pb->Paused) return;
  pb->TogglePause();
  shared_.StepFlag = false;
  SetState(psPause);
}

void TCustomPlayer::Resume() {
  auto pb = Playback();
  if (!pb || !pb->Paused) return;
  pb->TogglePause();
  shared_.StepFlag = false;
  SetState(psResume);
}

void TCustomPlayer::Step() {
  auto pb = Playback();
  if (!pb) return;
  if (pb->Paused) pb->TogglePause();
  if (!shared_.StepFlag.exchange(true)) SetState(psStep);
}

void TCustomPlayer::Seek(TSeekFlags flags, bool wait, int64_t pts) {
  auto pb = Playback();
  if (!pb) return;
  // Byte seeks pass pts through unclamped and without the start offset.
  if (flags & sfByte) {
    pb->RequestSeek(flags, wait, pts, 0);
    return;
  }
  int64_t target = pts;
  // Clamped to the duration, then shifted by the stream's start time.
  if (pb->Duration > 0 && target > pb->Duration) target = pb->Duration;
  target += pb->StartTime;
  // A target at or before the start cannot satisfy the ranged seek's bounds,
  // so the plain seek does the work.
  if ((flags & sfExact) && pts > 0) {
    // A picture must remain to be shown: not past the last one.
    if (pb->Duration > 0 && pb->VideoStream >= 0)
      target = std::min<int64_t>(target, pb->StartTime + pb->Duration - std::llround(pb->FrameDuration * 1000000.0));
    // Land on the key frame at or before the target: the ranged seek's
    // upper bound is the target itself.
    pb->RequestSeek(flags | sfBackward, wait, target, -2, target);
    return;
  }
  const int64_t rel = pts <= 0 ? 1 : 0;
  pb->RequestSeek(flags, wait, target, rel);
}

bool TCustomPlayer::IsPaused() const {
  auto pb = Playback();
  return !pb || pb->Paused;
}

TBitmap* TCustomPlayer::GetCurrentPicture() {
  int64_t pts = 0;
  return GetCurrentPicture(pts);
}

TBitmap* TCustomPlayer::GetCurrentPicture(int64_t& pts) {
  // The converter and bitmap are made on first use and reused. The returned pointer stays owned by
  // the player and is overwritten by the next call.
  if (!snapshotConverter_) snapshotConverter_ = std::make_unique<TBitmapConverter>();
  TBitmapConverter& c = *snapshotConverter_;
  if (!c.Bitmap) c.Bitmap = std::make_unique<TBitmap>();
  // -1 stays the answer whenever no decoded picture is found.
  pts = -1;
  auto pb = Playback();
  if (!pb || pb->VideoStream < 0) {
    c.Bitmap->SetSize(0, 0);
    return c.Bitmap.get();
  }
  AVFrame* frame = lavu.av_frame_alloc();
  double picturePts = 0;
  int width = 0, height = 0;
  if (!frame || !pb->CurrentPicture(frame, picturePts, width, height)) {
    // No picture yet: black at the stream's size, up to what a real picture
    // may be. A damaged header can claim tens of thousands of pixels a side,
    // whose black would take hundreds of megabytes and show nothing.
    constexpr int64_t kMostPixels = 8192 * 8192;
    // 8192 x 8192 is 67,108,864 pixels. The product is taken in 64 bits, so a huge claimed size
    // cannot overflow.
    const bool plausible = static_cast<int64_t>(pb->CodecWidth) * pb->CodecHeight <= kMostPixels;
    c.Bitmap->SetSize(plausible ? pb->CodecWidth : 0, plausible ? pb->CodecHeight : 0);
    c.Bitmap->Fill(0, 0, 0);
  } else {
    // Seconds to microseconds from the stream's start.
    pts = std::llround(picturePts * 1000000.0) - pb->StartTime;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    TYuvColorimetry any;
    // The colorimetry lookup only tests whether the format suits the fast converter, which also
    // needs even sizes. Any other picture goes through the scaler, and a failure there leaves an
    // empty bitmap.
    if (YuvColorimetryOf(format, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, &any) && !(width & 1) &&
        !(height & 1)) {
      // In the colours the display shows it with (its matrix and range).
      c.Bitmap->SetSize(width, height);
      Yuv420ToBgr24(frame->data, frame->linesize, width, height, c.Bitmap->Bits(), c.Bitmap->Stride(),
                    DisplayColorimetryOf(format, ColorSpaceOf(*frame), ColorRangeOf(*frame), width, height));
    } else if (!PictureToBitmap(c, frame->data, frame->linesize, format, width, height)) {
      c.Bitmap->SetSize(0, 0);
    }
  }
  // The frame is freed on every path after the lookup.
  lavu.av_frame_free(&frame);
  return c.Bitmap.get();
}

void TCustomPlayer::DisplayResized(int width, int height) {
  PostPlayEvent({pePlayResize, width, height});
}

void TCustomPlayer::DisplayExposed() { PostPlayEvent({pePlayExpose}); }

void TCustomPlayer::CheckPosition(TPlayback& pb) {
  if (pb.IsImageSequence) return;
  int64_t p;
  if (pb.VideoStream >= 0) {
    // The position comes from the video clock when there is video, otherwise from the audio clock,
    // in microseconds from the start.
    p = std::llround(pb.GetVideoClock() * 1000000.0) - pb.StartTime;
  } else if (pb.AudioStream >= 0) {
    p = std::llround(pb.GetAudioClock() * 1000000.0) - pb.StartTime;
    const int64_t audioDuration = pb.AudioDuration;
    // Audio that has run past its own duration but not the file's is reported at the file's end.
    if (audioDuration > 0 && p >= audioDuration && p < pb.Duration) p = pb.Duration;
  } else {
    return;
  }
  if (pb.Duration > 0 && p >= pb.Duration) {
    p = pb.Duration;
    // Make sure the end itself is reported even when close to the last report.
    if (lastPosition_ != pb.Duration) lastPosition_ = 0;
  }
  const int64_t last = lastPosition_;
  // Positions are posted only on the first report or after a move of more than 10 ms (10000
  // microseconds).
  if (last == AV_NOPTS_VALUE || std::llabs(last - p) > 10000) {
    lastPosition_ = p;
    bool hasHandler;
    {
      std::lock_guard<std::mutex> g(handlerLock_);
      hasHandler = static_cast<bool>(onPosition_);
    }
    if (hasHandler) PostEvent({pekPosition, psPlay, p});
  }
  if (!pb.IsCaptureDevice && !pb.EndReported && pb.Drained) {
    // EndReported is set only when there is a video stream.
    if (pb.VideoStream >= 0) pb.EndReported = true;
    SetState(psEnd);
    // The same for a file played to its end and left open (played again, or
    // standing at its last picture for as long as the window stays).
    GiveFreedMemoryBack();
  }
}

void TCustomPlayer::ProcessHook(AVFrame* picture, double pts, int64_t startTime) {
  THookEvent handler = HookHandler();
  if (!handler) return;
  if (!hookConverter_) hookConverter_ = std::make_unique<TBitmapConverter>();
  TBitmapConverter& c = *hookConverter_;
  // Sizes are rounded down to even: a 1921 x 1081 picture gives a 1920 x 1080 bitmap.
  const int width = picture->width & ~1, height = picture->height & ~1;
  if (width <= 0 || height <= 0) return;
  if (!c.Bitmap) c.Bitmap = std::make_unique<TBitmap>();
  TBitmap& bitmap = *c.Bitmap;
  bitmap.SetSize(width, height);
  if (!HookPictureToBitmap(picture, width, height, bitmap, &c.Scaler)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  std::string failure;
  // The bitmap stays locked only while the handler runs. An exception is logged, and the picture
  // is then left as decoded.
  bitmap.Lock();
  try {
    handler(this, &bitmap, std::llround(pts * 1000000.0) - startTime);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure.empty()) failure = "unknown error";
  } catch (...) {
    failure = "unknown error";
  }
  bitmap.Unlock();
  if (!failure.empty()) {
    FFLogger().Log(this, llError, "Error occurs OnHook: " + failure);
    return;
  }
  // A handler that resized the bitmap leaves nothing that fits the picture.
  if (bitmap.Width() != width || bitmap.Height() != height) return;
  // The handler's bitmap is converted back into the picture, with a scaler kept in fromRGB_.
  if (!HookBitmapToPicture(bitmap, width, height, picture, &fromRGB_))
    FFLogger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
}

void TCustomPlayer::MonitorAudio(const uint8_t* samples, int bytes) {
  // The lock is held through the call, so SetAudioMonitor waits for a running monitor to return.
  std::lock_guard<std::mutex> g(handlerLock_);
  if (audioMonitor_) audioMonitor_(samples, bytes);
}

void TCustomPlayer::RecordAvDiff(double seconds) {
  std::lock_guard<std::mutex> g(statLock_);
  ++avCount_;
  avSum_ += seconds;
  avMaxAbs_ = std::max(avMaxAbs_, std::fabs(seconds));
}

TPlayerStatistics TCustomPlayer::Statistics() const {
  TPlayerStatistics s;
  // The shared counters are read one by one, outside statLock_. Only the A/V difference figures
  // form one consistent set.
  s.PicturesQueued = shared_.Queued;
  s.PicturesShown = shared_.Shown;
  s.PicturesDropped = shared_.Dropped;
  s.FramesSkipped = shared_.Skipped;
  s.FramesDecoded = shared_.Decoded;
  std::lock_guard<std::mutex> g(statLock_);
  s.AvDiffCount = avCount_;
  s.AvDiffSum = avSum_;
  s.AvDiffMaxAbs = avMaxAbs_;
  return s;
}

void TCustomPlayer::ResetStatistics() {
  shared_.Queued = shared_.Shown = shared_.Dropped = shared_.Skipped = shared_.Decoded = 0;
  std::lock_guard<std::mutex> g(statLock_);
  avCount_ = 0;
  avSum_ = avMaxAbs_ = 0;
}
