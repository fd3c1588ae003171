/*
 * Exercises the conversion engine's per-picture hooks: a handler set as OnCustomHook, plugin
 * libraries named by a vhook option, the throttled preview event and a preview window. Each test
 * runs the fixture clip through Convert, which adds one task, sets its output options, starts it
 * and returns the notice that OnTerminate passed in. Results are checked by decoding the output
 * again, by reading raw planes, or by counting handler calls and log lines. Log lines are captured
 * with main-thread delivery off. TearDown restores the logger's handler, delivery mode and level
 * so later tests start from the defaults.
 */
#include <atomic>
#include <fstream>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/engine/ConvertEngine.h"
#include "media/loader/FFmpegLoader.h"

namespace {

// 25 pictures a second for 3 s gives the 75 pictures that the handler test expects the engine to
// count.
std::string Clip() { return FixturePath("h264_aac.mkv"); }  // 320x240, 25 fps, 3 s

// Paints a red square into the top-left corner of the hook's bitmap.
void PaintRed(TBitmap& b) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Pixel x of a row starts at byte 3x; LooksRed reads byte 2 as red, so this writes pure red.
      uint8_t* p = b.ScanLine(y) + x * 3;
      p[0] = 0, p[1] = 0, p[2] = 255;
    }
}

bool LooksRed(const TBitmap& b) {
  // Samples pixel (16,16), the middle of the square that PaintRed fills. The loose bounds still
  // accept red after a colour conversion.
  const uint8_t* p = b.ScanLine(16) + 16 * 3;
  return p[2] > 200 && p[1] < 60 && p[0] < 60;
}

class HookTest : public ::testing::Test {
 protected:
  // Only errors are logged by default, which keeps the output of the conversions quiet.
  void SetUp() override {
    LoadSystemLibraries();
    FFLogger().SetLogLevel(llError);
  }
  void TearDown() override {
    FFLogger().SetOnLog(nullptr);
    FFLogger().SetTriggerEventInMainThread(true);
    FFLogger().SetLogLevel(llInfo);
  }

  // Converts the clip losslessly (so painted pixels survive) with a custom
  // hook; returns the termination notice.
  TTerminateInfo Convert(TConvertEngine& engine, const std::string& out, const std::string& lines,
                         bool customHook = true, const std::string& inputLines = "",
                         const std::string& input = Clip()) {
    TTerminateInfo result;
    // Only a notice for a task, with TaskIndex ≥ 0, is kept; a notice with a negative index is
    // ignored.
    engine.OnTerminate = [&](TCustomConvertEngine*, const TTerminateInfo& i) {
      if (i.TaskIndex >= 0) result = i;
    };
    TInputOptions in;
    in.ExtOptions = inputLines;
    const int task = engine.AddTask(input, &in);
    EXPECT_GE(task, 0) << engine.LastError();
    TOutputOptions o;
    o.CustomHook = customHook;
    o.ExtOptions = lines;
    // A refused output becomes an exception notice and the task is never started;
    // VideoCopyRefusesTheHook reads its message this way.
    if (!engine.SetOutputFile(task, out, &o)) {
      result.Exception = true;
      result.ExceptionMsg = engine.LastError();
      return result;
    }
    // result is returned right after this call, so the checks rely on the terminate notice having
    // arrived before StartTask returned. Each engine here gets exactly one task, so index 0 is
    // that task.
    engine.StartTask(0);
    return result;
  }

  TempDir dir;
};

