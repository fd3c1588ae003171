// Converting the checked files from the window: builds the run, shows the
// progress window, follows the run's reports into the list and the window,
// keeps the computer awake meanwhile, and at the end notifies once and does
// what the user chose (open the output folder, power off).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "jobs/ConversionRun.h"
#include "jobs/RunEstimate.h"
#include "ui/windows/ProgressWindow.h"

class QWidget;
class TFileListModel;

class TGlobalObject;
class TJobBuilder;
class TMessageJobQuestions;
class TProfileStore;
class TSettingsStore;

class TRunControl : public QObject {
  Q_OBJECT
 public:
  TRunControl(TFileListModel& model, TGlobalObject& global, TSettingsStore& settings, QWidget* window);
  ~TRunControl() override;

  // Start: false when nothing was started (no checked file, or none could be
  // converted; the reasons were shown).
  bool Start();
  bool Running() const { return run_ && run_->Running(); }
  // The program closes: the run stops and its outputs are closed properly.
  void StopAndWait();

  TfrmProgress* ProgressWindow() const { return progress_; }
  // The latest output picture of the run (for the snapshot button).
  const QImage& PreviewPicture() const { return preview_; }
  TConversionRun* Run() const { return run_.get(); }
  // Conversions the current (or last) run ran at once.
  int Jobs() const { return jobs_; }
  // Stops one running file; the others go on. False when it is not running.
  bool StopFile(int task);

  // Seconds the power-off countdown lasts (tests shorten it).
  int PowerOffCountdownSeconds = 15;

 signals:
  void RunStarted();
  // After the end-of-run actions; cancelled = the user stopped the run.
  void RunEnded(bool cancelled);
  // The snapshot button of the progress window, with the full and the shown picture.
  void SnapshotAsked(const QImage& full, const QImage& shown);

 private:
  // Sets up the next checked file in run (or marks it skipped); false when
  // none is left.
  bool FeedFile(TConversionRun& run);
  void Progress(const TProgressInfo& info);
  void FileDone(const TRunFile& file);
  // The running file the window's labels and big picture follow: the first.
  int FeaturedTask() const { return running_.empty() ? -1 : *running_.begin(); }
  void Ended();
  void PowerOff();

  TFileListModel& model_;
  TGlobalObject& global_;
  TSettingsStore& settings_;
  QWidget* window_;
  std::unique_ptr<TProfileStore> profile_;
  std::unique_ptr<TMessageJobQuestions> questions_;
  std::unique_ptr<TJobBuilder> builder_;  // over the two above; lives as long as the run
  std::unique_ptr<TConversionRun> run_;
  std::vector<int> queue_;  // the run's rows, in order
  size_t fed_ = 0;          // how many of them were handed to the run
  int code_ = 0;
  QStringList* collectSkips_ = nullptr;
  QStringList skippedLater_;
  QPointer<TfrmProgress> progress_;
  std::map<int, int> taskRow_;     // engine task -> list row
  std::map<int, int> taskOrder_;   // engine task -> position in the run
  TParallelRunEstimate estimate_;
  std::set<int> running_;       // tasks that reported and have not ended
  std::set<int> ended_;         // tasks whose end was reported
  std::set<int> stoppedAlone_;  // tasks the user stopped one by one
  std::chrono::steady_clock::time_point started_;
  QImage preview_;
  QString lastOutput_;
  int converted_ = 0, failed_ = 0, skipped_ = 0, stopped_ = 0;
  int jobs_ = 1;
  bool cancelled_ = false;
};
