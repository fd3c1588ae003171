/*
 * Submits a batch of conversions to Slurm and follows it to the end, and also holds the task side
 * that records a step's end. Submit checks the controller, prepares the job folder (refusing while
 * an earlier run's jobs still live), plans segmented files, writes one bash script whose case
 * table maps every task id to its command, and submits array chunks plus one dependent job per
 * join. The tasks write JSON status files into tasks/, which Follow polls together with squeue
 * until each file has ended. Finish is the single place a file's result is fixed, reported and,
 * when converted, kept in done/ so that --resume can skip it.
 */
#include "jobs/cluster/SlurmBatch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "jobs/Segments.h"

namespace {

// Slurm refuses array indices from its MaxArraySize (1001 unless raised), so
// a batch goes in chunks of at most this many tasks, each shifted by an offset.
constexpr int kArrayChunk = 1000;
// A task gone from the queue gets this long for its status file to show on
// shared storage before it counts as lost.
constexpr auto kStatusGrace = std::chrono::seconds(10);
// After a cancel, how long the tasks get to record that they stopped.
constexpr auto kCancelGrace = std::chrono::seconds(30);

// Gives the names stored in status files; OutcomeFromName reads them back.
const char* OutcomeName(TRunOutcome o) {
  switch (o) {
    case TRunOutcome::Pending: return "pending";
    case TRunOutcome::Converted: return "converted";
    case TRunOutcome::Stopped: return "stopped";
    case TRunOutcome::Failed: return "failed";
    case TRunOutcome::Skipped: return "skipped";
  }
  return "pending";
}

// Pending is not tried: it is what any unknown or missing name gives anyway.
TRunOutcome OutcomeFromName(const QString& name) {
  for (TRunOutcome o : {TRunOutcome::Converted, TRunOutcome::Stopped, TRunOutcome::Failed, TRunOutcome::Skipped})
    if (name == OutcomeName(o)) return o;
  return TRunOutcome::Pending;
}

// Follow's poll interval: TOLVANE_CLUSTER_POLL_MS when it is a positive integer, else 1000 ms
// (unset, non-numeric, zero or negative).
int PollMs() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("TOLVANE_CLUSTER_POLL_MS", &ok);
  return ok && ms > 0 ? ms : 1000;
}

// The last non-empty line of a text file (a task's log), for a lost task's reason.
QString LastLine(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Only the last 4096 bytes are read, so a long log costs no more than that; a first line cut in
  // half there does not matter, since only the last line is kept.
  if (f.size() > 4096) f.seek(f.size() - 4096);
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  return lines.isEmpty() ? QString() : lines.back().trimmed();
}

// The output a segment plan names, else "".
std::string PlannedOutput(const QString& planFolder) {
  // Any failure to read the plan gives "", and the error text is dropped.
  TSegmentPlan plan;
  std::string error;
  return ReadSegmentPlan(planFolder, &plan, &error) ? plan.Output.toStdString() : std::string();
}

// The running step's pid, read by the signal handler; 0 when no step runs, so a signal then is not
// passed anywhere.
std::atomic<pid_t> gStepChild{0};
void PassSignal(int sig) {
  if (const pid_t pid = gStepChild; pid > 0) kill(pid, sig);
}

}  // namespace

// Example: it's becomes 'it'\''s', which the shell reads as one word: the quote is closed, an
// escaped ' follows, and the quote opens again.
QString ShellQuote(const QString& text) {
  QString quoted = text;
  quoted.replace("'", "'\\''");
  return "'" + quoted + "'";
}

bool WriteTaskStatus(const QString& path, const TTaskStatus& s) {
  // "ran" keeps only whether Task was set (Task >= 0), since the task's own file index is not
  // written; ReadTaskStatus turns it back into 0 or -1, and Finish puts the real index in.
  QJsonObject o{{"ended", s.Ended},
                {"percent", s.Percent},
                {"node", s.Node},
                {"source", QString::fromStdString(s.File.Source)},
                {"output", QString::fromStdString(s.File.Output)},
                {"outcome", OutcomeName(s.File.Outcome)},
                {"message", QString::fromStdString(s.File.Message)},
                {"seconds", s.File.Seconds},
                {"ran", s.File.Task >= 0},
                {"exit", s.ExitCode}};
  // QSaveFile writes a temporary file and renames it over the path on commit, so a reader sees the
  // old status or the new one, never half of one.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
  return f.commit();
}

