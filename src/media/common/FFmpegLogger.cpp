/*
 * Routes log text from two sources to the one OnLog handler. Components call Log or LogFmt with a
 * level already on the TLogLevel scale. The media library calls LibraryLogCallback, which formats
 * each fragment, joins fragments per kernel thread id until a line feed, and hands finished lines
 * to the registered logger. Library text is filtered by LibraryLogLevel and component text by
 * logLevel_, and ApplyLogLevel keeps the two in step. Every error-or-worse library fragment is
 * also kept in thread-local storage at any level, so a failing thread can read its own reasons
 * through LibraryErrorsOfThisThread.
 */
#include "media/common/FFmpegLogger.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <strings.h>
#include <vector>

#include "media/common/MainThread.h"
#include "media/common/MyUtils.h"
#include "media/loader/FFmpegLibs.h"

// Read on library threads inside the callback and written by ApplyLogLevel, hence atomic.
std::atomic<int> LibraryLogLevel{AV_LOG_INFO};

namespace {

// Set by the first TFFLogger's constructor; the static callback reaches the logger only through
// it, and drops finished lines while it is null.
std::atomic<TFFLogger*> gInstance{nullptr};

// Text of library messages received so far per thread, waiting for its line
// feed. Each thread only reaches its own entry; the map itself is locked.
struct TLogList {
  std::mutex lock;
  std::map<uint32_t, std::string> pending;  // guarded by lock
};

TLogList& LogList() {
  static TLogList list;
  return list;
}

// Error lines of this thread since the last clear, and an unfinished one.
struct TThreadErrors {
  std::vector<std::string> lines;
  std::string pending;
};
// thread_local needs no lock, because each thread appends to and reads only its own copy.
thread_local TThreadErrors tErrors;

void NoteErrorText(const char* text) {
  // Only the last kKept complete lines survive: feeding "a\n\nb\nc\nd\n" keeps b, c and d, with
  // the blank line skipped and a pushed out by d.
  constexpr size_t kKept = 3;
  tErrors.pending += text;
  size_t lf;
  while ((lf = tErrors.pending.find('\n')) != std::string::npos) {
    std::string line = TrimText(tErrors.pending.substr(0, lf));
    tErrors.pending.erase(0, lf + 1);
    if (line.empty()) continue;
    tErrors.lines.push_back(std::move(line));
    if (tErrors.lines.size() > kKept) tErrors.lines.erase(tErrors.lines.begin());
  }
}

}  // namespace

std::string LibraryErrorsOfThisThread() {
  std::string text;
  for (const std::string& line : tErrors.lines) text += (text.empty() ? "" : " ") + line;
  const std::string rest = TrimText(tErrors.pending);
  if (!rest.empty()) text += (text.empty() ? "" : " ") + rest;
  return text;
}

void ClearLibraryErrorsOfThisThread() {
  tErrors.lines.clear();
  tErrors.pending.clear();
}

TLogLevel LibLevelToLogLevel(int libLevel) {
  // Library levels are 8 apart, so 16 gives 3 (llError), 32 gives 5 (llInfo) and -8 gives 0
  // (llQuiet); 56 would give 8 and is clamped to llDebug, while -16 gives -1 and is clamped to
  // llQuiet.
  int n = libLevel / 8 + 1;  // C++ division truncates toward zero
  return static_cast<TLogLevel>(std::clamp(n, 0, 7));
}

// The inverse for the enum's own values: llInfo (5) gives 32 and llQuiet (0) gives -8.
int LogLevelToLibLevel(TLogLevel level) { return (static_cast<int>(level) - 1) * 8; }

TFFLogger::TFFLogger() : logLevel_(LibLevelToLogLevel(LibraryLogLevel.load())) {
  TFFLogger* expected = nullptr;
  // compare_exchange fails while gInstance holds any other logger, so a second construction
  // throws.
  if (!gInstance.compare_exchange_strong(expected, this))
    throw std::logic_error("Allow creating only one instance of TFFLogger.");
}

TFFLogger::~TFFLogger() {
  TFFLogger* self = this;
  // Clears gInstance only while it still points to this logger.
  gInstance.compare_exchange_strong(self, nullptr);
}

TFFLogger& FFLogger() {
  static TFFLogger logger;
  return logger;
}

void TFFLogger::SetLogLevel(TLogLevel level) {
  // exchange returns the previous level, so the library is told only on an actual change.
  if (logLevel_.exchange(level) != level) ApplyLogLevel();
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  std::lock_guard<std::mutex> g(handlerLock_);
  onLog_ = std::move(handler);
}

bool TFFLogger::HasOnLog() const {
  std::lock_guard<std::mutex> g(handlerLock_);
  return static_cast<bool>(onLog_);
}

void TFFLogger::InstallLibraryLogHook() {
  // When either library function pointer is null, no hook is installed and the level lives only in
  // logLevel_.
  if (!lavu.av_log_set_callback || !lavu.av_log_set_level) return;
  lavu.av_log_set_callback(&TFFLogger::LibraryLogCallback);
  ApplyLogLevel();
}

void TFFLogger::ApplyLogLevel() {
  if (!lavu.av_log_set_level) return;
  // Stored before being passed on, since LibraryLogCallback filters on this copy rather than
  // asking the library.
  LibraryLogLevel = LogLevelToLibLevel(LogLevel());
  lavu.av_log_set_level(LibraryLogLevel);
}

