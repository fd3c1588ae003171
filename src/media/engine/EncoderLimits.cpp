/*
 * Fits encoder settings to limits the encoders and muxers check. Frame sizes are scaled below 4096
 * for MPEG-1/2, snapped to the fixed sizes of H.263, then rounded to the chroma subsampling steps.
 * Separate helpers check a size and frame rate against the H.264 level table, find the lowest
 * fitting level, and shrink a size until it fits a given level. KnownSoundLimits gathers channel
 * and sample-rate lists from an encoder rule and narrows them with a muxer rule. TakenValues,
 * NearestChannelCount and NearestSampleRate intersect those lists and pick the closest allowed
 * value.
 */
#include "media/engine/EncoderLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Rounds down to a multiple of step but never below step: (1279, 2) gives 1278 and (1, 2) gives 2.
int RoundDownTo(int value, int step) { return std::max(step, value / step * step); }

struct TLevel {
  int level;
  long maxMbPerSecond;
  int maxFrameMbs;
};
// Table A-1 of the H.264 standard.
constexpr TLevel kLevels[] = {{10, 1485, 99},       {9, 1485, 99},        {11, 3000, 396},
                              {12, 6000, 396},      {13, 11880, 396},     {20, 11880, 396},
                              {21, 19800, 792},     {22, 20250, 1620},    {30, 40500, 1620},
                              {31, 108000, 3600},   {32, 216000, 5120},   {40, 245760, 8192},
                              {41, 245760, 8192},   {42, 522240, 8704},   {50, 589824, 22080},
                              {51, 983040, 36864},  {52, 2073600, 36864}, {60, 4177920, 139264},
                              {61, 8355840, 139264}, {62, 16711680, 139264}};

}  // namespace

bool FitEncoderFrameSize(const std::string& encoder, int chromaW, int chromaH, int& width, int& height) {
  if (width <= 0 || height <= 0) return false;
  const int w0 = width, h0 = height;
  if (encoder == "mpeg1video" || encoder == "mpeg2video") {
    // Sizes of 4096 and more do not fit the sequence header's fields.
    constexpr int kMax = 4095;
    if (width > kMax || height > kMax) {
      // One scale for both sides keeps the aspect: 5000 × 2000 scales by 0.819 to about 4095 ×
      // 1638.
      const double scale = std::min(double(kMax) / width, double(kMax) / height);
      width = std::max(1, static_cast<int>(width * scale));
      height = std::max(1, static_cast<int>(height * scale));
    }
  } else if (encoder == "h263") {
    // Plain H.263 has five picture sizes: the smallest as wide as the
    // picture, else the largest.
    static constexpr int kSizes[][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
    const int* pick = kSizes[4];
    // Takes the first size at least as wide as the picture, and its height comes from the table:
    // 640 wide gives 704 × 576, and 2000 wide keeps the default 1408 × 1152.
    for (const auto& s : kSizes)
      if (s[0] >= width) {
        pick = s;
        break;
      }
    width = pick[0], height = pick[1];
  }
  if (chromaW > 1) width = RoundDownTo(width, chromaW);
  if (chromaH > 1) height = RoundDownTo(height, chromaH);
  return width != w0 || height != h0;
}

bool FitsH264Level(int level, int width, int height, double fps) {
  // Macroblocks of 16 × 16, rounded up: 1920 × 1080 is 120 × 68 = 8160.
  const long mbs = long((width + 15) / 16) * ((height + 15) / 16);
  for (const TLevel& l : kLevels)
    if (l.level == level) {
      // A side may not exceed sqrt(8 × the frame limit) macroblocks either.
      const double side = std::sqrt(8.0 * l.maxFrameMbs);
      return mbs <= l.maxFrameMbs && (width + 15) / 16 <= side && (height + 15) / 16 <= side &&
             (fps <= 0 || mbs * fps <= l.maxMbPerSecond);
    }
  // A level not in the table never fits.
  return false;
}

int LowestH264Level(int width, int height, double fps) {
  for (const TLevel& l : kLevels)
    if (l.level != 9 && FitsH264Level(l.level, width, height, fps)) return l.level;
  return 0;
}

void LimitSizeToH264Level(int level, double fps, int& width, int& height) {
  if (width <= 0 || height <= 0) return;
  const int w0 = width, h0 = height;
  // Each step rescales the original size, 0.5% smaller each time, with even sides. Scale 1 is
  // tested first, so a size that fits is left as is; below a scale of 0.05 the loop stops whether
  // or not the size fits.
  for (double scale = 1; !FitsH264Level(level, width, height, fps) && scale > 0.05; scale -= 0.005) {
    width = std::max(2, static_cast<int>(w0 * scale) / 2 * 2);
    height = std::max(2, static_cast<int>(h0 * scale) / 2 * 2);
  }
}

TSoundLimits KnownSoundLimits(const std::string& encoder, const std::string& muxer) {
  struct TRule {
    const char* name;
    std::vector<int> channels, sampleRates;
  };
  // Encoders of FFmpeg 5.1 that check these at opening without listing them.
  static const TRule kEncoders[] = {
      {"wmav1", {1, 2}, {}},           {"wmav2", {1, 2}, {}},           {"vorbis", {2}, {}},
      {"libopencore_amrnb", {1}, {8000}}, {"libvo_amrwbenc", {1}, {16000}}, {"g726", {1}, {}},
      {"g726le", {1}, {}},             {"adpcm_adx", {1, 2}, {}},       {"roq_dpcm", {1, 2}, {}},
  };
  // Muxers with fixed sound: DV carries stereo 16-bit PCM at the DV rates,
  // GXF mono 48 kHz tracks.
  static const TRule kMuxers[] = {
      {"dv", {2}, {48000, 44100, 32000}},
      {"gxf", {1}, {48000}},
  };
  TSoundLimits limits;
  for (const TRule& r : kEncoders)
    if (encoder == r.name) limits = {r.channels, r.sampleRates};
  for (const TRule& r : kMuxers)
    if (muxer == r.name) {
      // The muxer narrows what the encoder allows.
      limits.Channels = TakenValues(limits.Channels, r.channels);
      limits.SampleRates = TakenValues(limits.SampleRates, r.sampleRates);
    }
  return limits;
}

std::vector<int> TakenValues(const std::vector<int>& listed, const std::vector<int>& limits) {
  if (limits.empty()) return listed;
  std::vector<int> both;
  for (int v : listed)
    if (std::find(limits.begin(), limits.end(), v) != limits.end()) both.push_back(v);
  // With no overlap the muxer's values win: listed {1} with limits {2} gives {2}, and {1, 2} with
  // {2} also gives {2}.
  return both.empty() ? limits : both;
}

int NearestChannelCount(int asked, const std::vector<int>& taken) {
  // The asked count stands when nothing is listed or it is allowed.
  if (taken.empty() || std::find(taken.begin(), taken.end(), asked) != taken.end()) return asked;
  int below = 0, above = 0;
  for (int n : taken) {
    if (n < asked && n > below) below = n;
    if (n > asked && (above == 0 || n < above)) above = n;
  }
  // Fewer channels are a downmix that keeps all the sound; more would be empty.
  return below ? below : above;
}

int NearestSampleRate(int asked, const std::vector<int>& taken) {
  if (taken.empty()) return asked;
  // The strict less-than keeps the earlier entry on a tie. Asked 40000 with {48000, 44100, 32000}
  // gives 44100, and with {48000, 32000} it gives 48000.
  int best = taken.front();
  for (int r : taken)
    if (std::abs(r - asked) < std::abs(best - asked)) best = r;
  return best;
}
