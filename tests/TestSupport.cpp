/*
 * Gives the tests ways to run the programs under test and to inspect what they write. A process
 * runner captures both output streams and can signal the child. Scratch folders are removed when
 * they go away, and a watcher thread acts once an output file gets content. Mounts or mode changes
 * make folders full or unwritable for as long as their objects live. Media files are read back
 * through ffprobe's compact and section output, parsed into maps, or decoded with the project's
 * own loaded libraries.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "media/common/FFUtils.h"
#include "media/loader/FFmpegLoader.h"
#include "media/picture/PictureConvert.h"

extern char** environ;

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv, int interruptAfterMs, int signalNumber) {
  ProcessResult result;
  int outPipe[2], errPipe[2];
  // A failure to make either pipe returns exitCode -1 with no output.
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes its standard output and error into the write ends. Its copies of the read
  // ends are closed, so only the parent holds them. Standard input is /dev/null, so a child that
  // reads input gets end of file at once.
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // posix_spawn takes args[0] as the program's path; it does not search PATH.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // An override replaces the inherited variable of its name: the child would
  // read whichever came first.
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<char*> env;
  // With extraEnv {"LD_DEBUG=files"}, an inherited LD_DEBUG entry is dropped and the override is
  // appended after the remaining variables.
  for (char** e = environ; *e; ++e) {
    const std::string name = nameOf(*e);
    bool overridden = false;
    for (const auto& x : extraEnv) overridden |= nameOf(x) == name;
    if (!overridden) env.push_back(*e);
  }
  for (const auto& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends, so each read end reports end of file once the child, the
  // only writer left, exits.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // open counts the pipes still to drain. The loop ends only when both have reached end of file or
  // poll fails.
  int open = 2;
  const auto started = std::chrono::steady_clock::now();
  bool interrupted = false;
  while (open > 0) {
    int timeout = -1;
    // Until the signal is sent, poll waits no longer than the time left before it. With
    // interruptAfterMs 1000 and 300 ms gone, the timeout is 700. After the signal, the timeout is
    // -1 and poll blocks until there is output or a hang-up.
    if (interruptAfterMs > 0 && !interrupted) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - started).count();
      if (elapsed >= interruptAfterMs) {
        kill(pid, signalNumber);
        interrupted = true;
      } else {
        timeout = static_cast<int>(interruptAfterMs - elapsed);
      }
    }
    int ready = poll(fds, 2, timeout);
    if (ready < 0) break;
    // A timeout means the interrupt time has come; the next pass sends the signal.
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is read too, so a closed pipe gives a read of 0 and is retired. A retired
      // descriptor is -1, which poll ignores.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  // The child is reaped only after both pipes close. Waiting earlier could block for ever on a
  // child stuck writing into a full pipe.
  waitpid(pid, &status, 0);
  // A death by signal is reported in the shell's form, 128 plus the signal number, so SIGINT gives
  // 130 and SIGKILL gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void LoadSystemLibraries(bool player) {
  // Libraries are searched through the system paths, with no library folder. A failed load fails
  // the caller through ASSERT_TRUE, which returns only from this function.
  FFLoader().SystemSearch = true;
  SetLibraryPath("");
  ASSERT_TRUE(LoadLibrarySet(player ? PlayerLibraries : EngineLibraries)) << GetLastErrMsg();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-test-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place and creates a folder with a unique name. On failure path_
  // stays empty, and the destructor removes nothing.
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing in a destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& tail) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a missing folder yields no entries rather than an exception, so
  // a removed folder gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // This is a suffix test: "x.mkv.tolvane-part" ends with ".tolvane-part", and a name shorter
    // than tail never matches.
    if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      names.push_back(name);
  }
  return names;
}

ActOnFileWritten::ActOnFileWritten(std::string folder, std::string tail, std::function<void()> action)
    : thread_([this, folder = std::move(folder), tail = std::move(tail), action = std::move(action)] {
        while (!quit_) {
          bool written = false;
          for (const std::string& name : FilesEndingWith(folder, tail)) {
            std::error_code ec;
            // Only a file with content counts, so a file that has just been created does not
            // trigger the action. A file_size error counts as not written, such as for a file
            // renamed away between listing and sizing.
            written |= std::filesystem::file_size(folder + "/" + name, ec) > 0 && !ec;
          }
          if (written) {
            // The action runs once, then acted_ is set and the thread ends. Otherwise the thread
            // polls every millisecond until the destructor sets quit_.
            action();
            acted_ = true;
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }) {}

ActOnFileWritten::~ActOnFileWritten() {
  // Setting quit_ before join ends a thread that never saw a written file; a thread that already
  // acted has returned.
  quit_ = true;
  thread_.join();
}

FolderRemoverOnFile::FolderRemoverOnFile(std::string folder, std::string tail)
    : act_(folder, std::move(tail), [folder] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
      }) {}

std::unique_ptr<ScopedMount> ScopedMount::Tmpfs(const std::string& folder, const std::string& size) {
  auto m = std::unique_ptr<ScopedMount>(new ScopedMount);
  m->folder_ = folder;
  const std::string options = "size=" + size;
  // A failed mount leaves mounts_ at 0, so the destructor unmounts nothing, and why_ holds the
  // reason with the errno text.
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    m->why_ = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
  else
    m->mounts_ = 1;
  return m;
}

std::unique_ptr<ScopedMount> ScopedMount::ReadOnly(const std::string& folder) {
  auto m = std::unique_ptr<ScopedMount>(new ScopedMount);
  m->folder_ = folder;
  // A bind mount takes its flags only when remounted.
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    m->why_ = "cannot bind " + folder + " over itself: " + std::strerror(errno);
    return m;
  }
  // The bind is counted as soon as it exists, so the destructor still undoes it when the read-only
  // remount fails.
  m->mounts_ = 1;
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    m->why_ = "cannot make the bind mount of " + folder + " read-only: " + std::strerror(errno);
  return m;
}

ScopedMount::~ScopedMount() {
  // MNT_DETACH unmounts lazily, so files still held open do not make the unmount fail.
  for (; mounts_ > 0; --mounts_) umount2(folder_.c_str(), MNT_DETACH);
}

UnwritableFolder::UnwritableFolder(std::string folder) : folder_(std::move(folder)) {
  // Mode 0555 forbids creating entries for a process that the mode binds; the probe file tests
  // whether it binds this one.
  if (chmod(folder_.c_str(), 0555) == 0) {
    chmodded_ = true;
    const std::string probe = folder_ + "/.unwritable-probe";
    const int fd = open(probe.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    // The probe could not be created, so the mode holds, no mount is needed, and why_ stays empty.
    if (fd < 0) return;
    // The mode does not bind this process (root): mount over it instead.
    close(fd);
    unlink(probe.c_str());
  }
  // This is reached when chmod failed or the probe was created. The read-only bind mount decides,
  // and its reason becomes this object's.
  mount_ = ScopedMount::ReadOnly(folder_);
  why_ = mount_->Why();
}

UnwritableFolder::~UnwritableFolder() {
  // The mount goes first, because a read-only mount over the folder would refuse the chmod.
  mount_.reset();
  // The mode is set back to 0755, not to whatever the folder had before.
  if (chmodded_) chmod(folder_.c_str(), 0755);
}

std::string FixturePath(const std::string& name) { return std::string(TOLVANE_FIXTURE_DIR) + "/" + name; }

void WriteTextFile(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on disk when the call
  // returns. A path that cannot be opened gets nothing written.
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::map<std::string, std::string>* ProbedFile::Stream(const std::string& type) const& {
  for (const auto& s : streams)
    if (s.count("codec_type") && s.at("codec_type") == type) return &s;
  return nullptr;
}

ProbedFile ProbeWithReference(const std::string& file) {
  ProbedFile result;
  ProcessResult r = RunProcess({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-count_packets", "-show_entries",
                                "stream=codec_type,codec_name,width,height,avg_frame_rate,nb_read_frames,"
                                "nb_read_packets,sample_rate,channels,start_time,duration,sample_aspect_ratio,"
                                "display_aspect_ratio,level,pix_fmt,codec_tag_string,color_range,color_space,color_transfer,"
                                "color_primaries:stream_side_data=rotation:format=format_name,duration",
                                "-of", "compact", file});
  // A failed ffprobe run gives an empty result.
  if (r.exitCode != 0) return result;
  std::istringstream lines(r.out);
  std::string line;
  // Each compact line is "kind|key=value|...", such as "stream|codec_type=video|width=160". The
  // first field names the section, and the rest fill the map.
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part, kind;
    std::getline(parts, kind, '|');
    while (std::getline(parts, part, '|')) {
      size_t eq = part.find('=');
      // A field without '=' is skipped. Only the first '=' splits, so a value may itself contain
      // '='.
      if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
    if (kind == "stream") result.streams.push_back(fields);
    if (kind == "format") result.format = fields;
  }
  return result;
}

HdrReadBack ReadHdrWithReference(const std::string& file) {
  HdrReadBack hdr;
  const ProcessResult r = RunProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals",
                                      "%+#1", "-show_frames", "-show_streams", file});
  std::istringstream lines(r.out);
  std::map<std::string, double>* section = nullptr;
  for (std::string line; std::getline(lines, line);) {
    // Keys are gathered only between a [FRAME] or [STREAM] line and its closing tag; lines outside
    // them are skipped.
    if (line == "[FRAME]") section = &hdr.picture;
    if (line == "[STREAM]") section = &hdr.stream;
    if (line == "[/FRAME]" || line == "[/STREAM]") section = nullptr;
    const size_t eq = line.find('=');
    if (!section || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    for (const char* wanted : {"red_x", "white_point_y", "max_luminance", "min_luminance", "max_content", "max_average"}) {
      if (key != wanted) continue;
      // A rational such as "10000000/10000" becomes 1000, and a plain number is divided by 1. A
      // zero denominator leaves the key out.
      const size_t slash = value.find('/');
      const double den = slash == std::string::npos ? 1 : std::atof(value.c_str() + slash + 1);
      if (den != 0) (*section)[key] = std::atof(value.c_str()) / den;
    }
  }
  return hdr;
}

std::vector<TBitmap> DecodeVideoFrames(const std::string& file, int maxFrames) {
  std::vector<TBitmap> frames;
  AVFormatContext* ctx = nullptr;
  // An unreadable file gives no frames.
  if (lavf.avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0) return frames;
  lavf.avformat_find_stream_info(ctx, nullptr);
  const int index = lavf.av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    lavf.avformat_close_input(&ctx);
    return frames;
  }
  const AVCodecParameters* par = ctx->streams[index]->codecpar;
  AVCodecContext* dec = lavc.avcodec_alloc_context3(lavc.avcodec_find_decoder(par->codec_id));
  lavc.avcodec_parameters_to_context(dec, par);
  lavc.avcodec_open2(dec, lavc.avcodec_find_decoder(par->codec_id), nullptr);
  AVPacket* pkt = lavc.av_packet_alloc();
  AVFrame* frame = lavu.av_frame_alloc();
  TBitmapConverter conv;
  auto drain = [&] {
    // Takes each picture the decoder has ready, up to maxFrames. A picture the converter rejects
    // is dropped but still unreferenced.
    while (static_cast<int>(frames.size()) < maxFrames && lavc.avcodec_receive_frame(dec, frame) >= 0) {
      if (PictureToBitmap(conv, frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format),
                          frame->width, frame->height)) {
        TBitmap copy(frame->width, frame->height);
        // Rows are copied one at a time, width*3 bytes each for 24-bit pixels, because the
        // converter's bitmap is reused for the next picture.
        for (int r = 0; r < frame->height; ++r) memcpy(copy.ScanLine(r), conv.Bitmap->ScanLine(r), frame->width * 3);
        frames.push_back(std::move(copy));
      }
      lavu.av_frame_unref(frame);
    }
  };
  while (static_cast<int>(frames.size()) < maxFrames && lavf.av_read_frame(ctx, pkt) >= 0) {
    // Packets of other streams are only released.
    if (pkt->stream_index == index) lavc.avcodec_send_packet(dec, pkt);
    lavc.av_packet_unref(pkt);
    drain();
  }
  // A null packet flushes the decoder, so the pictures it still holds come out in the last drain.
  lavc.avcodec_send_packet(dec, nullptr);
  drain();
  lavu.av_frame_free(&frame);
  lavc.av_packet_free(&pkt);
  lavc.avcodec_free_context(&dec);
  lavf.avformat_close_input(&ctx);
  return frames;
}
