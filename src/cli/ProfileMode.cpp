// Profile mode: converts files with a format profile and the saved choices of
// its code, through the same job builder and naming rule as the program, one
// task per file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include <QFileInfo>
#include <QGuiApplication>

#include "cli/Commands.h"
#include "cli/ProfileOptions.h"
#include "cli/ProgressPrinter.h"
#include "jobs/ConversionRun.h"
#include "jobs/JobBuilder.h"
#include "jobs/cluster/SlurmBatch.h"
#include "jobs/effects/WatermarkRenderer.h"
#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/GlobalUnit.h"
#include "media/common/FFUtils.h"
#include "media/loader/FFmpegLoader.h"

namespace {

// The command line answers the builder's questions with the program's
// defaults and says what it chose.
class TCliQuestions : public TJobQuestions {
 public:
  std::string file;
  bool AskDefaultFrameSize(const QString& text) override {
    Say(text + " Yes: converting at 320x240.");
    return true;
  }
  void WarnOutputFolder(const QString& text) override { Say(text); }
  // The same replacement happens for every file of a batch: said once.
  void Notice(const QString& text) override {
    if (said_.insert(text.toStdString()).second) Say(text);
  }

 private:
  std::set<std::string> said_;
  void Say(const QString& text) {
    std::fprintf(stderr, "tolvane-convert: %s%s%s\n", file.c_str(), file.empty() ? "" : ": ",
                 text.toStdString().c_str());
  }
};

std::string SizeText(const std::string& file, long long* bytes) {
  QFileInfo info(QString::fromStdString(file));
  *bytes = info.exists() ? info.size() : -1;
  return *bytes < 0 ? "-" : FileSizeText(*bytes);
}

// How the summary words a file's end; a file that could not be set up is a
// failed one here.
std::string ResultText(const TRunFile& job) {
  switch (job.Outcome) {
    case TRunOutcome::Converted: return "converted";
    case TRunOutcome::Stopped: return "stopped";
    case TRunOutcome::Failed:
    case TRunOutcome::Skipped: return "failed: " + job.Message;
    case TRunOutcome::Pending: break;
  }
  return "pending";
}

}  // namespace

void PrintSummary(ProgressStyle style, const TRunFile& job) {
  // Scripts read failures from standard error, whatever the summary's style.
  if (job.Outcome == TRunOutcome::Failed || job.Outcome == TRunOutcome::Skipped)
    std::fprintf(stderr, "tolvane-convert: %s: %s\n", job.Source.c_str(), job.Message.c_str());
  const std::string result = ResultText(job);
  long long bytes = -1;
  std::string size = job.Output.empty() ? "-" : SizeText(job.Output, &bytes);
  if (job.Outcome != TRunOutcome::Converted && bytes == 0) size = "-", bytes = -1;  // an empty output is deleted
  if (style == ProgressStyle::Json) {
    std::printf(
        "{\"event\":\"file\",\"task\":%d,\"source\":\"%s\",\"output\":\"%s\",\"size\":%lld,\"time_s\":%.2f,"
        "\"result\":\"%s\"}\n",
        job.Task, JsonEscape(job.Source).c_str(), JsonEscape(job.Output).c_str(), bytes, job.Seconds,
        JsonEscape(result).c_str());
  } else {
    const std::string time =
        job.Seconds < 0 ? "-" : TimeToText(static_cast<int64_t>(job.Seconds * 1e6));
    std::printf("%s  %s  %s  %s\n", job.Output.empty() ? job.Source.c_str() : job.Output.c_str(), size.c_str(),
                time.c_str(), result.c_str());
  }
  std::fflush(stdout);
}

