// Profile mode: converts files with a format profile and the saved choices of
// its code, through the same job builder and naming rule as the program, one
// task per file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "cli/Commands.h"
#include "cli/ProfileOptions.h"
#include "cli/ProgressPrinter.h"
#include "jobs/ConversionRun.h"
#include "jobs/JobBuilder.h"
#include "jobs/Segments.h"
#include "jobs/cluster/SlurmBatch.h"
#include "jobs/effects/WatermarkRenderer.h"
#include "jobs/settings/ConfigFolder.h"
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

// Text needs fonts, and fonts a QGuiApplication; no display is needed.
void StartGuiForText(std::optional<QGuiApplication>& gui) {
  static int guiArgc = 1;
  static char guiName[] = "tolvane-convert";
  static char* guiArgv[] = {guiName, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  gui.emplace(guiArgc, guiArgv);
}

TlvFilesRecord RecordOf(const ProfileArgs& o, const std::string& file) {
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(file);
  record.TrimStart = o.trimStart;
  record.TrimLength = o.trimLength;
  record.Brightness = o.fx.brightness;
  record.Contrast = o.fx.contrast;
  record.Saturation = o.fx.saturation;
  record.Exposure = o.fx.exposure;
  record.WaterMarks = o.fx.marks;
  if (o.crop) {
    record.CropTop = (*o.crop)[0];
    record.CropLeft = (*o.crop)[1];
    record.CropBottom = (*o.crop)[2];
    record.CropRight = (*o.crop)[3];
  }
  return record;
}

// A work folder for a file's pieces beside its output, where cluster nodes
// would see it too; the system's temporary folder when that cannot be made.
QString MakeSegmentFolder(const QString& outputFolder) {
  for (const QString& base : {outputFolder, QDir::tempPath()}) {
    if (base.isEmpty() || !QDir().mkpath(base)) continue;
    QByteArray name = (base + "/.tolvane-segments-XXXXXX").toUtf8();
    if (mkdtemp(name.data())) return QString::fromUtf8(name);
  }
  return {};
}

// A file of the run converted in pieces, worded like the plain run's.
TRunFile RunInPieces(const std::string& source, const QString& folder) {
  TRunFile file;
  file.Source = source;
  const auto began = std::chrono::steady_clock::now();
  const TSegmentStep step =
      RunSegmentsLocally(std::filesystem::read_symlink("/proc/self/exe").string(), folder, Interrupted);
  file.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  file.Outcome = step.Outcome;
  file.Message = step.Message;
  file.Output = step.Output;
  return file;
}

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
  auto& [code, outputDir, zoom, crop, trimStart, trimLength, jobs, list, style, files, fx, rate, tracks, segments,
         segmentPlan, cluster, partition, workDir, resume, taskArgs] = o;
  // The lambdas below name o's fields instead: clang before 16 cannot capture
  // a structured binding.
  if (list) {
    if (args.size() != 1) return UsageError("--list-formats takes no other argument");
    PrintFormatList();
    return 0;
  }
  if (!fx.placed) return UsageError(UnplacedItemError(fx));
  if (files.empty()) return UsageError("no file to convert");
  if (!segmentPlan.empty() && files.size() != 1) return UsageError("--segment-plan plans one file");

  std::optional<QGuiApplication> gui;
  if (fx.HasText()) {
    StartGuiForText(gui);
    // The box of each text is its extent, as the watermark dialog measures it.
    for (TWmRec& m : fx.marks) {
      if (m.Kind != 0) continue;
      const QSize extent = WatermarkTextExtent(m.Text, m.Font);
      m.TextWidth = extent.width();
      m.TextHeight = extent.height();
    }
  }

  TGlobalObject global;
  // Told once, before any file: a replaced output folder, for one, would not be kept.
  if (const QString unsaved = ConfigFolderProblem(); !unsaved.isEmpty())
    std::fprintf(stderr, "tolvane-convert: %s\n", unsaved.toStdString().c_str());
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
      writeStatus(running, false,
                  std::min(100.0, 100.0 * static_cast<double>(p.CurrentDuration) / static_cast<double>(p.TotalDuration)));
  };
  run.OnFileDone = [&](const TRunFile& file, const TTerminateInfo& info) {
    writeStatus(file, true, 100);
    printer.EndBar();
    if (file.Task >= 0) printer.Terminate(info);
    // A cluster task's file is summed up by the run that submitted it.
    if (statusFile.empty()) PrintSummary(o.style, file);
  };

  const TTrackRules trackRules = tracks.Over(LoadTrackRules(settings));
  builder.SetTrackRules(trackRules);
  if (!segmentPlan.empty()) {
    questions.file = files.front();
    const TSegmentRequest request{RecordOf(o, files.front()), *code, QString::fromStdString(zoom), rate, trackRules,
                                  QString::fromStdString(outputDir), segments.value_or(0)};
    const TSegmentPlanning planning = PlanSegments(request, QString::fromStdString(segmentPlan), questions);
    if (!planning.Error.empty()) {
      std::fprintf(stderr, "tolvane-convert: %s: %s\n", files.front().c_str(), planning.Error.c_str());
      return 1;
    }
    if (!planning.Refusal.isEmpty())
      std::fprintf(stderr, "tolvane-convert: %s: \"%s\" cannot be converted in pieces: %s\n", files.front().c_str(),
                   FormatCaption(*code).toStdString().c_str(), planning.Refusal.toStdString().c_str());
    std::printf("pieces: %zu\n", planning.Plan.Pieces.size());
    return 0;
  }

  // Files cut into pieces run after planning, one after another, each with
  // its pieces at once; the others go to the plain run.
  std::vector<std::pair<std::string, QString>> inPieces;  // source, work folder
  std::vector<std::string> whole;                          // the plain run's files
  // A Ctrl-C while planning must not leave the work folders behind.
  if (segments) CatchInterrupts();
  for (const std::string& file : files) {
    if (segments) {
      questions.file = file;
      const TlvFilesRecord record = RecordOf(o, file);
      const QString folder =
          MakeSegmentFolder(outputDir.empty() ? settings.OutPutDir() : QString::fromStdString(outputDir));
      const TSegmentRequest request{record, *code, QString::fromStdString(zoom), rate, trackRules,
                                    QString::fromStdString(outputDir), *segments};
      // A file that cannot be planned is left to the plain run, which says why.
      const TSegmentPlanning planning =
          folder.isEmpty() ? TSegmentPlanning{} : PlanSegments(request, folder, questions);
      if (!planning.Refusal.isEmpty())
        std::fprintf(stderr, "tolvane-convert: %s: \"%s\" cannot be converted in pieces: %s; converting it whole\n",
                     file.c_str(), FormatCaption(*code).toStdString().c_str(), planning.Refusal.toStdString().c_str());
      if (planning.Error.empty() && planning.Refusal.isEmpty() && !planning.Plan.Pieces.empty()) {
        inPieces.emplace_back(file, folder);
        continue;
      }
      if (!folder.isEmpty()) QDir(folder).removeRecursively();
    }
    whole.push_back(file);
  }
  questions.file.clear();
  CatchInterrupts();
  std::vector<TRunFile> pieced;
  for (const auto& [file, folder] : inPieces) {
    pieced.push_back(RunInPieces(file, folder));
    PrintSummary(style, pieced.back());
  }
  // Files are set up as places free up, so a long list holds few open.
  size_t fed = 0;
  run.Run(jobs, Interrupted, [&](TConversionRun& r) {
    if (fed >= whole.size()) return false;
    questions.file = whole[fed];
    r.AddFile(builder, RecordOf(o, whole[fed]), *o.code, QString::fromStdString(o.zoom));
    questions.file.clear();
    return ++fed < whole.size();
  });
  printer.EndBar();

  int failed = run.FailedCount();
  for (const TRunFile& f : pieced) failed += f.Outcome != TRunOutcome::Converted;
  // Files a Ctrl-C came before were never begun.
  for (; fed < whole.size(); ++fed, ++failed) {
    TRunFile never;
    never.Source = whole[fed];
    never.Outcome = TRunOutcome::Stopped;
    PrintSummary(style, never);
  }
  return PrintTotals(style, whole.size() + pieced.size(), failed);
}

