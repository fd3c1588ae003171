// What the progress window tells about a run beyond the engine's reports:
// the percentage, the time left for the file and the whole run, and the
// expected size of the file, from the media time encoded per second of wall
// time (smoothed, so one slow moment does not swing the estimate).
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

// Percent done, 0..100; -1 when the total is not known (0 or less).
int ProgressPercent(int64_t currentUs, int64_t totalUs);

// The source as the progress window shows it: whole when shorter than 51
// characters, else its first 44 characters, ".." and its extension.
QString ShortSourceText(const QString& path);

// A file's size as the windows show it: "12.3 MB" from 10 MB on, else
// "850 kb"; empty for a negative (unknown) size.
QString SizeText(int64_t bytes);

// Whole seconds as h:mm:ss ("1:02:05"); negative counts as 0.
QString ClockText(double seconds);

class TRunEstimate {
 public:
  // Each file's expected media length in microseconds, in run order (-1 or 0
  // when not known).
  void Begin(std::vector<int64_t> lengthsUs);
  // A report of file index (run order) at wallSeconds since the run began.
  void Progress(int file, int64_t doneUs, int64_t totalUs, int64_t sizeBytes, double wallSeconds);
  void FileEnded(int file);

  // -1 while not known.
  double FileSecondsLeft() const;
  double RunSecondsLeft() const;
  int64_t FileFinalBytes() const;
  // Media seconds encoded per wall second (smoothed); 0 while not known.
  double Speed() const { return speed_; }

 private:
  std::vector<int64_t> lengths_;
  int file_ = -1;
  int64_t doneUs_ = 0, totalUs_ = 0, sizeBytes_ = 0;
  double lastWall_ = 0;
  int64_t lastDoneUs_ = 0;
  double speed_ = 0;  // media seconds per wall second, smoothed
};

// The same for a run of several files at once: one estimate per file, and the
// run's time left from the media still to encode over the running files'
// speeds added up.
class TParallelRunEstimate {
 public:
  void Begin(std::vector<int64_t> lengthsUs);
  void Progress(int file, int64_t doneUs, int64_t totalUs, int64_t sizeBytes, double wallSeconds);
  void FileEnded(int file);

  // -1 while not known.
  double FileSecondsLeft(int file) const;
  int64_t FileFinalBytes(int file) const;
  double RunSecondsLeft() const;

 private:
  struct TFile {
    TRunEstimate Estimate;
    int64_t LengthUs = 0, DoneUs = 0;
    bool Started = false, Ended = false;
  };
  std::vector<TFile> files_;
};
