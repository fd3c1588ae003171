/*
 * Tests the media library's helpers: text for times, sizes, library errors, media types and codec
 * names; file helpers; option contexts; the bitmap converter; main-thread hand-off; and the
 * background queue. Option contexts take default options by name, record the resolved names in
 * order, then apply them to codec contexts or dictionaries, filtered by media-type flags. Cases
 * that use the loaded library tables (lavu, lavc, the scaler) call LoadSystemLibraries first; the
 * fixed error texts at the top are checked before any loading. The hand-off tests run on the main
 * thread, which handles pending calls while workers wait on it.
 */
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "media/common/FFUtils.h"
#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/common/MyUtils.h"
#include "media/common/Threads.h"
#include "media/loader/FFmpegLoader.h"
#include "media/picture/PictureConvert.h"

namespace {

TEST(TextHelpers, TimeToText) {
  // Input is in microseconds: 3723004567 is 3723 s, so 1 h 2 min 3 s, and 4567 µs shows as .004.
  // The milliseconds are cut, not rounded, so 999999 gives .999.
  EXPECT_EQ(TimeToText(3723004567LL), "01:02:03.004");
  EXPECT_EQ(TimeToText(0), "00:00:00.000");
  EXPECT_EQ(TimeToText(999999), "00:00:00.999");
  EXPECT_EQ(TimeToText(100LL * 3600 * 1000000), "100:00:00.000");  // hours do not wrap
  EXPECT_EQ(TimeToText(AV_NOPTS_VALUE), "N/A");
}

// A unit is used only above 1024 of the one below. 1024 stays "1024 Byte", 1025 becomes KB,
// 1048576 is still "1024.00 KB", and 1048577 becomes MB.
TEST(TextHelpers, FileSizeText) {
  EXPECT_EQ(FileSizeText(0), "0 Byte");
  EXPECT_EQ(FileSizeText(1024), "1024 Byte");
  EXPECT_EQ(FileSizeText(1025), "1.00 KB");
  EXPECT_EQ(FileSizeText(1048576), "1024.00 KB");
  EXPECT_EQ(FileSizeText(1048577), "1.00 MB");
  EXPECT_EQ(FileSizeText(1073741825), "1.00 GB");
  EXPECT_EQ(FileSizeText(5LL * 1073741824), "5.00 GB");
}

TEST(TextHelpers, FormatLibraryError) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{AVERROR(ENOENT), "No such file or directory"},
               {AVERROR(EIO), "I/O error"},
               {AVERROR(ENOMEM), "Not enough memory"},
               {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
               {AVERROR_EOF, "End of file"},
               {AVERROR(EDOM), "Number syntax expected in filename"},
               {AVERROR(EILSEQ), "Unknown format"},
               {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
               {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"}};
  // These codes give fixed texts even before the libraries are loaded, each after the file name
  // and ": ".
  for (auto c : cases) EXPECT_EQ(FormatLibraryError("in.mp4", c.code), std::string("in.mp4: ") + c.text);

  // Other codes: the library's own text, else the number.
  LoadSystemLibraries();
  // Any other code gets the loaded library's own text, and a code it does not know shows as its
  // number.
  EXPECT_EQ(FormatLibraryError("x", AVERROR(EACCES)), "x: Permission denied");
  EXPECT_EQ(FormatLibraryError("x", -987654), "x: Error number -987654 occurred");
}

TEST(TextHelpers, MediaTypeAndSplit) {
  EXPECT_EQ(MediaTypeName(0), "Video");
  EXPECT_EQ(MediaTypeName(4), "Attachment");
  // An index below 0 or past the last known type gives "Unknown", not a fault.
  EXPECT_EQ(MediaTypeName(-1), "Unknown");
  EXPECT_EQ(MediaTypeName(9), "Unknown");

  std::string s = "a=b=c";
  // With true, the part before the delimiter is returned and cut from s along with the delimiter.
  // With false, s is left as it was.
  EXPECT_EQ(SplitAtDelimiter(s, "=", true), "a");
  EXPECT_EQ(s, "b=c");
  EXPECT_EQ(SplitAtDelimiter(s, "=", false), "b");
  EXPECT_EQ(s, "b=c");
  std::string none = "abc";
  EXPECT_EQ(SplitAtDelimiter(none, "=", true), "abc");
  // With no delimiter, the whole string is returned and s is emptied.
  EXPECT_EQ(none, "");
}

TEST(TextHelpers, CodecNames) {
  LoadSystemLibraries();
  // A known codec shows its short name with its long name in brackets. mpeg2ts shows only its
  // short name.
  EXPECT_EQ(CodecNameText(AV_CODEC_ID_MP2, 0, nullptr, false), "mp2(MP2 (MPEG audio layer 2))");
  EXPECT_EQ(CodecNameText(AV_CODEC_ID_MPEG2TS, 0, nullptr, false), "mpeg2ts");
  // With no codec id, the tag shows as text, then as hex. A tag that is not all letters, like
  // 0x1234, shows only as hex, and a name passed in wins, trimmed.
  EXPECT_EQ(CodecNameText(AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 'd'), nullptr, false),
            "abcd / 0x64636261");
  EXPECT_EQ(CodecNameText(AV_CODEC_ID_NONE, 0x1234, nullptr, false), "0x1234");
  EXPECT_EQ(CodecNameText(AV_CODEC_ID_NONE, 0x1234, "  own  ", false), "own");
}

TEST(FileHelpers, PathsSizesAndWholeFiles) {
  TempDir dir;
  const std::string f = dir.file("data.bin");
  WriteTextFile(f, "hello");
  EXPECT_EQ(WideFileSize(f), 5);
  // Directories count as neither sized nor existing files.
  EXPECT_EQ(WideFileSize(dir.path()), -1);
  EXPECT_EQ(WideFileSize(dir.file("missing")), -1);
  EXPECT_TRUE(WideFileExists(f));
  EXPECT_FALSE(WideFileExists(dir.path()));
  EXPECT_EQ(ExtractFileName(f), "data.bin");
  EXPECT_EQ(ExtractFilePath(f), dir.path() + "/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");

  LoadSystemLibraries();
  uint8_t* buffer = nullptr;
  int64_t size = 0;
  // Returns 0 on success. The buffer comes from the library and is freed with av_free, and the
  // size includes the added closing 0.
  ASSERT_EQ(ReadWholeFile(f, buffer, size), 0);
  EXPECT_EQ(size, 6);  // the data and its closing 0
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "hello");
  lavu.av_free(buffer);
  EXPECT_EQ(ReadWholeFile(dir.file("missing"), buffer, size), -1);

  TSearchRec rec;
  WriteTextFile(dir.file("b.bmp"), "x");
  std::vector<std::string> found;
  // FindFirst and FindNext return 0 while a match is found. FindClose ends the search in every
  // case.
  for (int r = FindFirst(dir.file("*.bmp"), faAnyFile, rec); r == 0; r = FindNext(rec))
    found.push_back(rec.Name);
  FindClose(rec);
  EXPECT_EQ(found, std::vector<std::string>{"b.bmp"});
}

TEST(OptionContexts, SearchOrderPrefixFallbackAndFailures) {
  LoadSystemLibraries();
  TOptionContexts c;
  AllocOptionContexts(c, SWS_BICUBIC);

  // "vqmin" is no option; without its "v" it is the video codec's qmin.
  EXPECT_TRUE(SetDefaultOption(c, "vqmin", "7"));
  // The option is recorded and set only on the video context, since the stripped "v" chose that
  // type.
  EXPECT_EQ(c.CodecOpts[AVMEDIA_TYPE_VIDEO]->qmin, 7);
  EXPECT_NE(c.CodecOpts[AVMEDIA_TYPE_AUDIO]->qmin, 7);
  // A codec option on every media type that has it.
  EXPECT_TRUE(SetDefaultOption(c, "b", "300k"));
  EXPECT_EQ(c.CodecOpts[AVMEDIA_TYPE_VIDEO]->bit_rate, 300000);
  EXPECT_EQ(c.CodecOpts[AVMEDIA_TYPE_AUDIO]->bit_rate, 300000);
  // Format, then scaler options.
  EXPECT_TRUE(SetDefaultOption(c, "probesize", "123456"));
  EXPECT_EQ(c.FormatOpts->probesize, 123456);
  EXPECT_TRUE(SetDefaultOption(c, "sws_flags", "bilinear"));
  // The names are recorded as resolved, "qmin" rather than "vqmin", in the order they were set.
  EXPECT_EQ(c.OptNames, (std::vector<std::string>{"qmin", "b", "probesize", "sws_flags"}));
  EXPECT_EQ(c.OptNameCount, 4);

  std::vector<std::string> logged;
  // Log events are taken without the trip through the main thread while the lines are collected.
  // Both settings are put back afterwards.
  FFLogger().SetTriggerEventInMainThread(false);
  FFLogger().SetOnLog([&](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& l) {
    logged.push_back(l);
  });
  EXPECT_FALSE(SetDefaultOption(c, "qmin", "lots"));
  EXPECT_FALSE(SetDefaultOption(c, "no_such_option", "1"));
  EXPECT_FALSE(SetDefaultOption(c, "  ", "1"));
  EXPECT_FALSE(SetDefaultOption(c, "qmin", " "));
  FFLogger().SetOnLog(nullptr);
  FFLogger().SetTriggerEventInMainThread(true);
  // The library explains the parse failure first; our line closes the report.
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "Invalid value \"lots\" for option \"qmin\"");
  // Failed settings record no name.
  EXPECT_EQ(c.OptNameCount, 4);

