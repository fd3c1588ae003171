// Faults that strike a file while a run converts it, shared by the command
// line's and the window's tests: each must end that file with a clear reason,
// let the other files go on, and never pass off as converted an output that
// is not there.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "TestSupport.h"

struct RunFault {
  const char* name;
  int code;              // the format the run converts to
  const char* fixture;   // the struck file's source; the second file is mpeg4_aac.mp4
  // A part of the struck file's reason; nullptr where the fault harms
  // nothing and the file converts whole.
  const char* reason;
  bool othersConvert;    // whether the file after it still converts
  // Before the run: "" or why the fault cannot be made here (the case is skipped).
  std::string (*Prepare)(const std::string& outDir);
  // While the struck file converts (on a thread of the test).
  void (*Strike)(const std::string& outDir, const std::string& source);
};

// Holds what a case mounted or locked until the test ends.
inline std::unique_ptr<ScopedMount>& FaultMount() {
  static std::unique_ptr<ScopedMount> mount;
  return mount;
}
inline std::optional<UnwritableFolder>& FaultLock() {
  static std::optional<UnwritableFolder> lock;
  return lock;
}
// Undoes what a case left, also when an assertion ends the case early:
// declare it after the case's folders, so it goes first.
struct FaultCleanup {
  FaultCleanup() = default;
  FaultCleanup(const FaultCleanup&) = delete;
  FaultCleanup& operator=(const FaultCleanup&) = delete;
  ~FaultCleanup() {
    FaultLock().reset();
    FaultMount().reset();
  }
};

inline const RunFault kRunFaults[] = {
    {"the output folder removed", 202, "mpeg4_aac_16s.mp4", "its folder no longer exists", false,
     [](const std::string&) { return std::string(); },
     [](const std::string& out, const std::string&) {
       std::error_code ec;
       std::filesystem::remove_all(out, ec);
     }},
    {"the output folder made unwritable", 202, "mpeg4_aac_16s.mp4", "Could not give the output its name", false,
     [](const std::string&) {
       // Learn on a scratch folder whether this machine lets the test lock one.
       TempDir scratch;
       return UnwritableFolder(scratch.path()).Why();
     },
     [](const std::string& out, const std::string&) { FaultLock().emplace(out); }},
    // 16 s of 44.1 kHz stereo WAV is 2.8 MB; the 3 s second file fits once the
    // first one's partial output is gone.
    {"the disk filling up", 304, "mpeg4_aac_16s.mp4", "No space left on device", true,
     [](const std::string& out) {
       FaultMount() = ScopedMount::Tmpfs(out, "2m");
       return FaultMount()->Why();
     },
     [](const std::string&, const std::string&) {}},
    {"the source cut short", 202, "mpeg4_aac_16s.mp4", "cut short", true,
     [](const std::string&) { return std::string(); },
     [](const std::string&, const std::string& source) {
       std::filesystem::resize_file(source, std::filesystem::file_size(source) / 4);
     }},
    // The open file is read to its end all the same: the output is whole.
    {"the source removed", 202, "mpeg4_aac_16s.mp4", nullptr, true,
     [](const std::string&) { return std::string(); },
     [](const std::string&, const std::string& source) { std::filesystem::remove(source); }},
};

// The ways a settings folder cannot be written.
struct UnwritableConfig {
  const char* name;
  bool underAFile;  // else a read-only folder
};
inline const UnwritableConfig kUnwritableConfigs[] = {{"a path under a regular file", true},
                                                      {"a read-only folder", false}};

// Makes c's settings folder under base and returns its path; "" when this
// machine cannot make it so (said as a skip). lock holds a read-only folder
// read-only until it goes.
inline std::string MakeUnwritableConfig(const UnwritableConfig& c, TempDir& base,
                                        std::optional<UnwritableFolder>& lock) {
  if (c.underAFile) {
    WriteTextFile(base.file("plain"), "not a folder\n");
    return base.file("plain") + "/tolvane";
  }
  const std::string config = base.file("config");
  std::filesystem::create_directory(config);
  lock.emplace(config);
  if (lock->Why().empty()) return config;
  std::printf("[  SKIPPED ] %s: %s\n", c.name, lock->Why().c_str());
  return {};
}
