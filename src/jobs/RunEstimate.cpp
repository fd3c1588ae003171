/*
 * Computes the progress window's figures. Free helpers format the percentage, source names, sizes
 * and clock times. TRunEstimate follows one file at a time: Begin, then Progress reports, then
 * FileEnded, while it keeps an exponentially smoothed speed in media seconds per wall second.
 * TParallelRunEstimate keeps one TRunEstimate per file for runs that encode several files at once.
 * Each estimate returns -1 until its inputs are known.
 */
#include "jobs/RunEstimate.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>

int ProgressPercent(int64_t currentUs, int64_t totalUs) {
  if (totalUs <= 0) return -1;
  // 128 bits: a time near the top of the range times 100 must not wrap.
  const __int128 percent = static_cast<__int128>(std::max<int64_t>(currentUs, 0)) * 100 / totalUs;
  // Clamped at 100 because a report may run past the announced total; 10.5 s done of 10 s gives
  // 105, which is shown as 100.
  return static_cast<int>(std::min<__int128>(percent, 100));
}

QString ShortSourceText(const QString& path) {
  // A 60-character path keeps characters 0..43, then ".." and ".mkv", which makes 44 + 2 + 4 = 50
  // characters.
  if (path.size() < 51) return path;
  const QString suffix = QFileInfo(path).suffix();
  return path.left(44) + ".." + (suffix.isEmpty() ? QString() : "." + suffix);
}

QString SizeText(int64_t bytes) {
  if (bytes < 0) return {};
  // Decimal units: 12 345 678 bytes gives "12.3 MB", and 850 000 bytes gives "850 kb", with
  // integer division dropping the remainder.
  if (bytes >= 10 * 1000 * 1000) return QString("%1 MB").arg(bytes / 1000000.0, 0, 'f', 1);
  return QString("%1 kb").arg(bytes / 1000);
}

QString ClockText(double seconds) {
  // Fractions are dropped, not rounded: 3725.9 s gives "1:02:05". Hours are not padded and have no
  // upper bound.
  const int64_t s = seconds > 0 ? static_cast<int64_t>(seconds) : 0;
  return QString("%1:%2:%3")
      .arg(s / 3600)
      .arg(s / 60 % 60, 2, 10, QChar('0'))
      .arg(s % 60, 2, 10, QChar('0'));
}

void TRunEstimate::Begin(std::vector<int64_t> lengthsUs) {
  *this = TRunEstimate();
  lengths_ = std::move(lengthsUs);
}

void TRunEstimate::Progress(int file, int64_t doneUs, int64_t totalUs, int64_t sizeBytes, double wallSeconds) {
  if (file != file_) {
    // Speed is measured between reports of the same file; the smoothed
    // speed carries over to the next file.
    file_ = file;
    lastDoneUs_ = doneUs;
    lastWall_ = wallSeconds;
  }
  // wall is measured from the last accepted sample. A report that comes too soon is folded into
  // the next accepted one, because lastWall_ and lastDoneUs_ move only when a sample is taken.
  const double wall = wallSeconds - lastWall_;
  // Reports closer than a tenth of a second apart say little about speed.
  if (wall >= 0.1 && doneUs >= lastDoneUs_) {
    const double sample = (doneUs - lastDoneUs_) / 1e6 / wall;
    // Weights are 0.7 for the old speed and 0.3 for the new sample: at speed 2.0, a sample of 1.0
    // gives 1.7. The first sample is taken as it is, and a report whose done time went backwards
    // is not sampled.
    speed_ = speed_ <= 0 ? sample : 0.7 * speed_ + 0.3 * sample;
    lastWall_ = wallSeconds;
    lastDoneUs_ = doneUs;
  }
  doneUs_ = doneUs;
  totalUs_ = totalUs;
  sizeBytes_ = sizeBytes;
}

void TRunEstimate::FileEnded(int file) {
  // An end reported for any file other than the current one is ignored.
  if (file == file_) doneUs_ = totalUs_;
}

