// Helpers shared by the tests.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <vector>

struct ProcessResult {
  int exitCode = -1;
  std::string out, err;
};

// Runs a program (no shell) and collects its output and exit code; extraEnv
// entries ("NAME=value") replace or add to this process's environment.
// With interruptAfterMs > 0 the program gets signalNumber after that long.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv = {}, int interruptAfterMs = 0,
                         int signalNumber = SIGINT);

// Loads the engine's (or player's) libraries by the system's search; fails the
// calling test when that is impossible.
void LoadSystemLibraries(bool player = false);

// A fresh empty folder, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string FixturePath(const std::string& name);
void WriteTextFile(const std::string& path, const std::string& text);
// A file's bytes as they are; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// Names in a folder that end with tail ("" when the folder is gone).
std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& tail);

// Runs action once, on a thread of its own, as soon as a file in folder whose
// name ends with tail has content (an output being written): a fault struck
// while a conversion runs. Waits for that thread when it goes away; Acted()
// says whether it came to that.
class ActOnFileWritten {
 public:
  ActOnFileWritten(std::string folder, std::string tail, std::function<void()> action);
  ~ActOnFileWritten();
  bool Acted() const { return acted_; }

 private:
  std::atomic<bool> quit_{false}, acted_{false};
  std::thread thread_;
};

// Removes a folder as soon as a file in it whose name ends with tail has
// content. Removed() says whether it came to that.
class FolderRemoverOnFile {
 public:
  FolderRemoverOnFile(std::string folder, std::string tail);
  bool Removed() const { return act_.Acted(); }

 private:
  ActOnFileWritten act_;
};

// A folder mounted over by a test, unmounted when the object goes away.
// Mounting needs root (or a user namespace); Why() says why it failed, and is
// empty once mounted.
class ScopedMount {
 public:
  // A tmpfs of size ("2m") on folder: a small disk that fills up.
  static std::unique_ptr<ScopedMount> Tmpfs(const std::string& folder, const std::string& size);
  // folder bound over itself read-only: new files and renames in it fail with
  // EROFS even for root, while files already open go on being written.
  static std::unique_ptr<ScopedMount> ReadOnly(const std::string& folder);
  ~ScopedMount();
  const std::string& Why() const { return why_; }

 private:
  std::string folder_, why_;
  int mounts_ = 0;
};

// Makes folder unwritable while the object lives: mode 0555, or where that
// does not stop this process (root) a read-only mount over it. Why() says why
// neither worked, and is empty once the folder is unwritable.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::string folder);
  ~UnwritableFolder();
  const std::string& Why() const { return why_; }

 private:
  std::string folder_, why_;
  bool chmodded_ = false;
  std::unique_ptr<ScopedMount> mount_;
};

// What an independent reader (ffprobe) sees in a media file: one map of
// fields per stream (codec_type, codec_name, width, height, avg_frame_rate,
// nb_read_frames, nb_read_packets, sample_rate, channels, start_time, duration,
// sample_aspect_ratio, display_aspect_ratio, level, pix_fmt, codec_tag_string,
// color_range, color_space, color_transfer, color_primaries, rotation when the
// stream has a display matrix) and one for the format (format_name, duration). Empty when
// the file cannot be read.
struct ProbedFile {
  std::vector<std::map<std::string, std::string>> streams;
  std::map<std::string, std::string> format;
  // Points into this object: keep the ProbedFile alive while using it.
  const std::map<std::string, std::string>* Stream(const std::string& type) const&;
  const std::map<std::string, std::string>* Stream(const std::string& type) const&& = delete;
};
ProbedFile ProbeWithReference(const std::string& file);

// HDR10 metadata an independent reader (ffprobe) finds in a file's first
// picture and on its first video stream, as numbers (red_x, white_point_y,
// max_luminance, min_luminance, max_content, max_average); empty where there
// is none.
struct HdrReadBack {
  std::map<std::string, double> picture, stream;
};
HdrReadBack ReadHdrWithReference(const std::string& file);

class TBitmap;
// Decodes up to maxFrames pictures of a file's first video stream into
// 24-bit bitmaps with the project's own libraries (loaded by the caller).
std::vector<TBitmap> DecodeVideoFrames(const std::string& file, int maxFrames);
