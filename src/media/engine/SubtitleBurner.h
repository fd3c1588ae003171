// Draws one subtitle stream into decoded pictures. Text subtitles go through
// the filter library's subtitle renderer (libass: the styles and fonts the
// subtitle and its file carry); picture subtitles (DVD, Blu-ray, DVB) are
// decoded from a reader of their own and blended in, palette colour by
// palette colour, in the picture's own format.
//
// Threads: made, used and closed by one task's worker thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "media/loader/FFmpegLibs.h"

// Whether a codec's descriptor has a property (AV_CODEC_PROP_TEXT_SUB, _BITMAP_SUB).
bool CodecHasProp(AVCodecID id, int prop);

class TSubtitleBurner {
 public:
  TSubtitleBurner() = default;
  ~TSubtitleBurner();
  TSubtitleBurner(const TSubtitleBurner&) = delete;
  TSubtitleBurner& operator=(const TSubtitleBurner&) = delete;

  // url: the file as the library opens it; name: as messages show it;
  // stream: the stream's index in the file; startUs: the first time that will
  // be asked for, on the file's clock. Pictures of width x height in format
  // are expected (others are taken too); rotation: the clockwise degrees
  // that show them upright, so that text is drawn upright. Throws
  // FFmpegException when the stream cannot be read.
  void Open(const std::string& url, const std::string& name, int stream, int64_t startUs, int width, int height,
            AVPixelFormat format, int rotation = 0);
  // Draws what shows at timeUs (the subtitle file's clock) and returns the
  // picture to go on with: frame itself when nothing shows, else a picture of
  // the burner's own (frame is never written). Throws FFmpegException.
  AVFrame* Burn(AVFrame* frame, int64_t timeUs);
  void Close();

 private:
  struct TEvent {
    int64_t StartUs = 0, EndUs = INT64_MAX;  // EndUs: INT64_MAX = until the next one
    AVSubtitle Sub{};
  };
  // text
  void BuildGraph(int width, int height, int format, AVRational sar);
  AVFrame* BurnText(AVFrame* frame, int64_t timeUs);
  // pictures
  void OpenPictures(int64_t startUs);
  bool ReadEvent();  // false at the end of the stream
  AVFrame* BurnPictures(AVFrame* frame, int64_t timeUs);
  AVFrame* WritableCopy(const AVFrame* frame);
  [[noreturn]] void Fail(const std::string& why) const;

  std::string url_, name_;
  int stream_ = -1;
  int subtitleIndex_ = 0;
  int rotation_ = 0;
  bool text_ = false;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* src_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int graphW_ = 0, graphH_ = 0, graphFormat_ = -1;
  AVFormatContext* ctx_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  AVPacket* pkt_ = nullptr;
  bool eof_ = false;
  std::deque<TEvent> events_;  // decoded, in time order; the first may be showing
  AVFrame* out_ = nullptr;
};
