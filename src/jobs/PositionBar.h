// A position bar's arithmetic, shared by every bar that shows where a
// playing file is: positions 0..max over a duration in microseconds.
#pragma once

#include <cstdint>

// The bar's position for a time; -1 when there is nothing to divide by (a
// zero duration or max).
int PreviewPosition(int64_t ptsUs, int max, int64_t durationUs);
// The time a bar position stands for; -1 when there is nothing to divide by.
int64_t PreviewSeekTime(int position, int max, int64_t durationUs);
