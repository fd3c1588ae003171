// Frame sizes, rates, levels, channel counts and sample rates the encoders
// and muxers take. Asked-for values an encoder would refuse at opening are
// replaced by the nearest it takes, so a conversion does not fail on a
// picture one row too tall or on 5.1 sound for a stereo-only encoder.
#pragma once

#include <string>
#include <vector>

// Nearest frame size the named encoder takes to width x height: multiples of
// the chroma block (chromaW, chromaH: 1 << the pixel format's log2 chroma
// subsampling; 2, 2 for 4:2:0), MPEG-1/2 at most 4095 a side (the picture
// scaled down whole), H.263's five sizes. Rounding goes down, never to 0.
// Returns true when the size changed.
bool FitEncoderFrameSize(const std::string& encoder, int chromaW, int chromaH, int& width, int& height);

// H.264 levels (10 × the level number, 9 for 1b) by their limits on frame
// size and macroblock rate. True when a stream of width x height at fps
// pictures a second fits level; LowestH264Level gives the lowest that fits
// (0 when none does).
bool FitsH264Level(int level, int width, int height, double fps);
int LowestH264Level(int width, int height, double fps);
// The largest size of width:height's proportions (even sides) that fits level
// at fps; width and height unchanged when they fit.
void LimitSizeToH264Level(int level, double fps, int& width, int& height);

// Channel counts and sample rates that an encoder or a muxer requires but the
// encoder does not list itself (it refuses others only when opened). An empty
// list: no rule known.
struct TSoundLimits {
  std::vector<int> Channels;
  std::vector<int> SampleRates;
};
TSoundLimits KnownSoundLimits(const std::string& encoder, const std::string& muxer);

// The values of listed that limits also allows; listed when limits is empty,
// limits when listed is empty or nothing is in both (the stricter rule of the
// two is unknown then, and the muxer's is the one the library reports).
std::vector<int> TakenValues(const std::vector<int>& listed, const std::vector<int>& limits);
// The channel count to use for asked among taken: asked when taken, else the
// nearest below it, else the smallest above. asked itself when taken is empty.
int NearestChannelCount(int asked, const std::vector<int>& taken);
// The sample rate of taken nearest to asked (the first of two as near);
// asked itself when taken is empty.
int NearestSampleRate(int asked, const std::vector<int>& taken);
