/*
 * Tests the logger singleton: how library log calls are joined into lines, filtered by level and
 * mapped to logger levels, how component messages pass the logger's own level, and how a worker's
 * lines reach the main thread. The fixture turns main-thread delivery off, so handlers run on the
 * logging thread and store each line under a mutex. TearDown restores the handler, the delivery
 * mode and the info level.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/common/MyUtils.h"
#include "media/loader/FFmpegLibs.h"

namespace {

// One delivered line, holding the four arguments the handler received.
struct Line {
  TFFBaseComponent* sender;
  uint32_t thread;
  TLogLevel level;
  std::string text;
};

// Collects delivered lines; restores the logger afterwards.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetLogLevel(llInfo);
    FFLogger().SetOnLog([this](TFFBaseComponent* s, uint32_t t, TLogLevel l, const std::string& m) {
      // Handlers may run on other threads, so lines is guarded by lock.
      std::lock_guard<std::mutex> g(lock);
      lines.push_back({s, t, l, m});
    });
  }
  void TearDown() override {
    FFLogger().SetOnLog(nullptr);
    FFLogger().SetTriggerEventInMainThread(true);
    FFLogger().SetLogLevel(llInfo);
  }
  // Returns a copy taken under the lock, so callers never read lines while a handler appends to
  // it.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> t;
    for (auto& l : lines) t.push_back(l.text);
    return t;
  }
  std::mutex lock;
  std::vector<Line> lines;
};

const char* FakeItemName(void*) { return "fake"; }
// A minimal AVClass whose item_name returns "fake". Library lines from a context using it start
// with "[fake @ address]".
AVClass MakeFakeClass() {
  AVClass c{};
  c.class_name = "FakeClass";
  c.item_name = FakeItemName;
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}
const AVClass kFakeClass = MakeFakeClass();
// The AVClass pointer is the first member, which is where the library's logging looks for a
// context's class.
struct FakeContext {
  const AVClass* cls = &kFakeClass;
};

// Packs the variadic arguments into a va_list and calls the callback the way the library would.
void Feed(void* context, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TFFLogger::LibraryLogCallback(context, level, format, args);
  va_end(args);
}

TEST_F(LoggerTest, LibraryLineCarriesPrefixOfItsFirstPartOnly) {
  FakeContext ctx;
  Feed(&ctx, AV_LOG_WARNING, "abc");
  EXPECT_TRUE(Texts().empty());  // waits for its line feed
  Feed(&ctx, AV_LOG_ERROR, "%s\n", "def");
  ASSERT_EQ(lines.size(), 1u);
  // The prefix is the item name plus the context address as 16 upper-case hex digits.
  const std::string prefix =
      Format("[fake @ %016llX]", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&ctx)));
  EXPECT_EQ(lines[0].text, prefix + "abcdef");
  EXPECT_EQ(lines[0].level, llError);  // the level of the message that ended the line
  EXPECT_EQ(lines[0].sender, &FFLogger());
  EXPECT_EQ(lines[0].thread, CurrentThreadId());
}

TEST_F(LoggerTest, SeveralLineFeedsAndLeftoverText) {
  // Text after the last line feed is held back and joined to the next call's text: "thr" + "ee"
  // gives "three".
  Feed(nullptr, AV_LOG_INFO, "one\ntwo\nthr");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one", "two"}));
  Feed(nullptr, AV_LOG_INFO, "ee\n");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(LoggerTest, MessagesAboveTheLibraryLevelAreDropped) {
  // One above the current library level is the first value filtered out.
  Feed(nullptr, LibraryLogLevel.load() + 1, "too chatty\n");
  EXPECT_TRUE(Texts().empty());
}

TEST_F(LoggerTest, LongMessagesAreCut) {
  std::string big(5000, 'x');
  // The 5000-byte message is cut to MaxLibraryMessage before the line feed completes it.
  Feed(nullptr, AV_LOG_INFO, "%s", big.c_str());
  Feed(nullptr, AV_LOG_INFO, "\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.size(), static_cast<size_t>(MaxLibraryMessage));
}

TEST_F(LoggerTest, InterleavedThreadsEachGetTheirOwnLines) {
  // Four steps in a fixed order: A part, B part, A end, B end.
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  // Each call waits under m for its turn, so the Feed calls run in the order a1, b1, a2, b2. Held
  // text is kept per thread, so the lines do not mix.
  auto at = [&](int n, const char* text) {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return step == n; });
    Feed(nullptr, AV_LOG_INFO, "%s", text);
    ++step;
    cv.notify_all();
  };
  std::thread a([&] { at(0, "a1"), at(2, "a2\n"); });
  std::thread b([&] { at(1, "b1"), at(3, "b2\n"); });
  a.join();
  b.join();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a1a2", "b1b2"}));
  EXPECT_NE(lines[0].thread, lines[1].thread);
}

TEST_F(LoggerTest, LevelMapping) {
  // A value between two thresholds takes the lower one (7 is panic, 47 is verbose). -1 counts as
  // panic, values at or below -8 are quiet, and values from 48 up are debug.
  struct Case {
    int lib;
    TLogLevel level;
  } cases[] = {{-16, llQuiet}, {-8, llQuiet},  {-1, llPanic},   {0, llPanic},    {7, llPanic},
               {8, llFatal},   {16, llError},  {24, llWarning}, {32, llInfo},    {47, llVerbose},
               {48, llDebug},  {56, llDebug}};
  for (auto c : cases) EXPECT_EQ(LibLevelToLogLevel(c.lib), c.level) << c.lib;
  EXPECT_EQ(LogLevelToLibLevel(llQuiet), -8);
  EXPECT_EQ(LogLevelToLibLevel(llInfo), 32);
  EXPECT_EQ(LogLevelToLibLevel(llDebug), 48);
}

TEST_F(LoggerTest, ComponentMessagesFollowTheLevelRules) {
  TFFBaseComponent sender;
  // At info, verbose still passes and debug does not; at quiet even errors are dropped.
  FFLogger().Log(&sender, llVerbose, "verbose passes at info");
  FFLogger().Log(&sender, llDebug, "debug does not");
  FFLogger().LogFmt(&sender, llWarning, "warning %d", 7);
  FFLogger().SetLogLevel(llQuiet);
  FFLogger().Log(&sender, llVerbose, "nothing at quiet");
  FFLogger().Log(&sender, llError, "not even errors");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"verbose passes at info", "warning 7"}));
  EXPECT_EQ(lines[0].sender, &sender);
  EXPECT_EQ(lines[0].level, llVerbose);
}

TEST_F(LoggerTest, LevelByName) {
  FFLogger().SetLogLevelByName("DEBUG");
  EXPECT_EQ(FFLogger().LogLevel(), llDebug);
  // A number is read as a library level, so 16 maps to error.
  FFLogger().SetLogLevelByName("16");
  EXPECT_EQ(FFLogger().LogLevel(), llError);
  FFLogger().SetLogLevelByName("quiet");
  EXPECT_EQ(FFLogger().LogLevel(), llQuiet);
  EXPECT_THROW(FFLogger().SetLogLevelByName("loud"), std::invalid_argument);
  // A number followed by other characters is rejected as a whole.
  EXPECT_THROW(FFLogger().SetLogLevelByName("12abc"), std::invalid_argument);
}

TEST_F(LoggerTest, OnlyOneLoggerMayExist) {
  // Constructing a second logger while the one from FFLogger() exists throws.
  EXPECT_THROW(TFFLogger second, std::logic_error);
}

TEST_F(LoggerTest, WorkerMessagesRunInTheMainThreadWhileTheWorkerWaits) {
  // With main-thread delivery on, Log from the worker blocks until the loop below runs the
  // handler.
  FFLogger().SetTriggerEventInMainThread(true);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    FFLogger().Log(nullptr, llError, "from the worker");
    // The handler has run by the time Log returns.
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(lines.size(), 1u);
    done = true;
  });
  while (!done) WaitAndProcessPendingMessages(std::chrono::milliseconds(50));
  worker.join();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "from the worker");
  EXPECT_NE(lines[0].thread, CurrentThreadId());  // the logging thread's id travels along
}

}  // namespace