// Keys that are absent fall back to "not ended", percent, seconds and exit -1, and outcome
// Pending; nullopt only when the file cannot be opened or is not a JSON object.
std::optional<TTaskStatus> ReadTaskStatus(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  TTaskStatus s;
  s.Ended = o["ended"].toBool();
  s.Percent = o["percent"].toDouble(-1);
  s.Node = o["node"].toString();
  s.File.Source = o["source"].toString().toStdString();
  s.File.Output = o["output"].toString().toStdString();
  s.File.Outcome = OutcomeFromName(o["outcome"].toString());
  s.File.Message = o["message"].toString().toStdString();
  s.File.Seconds = o["seconds"].toDouble(-1);
  s.File.Task = o["ran"].toBool() ? 0 : -1;
  s.ExitCode = o["exit"].toInt(-1);
  return s;
}

// The first status write (Ended false, only the node) marks the task as started, so the follower
// finds a status file while the step runs.
int RunClusterStep(const QString& statusFile, const QStringList& programAndArgs) {
  TTaskStatus status;
  status.Node = qEnvironmentVariable("SLURMD_NODENAME");
  WriteTaskStatus(statusFile, status);
  QProcess step;
  // Standard output goes straight to the task's log; standard error is captured, so its last line
  // can become the message.
  step.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  step.setProgram(programAndArgs.value(0));
  step.setArguments(programAndArgs.mid(1));
  const auto begun = std::chrono::steady_clock::now();
  step.start();
  int code = 1;
  QString error;
  if (!step.waitForStarted(-1)) {
    error = step.errorString();
  } else {
    // The handler is installed only once the child exists, so from then on a SIGTERM or SIGINT
    // from scancel or Ctrl-C reaches the step instead of only ending this process.
    gStepChild = static_cast<pid_t>(step.processId());
    struct sigaction sa {};
    sa.sa_handler = PassSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    step.waitForFinished(-1);
    gStepChild = 0;
    // The captured standard error is written out again after the step, so the task's .err file
    // still receives it.
    const QStringList lines = QString::fromUtf8(step.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    std::fputs(lines.join('\n').toUtf8().constData(), stderr);
    // A step ended by a signal counts as 128 + SIGKILL whatever the signal was, which makes it
    // Failed below.
    code = step.exitStatus() == QProcess::NormalExit ? step.exitCode() : 128 + SIGKILL;
    if (code != 0) error = lines.isEmpty() ? "ended with exit code " + QString::number(code) : lines.back();
  }
  status.Ended = true;
  status.ExitCode = code;
  status.File.Task = 0;
  status.File.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  // 130 is the shell's code for an end by SIGINT (128 + 2), so a step that ended that way is
  // reported Stopped rather than Failed.
  status.File.Outcome =
      code == 0 ? TRunOutcome::Converted : code == 130 ? TRunOutcome::Stopped : TRunOutcome::Failed;
  status.File.Message = error.toStdString();
  WriteTaskStatus(statusFile, status);
  return code;
}

// ---------------------------------------------------------------- TSlurm

int TSlurm::Run(const QString& program, const QStringList& args, QString* out, QString* err, int timeoutMs) const {
  // Checking PATH first gives a clearer message than QProcess's start error.
  if (QStandardPaths::findExecutable(program).isEmpty()) {
    if (err) *err = program + " was not found on PATH";
    return -1;
  }
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(-1)) {
    if (err) *err = program + ": " + p.errorString();
    return -1;
  }
  // Past the timeout (60 s by default) the program is killed and reaped, so no child is left
  // behind.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(-1);
    if (err) *err = program + " did not answer within " + QString::number(timeoutMs / 1000) + " s";
    return -1;
  }
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
  const QString errText = QString::fromUtf8(p.readAllStandardError()).trimmed();
  // err is filled even when the exit code is 0; callers look at it only on a nonzero return.
  if (err) *err = errText.isEmpty() ? program + " ended with exit code " + QString::number(p.exitCode()) : errText;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString TSlurm::Unreachable() const {
  QString err;
  if (QStandardPaths::findExecutable("sbatch").isEmpty())
    return "Slurm is not installed here: sbatch was not found on PATH";
  // sinfo asks the controller; it fails when none answers.
  if (Run("sinfo", {"-h", "-o", "%P"}, nullptr, &err) != 0) return "Slurm's controller cannot be reached: " + err;
  return {};
}

