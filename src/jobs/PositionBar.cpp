#include "jobs/PositionBar.h"

#include <algorithm>

// Products of a position and a time need more than 64 bits on long files.
__extension__ typedef __int128 TWide;

int PreviewPosition(int64_t ptsUs, int max, int64_t durationUs) {
  if (max <= 0 || durationUs <= 0) return -1;
  const int64_t pts = std::clamp<int64_t>(ptsUs, 0, durationUs);
  return static_cast<int>(static_cast<TWide>(max) * pts / durationUs);
}

int64_t PreviewSeekTime(int position, int max, int64_t durationUs) {
  if (max <= 0 || durationUs <= 0) return -1;
  const int p = std::clamp(position, 0, max);
  return static_cast<int64_t>(static_cast<TWide>(p) * durationUs / max);
}
