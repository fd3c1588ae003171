// The rules of the trim range: a start and an end in microseconds inside a
// file's duration, at least a second apart, shown on a range bar whose
// positions are whole seconds, and stored in the per-file record as
// TrimStart and TrimLength. The trim dialog draws and forwards; what it
// decides is here.
#pragma once

#include <cstdint>

#include <QString>

#include "jobs/FilesRecord.h"

constexpr int64_t kMicrosecondsPerSecond = 1000000;

// Whole seconds as clock text: hours unpadded, two-digit minutes and
// seconds ("1:02:05"); negative values show as 0.
QString ClockText(int64_t seconds);
// Microseconds as clock text with milliseconds ("0:00:10.250").
QString ClockTextMs(int64_t microseconds);
// Microseconds to whole seconds, to the nearest with ties to even.
int64_t RoundSeconds(int64_t microseconds);

struct TTrimRange {
  int64_t StartUs = 0;
  int64_t EndUs = 0;
  bool operator==(const TTrimRange&) const = default;
};

class TTrimRules {
 public:
  // The kept range is at least this long (the range bar's start <= end - 1).
  static constexpr int64_t kMinLengthUs = kMicrosecondsPerSecond;

  explicit TTrimRules(int64_t durationUs = 0);

  int64_t DurationUs() const { return durationUs_; }
  // The range bar's Max: the duration in whole seconds, to the nearest.
  int MaxPosition() const { return maxPosition_; }
  // A range can be chosen: the file is at least a second long. Without one
  // (a failed open, a still picture) nothing is stored.
  bool CanTrim() const { return durationUs_ >= kMinLengthUs && maxPosition_ >= 1; }

  // The whole file.
  TTrimRange Whole() const { return {0, durationUs_}; }
  // The range a record holds (TrimLength 0: to the end), kept within the rules.
  TTrimRange FromRecord(int64_t trimStartUs, int64_t trimLengthUs) const;
  // The range with its start (end) moved, by the range bar's rule: the start
  // stops a second before the end, the end a second after the start and at
  // the end of the file; the other side stays.
  TTrimRange WithStart(const TTrimRange& range, int64_t startUs) const;
  TTrimRange WithEnd(const TTrimRange& range, int64_t endUs) const;

  // Range bar positions (seconds) of a range: the end of the file is Max.
  int StartPosition(const TTrimRange& range) const;
  int EndPosition(const TTrimRange& range) const;
  // The times of bar positions: Max is the end of the file, not Max seconds.
  int64_t StartAt(int position) const;
  int64_t EndAt(int position) const;

  // What OK stores: TrimStart, and TrimLength 0 when the range runs to the
  // end of the file. False (and nothing written) when no range can be chosen.
  bool Store(const TTrimRange& range, int64_t* trimStartUs, int64_t* trimLengthUs) const;
  bool Store(const TTrimRange& range, TlvFilesRecord& record) const {
    return Store(range, &record.TrimStart, &record.TrimLength);
  }

 private:
  int64_t durationUs_ = 0;
  int maxPosition_ = 0;
};