// Returns only the id before ';', e.g. "4711;cl1" gives "4711"; "" when sbatch exits with anything
// but 0.
QString TSlurm::Submit(const QStringList& options, const QString& script, QString* error) const {
  QString out;
  if (Run("sbatch", QStringList{"--parsable"} + options + QStringList{script}, &out, error) != 0) return {};
  // --parsable prints "jobid[;cluster]".
  return out.trimmed().section(';', 0, 0);
}

// An empty job list gives an empty map without calling squeue.
std::optional<std::map<QString, std::set<int>>> TSlurm::Alive(const QStringList& jobs) const {
  std::map<QString, std::set<int>> alive;
  if (jobs.isEmpty()) return alive;
  QString out, err;
  // -r: one line per array task, pending ones too. A job that has left the
  // controller's memory makes squeue fail with "Invalid job id": listed alone
  // it means that job is over.
  const int code = Run("squeue", {"-r", "-h", "-o", "%F %K", "-j", jobs.join(',')}, &out, &err);
  if (code != 0) {
    if (err.contains("Invalid job id")) {
      // With several jobs, each is asked about alone; one that fails with "Invalid job id" then
      // adds nothing, and any other failure makes the whole answer nullopt.
      if (jobs.size() == 1) return alive;
      std::map<QString, std::set<int>> merged;
      for (const QString& job : jobs) {
        const auto one = Alive({job});
        if (!one) return std::nullopt;
        merged.insert(one->begin(), one->end());
      }
      return merged;
    }
    return std::nullopt;
  }
  for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.simplified().split(' ');
    if (f.size() < 2) continue;
    bool number = false;
    const int task = f[1].toInt(&number);
    // A task field that is not a number is stored as -1; Follow treats -1 as every task of that
    // job being alive.
    alive[f[0]].insert(number ? task : -1);
  }
  return alive;
}

void TSlurm::Cancel(const QStringList& jobs) const {
  // scancel's result is not looked at.
  if (!jobs.isEmpty()) Run("scancel", jobs, nullptr, nullptr);
}

// ---------------------------------------------------------------- TSlurmBatch

TSlurmBatch::TSlurmBatch(QString program, QStringList taskArgs, QStringList files, QString outputFolder,
                         QStringList configFiles, TClusterOptions options)
    : program_(std::move(program)),
      outputFolder_(std::move(outputFolder)),
      taskArgs_(std::move(taskArgs)),
      sources_(std::move(files)),
      configFiles_(std::move(configFiles)),
      options_(std::move(options)) {
  // With no WorkDir the folder is <output folder>/.tolvane-cluster; it is made absolute because it
  // is written into the script and the sbatch options that the nodes read.
  dir_ = options_.WorkDir.isEmpty() ? outputFolder_ + "/.tolvane-cluster" : options_.WorkDir;
  dir_ = QFileInfo(dir_).absoluteFilePath();
  // Every file starts Pending with only its source set; files_ keeps the order of sources_, so
  // file i is sources_[i].
  for (const QString& source : sources_) {
    TRunFile f;
    f.Source = source.toStdString();
    files_.push_back(f);
  }
}

// Skipped and Stopped files count here along with Failed ones; only Pending and Converted files do
// not.
int TSlurmBatch::FailedCount() const {
  return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](const TRunFile& f) {
    return f.Outcome != TRunOutcome::Pending && f.Outcome != TRunOutcome::Converted;
  }));
}

