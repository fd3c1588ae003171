#pragma once

#include <string>
#include <vector>

// The converter's commands; each returns the process exit code.
int RunRawMode(const std::vector<std::string>& args);
// Profile mode: files converted by format code; also --list-formats. With
// a status file (a cluster task) the file's progress and end are also
// written there.
int RunProfileMode(const std::vector<std::string>& args, const std::string& statusFile = {});
// The steps of a file converted in pieces (jobs/Segments.h), one a process:
// --segment-piece D K, --segment-sound D, --segment-join D.
int RunSegmentStep(const std::vector<std::string>& args);
// Whether a first argument starts profile mode.
bool IsProfileModeStart(const std::string& arg);

struct ProfileArgs;
struct TRunFile;
class TSettingsStore;
enum class ProgressStyle;
// Profile mode's --cluster: the batch goes to the cluster's tasks; prints as
// a local run does and returns its exit code.
int RunOnCluster(const ProfileArgs& o, int code, TSettingsStore& settings);
// A file's summary line (also its failure on standard error), and the run's
// totals line with the exit code that goes with them.
void PrintSummary(ProgressStyle style, const TRunFile& job);
int PrintTotals(ProgressStyle style, size_t files, int failed);

// Prints a usage error and returns 2.
int UsageError(const std::string& message);
// Loads the engine's libraries from the folder beside the program (else the
// system's); prints the loader's text and returns false on failure.
bool LoadEngineLibraries();
// From here on Ctrl-C (and SIGTERM) asks the running conversion to stop
// instead of ending the process; Interrupted says whether it came.
void CatchInterrupts();
bool Interrupted();
