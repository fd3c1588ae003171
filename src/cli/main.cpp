// tolvane-convert: the headless batch converter.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QStringList>

#include "cli/Commands.h"
#include "cli/ProfileOptions.h"
#include "jobs/StreamFacts.h"
#include "jobs/cluster/SlurmBatch.h"
#include "media/common/FFmpegException.h"
#include "media/common/FFmpegLogger.h"
#include "media/common/MyUtils.h"
#include "media/common/Version.h"
#include "media/loader/FFmpegLoader.h"
#include "media/probe/AVProbe.h"

namespace {

// This name prefixes the usage lines, error messages and the --version output.
constexpr const char* kProgram = "tolvane-convert";

}  // namespace

// Usage has external linkage so that code outside this file can print the usage. UsageText itself
// stays local to this file.
void Usage(FILE* out);

namespace {

void UsageText(FILE* out) {
  // The program name fills the first five %s. The profile mode's own usage lines are inserted
  // before the shared notes.
  std::fprintf(out,
               "Usage:\n"
               "  %s --version\n"
               "  %s --help\n"
               "  %s --check-libraries [--player] [--library-dir DIR]\n"
               "  %s --info FILE...\n"
               "  %s --input FILE [--in-opt NAME=VALUE]... --output FILE [--opt NAME=VALUE]...\n"
               "      [--output FILE [--opt NAME=VALUE]...]... [--progress bar|json|none]\n"
               "%s"
               "Times are seconds or h:mm:ss(.fff). Without --format the saved format is used.\n"
               "Effects: brightness 0 to 512, contrast -100 to 100, saturation 0 to 512, exposure -255 to 512;\n"
               "neutral 255, 0, 255, 0. Watermark options after an item apply to it; a text is drawn in\n"
               "Sans,16, white, without background unless told. A picture is a BMP, PNG (its transparency\n"
               "kept) or JPEG file.\n"
               "--segments N cuts each file's pictures at key pictures into N pieces of about equal length,\n"
               "encoded at once by processes of their own, the sound once, and joins them without encoding\n"
               "again; auto: one piece per core, none for files under a minute. Formats that cannot be\n"
               "joined so are converted whole.\n",
               kProgram, kProgram, kProgram, kProgram, kProgram, ProfileUsage(kProgram).c_str());
}

}  // namespace

void Usage(FILE* out) { UsageText(out); }

namespace {

// The usage and what each exit code means; the manual page says the same.
void Help() {
  UsageText(stdout);
  std::printf(
      "Exit status:\n"
      "  0    every file converted, or the command done\n"
      "  1    a file or the task failed, or the media libraries could not be loaded (the reason on standard error)\n"
      "  2    a usage error\n"
      "  130  stopped by Ctrl-C or SIGTERM; what was written is closed properly\n");
}

}  // namespace

// Returns 2, the usage-error status, so callers can return the result directly from their mode.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  Usage(stderr);
  return 2;
}

namespace {

// Lines of the media libraries go to standard error, warnings and worse. The
// components' own messages are reported by the commands themselves.
void SetUpLogging() {
  TFFLogger& logger = FFLogger();
  // Log lines are delivered on the thread that produces them instead of being passed to the main
  // thread.
  logger.SetTriggerEventInMainThread(false);
  logger.SetLogLevel(llWarning);
  logger.SetOnLog([](TFFBaseComponent* sender, uint32_t, TLogLevel, const std::string& line) {
    // Only lines sent by the logger itself are printed, which leaves each component's own messages
    // to the commands that report them.
    if (sender == &FFLogger()) std::fprintf(stderr, "%s\n", line.c_str());
  });
}


}  // namespace

namespace {
// The flag is atomic because the signal handler writes it while the conversion threads read it
// through Interrupted().
std::atomic<bool> gInterrupted{false};
void OnInterrupt(int) { gInterrupted = true; }
}  // namespace

