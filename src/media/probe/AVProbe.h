// Opens a media file (or adopts a format context another component opened)
// and describes it: file facts and tags, its streams, and a text description.
// Used from the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/common/FFBaseComponent.h"
#include "media/common/MyUtils.h"
#include "media/loader/FFmpegLibs.h"

struct TFileStreamInfo {
  int64_t StartTime = -1;  // microseconds
  int64_t Duration = -1;   // microseconds
  int BitRate = -1;        // bits per second
  int64_t TimeStamp = -1;  // creation time, seconds since 1970
  int Year = -1;
  int Track = -1;
  std::string Title, Author, Copyright, Comment, Album, Genre;
};

struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;    // stream time base
  int64_t StartTimeUS = -1;  // microseconds
  int64_t Duration = -1;
  int64_t DurationUS = -1;
  int BitRate = -1;
  int Channels = -1;
  int SampleRate = -1;
  int SampleFormat = -1;
};

struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;
  int64_t StartTimeUS = -1;
  int64_t Duration = -1;
  int64_t DurationUS = -1;
  int BitRate = -1;
  int Height = -1;
  int Width = -1;
  float DisplayAspectRatio = -1.0f;
  int PixelFormat = -1;
  int FrameRateNum = -1;
  int FrameRateDen = -1;
  // Pictures in the stream: the container's count, else the duration (the
  // stream's, or the file's) times the average frame rate; -1 when unknown.
  int64_t FrameCount = -1;
  int Rotation = 0;              // clockwise degrees that show the pictures upright
  bool AttachedPicture = false;  // cover art, not a moving picture
};

// One stream of a file, of any kind, as the track choices and the file
// information window show it.
struct TStreamEntry {
  int Index = -1;
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  std::string Codec;     // the codec's short name ("aac", "subrip"); empty unknown
  std::string Language;  // as tagged ("eng"); empty none
  std::string Title;
  int Channels = 0;      // sound
  std::string Layout;    // sound: "stereo", "5.1(side)"
  int SampleRate = 0;
  int Width = 0, Height = 0;  // pictures
  bool Default = false, Forced = false, HearingImpaired = false;
  bool AttachedPicture = false;
  bool TextSubtitle = false;     // a subtitle of text (can be rendered in any style)
  bool PictureSubtitle = false;  // a subtitle of pictures
};

struct TChapterEntry {
  int64_t StartUS = 0, EndUS = 0;  // microseconds from the file's start
  std::string Title;
};

class TCustomAVProbe : public TFFBaseComponent {
 public:
  TCustomAVProbe();
  ~TCustomAVProbe() override;
  TCustomAVProbe(const TCustomAVProbe&) = delete;
  TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

  // Throws FFmpegException when the libraries are not loaded.
  bool LoadFile(const TPathFileName& fileName, const std::string& formatName = "");
  // Adopts a context opened elsewhere; the probe never closes it.
  virtual void AttachContext(AVFormatContext* context);
  virtual void CloseFile();

  void GetFileStreamInfo(TFileStreamInfo& info);
  void GetAudioStreamInfo(int index, TAudioStreamInfo& info);
  void GetVideoStreamInfo(int index, TVideoStreamInfo& info);
  bool IsAudioStream(int index);
  bool IsVideoStream(int index);
  TPathFileName GetFileName() const;
  std::string GetFormatName() const;
  std::string GetInfoText();
  // Every stream in file order, and the chapters; empty without a file.
  std::vector<TStreamEntry> StreamEntries();
  std::vector<TChapterEntry> Chapters();

  AVFormatContext* FormatContext() const { return context_; }
  bool Owned() const { return owned_; }
  const std::string& LastErrMsg() const { return lastErrMsg_; }
  int64_t FileSize() const { return fileSize_; }
  int StreamCount() const { return streamCount_; }
  int ProgramCount() const { return programCount_; }
  int AudioStreamCount() const { return audioCount_; }
  int VideoStreamCount() const { return videoCount_; }
  int SubtitleStreamCount() const { return subtitleCount_; }
  int FirstAudioStream() const { return firstAudio_; }
  int FirstVideoStream() const { return firstVideo_; }
  int FirstSubtitleStream() const { return firstSubtitle_; }

 protected:
  virtual void AnalyzeStreams();
  void ReportError(int libLevel, const std::string& text);

 private:
  void CheckLibraries() const;
  bool RequireFile();
  bool IsStreamOfType(int index, AVMediaType type);
  // The stream at index of the wanted kind, or nullptr after reporting why not.
  AVStream* StreamFor(int index, AVMediaType type);
  std::string StreamLine(int index);
  void MetadataBlock(std::vector<std::string>& lines, const AVDictionary* metadata,
                     const std::string& indent) const;

  AVFormatContext* context_ = nullptr;
  bool owned_ = false;
  std::string formatName_;
  std::string lastErrMsg_;
  int64_t fileSize_ = -1;
  int streamCount_ = -1, programCount_ = -1;
  int audioCount_ = -1, videoCount_ = -1, subtitleCount_ = -1;
  int firstAudio_ = -1, firstVideo_ = -1, firstSubtitle_ = -1;
};

class TAVProbe : public TCustomAVProbe {};

// Metadata keys of old tag formats shown under their common names.
std::string TranslateMetadataKey(const std::string& key);
// ", 25 fps", ", 29.97 fps", ", 90k tbn".
std::string RateText(double value, const char* unit);