TEST_F(HookTest, HandlerPaintsTheOutputAndControlsItsCalls) {
  // Each case sets how the handler answers the engine (StopHook, Update, throwing) and what is
  // expected: whether the first and third output pictures show the square, and how many calls are
  // made.
  struct Case {
    const char* name;
    bool stopAtFirst, update, raise;
    bool firstRed, laterRed;
    int expectedCalls;  // -1: every picture
  } cases[] = {
      {"paint", false, true, false, true, true, -1},
      {"stop", true, true, false, true, false, 1},
      {"noupdate", false, false, false, false, false, -1},
      {"raise", false, true, true, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TConvertEngine engine;
    std::atomic<int> calls{0};
    std::atomic<int> firstFrameNumber{-1};
    engine.OnCustomHook = [&](TCustomConvertEngine*, PHookInfo info) {
      // calls++ yields the old value, so only the first call stores its FrameNumber; the check
      // below expects numbering to start at 1.
      if (calls++ == 0) firstFrameNumber = info->FrameNumber;
      PaintRed(*info->Bitmap);
      info->StopHook = c.stopAtFirst;
      info->Update = c.update;
      if (c.raise) throw std::runtime_error("boom");
    };
    std::vector<std::string> errors;
    // Lines are delivered on the logging thread, so errors fills in during the conversion without
    // pumping the main thread.
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog([&](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& l) {
      // rfind at position 0 is a prefix test.
      if (l.rfind("Error occurs OnCustomHook: ", 0) == 0) errors.push_back(l);
    });
    const std::string out = dir.file(std::string(c.name) + ".mkv");
    TTerminateInfo n = Convert(engine, out, "vcodec=ffv1");
    FFLogger().SetOnLog(nullptr);
    EXPECT_TRUE(n.Finished) << n.ExceptionMsg;
    const int decoded = engine.Task(0)->HookFrameCount;
    EXPECT_EQ(decoded, 75);  // keeps counting after a stop
    // In the stop case the handler is called once, while the engine still decodes and counts all
    // 75 pictures.
    EXPECT_EQ(calls, c.expectedCalls < 0 ? decoded : c.expectedCalls);
    EXPECT_EQ(firstFrameNumber, 1);
    // A throwing handler costs one logged error per picture, yet the conversion finishes. The
    // raise case also expects no red in the output, even though Update is set.
    EXPECT_EQ(static_cast<int>(errors.size()), c.raise ? decoded : 0);
    if (c.raise) {
      EXPECT_EQ(errors.front(), "Error occurs OnCustomHook: boom");
    }
    // Only three pictures are decoded back. Picture 0 shows whether the first call's painting was
    // kept, and picture 2 shows whether later calls still painted.
    std::vector<TBitmap> frames = DecodeVideoFrames(out, 3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(LooksRed(frames[0]), c.firstRed);
    EXPECT_EQ(LooksRed(frames[2]), c.laterRed);
  }
}

// Painted colours go back with the picture's own matrix: pure red in a
// picture tagged BT.709 is Y 63, U 102, V 240 (BT.601 would give 81, 90).
TEST_F(HookTest, PaintedColoursFollowThePictureMatrix) {
  const std::string tagged = dir.file("tagged.mkv"), raw = dir.file("painted.yuv");
  {
    TConvertEngine engine;
    // The first pass runs without the hook. It writes two lossless pictures tagged BT.709, and the
    // second pass reads that file as its input.
    TTerminateInfo n = Convert(engine, tagged, "vcodec=ffv1\ncolorspace=bt709\nvframes=2", false);
    ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
  }
  TConvertEngine engine;
  engine.OnCustomHook = [&](TCustomConvertEngine*, PHookInfo info) { PaintRed(*info->Bitmap); };
  // Raw yuv420p output lets the plane bytes be read at fixed offsets.
  TTerminateInfo n = Convert(engine, raw, "f=rawvideo\nvcodec=rawvideo\npix_fmt=yuv420p", true, "", tagged);
  ASSERT_TRUE(n.Finished) << n.ExceptionMsg;
  std::ifstream f(raw, std::ios::binary);
  // One 320x240 yuv420p picture is 76800 luma bytes plus two 160x120 chroma planes of 19200 bytes
  // each, 115200 bytes in all.
  std::vector<uint8_t> picture(320 * 240 * 3 / 2);
  ASSERT_TRUE(f.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(picture.size())));
  // Luma pixel (16,16) lies inside the painted square at 16*320+16. Its chroma sample (8,8) is at
  // 8*160+8 in U, which starts at byte 76800, and at the same offset in V, which starts at
  // 76800*5/4 = 96000.
  const uint8_t y = picture[16 * 320 + 16], u = picture[320 * 240 + 8 * 160 + 8],
                v = picture[320 * 240 * 5 / 4 + 8 * 160 + 8];
  EXPECT_NEAR(y, 63, 1);
  EXPECT_NEAR(u, 102, 1);
  EXPECT_NEAR(v, 240, 1);
}

TEST_F(HookTest, DeinterlacedPicturesReachTheHandler) {
  // Deinterlacing softens vertical edges: the energy of the differences
  // between neighbouring rows drops.
  auto roughness = [&](const std::string& lines) {
    TConvertEngine engine;
    std::atomic<long long> sum{0};
    engine.OnCustomHook = [&](TCustomConvertEngine*, PHookInfo info) {
      // Only picture 10 is measured; Update=false leaves the output as it was decoded.
      if (info->FrameNumber != 10) return;
      const TBitmap& b = *info->Bitmap;
      long long s = 0;
      for (int y = 1; y < b.Height(); ++y)
        for (int x = 0; x < b.Width() * 3; ++x) {
          // Sums the squared difference between each byte and the byte directly above it, over all
          // 3*width bytes of every row but the first.
          const int d = b.ScanLine(y)[x] - b.ScanLine(y - 1)[x];
          s += d * d;
        }
      sum = s;
      info->Update = false;
    };
    EXPECT_TRUE(Convert(engine, dir.file("d.mkv"), lines).Finished);
    return sum.load();
  };
  const long long plain = roughness("vcodec=mpeg4");
  // Same codec with deinterlacing on. A lower sum shows that the handler received the deinterlaced
  // picture.
  const long long deinterlaced = roughness("vcodec=mpeg4\ndeinterlace=1");
  EXPECT_GT(plain, 0);
  EXPECT_LT(deinterlaced, plain);
}

TEST_F(HookTest, PreviewEventsAreLimitedToTenASecond) {
  TConvertEngine engine;
  engine.SetPreviewBitmap(true);
  struct Event {
    int frame;
    int64_t pts;
    int width;
  };
  std::vector<Event> events;
  engine.OnPreviewBitmap = [&](TCustomConvertEngine*, const TPreviewInfo& p) {
    events.push_back({p.FrameNumber, p.PTS, p.Bitmap->Width()});
  };
  const auto start = std::chrono::steady_clock::now();
  // Rate emulation spreads the three seconds of pictures over three seconds.
  TTerminateInfo n = Convert(engine, dir.file("p.mkv"), "vcodec=mpeg4\ns=160x120", false, "re=1");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(n.Finished) << n.ExceptionMsg;
  ASSERT_FALSE(events.empty());
  // At ten events a second the count may not exceed the elapsed seconds times 10, plus one; about
  // 3 s allows 31. At least 20 must still arrive.
  EXPECT_LE(events.size(), static_cast<size_t>(seconds * 10) + 1);
  EXPECT_GE(events.size(), 20u);
  EXPECT_EQ(events[0].pts, 0);  // the first encoded picture
  EXPECT_EQ(events[0].width, 160);  // the picture as encoded
  EXPECT_GE(events[1].frame - events[0].frame, 2);  // counts decoded pictures
}

// A window that the user closes after its third picture.
struct FakePreviewWindow : IPreviewWindow {
  // Static, because the factory creates a fresh window and the test reads what was painted
  // afterwards.
  static inline std::vector<std::string> captions;
  static inline int width = 0;
  void Paint(const TBitmap& picture, const std::string& caption) override {
    captions.push_back(caption);
    width = picture.Width();
  }
  // The window reports itself closed once three pictures have been painted.
  bool IsClosed() const override { return captions.size() >= 3; }
};

TEST_F(HookTest, PreviewWindowShowsPicturesUntilClosed) {
  FakePreviewWindow::captions.clear();
  SetPreviewWindowFactory([] { return std::make_unique<FakePreviewWindow>(); });
  TConvertEngine engine;
  engine.SetPreview(true);
  TTerminateInfo n = Convert(engine, dir.file("w.mkv"), "vcodec=mpeg4\ns=160x120", false, "re=1");
  SetPreviewWindowFactory(nullptr);
  EXPECT_TRUE(n.Finished) << n.ExceptionMsg;  // closing the window does not stop the conversion
  ASSERT_EQ(FakePreviewWindow::captions.size(), 3u);
  EXPECT_EQ(FakePreviewWindow::captions[0], "00:00:00.000");
  EXPECT_EQ(FakePreviewWindow::width, 160);
  // After the window closed, the task cleared its preview-window flag.
  EXPECT_EQ(engine.Task(0)->PreviewFlags() & pfPreviewWindow, 0);
}

TEST_F(HookTest, PluginPaintsAndBadPluginsAreRefused) {
  TConvertEngine engine;
  const std::string out = dir.file("box.mkv");
  TTerminateInfo n = Convert(engine, out, std::string("vcodec=ffv1\nvhook=") + TOLVANE_DRAWBOX + " 0 0 64 64 235", false);
  EXPECT_TRUE(n.Finished) << n.ExceptionMsg;
  std::vector<TBitmap> frames = DecodeVideoFrames(out, 2);
  ASSERT_EQ(frames.size(), 2u);
  // Reads a pixel near the top-left corner of the second picture, where the drawn box is checked
  // to be near white.
  const uint8_t* p = frames[1].ScanLine(10) + 10 * 3;
  EXPECT_GT(p[0], 220);  // white box
  EXPECT_GT(p[1], 220);

  // A library without "Process": the library says why, the option fails.
  std::vector<std::string> logged;
  FFLogger().SetTriggerEventInMainThread(false);
  FFLogger().SetOnLog([&](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& l) { logged.push_back(l); });
  const std::string stub = TOLVANE_STUB_PLUGIN;
  TConvertEngine e2;
  // Everything after the library path is passed as words split at '|'.
  n = Convert(e2, dir.file("nohook.mkv"), "vcodec=ffv1\nvhook=" + stub + "|one word|two", false);
  FFLogger().SetOnLog(nullptr);
  EXPECT_EQ(n.ExceptionMsg, "Failed to add video hook function: " + stub + "|one word|two");
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Failed to find Process entrypoint in " + stub), logged.end());
  // With '|' present, words split there and keep their inner spaces; without it they split at runs
  // of spaces and skip empties.
  EXPECT_EQ(SplitHookWords("a b|c d|e"), (std::vector<std::string>{"a b", "c d", "e"}));
  EXPECT_EQ(SplitHookWords(" a  b c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(HookTest, VideoCopyRefusesTheHook) {
  TConvertEngine engine;
  TTerminateInfo n = Convert(engine, dir.file("copy.mkv"), "vcodec=copy", true);
  EXPECT_TRUE(n.Exception);
  EXPECT_EQ(n.ExceptionMsg, "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
}

}  // namespace