int PrintTotals(ProgressStyle style, size_t files, int failed) {
  const int converted = static_cast<int>(files) - failed;
  if (style == ProgressStyle::Json)
    std::printf("{\"event\":\"done\",\"converted\":%d,\"failed\":%d}\n", converted, failed);
  else
    std::printf("%d of %zu file%s converted%s\n", converted, files, files == 1 ? "" : "s",
                failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
  std::fflush(stdout);
  if (Interrupted()) return 130;
  return failed ? 1 : 0;
}

namespace {

void PrintFormatList() {
  std::printf("Default\n  %3d  %s\n", kDefaultFormatCode, FormatCaption(kDefaultFormatCode).toStdString().c_str());
  for (const TFormatGroup& g : FormatCatalogue()) {
    std::printf("%s\n", g.Caption);
    for (const TFormatEntry& e : g.Entries) std::printf("  %3d  %s\n", e.Code, e.Caption);
  }
}

}  // namespace

int RunProfileMode(const std::vector<std::string>& args, const std::string& statusFile) {
  ProfileArgs o;
  if (const int usage = ParseProfileArgs(args, o); usage >= 0) return usage;
  auto& [code, outputDir, zoom, crop, trimStart, trimLength, jobs, list, style, files, fx, rate, tracks, cluster,
         partition, workDir, segments, resume, taskArgs] = o;
  if (list) {
    if (args.size() != 1) return UsageError("--list-formats takes no other argument");
    PrintFormatList();
    return 0;
  }
  if (!fx.placed) return UsageError(UnplacedItemError(fx));
  if (files.empty()) return UsageError("no file to convert");

  // Text needs fonts, and fonts a QGuiApplication; no display is needed.
  static int guiArgc = 1;
  static char guiName[] = "tolvane-convert";
  static char* guiArgv[] = {guiName, nullptr};
  std::optional<QGuiApplication> gui;
  if (fx.HasText()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    gui.emplace(guiArgc, guiArgv);
    // The box of each text is its extent, as the watermark dialog measures it.
    for (TWmRec& m : fx.marks) {
      if (m.Kind != 0) continue;
      const QSize extent = WatermarkTextExtent(m.Text, m.Font);
      m.TextWidth = extent.width();
      m.TextHeight = extent.height();
    }
  }

  TGlobalObject global;
  TSettingsStore settings(global.SettingsFile());
  const TProfileStore profile(global.ProfileFile());
  if (!code) {
    code = settings.FormatCode();
    if (!IsFormatCode(*code)) {
      std::fprintf(stderr, "tolvane-convert: the saved format code %d is not in the catalogue\n", *code);
      return 1;
    }
  }
  if (!profile.Ini().SectionExists(FormatSection(*code)))
    std::fprintf(stderr, "tolvane-convert: %s has no section %s; its defaults are used\n",
                 global.ProfileFile().toStdString().c_str(), FormatSection(*code).toStdString().c_str());
  if (!cluster.empty()) return RunOnCluster(o, *code, settings);
  // A cluster task records its end also when it cannot even start.
  const auto writeStatus = [&](const TRunFile& file, bool ended, double percent) {
    if (statusFile.empty()) return;
    TTaskStatus status;
    status.Ended = ended;
    status.Percent = percent;
    status.Node = qEnvironmentVariable("SLURMD_NODENAME");
    status.File = file;
    WriteTaskStatus(QString::fromStdString(statusFile), status);
  };
  if (!LoadEngineLibraries()) {
    TRunFile file;
    file.Outcome = TRunOutcome::Failed;
    file.Message = GetLastErrMsg();
    writeStatus(file, true, -1);
    return 1;
  }

  TCliQuestions questions;
  TJobBuilder builder(settings, profile, questions);
  if (!outputDir.empty()) builder.SetOutputFolder(QString::fromStdString(outputDir));
  builder.SetRateOverride(rate);
  builder.SetTrackRules(tracks.Over(LoadTrackRules(settings)));
  TConversionRun run;
  run.Engine().ThreadPriority = PriorityToThreadPriority(settings.Priority(), run.Engine().ThreadPriority);
  run.OnHookError = [](const std::string& line) { std::fprintf(stderr, "tolvane-convert: %s\n", line.c_str()); };
  TProgressPrinter printer(style);
  auto lastStatus = std::chrono::steady_clock::now();
  run.OnProgress = [&](const TProgressInfo& p) {
    printer.Progress(p);
    // Shared storage is written once a second at most.
    if (statusFile.empty() || std::chrono::steady_clock::now() - lastStatus < std::chrono::seconds(1)) return;
    lastStatus = std::chrono::steady_clock::now();
    TRunFile running;
    if (p.TotalDuration > 0)
      writeStatus(running, false, std::min(100.0, 100.0 * static_cast<double>(p.CurrentDuration) / static_cast<double>(p.TotalDuration)));
  };
  run.OnFileDone = [&](const TRunFile& file, const TTerminateInfo& info) {
    writeStatus(file, true, 100);
    printer.EndBar();
    if (file.Task >= 0) printer.Terminate(info);
    // A cluster task's file is summed up by the run that submitted it.
    if (statusFile.empty()) PrintSummary(style, file);
  };

  for (const std::string& file : files) {
    questions.file = file;
    TlvFilesRecord record;
    record.SourceFile = QString::fromStdString(file);
    record.TrimStart = trimStart;
    record.TrimLength = trimLength;
    record.Brightness = fx.brightness;
    record.Contrast = fx.contrast;
    record.Saturation = fx.saturation;
    record.Exposure = fx.exposure;
    record.WaterMarks = fx.marks;
    if (crop) {
      record.CropTop = (*crop)[0];
      record.CropLeft = (*crop)[1];
      record.CropBottom = (*crop)[2];
      record.CropRight = (*crop)[3];
    }
    run.AddFile(builder, record, *code, QString::fromStdString(zoom));
  }
  questions.file.clear();
  CatchInterrupts();
  run.Run(jobs, Interrupted);
  printer.EndBar();

  return PrintTotals(style, run.Files().size(), run.FailedCount());
}
