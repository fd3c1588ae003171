// One long file converted as parallel pieces: the picture stream is cut at
// key pictures into pieces of about equal length, each piece is encoded by a
// process of its own, the sound (with the subtitles) once for the whole file,
// and the pieces and the sound are joined into the output by stream copy.
//
// Everything a piece needs is in a work folder D, so the processes may run
// anywhere that sees D (local children, cluster tasks):
//   D/plan.json      the source, format code, the file's edits, the run's rate
//                    choice, the pieces and the final output's path
//   D/config/        a frozen copy of the settings and profile files: every
//                    process builds with the same choices
//   D/piece-K.EXT    piece K's pictures (K from 1), D/sound.EXT the rest
// Each step is one process of tolvane-convert (--segment-piece D K,
// --segment-sound D, --segment-join D); the plan is made by --segment-plan,
// which prints "pieces: K" (0: the file is to be converted whole, as a plain run).
// No widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "jobs/ConversionRun.h"
#include "jobs/FilesRecord.h"
#include "jobs/JobBuilder.h"
#include "jobs/TrackRules.h"
#include "jobs/settings/RateControl.h"

// A piece's pictures, in the source's time from its start (µs): from StartUs
// up to EndUs (0: to the end of the converted range). Inner bounds lie half
// way between a key picture and the picture before it.
struct TSegmentPiece {
  int64_t StartUs = 0;
  int64_t EndUs = 0;
};

struct TSegmentPlan {
  QString Source;
  int Code = 0;
  QString Output;      // the final output's path, as chosen when planned
  QString Extension;   // the output's, without the dot
  QString Container;   // the muxer's name
  QString Zoom;        // empty: the format's saved zoom
  TRateOverride Rate;  // the run's quality and speed
  double TargetMB = 0;  // a size for the whole file, split by length; 0: none
  TlvFilesRecord Record;  // the file's edits, its trim included
  int64_t LengthUs = 0;   // the converted range's length
  bool Sound = false;     // whether there is sound (or subtitles) to encode
  std::vector<TSegmentPiece> Pieces;
};

// What a plan is asked for.
struct TSegmentRequest {
  TlvFilesRecord Record;
  int Code = 0;
  QString Zoom;
  TRateOverride Rate;
  std::optional<TTrackRules> Tracks;  // over the settings' rules
  QString OutputFolder;               // empty: the settings' folder
  int Pieces = 0;  // 0: one per core, and none for a range under a minute
};

struct TSegmentPlanning {
  TSegmentPlan Plan;   // no pieces: convert the file whole
  QString Refusal;     // why the format cannot be joined; the file is converted whole
  std::string Error;   // the file cannot be converted at all
};

// A key picture of the first moving picture stream, with the time of the
// picture shown just before it (µs from the file's start).
struct TKeyPicture {
  int64_t Us = 0, BeforeUs = 0;
};

// The piece count "auto" stands for.
int AutoSegmentCount();
// Why a file's built options cannot be converted in pieces and joined by
// stream copy; empty when they can.
QString SegmentRefusal(const TOutputOptions& out, const TSourceFacts& source);
// The cuts of [startUs, endUs) into count pieces: at each equal share the
// nearest key picture (keys rising) that leaves the piece before it a picture
// of its own; fewer pieces when the key pictures are too few. Each cut lies
// half way between its key picture and the picture before it. One piece at
// least.
std::vector<TSegmentPiece> CutAtKeyPictures(const std::vector<TKeyPicture>& keys, int64_t startUs, int64_t endUs,
                                            int count);

// Makes the plan of one file in folder (made when missing). With the
// libraries loaded; builds with the settings as they are now.
TSegmentPlanning PlanSegments(const TSegmentRequest& request, const QString& folder, TJobQuestions& questions);

// Reads folder's plan; false with *error when it cannot.
bool ReadSegmentPlan(const QString& folder, TSegmentPlan* plan, std::string* error);
// Makes this process read its settings from folder's frozen copy.
void UseSegmentConfig(const QString& folder);
QString SegmentPieceFile(const QString& folder, const TSegmentPlan& plan, int k);
QString SegmentSoundFile(const QString& folder, const TSegmentPlan& plan);

// How a step ended, and its reason when it did not finish.
struct TSegmentStep {
  TRunOutcome Outcome = TRunOutcome::Pending;
  std::string Message;
  std::string Output;  // the join's final output name
};
// Each step with UseSegmentConfig(folder) in force and the libraries loaded;
// stopAsked is tested while it runs.
TSegmentStep EncodeSegmentPiece(const QString& folder, int k, TJobQuestions& questions,
                                const std::function<bool()>& stopAsked);
// Nothing to do when the plan has no sound.
TSegmentStep EncodeSegmentSound(const QString& folder, TJobQuestions& questions,
                                const std::function<bool()>& stopAsked);
// Joins the pieces and the sound into the plan's output (written aside, named
// when complete by the plain run's rule) and removes them. A failed join
// leaves no output.
TSegmentStep JoinSegments(const QString& folder);

// The local run of a planned folder: the pieces and the sound as processes
// of program at once, then the join as one more. On a stop or a failed step
// the others are stopped too; nothing is left under the output's name then.
// folder is removed at the end.
TSegmentStep RunSegmentsLocally(const std::string& program, const QString& folder,
                                const std::function<bool()>& stopAsked);
