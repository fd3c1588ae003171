// Fuzz target: a media file as the program meets it. The input is written to
// a file in memory (/dev/shm when there is one); the probe describes it as the
// information window does (the text, every stream, the chapters), then the
// player plays it into an in-memory display, free running (every picture shown
// as soon as it is ready, the sound taken as fast as it is decoded): the first
// seconds, an exact seek a few seconds in (the pictures and sound up to there
// decoded and dropped), a second more, and the stop. A file the probe or the
// player refuses is an ordinary outcome; a sanitizer report, a crash or a hang
// (libFuzzer's -timeout) is a finding.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/common/MyUtils.h"
#include "media/loader/FFmpegLoader.h"
#include "media/player/MediaPlay.h"
#include "media/player/MemoryDisplay.h"
#include "media/probe/AVProbe.h"

namespace {

using namespace std::chrono_literals;

std::string inputFile;
// One player for the whole run, as the window keeps one for every file it
// plays; each input is opened into it and stopped.
std::unique_ptr<TMediaPlayer> player;
std::unique_ptr<TMemoryDisplay> display;

// How far each input plays, in the file's time: before the seek, and after it.
constexpr int64_t kFirstUs = 2000000;
constexpr int64_t kSeekUs = 3000000;
constexpr int64_t kAfterSeekUs = 1000000;
// Free running, a few seconds take milliseconds; this only bounds a file that
// keeps making progress without ever reaching the stage's end.
constexpr auto kStageLimit = 500ms;
// Most inputs the player gives up on show it only by standing still: after a
// seek the file refused the earlier end stands and no new one is reported, a
// demuxer may retry damaged data until stopped. A stage with no progress for
// this long is over; free running, a frame of this target's sizes decodes in
// a few milliseconds even under the sanitizers.
constexpr auto kQuiet = 25ms;
constexpr std::chrono::milliseconds kPoll = 5ms;

// Frames decoded, pictures queued, shown or dropped.
bool SameCounts(const TPlayerStatistics& s, const TPlayerStatistics& t) {
  return s.FramesDecoded == t.FramesDecoded && s.PicturesQueued == t.PicturesQueued &&
         s.PicturesShown == t.PicturesShown && s.PicturesDropped == t.PicturesDropped;
}

// Serves the main thread until done, until the player stands still for
// kQuiet, or for kStageLimit at most. Progress is a frame decoded or a
// picture shown, or the position running ahead of the clock on the wall: it
// also moves at the wall's pace with nothing decoded (the clock runs on from
// the last picture).
void WaitStage(const std::function<bool()>& done, const std::atomic<int64_t>& position) {
  const auto start = std::chrono::steady_clock::now();
  auto lastChange = start;
  int64_t lastPosition = position;
  TPlayerStatistics lastCounts = player->Statistics();
  while (!WaitServingMainThread(done, kPoll)) {
    const auto now = std::chrono::steady_clock::now();
    const int64_t p = position;
    const TPlayerStatistics counts = player->Statistics();
    const int64_t wallUs = std::chrono::duration_cast<std::chrono::microseconds>(now - lastChange).count();
    if (!SameCounts(counts, lastCounts) || p < lastPosition || p - lastPosition > 2 * wallUs) {
      lastPosition = p;
      lastCounts = counts;
      lastChange = now;
    } else if (now - lastChange >= kQuiet) {
      return;
    }
    if (now - start >= kStageLimit) return;
  }
}

void Describe(const std::string& file) {
  TAVProbe probe;
  if (!probe.LoadFile(file)) return;
  (void)probe.GetInfoText();
  (void)probe.StreamEntries();
  (void)probe.Chapters();
  TFileStreamInfo fileInfo;
  probe.GetFileStreamInfo(fileInfo);
  for (int i = 0; i < probe.StreamCount(); ++i) {
    if (probe.IsVideoStream(i)) {
      TVideoStreamInfo info;
      probe.GetVideoStreamInfo(i, info);
    } else if (probe.IsAudioStream(i)) {
      TAudioStreamInfo info;
      probe.GetAudioStreamInfo(i, info);
    }
  }
}

void Play(const std::string& file) {
  display->Clear();
  // Set by the handlers, which run on this thread while it waits.
  std::atomic<bool> ended{false};
  std::atomic<int64_t> position{-1};
  player->SetOnState([&](TCustomPlayer*, TPlayState s) {
    if (s == psEnd) ended = true;
  });
  player->SetOnPosition([&](TCustomPlayer*, int64_t p) { position = p; });
  int64_t durationUs = -1;
  player->SetOnFileOpen([&](TCustomPlayer*, int64_t d, int, int, int&, int&) { durationUs = d; });
  // Plays to until, or to the end: reported, or the position at the duration,
  // or the player standing still (after a seek the file refused no new end
  // is reported).
  auto playTo = [&](int64_t until) {
    if (durationUs > 0) until = std::min(until, durationUs);
    WaitStage([&] { return ended || position >= until; }, position);
  };
  if (player->Open(file, display.get())) {
    playTo(kFirstUs);
    // A few seconds in, or near the end of a shorter file.
    int64_t target = kSeekUs;
    if (durationUs > 0 && durationUs < target) target = durationUs * 3 / 4;
    ended = false;
    position = -1;
    player->Seek(sfExact, true, target);
    (void)player->GetCurrentPicture();
    playTo(target + kAfterSeekUs);
  }
  player->Stop(true);
  player->SetOnState(nullptr);
  player->SetOnPosition(nullptr);
  player->SetOnFileOpen(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMainThread();
  FFLoader().SystemSearch = true;
  SetLibraryPath("");
  if (!LoadLibrarySet(PlayerLibraries)) {
    std::fprintf(stderr, "media_input: cannot load the media libraries: %s\n", GetLastErrMsg().c_str());
    std::abort();
  }
  FFLogger().SetLogLevel(llQuiet);
  const std::filesystem::path dir =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string pattern = (dir / "tolvane-media-fuzz-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    std::perror("media_input: mkstemp");
    std::abort();
  }
  close(fd);
  inputFile = pattern;
  std::atexit([] {
    player.reset();
    std::error_code ec;
    std::filesystem::remove(inputFile, ec);
  });
  player = std::make_unique<TMediaPlayer>();
  player->SetFreeRun(true);
  display = std::make_unique<TMemoryDisplay>(320, 240);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    FILE* out = std::fopen(inputFile.c_str(), "wb");
    if (!out) {
      std::perror("media_input: writing the input");
      std::abort();
    }
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  Describe(inputFile);
  Play(inputFile);
  return 0;
}