  // The recorded names reach a real codec context, filtered by flags.
  AVCodecContext* target = lavc.avcodec_alloc_context3(nullptr);
  // Only recorded options that carry the given flag reach the target, with the values from the
  // source context.
  ApplyContextOptions(c, target, c.CodecOpts[AVMEDIA_TYPE_VIDEO], AV_OPT_FLAG_VIDEO_PARAM);
  EXPECT_EQ(target->qmin, 7);
  EXPECT_EQ(target->bit_rate, 300000);
  AVDictionary* dict = nullptr;
  ApplyContextOptions(c, &dict, c.CodecOpts[AVMEDIA_TYPE_AUDIO], AV_OPT_FLAG_AUDIO_PARAM);
  // In a dictionary the values are stored as text, so "300k" arrives as "300000".
  EXPECT_STREQ(lavu.av_dict_get(dict, "b", nullptr, 0)->value, "300000");
  EXPECT_EQ(lavu.av_dict_get(dict, "qmin", nullptr, 0), nullptr);  // no audio option
  lavu.av_dict_free(&dict);
  lavc.avcodec_free_context(&target);

  FreeOptionContexts(c);
  // Freeing nulls the pointers and resets the count.
  EXPECT_EQ(c.FormatOpts, nullptr);
  EXPECT_EQ(c.OptNameCount, 0);
}

