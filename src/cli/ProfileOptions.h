// The profile mode's options as one table: the arguments are read, the
// usage is written and the mode is recognised from its rows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/ProgressPrinter.h"
#include "jobs/FilesRecord.h"
#include "jobs/TrackRules.h"
#include "jobs/settings/RateControl.h"

// The picture effects and watermark items given on the command line; the
// same for every file of the run.
struct EffectsArgs {
  int brightness = 255, contrast = 0, saturation = 255, exposure = 0;
  std::vector<TWmRec> marks;
  bool placed = true;  // the last item has its --at
  bool HasText() const {
    for (const TWmRec& m : marks)
      if (m.Kind == 0) return true;
    return false;
  }
};

// The tracks asked for on the command line, over the preferences' rules.
struct TrackArgs {
  std::optional<TTrackRules::Sound> audio;
  QStringList audioLanguages;
  std::optional<TTrackRules::Subtitles> subtitles;
  QStringList subtitleLanguages;
  QString burn;  // "N", a language or a subtitle file
  // The rules with what was given put over them.
  TTrackRules Over(TTrackRules rules) const;
};

// What the profile mode's arguments ask for.
struct ProfileArgs {
  std::optional<int> code;
  std::string outputDir, zoom;
  std::optional<std::array<int, 4>> crop;
  int64_t trimStart = 0, trimLength = 0;
  int jobs = 1;
  bool list = false;
  ProgressStyle style = DefaultProgressStyle();
  std::vector<std::string> files;
  EffectsArgs fx;
  TRateOverride rate;
  TrackArgs tracks;
  std::optional<int> segments;  // pieces per file; 0: one per core
  std::string segmentPlan;      // a folder to plan the pieces in, converting nothing
  // The cluster run: --cluster and what goes with it.
  std::string cluster, partition, workDir;
  bool resume = false;
  // The options a cluster task repeats for its file (not the cluster's own,
  // the format, the output folder, the progress style, --jobs or --segments),
  // as given.
  std::vector<std::string> taskArgs;
};

// -1 when the arguments are sound, else the exit code of the usage error.
int ParseProfileArgs(const std::vector<std::string>& args, ProfileArgs& o);
// The usage's lines of the profile mode, each begun with two spaces and
// program, and ended with a line break.
std::string ProfileUsage(const std::string& program);
// The last watermark item lacks its --at: the message, else empty.
std::string UnplacedItemError(const EffectsArgs& fx);
