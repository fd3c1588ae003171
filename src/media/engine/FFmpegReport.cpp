// Progress reports and the per-frame video statistics file.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "media/common/FFmpegLogger.h"
#include "media/engine/FFmpeg.h"

namespace {
// Quantizer histogram shared by all tasks of the process.
std::atomic<int> gQpHistogram[52];

// Turns a squared error already divided by pixels times 255 squared into decibels; 0.001 gives 30
// dB.
double Psnr(double d) { return -10.0 * std::log10(d); }
}  // namespace

void TCustomFFmpeg::PrintReport(bool last, int fileIndex) {
  if (outputFiles_.empty()) return;
  AVFormatContext* oc = outputFiles_[0].Ctx;
  int64_t size = 0;
  // The output size in bytes. When avio_size gives none, the current write position is used
  // instead, and a negative result counts as zero.
  if (oc->pb) {
    size = lavf.avio_size(oc->pb);
    if (size <= 0) size = lavf.avio_seek(oc->pb, 0, SEEK_CUR);
    if (size < 0) size = 0;
  }
  std::string text;
  double ti = 1e10;
  float quality = -1.0f;
  int fps = -1, frameNumber = -1;
  bool videoDescribed = false;
  // The first active video stream gets the frame, fps and quality fields; later video streams add
  // only their quality. Copied streams show -1.
  for (const TOutputStreamState& ost : ost_) {
    const bool video = ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const float q = ost.StreamCopy ? -1.0f : ost.LastQuality;
    if (videoDescribed && video) {
      text += Format("q=%2.1f ", q);
    } else if (!videoDescribed && video && ost.Active) {
      const double t = (lavu.av_gettime_relative() - timerStart_) / 1e6;
      frameNumber = ost.FrameNumber;
      if (frameNumber < 1) return;  // nothing to tell before the first picture
      // Frames per second since the start, rounded; it is 0 during the first second. For example,
      // 250 frames after 10.2 s gives 25.
      fps = t > 1 ? static_cast<int>(frameNumber / t + 0.5) : 0;
      quality = q;
      text += Format("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, quality);
      if (last) text += "L";
      if (S.QpHist) {
        const int qp = static_cast<int>(std::lround(quality));
        if (qp >= 0 && qp < 52) ++gQpHistogram[qp];
        // One hex digit for each quantizer from 0 to 31: log2 of its count plus one, rounded, so a
        // count of 15 shows as 4.
        for (int j = 0; j < 32; ++j)
          text += Format("%X", static_cast<int>(std::lround(std::log2(gQpHistogram[j].load() + 1))));
      }
      if (ost.Enc && (ost.Enc->flags & AV_CODEC_FLAG_PSNR)) {
        const double pixels = static_cast<double>(ost.Enc->width) * ost.Enc->height * 255.0 * 255.0;
        double errSum = 0, scaleSum = 0;
        text += "PSNR=";
        // The last report covers every coded picture, the others the last one.
        for (int j = 0; j < 3; ++j) {
          double error = static_cast<double>(last ? ost.Enc->error[j] : ost.LastFrameError[j]);
          double scale = pixels * (last ? std::max(ost.CodedFrames, 1) : 1);
          // U and V are weighted at a quarter of the luma pixel count.
          if (j) scale /= 4;
          errSum += error;
          scaleSum += scale;
          text += Format("%c:%2.2f ", "YUV"[j], error > 0 ? Psnr(error / scale) : 99.99);
        }
        text += Format("*:%2.2f ", errSum > 0 ? Psnr(errSum / scaleSum) : 99.99);
      }
      videoDescribed = true;
    }
    // time becomes the smallest positive muxed end among the streams that have muxed anything.
    if (ost.LastMuxEnd != AV_NOPTS_VALUE) {
      const double t = ost.LastMuxEnd * av_q2d(ost.Stream->time_base);
      if (t > 0 && t < ti) ti = t;
    }
  }
  // With no muxed time, or under 10 ms, time is set to 0.01 s, so the bit rate never divides by
  // zero.
  if (ti < 0.01) ti = 0.01;
  if (ti >= 1e10) ti = 0.01;
  const bool callback = static_cast<bool>(Callbacks.progress);
  if (callback || S.Verbosity > 0 || last) {
    // Bytes to kbit/s: 1,000,000 bytes in 8 s gives 1000.
    const double bitrate = size * 8 / ti / 1000.0;
    text += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", size / 1024.0, ti, bitrate);
    if (framesDup_ || framesDrop_) {
      text += Format(" dup=%d drop=%d", framesDup_, framesDrop_);
      if (dupDropChanged_ && S.Verbosity >= 0 && callback) {
        dupDropChanged_ = false;
        Log(llVerbose, text);
      }
    }
    int64_t reached = static_cast<int64_t>(ti * 1000000);
    // In the second of two passes, the first pass fills the first half of the progress: with 100 s
    // in total, 40 s reached reports as 70 s.
    if (passOfTwo_ == 2 && TotalDuration > 0) reached = TotalDuration / 2 + reached / 2;
    if (callback)
      Callbacks.progress(this, fileIndex, TotalDuration, reached, size,
                         static_cast<float>(bitrate), quality, fps, frameNumber);
    else if (S.Verbosity >= 0)
      Log(llVerbose, text);
  }
  if (last && S.Verbosity >= 0) {
    // Overhead compares the file size with the payload bytes; 1,050 kB written for 1,000 kB of
    // streams is 5%.
    const double raw = static_cast<double>(videoSize_ + audioSize_ + extraSize_);
    Log(llVerbose, Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%",
                          videoSize_ / 1024.0, audioSize_ / 1024.0, extraSize_ / 1024.0,
                          raw > 0 ? (size - raw) * 100 / raw : 0.0));
  }
}

// Appends one line per coded video picture, opening the file on first use and keeping it open.
void TCustomFFmpeg::WriteVideoStats(TOutputStreamState& ost, int frameSize) {
  if (!vstatsFile_) {
    vstatsFile_ = fopen(S.VStatsFilename.c_str(), "w");
    if (!vstatsFile_) throw FFmpegException("fopen fail: " + S.VStatsFilename);
  }
  AVCodecContext* enc = ost.Enc;
  if (!enc || enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  // Counted from 1, at the end of the picture just coded.
  fprintf(vstatsFile_, "frame= %5d q= %2.1f ", ost.CodedFrames, ost.LastQuality);
  if (enc->flags & AV_CODEC_FLAG_PSNR && ost.LastFrameError[0] > 0)
    fprintf(vstatsFile_, "PSNR= %6.2f ",
            Psnr(ost.LastFrameError[0] / (static_cast<double>(enc->width) * enc->height * 255.0 * 255.0)));
  fprintf(vstatsFile_, "f_size= %6d ", frameSize);
  double ti = ost.CodedFrames * av_q2d(enc->time_base);
  if (ti < 0.01) ti = 0.01;
  // The rate as if every picture had this size: 5,000 bytes at a 1/25 time base gives 1000 kbit/s.
  // avg divides all video bytes by the elapsed time.
  const double bitrate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
  const double avg = videoSize_ * 8 / ti / 1000.0;
  fprintf(vstatsFile_, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", videoSize_ / 1024.0,
          ti, bitrate, avg);
  fprintf(vstatsFile_, "type= %c\n", ost.LastPictType);
}