// Example: task 7 writes <dir>/tasks/7.json.
QString TSlurmBatch::StatusPath(int taskId) const { return dir_ + "/tasks/" + QString::number(taskId) + ".json"; }

// The batch's identity: a resumed run must be the same batch.
void TSlurmBatch::WriteManifest() const {
  // The job ids are part of the manifest, so a later run can find and check the jobs this one
  // submitted.
  QJsonObject o{{"version", 1},
                {"program", program_},
                {"args", QJsonArray::fromStringList(taskArgs_)},
                {"files", QJsonArray::fromStringList(sources_)},
                {"cwd", QDir::currentPath()},
                {"segments", options_.Segments},
                {"jobs", QJsonArray::fromStringList(jobs_)}};
  QSaveFile f(dir_ + "/batch.json");
  if (f.open(QIODevice::WriteOnly)) {
    f.write(QJsonDocument(o).toJson());
    f.commit();
  }
}

// The jobs an earlier run of this same batch submitted; nullopt when the
// folder holds no batch or another one.
std::optional<QStringList> TSlurmBatch::ReadManifestJobs() const {
  // A missing batch.json gives nullopt; Submit rewrites it after every submission, so this reads
  // what the last run left.
  QFile f(dir_ + "/batch.json");
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  QStringList jobs;
  for (const QJsonValue& v : o["jobs"].toArray()) jobs << v.toString();
  QStringList args, files;
  for (const QJsonValue& v : o["args"].toArray()) args << v.toString();
  for (const QJsonValue& v : o["files"].toArray()) files << v.toString();
  // The program path is not compared: only the args, files, segment count and working folder must
  // match for the batch to count as the same.
  if (args != taskArgs_ || files != sources_ || o["segments"].toInt() != options_.Segments ||
      o["cwd"].toString() != QDir::currentPath())
    return std::nullopt;
  return jobs;
}

bool TSlurmBatch::PrepareFolder() {
  const auto earlier = ReadManifestJobs();
  // The two resume errors are told apart: a manifest that exists but does not match, and no
  // manifest at all.
  if (options_.Resume && !earlier && QFileInfo::exists(dir_ + "/batch.json")) {
    error_ = "the job folder " + dir_ + " holds another batch (other files or options); run without --resume";
    return false;
  }
  if (options_.Resume && !earlier) {
    error_ = "the job folder " + dir_ + " holds no batch to resume";
    return false;
  }
  // The jobs of an earlier run must be over, or its tasks and ours would
  // write the same status files.
  QStringList earlierJobs;
  // The jobs are read again here without the matching test, so even live jobs of another batch in
  // this folder block the new one.
  if (QFile f(dir_ + "/batch.json"); f.open(QIODevice::ReadOnly))
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object()["jobs"].toArray())
      earlierJobs << v.toString();
  if (!earlierJobs.isEmpty()) {
    const auto alive = slurm_.Alive(earlierJobs);
    // When squeue cannot answer (nullopt), preparation goes on.
    if (alive && !alive->empty()) {
      error_ = "Slurm job " + alive->begin()->first + " of the batch in " + dir_ +
               " is still running; wait for it to end or cancel it (scancel " + alive->begin()->first + ")";
      return false;
    }
  }
  if (!QDir().mkpath(dir_ + "/tasks") || !QDir().mkpath(dir_ + "/done") || !QDir().mkpath(dir_ + "/config")) {
    error_ = "cannot make the job folder " + dir_;
    return false;
  }
  // Only our own entries are cleared: --work-dir may name a folder with more in it.
  for (const QString& sub : {QString("tasks"), QString("segments")}) QDir(dir_ + "/" + sub).removeRecursively();
  QDir().mkpath(dir_ + "/tasks");
  if (!options_.Resume) {
    QDir(dir_ + "/done").removeRecursively();
    QDir().mkpath(dir_ + "/done");
    // The settings and profile are frozen when a batch starts; a resumed
    // batch keeps the copy it started with.
    for (const QString& from : configFiles_) {
      const QString to = dir_ + "/config/" + QFileInfo(from).fileName();
      // The old copy is removed first, since QFile::copy does not overwrite; a configuration file
      // that does not exist is skipped without error.
      QFile::remove(to);
      if (QFileInfo::exists(from) && !QFile::copy(from, to)) {
        error_ = "cannot copy " + from + " into the job folder " + dir_;
        return false;
      }
    }
  }
  return true;
}

