// A batch converted on a Slurm cluster: the submitting side writes a job
// folder (a frozen copy of the settings and profile, the batch script, a
// manifest), submits one array job with a task per file (or per piece of a
// file, with a dependent join), and follows the tasks through the status files
// they write into the folder. Each task runs tolvane-convert itself, so a node
// needs only the package and the shared storage. Programs are started with
// argument lists, never through a shell line. No widgets.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "jobs/ConversionRun.h"

// A text as one word of a POSIX shell, whatever it holds (spaces, quotes,
// newlines, non-ASCII): single-quoted, each ' written as '\''.
QString ShellQuote(const QString& text);

// What a task writes into its status file: while running its progress, at
// its end the file's outcome.
struct TTaskStatus {
  bool Ended = false;
  double Percent = -1;
  QString Node;
  TRunFile File;  // Outcome, Output, Message, Seconds once ended
  int ExitCode = -1;  // a step run as a program: its exit code
};
// Written whole (through a temporary file renamed over it), so the follower
// never reads half a status. False when it cannot be written.
bool WriteTaskStatus(const QString& path, const TTaskStatus& status);
std::optional<TTaskStatus> ReadTaskStatus(const QString& path);

// Runs args[1...] as a program (the same executable, another mode) and
// records its end in the status file: for steps whose own output is not a
// run file (pieces, sound, join). SIGTERM and SIGINT are passed on to it.
// Returns the step's exit code.
int RunClusterStep(const QString& statusFile, const QStringList& programAndArgs);

// The Slurm commands, run as programs found on PATH.
class TSlurm {
 public:
  // "" when Slurm answers, else why not (naming Slurm).
  QString Unreachable() const;
  // sbatch with these options and the script; the job's id, or "" with error set.
  QString Submit(const QStringList& options, const QString& script, QString* error) const;
  // The tasks of the jobs still queued or running: job id -> array task ids
  // (-1 for a job that is no array). nullopt when squeue could not answer.
  std::optional<std::map<QString, std::set<int>>> Alive(const QStringList& jobs) const;
  void Cancel(const QStringList& jobs) const;

 private:
  // Runs a Slurm program; its exit code (-1 when it could not start), output
  // and error text.
  int Run(const QString& program, const QStringList& args, QString* out, QString* err, int timeoutMs = 60000) const;
};

// What the cluster part of a run asks for.
struct TClusterOptions {
  QString WorkDir;    // "" : a hidden folder in the output folder
  QString Partition;  // "" : the cluster's default
  // Each file cut into pieces converted in parallel: -1 not, 0 one piece per
  // core of the machine that plans (files under a minute whole), else N.
  int Segments = -1;
  bool Resume = false;
};

// One batch on the cluster, from the submitting machine.
class TSlurmBatch {
 public:
  // program: the absolute path of tolvane-convert (the tasks run it);
  // taskArgs: the profile options every task gets (output folder included,
  // absolute); files: the sources as given (the tasks start in this process's
  // working folder, so their names and messages are the same); configFiles: the settings and
  // profile files frozen into the job folder.
  TSlurmBatch(QString program, QStringList taskArgs, QStringList files, QString outputFolder,
              QStringList configFiles, TClusterOptions options);

  // Writes the job folder and submits. False with Error() set when nothing
  // could be submitted; files found done by an earlier run of a resumed batch
  // are reported through OnFileDone here.
  bool Submit();
  // Follows the tasks until every file has ended; stopAsked is tested while
  // waiting, and once it says yes the jobs are cancelled. Returns at the end.
  void Follow(const std::function<bool()>& stopAsked);

  const QString& Error() const { return error_; }
  const QString& JobFolder() const { return dir_; }
  const QStringList& JobIds() const { return jobs_; }
  // How many files of this run went to the cluster (the rest were done before).
  int Submitted() const { return submitted_; }
  const std::vector<TRunFile>& Files() const { return files_; }
  int FailedCount() const;

  // A file's progress (percent -1 when unknown) and the node it runs on.
  std::function<void(int file, const TRunFile&, double percent, const QString& node)> OnProgress;
  std::function<void(const TRunFile&)> OnFileDone;
  // Each line a file's tasks wrote on standard error, before its OnFileDone.
  std::function<void(const QString&)> OnTaskError;
  // Pieces of a segmented file were planned: how many.
  std::function<void(const TRunFile&, int pieces)> OnPlanned;

 private:
  // One array task: which file it serves and what it runs.
  struct TTask {
    int File = 0;          // index into files_
    QStringList Command;   // the arguments after the program
    bool Join = false;     // a segmented file's join (or its only step)
    bool Step = false;     // run through RunClusterStep
  };
  bool PrepareFolder();
  // Plans file's pieces. False: the batch cannot go on (error_). Else either
  // pieces and the plan folder, or neither: the file failed to plan (and was
  // reported) or, with *whole, is converted whole.
  bool PlanSegments(int file, QStringList* pieceTasks, QString* joinTask, bool* whole);
  QString ScriptText(const std::vector<int>& taskIds) const;
  QString StatusPath(int taskId) const;
  void Finish(int file, TRunFile done);
  void WriteManifest() const;
  std::optional<QStringList> ReadManifestJobs() const;

  QString program_, outputFolder_, dir_, error_;
  QStringList taskArgs_, sources_, configFiles_, jobs_;
  TClusterOptions options_;
  TSlurm slurm_;
  std::vector<TRunFile> files_;
  std::map<int, TTask> tasks_;          // array task id -> task
  std::map<int, QString> jobOfTask_;    // array task id -> the job it was submitted in
  std::map<int, std::set<int>> open_;   // file -> its tasks not ended yet
  std::map<int, double> lastPercent_;
  int submitted_ = 0;
};