void CatchInterrupts() {
  struct sigaction sa {};
  // The handler only raises the flag, so the process keeps running and the conversion stops when
  // it next checks Interrupted().
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool Interrupted() { return gInterrupted; }

bool LoadEngineLibraries() {
  // The engine libraries are looked up in the LibAV folder next to the program. A failure prints
  // the loader's last error.
  SetLibraryPath(ProgramFolder() + "LibAV");
  if (LoadLibrarySet(EngineLibraries)) return true;
  std::fprintf(stderr, "%s\n", GetLastErrMsg().c_str());
  return false;
}

namespace {

// Every stream as one line of a table (a blank field shows as "-", so each
// line keeps its seven fields), then the chapters.
std::string StreamsAndChaptersText(TCustomAVProbe& probe) {
  // The header row fixes the number of columns used for the widths.
  std::vector<QStringList> rows = {{"#", "Kind", "Codec", "Language", "Title", "Details", "Flags"}};
  for (const TStreamEntry& e : probe.StreamEntries()) {
    const TStreamFacts f = StreamFacts(e);
    rows.push_back({f.Index, f.Kind, f.Codec, f.Language, f.Title, f.Details, f.Flags});
  }
  std::vector<qsizetype> widths(rows.front().size(), 0);
  for (QStringList& row : rows)
    for (qsizetype i = 0; i < row.size(); ++i) {
      // Blank fields become "-" before the width is measured, so the dash counts towards the
      // column width.
      if (row[i].isEmpty()) row[i] = "-";
      widths[i] = std::max(widths[i], row[i].size());
    }
  QString text = "Streams:\n";
  for (const QStringList& row : rows) {
    QString line = " ";
    for (qsizetype i = 0; i < row.size(); ++i)
      line += " " + (i + 1 < row.size() ? row[i].leftJustified(widths[i]) + " " : row[i]);
    text += line + "\n";
  }
  const std::vector<TChapterEntry> chapters = probe.Chapters();
  if (chapters.empty()) return (text + "Chapters: none\n").toStdString();
  text += "Chapters:\n";
  for (const TChapterEntry& c : chapters) {
    const TChapterFacts f = ChapterFacts(c);
    text += "  " + f.Start + " - " + f.End + "  " + f.Title + "\n";
  }
  return text.toStdString();
}

int DescribeFiles(const std::vector<std::string>& files) {
  if (!LoadEngineLibraries()) return 1;
  TAVProbe probe;
  bool failed = false, first = true;
  for (const std::string& file : files) {
    // A file that cannot be opened is reported, and the remaining files are still described. The
    // exit code becomes 1 at the end.
    if (!probe.LoadFile(file)) {
      std::fprintf(stderr, "%s\n", probe.LastErrMsg().c_str());
      failed = true;
      continue;
    }
    // A blank line separates the blocks of consecutive files.
    std::printf("%s%s%s", first ? "" : "\n", probe.GetInfoText().c_str(), StreamsAndChaptersText(probe).c_str());
    std::fflush(stdout);
    first = false;
    // The file is closed because the same probe is reused for the next file.
    probe.CloseFile();
  }
  return failed ? 1 : 0;
}

int CheckLibraries(bool player, const std::string& libraryDir) {
  SetLibraryPath(libraryDir);
  const TLibraryTypes set = player ? PlayerLibraries : EngineLibraries;
  if (!LoadLibrarySet(set)) {
    std::fprintf(stderr, "%s\n", GetLastErrMsg().c_str());
    return 1;
  }
  for (int i = 0; i < LibraryTypeCount; ++i) {
    auto lib = static_cast<TLibraryType>(i);
    // Only the libraries of the chosen set are listed, each with the place it was loaded from.
    if (!set.Contains(lib)) continue;
    std::printf("%-18s %s loaded\n", LibraryItem(lib).Name, LibraryLoadedFrom(lib).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own path, argv[0], is dropped.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  SetUpLogging();
  RaiseOpenFileLimit();
  KeepAllocatorArenasFew();

  // --version counts only when it is given alone. With more arguments it falls through to the
  // later checks.
  if (args[0] == "--version" && args.size() == 1) {
    std::printf("%s %s\n", kProgram, TOLVANE_VERSION);
    return 0;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    Help();
    return 0;
  }
  if (args[0] == "--check-libraries") {
    bool player = false;
    std::string dir = ProgramFolder() + "LibAV";
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--player") {
        player = true;
      } else if (args[i] == "--library-dir" && i + 1 < args.size()) {
        dir = args[++i];
      } else {
        return UsageError("unknown argument '" + args[i] + "'");
      }
    }
    return CheckLibraries(player, dir);
  }
  if (args[0] == "--info") {
    if (args.size() < 2) return UsageError("--info needs at least one file");
    return DescribeFiles(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  // A task of a cluster batch (see jobs/cluster/SlurmBatch.h); not in the usage.
  if (args[0] == "--cluster-task" && args.size() >= 2)
    return RunProfileMode(std::vector<std::string>(args.begin() + 2, args.end()), args[1]);
  // The second argument is passed on as a string and the rest as the step's list of arguments, one
  // entry per argument.
  if (args[0] == "--cluster-step" && args.size() >= 3) {
    QStringList step;
    for (size_t i = 2; i < args.size(); ++i) step << QString::fromStdString(args[i]);
    return RunClusterStep(QString::fromStdString(args[1]), step);
  }
  if (args[0] == "--segment-piece" || args[0] == "--segment-sound" || args[0] == "--segment-join")
    return RunSegmentStep(args);
  // Raw mode's arguments may come in any order, --progress before --input too.
  if (std::find(args.begin(), args.end(), "--input") != args.end()) return RunRawMode(args);
  // Profile mode is recognised from the first argument alone. Its remaining arguments are parsed
  // by the mode itself.
  if (IsProfileModeStart(args[0])) return RunProfileMode(args);
  return UsageError("unknown argument '" + args[0] + "'");
}