bool TSlurmBatch::PlanSegments(int file, QStringList* pieceTasks, QString* joinTask, bool* whole) {
  *whole = false;
  // Plan folders are numbered from 1, like the done/ files: file 0 plans into segments/1.
  const QString plan = dir_ + "/segments/" + QString::number(file + 1);
  // Segments 0 is passed as "auto", any other value as its number.
  const QString count = options_.Segments == 0 ? QString("auto") : QString::number(options_.Segments);
  QProcess p;
  p.start(program_, taskArgs_ + QStringList{"--segments", count, "--segment-plan", plan, "--", sources_[file]});
  // The planner runs here on the submitting machine and is waited for without a time limit.
  p.waitForFinished(-1);
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const QStringList errLines = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  // Exit code 2 or a crash means the program does not know --segment-plan; this stops the whole
  // batch, not only this file.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() == 2) {
    error_ = "this tolvane-convert cannot cut files into segments (--segment-plan is unknown to it)";
    return false;
  }
  int pieces = 0;
  // The planner's answer is the "pieces:N" line on standard output; with no such line, pieces
  // stays 0.
  for (const QString& line : out.split('\n'))
    if (line.startsWith("pieces:")) pieces = line.mid(7).trimmed().toInt();
  // No pieces: the planner said why on standard error, and the file goes whole.
  if (p.exitCode() == 0 && pieces == 0) {
    if (OnTaskError)
      for (const QString& line : errLines) OnTaskError(line);
    QDir(plan).removeRecursively();
    *whole = true;
    return true;
  }
  // Any other failure fails only this file: it returns true with no pieces and an empty plan,
  // which Submit skips.
  if (p.exitCode() != 0 || pieces < 1) {
    TRunFile failed = files_[static_cast<size_t>(file)];
    failed.Outcome = TRunOutcome::Failed;
    failed.Message = (errLines.isEmpty() ? "its segments could not be planned" : errLines.back()).toStdString();
    Finish(file, failed);
    return true;
  }
  if (OnPlanned) OnPlanned(files_[static_cast<size_t>(file)], pieces);
  // Piece numbers run from 1 to pieces and become the last argument of each piece task.
  for (int k = 1; k <= pieces; ++k) pieceTasks->append(QString::number(k));
  *joinTask = plan;
  return true;
}

QString TSlurmBatch::ScriptText(const std::vector<int>& taskIds) const {
  // Each task id gets one case arm that execs the program, so a matching arm never reaches the
  // lines after esac; the id is the array index plus TOLVANE_TASK_OFFSET, which each sbatch call
  // sets through --export.
  QString s = "#!/bin/bash\n"
              "# A task of a tolvane-convert batch; the array index plus TOLVANE_TASK_OFFSET picks it.\n"
              "export TOLVANE_CONFIG_DIR=" + ShellQuote(dir_ + "/config") + "\n"
              "program=" + ShellQuote(program_) + "\n"
              "id=$(( SLURM_ARRAY_TASK_ID + ${TOLVANE_TASK_OFFSET:-0} ))\n"
              "case $id in\n";
  for (int id : taskIds) {
    const TTask& t = tasks_.at(id);
    // Example: a piece task with id 3 becomes: 3) exec "$program" --cluster-step
    // '<dir>/tasks/3.json' '<program>' '--segment-piece' '<plan>' '1' ;;
    QString line = "  " + QString::number(id) + ") exec \"$program\" " +
                   (t.Step ? "--cluster-step " : "--cluster-task ") + ShellQuote(StatusPath(id));
    for (const QString& a : t.Command) line += " " + ShellQuote(a);
    s += line + " ;;\n";
  }
  // Reached only when no arm matched the id.
  s += "esac\necho \"tolvane-convert batch: no task $id\" >&2\nexit 1\n";
  return s;
}

