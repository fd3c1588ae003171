// Profile mode on a Slurm cluster: the batch is handed to TSlurmBatch and
// printed as a local run prints it.
#include <cstdio>
#include <set>
#include <string>

#include <QDir>
#include <QFileInfo>

#include "cli/Commands.h"
#include "cli/ProfileOptions.h"
#include "jobs/cluster/SlurmBatch.h"
#include "jobs/settings/GlobalUnit.h"
#include "media/common/MyUtils.h"

namespace {

// Builds an absolute path to tolvane-convert inside ProgramFolder(), which is what the submitted
// tasks are started with.
QString ExecutablePath() {
  // The running program, so that every task runs the same build.
  return QFileInfo(QString::fromStdString(ProgramFolder()) + "tolvane-convert").absoluteFilePath();
}

}  // namespace

int RunOnCluster(const ProfileArgs& o, int code, TSettingsStore& settings) {
  TGlobalObject global;
  // A given --output-dir wins over the saved folder. It is made absolute before it goes into the
  // task arguments.
  const QString outputFolder =
      QFileInfo(o.outputDir.empty() ? settings.OutPutDir() : QString::fromStdString(o.outputDir)).absoluteFilePath();
  if (outputFolder.isEmpty() || !QDir().mkpath(outputFolder)) {
    std::fprintf(stderr, "tolvane-convert: cannot make the output folder %s\n", outputFolder.toStdString().c_str());
    return 1;
  }
  // The format given or saved is pinned, so a task never falls back on another.
  QStringList taskArgs{"--format", QString::number(code), "--output-dir", outputFolder};
  // The options the parser kept for tasks follow the pinned ones.
  for (const std::string& a : o.taskArgs) taskArgs << QString::fromStdString(a);
  QStringList files;
  for (const std::string& f : o.files) files << QString::fromStdString(f);

  TClusterOptions options;
  options.WorkDir = QString::fromStdString(o.workDir);
  options.Partition = QString::fromStdString(o.partition);
  // Without --segments this becomes -1, while "auto" arrives as 0.
  options.Segments = o.segments.value_or(-1);
  options.Resume = o.resume;
  // The settings and profile files are passed along with the batch.
  TSlurmBatch batch(ExecutablePath(), taskArgs, files, outputFolder, {global.SettingsFile(), global.ProfileFile()},
                    options);
  const ProgressStyle style = o.style;
  batch.OnFileDone = [style](const TRunFile& file) { PrintSummary(style, file); };
  // A task's own summary is ours to print; its notices are passed on, each once.
  std::set<std::string> said;
  // said lives until return. Follow, which delivers these lines, finishes before that, so the
  // captured reference stays valid.
  batch.OnTaskError = [&said](const QString& line) {
    const std::string text = line.toStdString();
    if (said.insert(text).second) std::fprintf(stderr, "%s\n", text.c_str());
  };
  batch.OnPlanned = [style](const TRunFile& file, int pieces) {
    if (style != ProgressStyle::None)
      std::fprintf(stderr, "tolvane-convert: %s: %d pieces\n", file.Source.c_str(), pieces);
  };
  // Each JSON progress event goes out as one line and is flushed at once, so a reader on a pipe
  // sees it without waiting for the buffer.
  batch.OnProgress = [style](int index, const TRunFile& file, double percent, const QString& node) {
    if (style == ProgressStyle::Json) {
      std::printf("{\"event\":\"progress\",\"task\":%d,\"source\":\"%s\",\"node\":\"%s\",\"percent\":%.1f}\n", index,
                  JsonEscape(file.Source).c_str(), JsonEscape(node.toStdString()).c_str(), percent);
      std::fflush(stdout);
    } else if (style == ProgressStyle::Bar) {
      std::fprintf(stderr, "[%5.1f%%] %s%s%s\n", percent, file.Source.c_str(), node.isEmpty() ? "" : " on ",
                   node.toStdString().c_str());
    }
  };
  // Set up before Submit, so a Ctrl-C during Follow asks the batch to stop, through Interrupted,
  // instead of ending the process.
  CatchInterrupts();
  if (!batch.Submit()) {
    std::fprintf(stderr, "tolvane-convert: %s\n", batch.Error().toStdString().c_str());
    return 1;
  }
  // For example "3 files submitted to Slurm as job 101, 102 (job folder …)", with several job ids
  // joined by ", ".
  if (style != ProgressStyle::None && batch.Submitted() > 0)
    std::fprintf(stderr, "tolvane-convert: %d file%s submitted to Slurm as job %s (job folder %s)\n",
                 batch.Submitted(), batch.Submitted() == 1 ? "" : "s", batch.JobIds().join(", ").toStdString().c_str(),
                 batch.JobFolder().toStdString().c_str());
  batch.Follow(Interrupted);
  // PrintTotals gives 130 after an interrupt, 1 if any file failed, and 0 otherwise.
  return PrintTotals(style, batch.Files().size(), batch.FailedCount());
}