void TFFLogger::SetLogLevelByName(const std::string& text) {
  static const std::pair<const char*, int> kNames[] = {
      {"quiet", -8},    {"panic", 0}, {"fatal", 8},    {"error", 16},
      {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};
  int value = 0;
  bool found = false;
  // Names match without regard to case, so "Warning" gives 24.
  for (auto& [name, level] : kNames)
    if (strcasecmp(text.c_str(), name) == 0) {
      value = level;
      found = true;
    }
  if (!found) {
    size_t used = 0;
    try {
      value = std::stoi(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // The whole text must be a number. "24" gives llWarning through 24/8+1 = 4, while "24x" stops
    // after two characters and "x" after none, so both throw. stoi's own exceptions become this
    // same message.
    if (used == 0 || used != text.size())
      throw std::invalid_argument("'" + text + "' is not a valid integer value");
  }
  SetLogLevel(LibLevelToLogLevel(value));
}

void TFFLogger::Deliver(TFFBaseComponent* sender, uint32_t threadId, TLogLevel level,
                        std::string text, bool wait) {
  TLogEvent handler;
  {
    std::lock_guard<std::mutex> g(handlerLock_);
    // The handler is copied under the lock and called outside it, so a handler that calls SetOnLog
    // or HasOnLog does not lock handlerLock_ twice on one thread.
    handler = onLog_;
  }
  if (!handler) return;
  if (!TriggerEventInMainThread()) {
    // Without main-thread delivery, the handler runs on the logging thread itself.
    handler(sender, threadId, level, text);
  } else if (wait) {
    // The caller waits here, so the values can be captured by reference.
    CallInMainThread([&] { handler(sender, threadId, level, text); });
  } else {
    // A posted call outlives this frame, so everything is captured by value, with text moved in.
    PostToMainThread([handler, sender, threadId, level, text = std::move(text)] {
      handler(sender, threadId, level, text);
    });
  }
}

void TFFLogger::Log(TFFBaseComponent* sender, TLogLevel level, const std::string& text) {
  TLogLevel current = LogLevel();
  // llVerbose passes at any level but llQuiet: at llInfo (5), llVerbose (6) is still delivered
  // while llDebug (7) is not.
  if (level <= current || (level == llVerbose && current != llQuiet))
    Deliver(sender, CurrentThreadId(), level, text, true);
}

void TFFLogger::LogFmt(TFFBaseComponent* sender, TLogLevel level, const char* format, ...) {
  TLogLevel current = LogLevel();
  if (!(level <= current || (level == llVerbose && current != llQuiet))) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  Deliver(sender, CurrentThreadId(), level, std::move(text), true);
}

// Library lines are posted without waiting: a library thread may log while
// the main thread sits inside a library call that waits for that very thread
// (frame-threaded decoding during a probe), and a wait there would never end.
void TFFLogger::DeliverLibraryLine(uint32_t threadId, int libLevel, const std::string& line) {
  Deliver(this, threadId, LibLevelToLogLevel(libLevel), line, false);
}

void TFFLogger::LibraryLogCallback(void* context, int libLevel, const char* format,
                                   va_list args) {
  const bool shown = libLevel <= LibraryLogLevel.load();
  // Fragments above the filter that are error-or-worse still go on, but only so that NoteErrorText
  // can keep them.
  if (!shown && libLevel > AV_LOG_ERROR) return;
  std::string prefix;
  if (context) {
    // The library's context points to a struct whose first member is an AVClass pointer; its item
    // name (or class name) and the context's address form the prefix.
    const AVClass* avc = *static_cast<const AVClass* const*>(context);
    if (avc) {
      const char* item = avc->item_name ? avc->item_name(context) : avc->class_name;
      prefix = Format("[%s @ %016llX]", item ? item : "",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(context)));
    }
  }
  // vsnprintf cuts text beyond MaxLibraryMessage characters.
  char buffer[MaxLibraryMessage + 1] = {};
  auto format_fn = crt.vsnprintf ? crt.vsnprintf : &::vsnprintf;
  format_fn(buffer, sizeof buffer, format, args);
  // Noted before the shown test, so errors reach this thread's record at any log level.
  if (libLevel <= AV_LOG_ERROR) NoteErrorText(buffer);
  if (!shown) return;

  const uint32_t tid = CurrentThreadId();
  std::vector<std::string> lines;
  {
    TLogList& list = LogList();
    std::lock_guard<std::mutex> g(list.lock);
    std::string& text = list.pending[tid];
    // The prefix starts only a new line; fragments continuing an unfinished line are appended
    // bare.
    if (text.empty())
      text = prefix + buffer;
    else
      text += buffer;
    size_t lf;
    // One fragment may close several lines; each is cut off without its line feed and delivered
    // separately, in order.
    while ((lf = text.find('\n')) != std::string::npos) {
      lines.push_back(text.substr(0, lf));
      text.erase(0, lf + 1);
    }
    // Threads come and go (decoder threads); keep only unfinished lines.
    if (text.empty()) list.pending.erase(tid);
  }
  // Lines are delivered after the list's lock is released, so a slow handler does not hold up
  // other threads' logging.
  if (TFFLogger* logger = gInstance.load())
    for (const std::string& line : lines) logger->DeliverLibraryLine(tid, libLevel, line);
}
