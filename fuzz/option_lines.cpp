// Fuzz target: the engine's option parser. An input is option text, one
// name=value per line; it is applied twice to fresh tasks, line by line
// through ApplyOption (which reaches the names ApplyOptionLines skips) and as a
// whole through ApplyOptionLines. FFmpegException is the parser's way of
// refusing a value; anything else escaping, or a sanitizer report, is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/engine/FFmpeg.h"
#include "media/loader/FFmpegLoader.h"
#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/common/MyUtils.h"

namespace {

// Options that reach beyond parsing: "vhook" loads the library its value
// names, and a preset value with a path reads that file (a device or a pipe
// would never end). Input mentioning either is left alone.
bool ReachesOutside(const std::string& text) {
  const std::string lower = LowerCase(text);
  return lower.find("vhook") != std::string::npos ||
         (lower.find("pre") != std::string::npos && lower.find('/') != std::string::npos);
}

std::vector<std::pair<std::string, std::string>> Lines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    if (!line.empty())
      lines.emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMainThread();
  FFLoader().SystemSearch = true;
  SetLibraryPath("");
  if (!LoadLibrarySet(EngineLibraries)) {
    std::fprintf(stderr, "option_lines: cannot load the media libraries: %s\n", GetLastErrMsg().c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (ReachesOutside(text)) return -1;
  // "loglevel" lines change the process-wide level; each input starts quiet.
  FFLogger().SetLogLevel(llQuiet);
  {
    TCustomFFmpeg task;
    task.ResetOptions();
    for (const auto& [name, value] : Lines(text)) {
      try {
        task.ApplyOption(name, value);
      } catch (const FFmpegException&) {
      }
    }
  }
  for (bool forInput : {false, true}) {
    TCustomFFmpeg task;
    task.ResetOptions();
    try {
      task.ApplyOptionLines(text, forInput);
    } catch (const FFmpegException&) {
    }
  }
  return 0;
}
