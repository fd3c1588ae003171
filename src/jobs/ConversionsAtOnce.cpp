#include "jobs/ConversionsAtOnce.h"

#include <algorithm>
#include <array>
#include <string_view>

bool EncoderUsesOneCore(const std::string& videoEncoder) {
  // Encoders without threads of their own, or whose slices give little.
  // Others, the unknown ones included, are taken to fill the cores: running
  // them one at a time is never much slower, running them side by side can be.
  static constexpr std::array<std::string_view, 19> kOneCore = {
      "",          "copy",     "mpeg4",    "libxvid", "mpeg1video", "mpeg2video", "msmpeg4",
      "msmpeg4v2", "msmpeg4v3", "wmv1",   "wmv2",    "dvvideo",    "h263",       "h263p",
      "mjpeg",     "gif",      "flv",      "rawvideo", "libtheora"};
  return std::find(kOneCore.begin(), kOneCore.end(), std::string_view(videoEncoder)) != kOneCore.end();
}

int ConversionsAtOnce(int stored, int cores, const std::vector<std::string>& videoEncoders) {
  cores = std::max(cores, 1);
  const int files = std::max(static_cast<int>(videoEncoders.size()), 1);
  if (stored > 0) return std::min({stored, cores, files});
  const bool oneCoreEach = std::all_of(videoEncoders.begin(), videoEncoders.end(), EncoderUsesOneCore);
  return oneCoreEach ? std::min(cores, files) : 1;
}