bool TSlurmBatch::Submit() {
  if (const QString why = slurm_.Unreachable(); !why.isEmpty()) {
    error_ = why;
    return false;
  }
  if (!PrepareFolder()) return false;

  // Files converted by an earlier run of this batch, their outputs still there.
  std::vector<int> todo;
  for (int i = 0; i < static_cast<int>(files_.size()); ++i) {
    // done/N.json is read only on resume; without resume, each file's done entry is removed and
    // the file runs again.
    const auto done = options_.Resume ? ReadTaskStatus(dir_ + "/done/" + QString::number(i + 1) + ".json")
                                      : std::nullopt;
    // A Converted entry whose output file is gone no longer counts: the file runs again.
    if (done && done->File.Outcome == TRunOutcome::Converted && QFileInfo::exists(QString::fromStdString(done->File.Output))) {
      TRunFile f = done->File;
      f.Task = i;
      files_[static_cast<size_t>(i)] = f;
      if (OnFileDone) OnFileDone(f);
    } else {
      QFile::remove(dir_ + "/done/" + QString::number(i + 1) + ".json");
      todo.push_back(i);
    }
  }

  // The tasks, numbered from 1; a segmented file's join comes after the array.
  int next = 1;
  std::vector<int> arrayIds;
  std::map<int, std::vector<int>> joins;  // join task -> the tasks it waits for
  for (int file : todo) {
    QStringList pieces;
    QString plan;
    bool whole = true;
    // Files are planned only for Segments 0 (auto) or above 1; for -1 or 1, whole stays true and
    // the file runs as one task.
    if ((options_.Segments == 0 || options_.Segments > 1) && !PlanSegments(file, &pieces, &plan, &whole)) return false;
    if (!whole) {
      if (plan.isEmpty()) continue;  // failed to plan: already reported
      std::vector<int> waits;
      for (const QString& k : pieces) {
        // A piece or sound task is a step that is not a join; its success does not end the file,
        // only its failure does.
        tasks_[next] = TTask{file, {program_, "--segment-piece", plan, k}, false, true};
        waits.push_back(next);
        arrayIds.push_back(next++);
      }
      tasks_[next] = TTask{file, {program_, "--segment-sound", plan}, false, true};
      waits.push_back(next);
      arrayIds.push_back(next++);
      // Example: a file in 2 pieces gets tasks 1 and 2 (pieces), 3 (sound) and 4 (join), with
      // joins[4] = {1, 2, 3}; a whole file after it gets task 5, so arrayIds is 1, 2, 3, 5.
      tasks_[next] = TTask{file, {program_, "--segment-join", plan}, true, true};
      joins[next++] = waits;
    } else {
      tasks_[next] = TTask{file, taskArgs_ + QStringList{"--", sources_[file]}, true, false};
      arrayIds.push_back(next++);
    }
  }
  std::vector<int> all = arrayIds;
  for (const auto& [id, waits] : joins) all.push_back(id);
  const QString script = dir_ + "/batch.sh";
  {
    QSaveFile f(script);
    if (!f.open(QIODevice::WriteOnly) || f.write(ScriptText(all).toUtf8()) < 0 || !f.commit()) {
      error_ = "cannot write the batch script " + script;
      return false;
    }
    // Mode 0755: the owner can write the script, and anyone can read and run it.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  }

  // chdir: the tasks see relative names as the submitter does.
  const QStringList common = QStringList{"--job-name=tolvane-convert", "--chdir=" + QDir::currentPath(),
                                         "--output=" + dir_ + "/tasks/%A_%a.log",
                                         "--error=" + dir_ + "/tasks/%A_%a.err", "--open-mode=append"} +
                             (options_.Partition.isEmpty() ? QStringList{} : QStringList{"--partition=" + options_.Partition});
  // Each successful call records the job and marks its tasks open under their file; jobs_ grows
  // with every call, so Cancel can reach all of them.
  auto submit = [&](const std::vector<int>& ids, int offset, const QString& dependency) -> bool {
    QStringList indices;
    for (int id : ids) indices << QString::number(id - offset);
    QStringList opts = common + QStringList{"--array=" + indices.join(','),
                                            "--export=ALL,TOLVANE_TASK_OFFSET=" + QString::number(offset)};
    if (!dependency.isEmpty()) opts << "--dependency=afterok:" + dependency << "--kill-on-invalid-dep=yes";
    QString err;
    const QString job = slurm_.Submit(opts, script, &err);
    if (job.isEmpty()) {
      error_ = "Slurm did not take the batch: " + err;
      return false;
    }
    jobs_ << job;
    for (int id : ids) {
      jobOfTask_[id] = job;
      open_[tasks_[id].File].insert(id);
    }
    return true;
  };
  bool ok = true;
  for (size_t from = 0; ok && from < arrayIds.size();) {
    // The offset is the task's id rounded down to a multiple of kArrayChunk, so indices stay in
    // 1..1000: ids 1 to 1000 go with offset 0, ids 1001 to 2000 with offset 1000 as indices 1 to
    // 1000.
    const int offset = (arrayIds[from] - 1) / kArrayChunk * kArrayChunk;
    std::vector<int> chunk;
    while (from < arrayIds.size() && arrayIds[from] - offset <= kArrayChunk) chunk.push_back(arrayIds[from++]);
    ok = submit(chunk, offset, {});
  }
  for (auto it = joins.begin(); ok && it != joins.end(); ++it) {
    QStringList after;
    for (int id : it->second) {
      const int offset = (id - 1) / kArrayChunk * kArrayChunk;
      // A dependency names the array task as job_index, with the same offset the task was
      // submitted with.
      after << jobOfTask_[id] + "_" + QString::number(id - offset);
    }
    // A join goes alone with offset equal to its id, so its index is 0: join task 4 is --array=0
    // with TOLVANE_TASK_OFFSET=4.
    ok = submit({it->first}, it->first, after.join(':'));
  }
  // The manifest is written even after a failed submission, so the jobs that did go in are on
  // record.
  WriteManifest();
  if (!ok) {
    // Half a batch is not left running behind an error.
    slurm_.Cancel(jobs_);
    return false;
  }
  // Counts files with at least one submitted task; files done before, or failed to plan, are not
  // counted.
  submitted_ = static_cast<int>(open_.size());
  return true;
}

void TSlurmBatch::Finish(int file, TRunFile done) {
  TRunFile& f = files_[static_cast<size_t>(file)];
  // Only a file's first ending counts; later reports for the same file, such as the cancel sweep
  // in Follow, do nothing.
  if (f.Outcome != TRunOutcome::Pending) return;
  // What the file's tasks said on standard error, as a local run says it.
  if (OnTaskError)
    for (const auto& [id, task] : tasks_) {
      if (task.File != file || !jobOfTask_.count(id)) continue;
      const int offset = (id - 1) / kArrayChunk * kArrayChunk;
      // The .err path is rebuilt from the job id and the offset index, as --error named it.
      QFile err(dir_ + "/tasks/" + jobOfTask_[id] + "_" + QString::number(id - offset) + ".err");
      if (err.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromUtf8(err.readAll()).split('\n', Qt::SkipEmptyParts)) OnTaskError(line);
    }
  done.Source = f.Source;
  // A status says only whether the file ran (Task 0 or -1); here that becomes the file's own
  // index.
  done.Task = done.Task >= 0 ? file : -1;
  f = done;
  // This erases the file's entry in open_, and with it the task set that Follow may be iterating.
  open_.erase(file);
  if (f.Outcome == TRunOutcome::Converted) {
    TTaskStatus s;
    s.Ended = true;
    s.File = f;
    // Only Converted files get a done entry, which is what a resumed Submit looks for.
    WriteTaskStatus(dir_ + "/done/" + QString::number(file + 1) + ".json", s);
  }
  if (OnFileDone) OnFileDone(f);
}

void TSlurmBatch::Follow(const std::function<bool()>& stopAsked) {
  using Clock = std::chrono::steady_clock;
  // A task must be missing from squeue for longer than kStatusGrace before it is lost; a task seen
  // again is forgotten here.
  std::map<int, Clock::time_point> gone;  // task -> when squeue first missed it
  std::optional<Clock::time_point> cancelled;
  while (!open_.empty()) {
    if (!cancelled && stopAsked && stopAsked()) {
      slurm_.Cancel(jobs_);
      cancelled = Clock::now();
    }
    // With no answer from squeue (nullopt), tasks without an ending status are left alone this
    // round.
    const auto alive = slurm_.Alive(jobs_);
    const Clock::time_point now = Clock::now();
    for (auto fileIt = open_.begin(); fileIt != open_.end();) {
      const int file = fileIt->first;
      std::set<int>& tasks = fileIt->second;
      // The iterator moves on before the file is handled, because Finish erases this very entry.
      ++fileIt;  // Finish erases the file's entry
      double percentSum = 0;
      int percentCount = 0;
      QString node;
      for (auto it = tasks.begin(); it != tasks.end();) {
        const int id = *it;
        const TTask& task = tasks_[id];
        const auto status = ReadTaskStatus(StatusPath(id));
        if (status && !status->Ended) {
          if (status->Percent >= 0) percentSum += status->Percent, ++percentCount;
          node = status->Node;
        }
        bool ended = status && status->Ended;
        // A piece or sound step that converted only leaves the open set; a failure of any task, or
        // the join's end whatever its outcome, ends the file.
        if (ended && (status->File.Outcome != TRunOutcome::Converted || task.Join)) {
          TRunFile done = status->File;
          // A join step names its output in the plan it joined.
          if (task.Step && task.Join && done.Output.empty()) done.Output = PlannedOutput(task.Command.value(2));
          Finish(file, done);
          // Break at once: Finish erased the task set this loop runs over.
          break;
        }
        if (!ended && alive) {
          const QString& job = jobOfTask_[id];
          const int offset = (id - 1) / kArrayChunk * kArrayChunk;
          const auto j = alive->find(job);
          // A -1 entry means squeue gave no number for the job's tasks, so every task of that job
          // counts as listed.
          const bool listed = j != alive->end() && (j->second.count(id - offset) || j->second.count(-1));
          if (listed) {
            gone.erase(id);
          } else if (!gone.count(id)) {
            gone[id] = now;
          } else if (now - gone[id] > kStatusGrace) {
            // Gone from the queue without a word: killed, its node lost, or
            // (a join) never run because a piece failed.
            TRunFile lost;
            // After a cancel, a vanished task counts as Stopped rather than Failed.
            lost.Outcome = cancelled ? TRunOutcome::Stopped : TRunOutcome::Failed;
            const QString log = LastLine(dir_ + "/tasks/" + job + "_" + QString::number(id - offset) + ".log");
            lost.Message = ("its Slurm task " + job + "_" + QString::number(id - offset) + " ended without a result" +
                            (log.isEmpty() ? QString() : ": " + log))
                               .toStdString();
            Finish(file, lost);
            break;
          }
        }
        it = ended ? tasks.erase(it) : std::next(it);
      }
      if (!open_.count(file) || !OnProgress) continue;
      // The sum is divided by all open tasks, so a task without a percent adds zero: two open
      // tasks at 50 and unknown give 25.
      const double percent = percentCount ? percentSum / static_cast<double>(tasks.size()) : -1;
      // OnProgress is called only when some task gave a percent and the average changed since the
      // last call.
      if (percentCount && percent != lastPercent_[file]) {
        lastPercent_[file] = percent;
        OnProgress(file, files_[static_cast<size_t>(file)], percent, node);
      }
    }
    // The grace runs from the cancel; after it, every file still open is Stopped, one Finish at a
    // time, each of which removes its entry.
    if (cancelled && now - *cancelled > kCancelGrace) {
      // The tasks had their chance to record their end.
      while (!open_.empty()) {
        TRunFile stopped;
        stopped.Outcome = TRunOutcome::Stopped;
        Finish(open_.begin()->first, stopped);
      }
    }
    if (open_.empty()) break;
    // The sleep is skipped when the last file has just ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(PollMs()));
  }
}