// A BGR picture whose rows are laid out like the bitmap's is copied as it is;
// anything else goes through the scaler.
TEST(BitmapConverter, CopiesMatchingPicturesAndConvertsTheRest) {
  LoadSystemLibraries();
  TBitmapConverter conv;
  const int w = 4, h = 2;
  std::vector<uint8_t> bgr(static_cast<size_t>(TBitmap::RowBytes(w)) * h);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 7);
  const uint8_t* data[4] = {bgr.data()};
  int linesize[4] = {TBitmap::RowBytes(w)};
  // With stride equal to TBitmap::RowBytes and BGR24, no scaler is made. The converter keeps the
  // caller's plane pointers, checked here on the second row.
  ASSERT_TRUE(PictureToBitmap(conv, data, linesize, AV_PIX_FMT_BGR24, w, h));
  EXPECT_EQ(conv.Scaler, nullptr);
  EXPECT_EQ(conv.InUseData, data);
  EXPECT_EQ(0, memcmp(conv.Bitmap->ScanLine(1), bgr.data() + linesize[0], w * 3));

  // Odd width: scaled even though the format matches.
  const int ow = 5;
  std::vector<uint8_t> odd(static_cast<size_t>(TBitmap::RowBytes(ow)) * h, 200);
  const uint8_t* oddData[4] = {odd.data()};
  int oddLines[4] = {TBitmap::RowBytes(ow)};
  ASSERT_TRUE(PictureToBitmap(conv, oddData, oddLines, AV_PIX_FMT_BGR24, ow, h));
  EXPECT_NE(conv.Scaler, nullptr);
  EXPECT_EQ(conv.Bitmap->Width(), ow);

  // A grey YUV picture becomes grey BGR.
  std::vector<uint8_t> y(16 * 4, 128), u(8 * 2, 128), v(8 * 2, 128);
  const uint8_t* yuv[4] = {y.data(), u.data(), v.data()};
  int yuvLines[4] = {16, 8, 8};
  ASSERT_TRUE(PictureToBitmap(conv, yuv, yuvLines, AV_PIX_FMT_YUV420P, 16, 4));
  const uint8_t* px = conv.Bitmap->ScanLine(3) + 15 * 3;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(px[i], 128, 3);
}

