// Helpers shared by the tests.
#pragma once

#include <atomic>
#include <csignal>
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

// Removes a folder, on a thread of its own, as soon as a file in it whose
// name ends with tail has content (an output being written); waits for that
// thread when it goes away. Removed() says whether it came to that.
class FolderRemoverOnFile {
 public:
  FolderRemoverOnFile(std::string folder, std::string tail);
  ~FolderRemoverOnFile();
  bool Removed() const { return removed_; }

 private:
  std::atomic<bool> quit_{false}, removed_{false};
  std::thread thread_;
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
