// The expected size of a file's output before it is converted. A choice of
// constant quality says nothing of the rate, so a few short samples of the
// kept range are encoded exactly as the conversion would encode them, into a
// temporary folder, and their bytes are scaled to the kept length. A short
// range is encoded whole: its size is then the answer itself. No widgets.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "jobs/FilesRecord.h"
#include "jobs/settings/FormatChoice.h"
#include "jobs/settings/ProfileStore.h"
#include "media/engine/EngineTypes.h"

class QTemporaryDir;
class TConversionRun;
class TSettingsStore;
struct TRunFile;

// How many samples of what length, and up to which kept length the range is
// encoded whole instead.
struct TEstimatePlan {
  int Samples = 3;
  int64_t SampleUs = 2000000;
  int64_t WholeUpToUs = 12000000;
};

// One encoded sample: the file's bytes, the coded pictures' and sound's bytes
// in it, and the media time it holds.
struct TSampleSize {
  int64_t FileBytes = 0;
  int64_t StreamBytes = 0;
  int64_t MediaUs = 0;
};

// Where the samples of the kept range [startUs, startUs + lengthUs) lie, as
// (start, length) in microseconds: the whole range when it is short, else
// plan.Samples pieces spread evenly over it, none at its very edges.
std::vector<std::pair<int64_t, int64_t>> SampleRanges(int64_t startUs, int64_t lengthUs, const TEstimatePlan& plan);

// The expected bytes of lengthUs from its samples: their streams' bytes per
// second of media scaled to the length, and the container's own bytes (its
// header and index, which every sample carries) once. -1 when the samples
// hold no media time.
int64_t ScaleSamples(const std::vector<TSampleSize>& samples, int64_t lengthUs);

// What is known of one estimate.
struct TSizeEstimate {
  int64_t Bytes = -1;  // -1 when it failed
  QString Error;       // why it failed
};

class TSizeEstimator {
 public:
  // settings: the user's choices, read again for every request; profileFile:
  // the formats' offered values.
  TSizeEstimator(TSettingsStore& settings, const QString& profileFile);
  ~TSizeEstimator();
  TSizeEstimator(const TSizeEstimator&) = delete;
  TSizeEstimator& operator=(const TSizeEstimator&) = delete;

  TEstimatePlan Plan;
  // The samples' encoding works only while the computer is otherwise idle.
  TThreadPriority Priority = tpIdle;

  // What an estimate depends on, as a short text: the file (name, size,
  // modification time), its kept range, crop, effects and watermarks, the
  // format code and its choices (choice, else the saved ones).
  QString Key(const TlvFilesRecord& record, int code, const TFormatChoice* choice = nullptr) const;
  // The part of a key that the format and its choices make, the same for
  // every file: a caller keying a long list reads the settings once.
  QStringList ChoicePart(int code, const TFormatChoice* choice = nullptr) const;
  static QString Key(const TlvFilesRecord& record, const QStringList& choicePart);
  // The finished estimate for key; null while it is not known.
  const TSizeEstimate* Find(const QString& key) const;

  // Queues an estimate of record converted to code with choice (else the
  // format's saved choices), at the end or first, and returns its key.
  // Nothing is queued when it is known, queued or running already.
  // OnEstimated follows, in the main thread; at once when the file cannot be
  // converted at all.
  QString Request(const TlvFilesRecord& record, int code, std::optional<TFormatChoice> choice = std::nullopt,
                  bool first = false);
  // The same for the saved choices, with the record's key already made.
  void Request(const QString& key, const TlvFilesRecord& record, int code);
  int Queued() const { return static_cast<int>(queue_.size()); }
  // Forgets the queued requests whose key is not in keys; the running one,
  // when its key is not, ends after its current sample.
  void KeepOnly(const std::set<QString>& keys);
  // Forgets every queued request and the running one.
  void Cancel() { KeepOnly({}); }
  bool Busy() const { return static_cast<bool>(run_); }

  // In the main thread: an estimate ended, with its bytes or why it failed.
  // A stopped estimate is not reported.
  std::function<void(const QString& key, const TSizeEstimate& estimate)> OnEstimated;

 private:
  struct TRequest {
    QString Key;
    TlvFilesRecord Record;
    int Code = 0;
    std::optional<TFormatChoice> Choice;
  };
  void Enqueue(TRequest request, bool first);
  // Starts queued requests until one runs or the queue is empty.
  void StartNext();
  // Finds where the request's samples lie and starts the first; false (and
  // the estimate failed) when it could not.
  bool Begin(const TRequest& request);
  // Starts the next sample in a run of its own; false (and the estimate
  // failed) when it could not.
  bool StartSample();
  void SampleDone(const TRunFile& file);
  void RunEnded();
  void Finish(const QString& key, const TSizeEstimate& estimate);
  void ClearTemporaries();

  TSettingsStore& settings_;
  TProfileStore profile_;
  std::unique_ptr<QTemporaryDir> temp_;
  std::map<QString, TSizeEstimate> cache_;
  std::deque<TRequest> queue_;
  std::set<QString> queuedKeys_;  // queue_'s keys: a long list asks for each row
  // The running sample, one at a time. A sample is never stopped half-way
  // (some encoders cannot be stopped before their first picture); an
  // estimate no longer wanted ends after it. All in the main thread.
  std::unique_ptr<TConversionRun> run_;
  // A run that has ended, kept until its own end report has returned.
  std::unique_ptr<TConversionRun> spent_;
  // The running estimate's request and samples.
  TRequest current_;
  std::vector<std::pair<int64_t, int64_t>> ranges_;
  size_t nextSample_ = 0;
  int64_t runLengthUs_ = 0;
  bool whole_ = false, stopped_ = false;
  QString failure_;
  std::vector<TSampleSize> samples_;
};
