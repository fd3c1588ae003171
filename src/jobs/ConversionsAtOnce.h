// How many conversions the window runs at once. Encoders that spread one
// picture over every core gain nothing from a second file beside them (they
// only trade caches); encoders that keep to one core leave the others idle
// unless further files run beside them.
#pragma once

#include <string>
#include <vector>

// True for a video encoder that keeps one core busy however many there are
// (its options as the job builder sets them). Audio-only outputs pass "" and
// stream copies "copy": both count as using one.
bool EncoderUsesOneCore(const std::string& videoEncoder);

// The number of tasks to run at once. stored: the "ConvertJobs" setting, 0 =
// automatic, else taken as it is up to the cores. Automatic runs one at a
// time when any file's encoder fills the cores, else as many as there are
// cores and files. Always at least 1.
int ConversionsAtOnce(int stored, int cores, const std::vector<std::string>& videoEncoders);
