/*
 * Turns a file's duration into the rules of a trim range: a start and an end in microseconds, at
 * least kMinLengthUs apart, with the end of the file doubling as "to the end". FromRecord is the
 * one normalising step. WithStart, WithEnd and Store first pass their range through it, turning an
 * end at the file's end back into length 0, and only then move one side. Positions convert times
 * to whole-second range bar steps, where Max always means the exact end of the file.
 */
#include "jobs/TrimRules.h"

#include <algorithm>
#include <cmath>

QString ClockText(int64_t seconds) {
  const int64_t s = std::max<int64_t>(0, seconds);
  return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(s / 3600), static_cast<int>(s / 60 % 60),
                           static_cast<int>(s % 60));
}

// Truncates to whole milliseconds before splitting, so 10250999 µs shows as "0:00:10.250".
QString ClockTextMs(int64_t microseconds) {
  const int64_t ms = std::max<int64_t>(0, microseconds) / 1000;
  return ClockText(ms / 1000) + QString::asprintf(".%03d", static_cast<int>(ms % 1000));
}

int64_t RoundSeconds(int64_t microseconds) {
  // nearbyint rounds ties to even in the default rounding mode.
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(microseconds) / kMicrosecondsPerSecond));
}

// maxPosition_ rounds, so 9.6 s gives Max 10, while 2.5 s gives 2 because of ties to even. A 0.6 s
// file gets Max 1 but still fails CanTrim on its duration.
TTrimRules::TTrimRules(int64_t durationUs)
    : durationUs_(std::max<int64_t>(0, durationUs)),
      maxPosition_(static_cast<int>(std::min<int64_t>(RoundSeconds(durationUs_), INT32_MAX))) {}

// Duration 10 s, start 9.5 s, length 2 s: the end goes to 10 s and the start is pulled back to 9
// s. A start past the end makes the subtraction negative, so it also counts as to the end.
TTrimRange TTrimRules::FromRecord(int64_t trimStartUs, int64_t trimLengthUs) const {
  if (!CanTrim()) return Whole();
  const int64_t start = std::max<int64_t>(0, trimStartUs);
  // A length running past the end (or overflowing) is "to the end".
  const bool toEnd = trimLengthUs <= 0 || trimLengthUs >= durationUs_ - start;
  TTrimRange r{start, toEnd ? durationUs_ : start + trimLengthUs};
  r.EndUs = std::clamp(r.EndUs, kMinLengthUs, durationUs_);
  r.StartUs = std::clamp(r.StartUs, int64_t{0}, r.EndUs - kMinLengthUs);
  return r;
}

TTrimRange TTrimRules::WithStart(const TTrimRange& range, int64_t startUs) const {
  if (!CanTrim()) return Whole();
  // The old range is normalised first, so the clamp below works against a valid end.
  TTrimRange r = FromRecord(range.StartUs, range.EndUs >= durationUs_ ? 0 : range.EndUs - range.StartUs);
  r.StartUs = std::clamp(startUs, int64_t{0}, r.EndUs - kMinLengthUs);
  return r;
}

TTrimRange TTrimRules::WithEnd(const TTrimRange& range, int64_t endUs) const {
  if (!CanTrim()) return Whole();
  TTrimRange r = FromRecord(range.StartUs, range.EndUs >= durationUs_ ? 0 : range.EndUs - range.StartUs);
  r.EndUs = std::clamp(endUs, r.StartUs + kMinLengthUs, durationUs_);
  return r;
}

// Truncates the start to whole seconds and keeps it at least one step below Max, so the start
// thumb never sits on the end.
int TTrimRules::StartPosition(const TTrimRange& range) const {
  if (!CanTrim()) return 0;
  return static_cast<int>(std::clamp<int64_t>(range.StartUs / kMicrosecondsPerSecond, 0, maxPosition_ - 1));
}

int TTrimRules::EndPosition(const TTrimRange& range) const {
  if (!CanTrim()) return 0;
  // An end at the file's end shows as Max even when the duration is not a whole number of seconds;
  // otherwise it is truncated and kept one step past the start.
  if (range.EndUs >= durationUs_) return maxPosition_;
  return static_cast<int>(
      std::clamp<int64_t>(range.EndUs / kMicrosecondsPerSecond, StartPosition(range) + 1, maxPosition_));
}

int64_t TTrimRules::StartAt(int position) const {
  if (!CanTrim()) return 0;
  return std::clamp<int64_t>(int64_t{position} * kMicrosecondsPerSecond, 0, durationUs_ - kMinLengthUs);
}

// Max means the exact duration: with 9.6 s and Max 10 this gives 9.6 s, not 10 s.
int64_t TTrimRules::EndAt(int position) const {
  if (!CanTrim() || position >= maxPosition_) return durationUs_;
  return std::clamp<int64_t>(int64_t{position} * kMicrosecondsPerSecond, kMinLengthUs, durationUs_);
}

bool TTrimRules::Store(const TTrimRange& range, int64_t* trimStartUs, int64_t* trimLengthUs) const {
  if (!CanTrim()) return false;
  // Normalises like WithStart, then writes length 0 for a range that reaches the end, the same
  // form FromRecord reads back.
  const TTrimRange r = FromRecord(range.StartUs, range.EndUs >= durationUs_ ? 0 : range.EndUs - range.StartUs);
  *trimStartUs = r.StartUs;
  *trimLengthUs = r.EndUs >= durationUs_ ? 0 : r.EndUs - r.StartUs;
  return true;
}