double TRunEstimate::FileSecondsLeft() const {
  if (speed_ <= 0 || totalUs_ <= 0 || file_ < 0) return -1;
  // 40 s of media left at speed 2.0 gives 20 s.
  return std::max<int64_t>(totalUs_ - doneUs_, 0) / 1e6 / speed_;
}

double TRunEstimate::RunSecondsLeft() const {
  const double current = FileSecondsLeft();
  if (current < 0) return -1;
  int64_t laterUs = 0;
  // Only the files after the current one are added, and a single unknown length makes the whole
  // run's time unknown.
  for (size_t i = static_cast<size_t>(file_) + 1; i < lengths_.size(); ++i) {
    if (lengths_[i] <= 0) return -1;
    laterUs += lengths_[i];
  }
  return current + laterUs / 1e6 / speed_;
}

int64_t TRunEstimate::FileFinalBytes() const {
  // The first second's size is mostly headers; wait for a little more.
  if (doneUs_ < 1000000 || totalUs_ <= 0 || sizeBytes_ <= 0) return -1;
  // Linear extrapolation: 3 MB written after 20 s of a 100 s file gives 15 MB.
  return static_cast<int64_t>(std::llround(static_cast<double>(sizeBytes_) * totalUs_ / doneUs_));
}

void TParallelRunEstimate::Begin(std::vector<int64_t> lengthsUs) {
  files_.assign(lengthsUs.size(), TFile());
  for (size_t i = 0; i < lengthsUs.size(); ++i) files_[i].LengthUs = lengthsUs[i];
}

void TParallelRunEstimate::Progress(int file, int64_t doneUs, int64_t totalUs, int64_t sizeBytes,
                                    double wallSeconds) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size()) return;
  TFile& f = files_[static_cast<size_t>(file)];
  // Each per-file estimate is always told it is file 0, so its speed runs across all of that
  // file's reports and is never reset by reports for other files.
  f.Estimate.Progress(0, doneUs, totalUs, sizeBytes, wallSeconds);
  f.Started = true;
  f.DoneUs = doneUs;
  // Once the engine reports a total, it replaces the length given to Begin.
  if (totalUs > 0) f.LengthUs = totalUs;
}

void TParallelRunEstimate::FileEnded(int file) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size()) return;
  files_[static_cast<size_t>(file)].Ended = true;
}

double TParallelRunEstimate::FileSecondsLeft(int file) const {
  if (file < 0 || static_cast<size_t>(file) >= files_.size()) return -1;
  return files_[static_cast<size_t>(file)].Estimate.FileSecondsLeft();
}

int64_t TParallelRunEstimate::FileFinalBytes(int file) const {
  if (file < 0 || static_cast<size_t>(file) >= files_.size()) return -1;
  return files_[static_cast<size_t>(file)].Estimate.FileFinalBytes();
}

double TParallelRunEstimate::RunSecondsLeft() const {
  // Two running files at speeds 1.5 and 0.5 with 120 s of media left in total give 60 s, unless
  // one of them alone needs longer.
  double speed = 0, longest = 0;
  int64_t leftUs = 0;
  for (const TFile& f : files_) {
    if (f.Ended) continue;
    // One unfinished file of unknown length makes the run's time unknown.
    if (f.LengthUs <= 0) return -1;
    leftUs += std::max<int64_t>(f.LengthUs - f.DoneUs, 0);
    // A file that has not started adds media still to encode but no speed.
    if (!f.Started) continue;
    const double fileLeft = f.Estimate.FileSecondsLeft();
    if (fileLeft < 0) return -1;
    speed += f.Estimate.Speed();
    longest = std::max(longest, fileLeft);
  }
  // When nothing is left to encode, 0 is returned before any speed is needed.
  if (leftUs == 0) return 0;
  if (speed <= 0) return -1;
  // The files running now bound it from below: none finishes sooner alone.
  return std::max(longest, leftUs / 1e6 / speed);
}