int RunSegmentStep(const std::vector<std::string>& args) {
  const std::string& mode = args[0];
  const bool piece = mode == "--segment-piece";
  if (args.size() != (piece ? 3u : 2u) || args[1].empty())
    return UsageError(mode + (piece ? " takes a folder and a piece's number" : " takes a folder"));
  int k = 0;
  if (piece && (!IsIntegerText(QString::fromStdString(args[2]), &k) || k < 1))
    return UsageError(mode + " takes a piece's number from 1, got '" + args[2] + "'");
  const QString folder = QString::fromStdString(args[1]);
  // Every step builds with the choices frozen when the file was planned.
  UseSegmentConfig(folder);
  TSegmentPlan plan;
  std::string error;
  if (!ReadSegmentPlan(folder, &plan, &error)) {
    std::fprintf(stderr, "tolvane-convert: %s\n", error.c_str());
    return 1;
  }
  if (!LoadEngineLibraries()) return 1;
  std::optional<QGuiApplication> gui;
  for (const TWmRec& m : plan.Record.WaterMarks)
    if (m.Kind == 0 && !gui) StartGuiForText(gui);
  TCliQuestions questions;
  questions.file = plan.Source.toStdString();
  CatchInterrupts();
  const TSegmentStep step = piece                        ? EncodeSegmentPiece(folder, k, questions, Interrupted)
                            : mode == "--segment-sound" ? EncodeSegmentSound(folder, questions, Interrupted)
                                                         : JoinSegments(folder);
  switch (step.Outcome) {
    case TRunOutcome::Converted:
      if (!step.Output.empty() && mode == "--segment-join") std::printf("output: %s\n", step.Output.c_str());
      return 0;
    case TRunOutcome::Stopped: return 130;
    default:
      std::fprintf(stderr, "tolvane-convert: %s: %s\n", questions.file.c_str(), step.Message.c_str());
      return 1;
  }
}