TEST(MainThreadHandOff, WorkerWaitsForTheMainThreadAndSeesItsExceptions) {
  ASSERT_TRUE(IsMainThread());
  std::atomic<bool> finished{false};
  std::thread::id ranOn;
  bool rethrown = false;
  std::thread worker([&] {
    CallInMainThread([&] { ranOn = std::this_thread::get_id(); });
    try {
      CallInMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      rethrown = true;
    }
    finished = true;
  });
  while (!finished) WaitAndProcessPendingMessages(std::chrono::milliseconds(20));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(rethrown);
}

// Freeing handed to the queue happens in its thread, in order, and none is
// lost when the queue ends with calls still waiting.
TEST(BackgroundQueue, RunsAndFreesInItsOwnThreadAndFinishesOnItsEnd) {
  struct Held {
    std::vector<std::thread::id>* freedOn;
    // Records the thread whose release of the last shared_ptr ends this object. That shows where
    // the queue frees its calls.
    ~Held() { freedOn->push_back(std::this_thread::get_id()); }
  };
  std::vector<int> order;
  std::vector<std::thread::id> freedOn;
  {
    TBackgroundQueue queue;
    TSignal release;
    queue.Post([&] { release.Wait(); });  // holds the rest back
    for (int i = 0; i < 3; ++i)
      queue.Post([&order, i, held = std::make_shared<Held>(&freedOn)] { order.push_back(i); });
    // Posting alone frees nothing, because the calls are still held by the blocked queue.
    EXPECT_TRUE(freedOn.empty()) << "freed in the caller's thread";
    release.Set();
    queue.Drain();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // Each call is freed after it runs, in the queue's thread, before Drain returns.
    ASSERT_EQ(freedOn.size(), 3u);
    for (const auto& id : freedOn) EXPECT_NE(id, std::this_thread::get_id());
    // The sleep keeps the next call waiting when the queue goes out of scope. Its end must still
    // run it.
    queue.Post([&] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    queue.Post([&order] { order.push_back(3); });
  }
  EXPECT_EQ(order.back(), 3) << "a call left when the queue ended never ran";
  // A call that waits for the main thread, which ends the queue meanwhile.
  bool told = false;
  {
    TBackgroundQueue queue;
    // The queue's end happens on the main thread while this call waits for it. The scope only
    // closes if main-thread calls are served during that wait.
    queue.Post([&] { CallInMainThread([&] { told = true; }); });
  }
  EXPECT_TRUE(told);
}

}  // namespace
