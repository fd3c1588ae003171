/*
 * Splits one conversion into pieces that are encoded in parallel, then joins them. PlanSegments
 * builds the job as a plain run would, refuses when the pieces could not be joined, cuts the range
 * at key pictures, and writes plan.json and a frozen copy of the settings into a work folder.
 * EncodeSegmentPiece and EncodeSegmentSound each read the plan back and encode one piece's
 * pictures or the whole sound. JoinSegments copies the pieces' packets and the sound into the
 * final output without encoding them again. RunSegmentsLocally runs these steps as child
 * processes, the sound and all the pieces at once and the join afterwards, and then removes the
 * work folder.
 */
#include "jobs/Segments.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "jobs/FileListStore.h"
#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/ProfileStore.h"
#include "jobs/settings/SettingsStore.h"
#include "media/engine/FFmpeg.h"
#include "media/loader/FFmpegLibs.h"
#include "media/loader/FFmpegLoader.h"
#include "media/loader/UnicodeProtocol.h"
#include "media/probe/AVProbe.h"

// Passed to posix_spawn, so each child inherits this process's environment, including any variable
// set by UseSegmentConfig.
extern char** environ;

namespace {

// ReadSegmentPlan rejects any plan.json whose version differs from this number.
constexpr int kPlanVersion = 1;
// The time base of every ...Us value in this file; av_rescale_q with it converts stream ticks to
// and from microseconds.
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

QString PlanFile(const QString& folder) { return folder + "/plan.json"; }
QString ConfigCopy(const QString& folder) { return folder + "/config"; }

// Encoders whose pieces, made alone with the same settings, join into one
// stream a decoder reads straight through: each piece opens with a key
// picture and carries the same stream headers.
bool JoinableEncoder(const std::string& encoder) {
  // Compared by exact name; an encoder that is not listed here makes SegmentRefusal refuse.
  static const char* const kJoinable[] = {"mpeg1video", "mpeg4",   "libxvid", "msmpeg4",   "msmpeg4v2", "msmpeg4v3",
                                          "wmv1",       "wmv2",    "h263",    "h263p",     "flv",       "mjpeg",
                                          "libx264",    "libx265", "libvpx",  "libvpx-vp9", "libsvtav1", "libopenh264"};
  return std::find_if(std::begin(kJoinable), std::end(kJoinable),
                      [&](const char* name) { return encoder == name; }) != std::end(kJoinable);
}

// The muxer's name for an output: the record's format, else the one its name implies.
QString ContainerOf(const TOutputOptions& out) {
  // av_guess_format prefers the short name when one is given and otherwise matches the file name's
  // extension; an empty format in the record counts as none.
  const AVOutputFormat* muxer =
      lavf.av_guess_format(out.FileFormat.empty() ? nullptr : out.FileFormat.c_str(), out.FileName.c_str(), nullptr);
  return muxer ? QString::fromUtf8(muxer->name) : QString();
}

// The option lines of the output that its muxer takes (they are given to the join's muxer too).
QString MuxerOptionLines(const TOutputOptions& out, const QString& container) {
  // Each option name is looked up among this muxer's private options through a fake object, so
  // only names the muxer knows are kept, as "name=value" lines.
  const AVOutputFormat* muxer = lavf.av_guess_format(container.toUtf8().constData(), nullptr, nullptr);
  const AVClass* cls = muxer ? muxer->priv_class : nullptr;
  QString lines;
  for (const auto& [name, value] : SplitOptionLines(out.ExtOptions))
    if (cls && lavu.av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      lines += QString::fromStdString(name + "=" + value + "\n");
  return lines;
}

struct TInputCloser {
  void operator()(AVFormatContext* ctx) const { lavf.avformat_close_input(&ctx); }
};
using TInputContext = std::unique_ptr<AVFormatContext, TInputCloser>;

TInputContext OpenMediaInput(const QString& file, std::string* error) {
  AVFormatContext* ctx = nullptr;
  const std::string url = FileNameToURL(file.toStdString());
  if (lavf.avformat_open_input(&ctx, url.c_str(), nullptr, nullptr) < 0) {
    *error = "Cannot open " + file.toStdString();
    return nullptr;
  }
  TInputContext input(ctx);
  int rc = 0;
  {
    // avformat_find_stream_info opens decoders to read the streams' parameters, so it runs under
    // CodecLock().
    std::lock_guard<std::recursive_mutex> g(CodecLock());
    rc = lavf.avformat_find_stream_info(ctx, nullptr);
  }
  if (rc < 0) {
    *error = file.toStdString() + ": could not find codec parameters";
    return nullptr;
  }
  return input;
}

// The first video stream that is not cover art, or -1 when there is none. The key-picture scan and
// the join both pick their picture stream this way.
int FirstMovingPicture(const AVFormatContext* ctx) {
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return static_cast<int>(i);
  }
  return -1;
}

// The key pictures near each target time (µs from the file's start): read
// from a seek before the target to the second key picture past it, so only a
// little of a long file is read. The first key picture of each stretch read
// is left out: the picture before it was not seen.
bool ScanKeyPictures(const QString& file, const std::vector<int64_t>& targetsUs, std::vector<TKeyPicture>* keys,
                     std::string* error) {
  TInputContext input = OpenMediaInput(file, error);
  if (!input) return false;
  AVFormatContext* ctx = input.get();
  const int video = FirstMovingPicture(ctx);
  // A file without moving pictures gives an empty list rather than an error, and CutAtKeyPictures
  // then keeps the range as one piece.
  if (video < 0) return true;
  // Other streams are discarded at the demuxer, so reading spends little time on them.
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    if (static_cast<int>(i) != video) ctx->streams[i]->discard = AVDISCARD_ALL;
  const AVRational tb = ctx->streams[video]->time_base;
  // Times are kept relative to the file's start: start is added back for seeks and taken off every
  // packet time.
  const int64_t start = ctx->start_time == AV_NOPTS_VALUE ? 0 : ctx->start_time;
  // Pictures that follow a key picture in decoding order may be shown before it.
  constexpr int kReorderPackets = 16;
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(lavc.av_packet_alloc(), [](AVPacket* p) { lavc.av_packet_free(&p); });
  // Some demuxers' seeks land a little after the time asked for.
  constexpr int64_t kSeekMarginUs = 5'000'000;
  for (const int64_t target : targetsUs) {
    // When the seek before the target fails, a seek to the file's start is tried; the scan gives
    // up only when both fail.
    if (lavf.av_seek_frame(ctx, -1, std::max<int64_t>(target - kSeekMarginUs, 0) + start, AVSEEK_FLAG_BACKWARD) < 0 &&
        lavf.av_seek_frame(ctx, -1, start, AVSEEK_FLAG_BACKWARD) < 0) {
      *error = file.toStdString() + ": cannot find its key pictures";
      return false;
    }
    std::vector<int64_t> pictures, found;
    // keysSeen counts the key pictures in this stretch and pastTarget counts those after the
    // target. after counts the video packets read since the second key past the target; -1 means
    // that key has not been reached yet.
    int keysSeen = 0, pastTarget = 0, after = -1;
    while (after < kReorderPackets && lavf.av_read_frame(ctx, pkt.get()) >= 0) {
      const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (pkt->stream_index == video && t != AV_NOPTS_VALUE) {
        const int64_t us = lavu.av_rescale_q(t, tb, kMicroseconds) - start;
        pictures.push_back(us);
        if (after >= 0) ++after;
        // With keys at 10 s, 20 s and 30 s after a seek to 5 s and a target of 12 s: 10 s is
        // skipped, 20 s and 30 s are found, and 30 s, the second key past the target, starts the
        // countdown of reorder packets.
        if ((pkt->flags & AV_PKT_FLAG_KEY) && keysSeen++ > 0) {
          found.push_back(us);
          if (us > target && ++pastTarget == 2) after = 0;
        }
      }
      lavc.av_packet_unref(pkt.get());
    }
    // Sorted into display order, so the picture shown just before each key picture can be found;
    // its time becomes BeforeUs.
    std::sort(pictures.begin(), pictures.end());
    for (const int64_t key : found) {
      const auto at = std::lower_bound(pictures.begin(), pictures.end(), key);
      // A key picture that is the earliest time read has no known predecessor, so it is dropped.
      if (at != pictures.begin()) keys->push_back({key, *(at - 1)});
    }
  }
  // The stretches read for nearby targets can overlap, so the merged list is sorted and each key
  // time is kept once.
  std::sort(keys->begin(), keys->end(), [](const TKeyPicture& a, const TKeyPicture& b) { return a.Us < b.Us; });
  keys->erase(std::unique(keys->begin(), keys->end(), [](const TKeyPicture& a, const TKeyPicture& b) { return a.Us == b.Us; }),
              keys->end());
  return true;
}

// An absent value is written as JSON null, and ReadSegmentPlan reads the quality back only when it
// is a number.
QJsonValue OptionalInt(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

// All 64-bit times pass through double, which is exact for microsecond values up to 2^53 (about
// 285 years). The record goes through the file list's own JSON writer, so the plan reader can use
// the matching reader.
QByteArray PlanJson(const TSegmentPlan& p) {
  QJsonArray pieces;
  for (const TSegmentPiece& piece : p.Pieces)
    pieces.append(QJsonObject{{"startUs", static_cast<double>(piece.StartUs)},
                              {"endUs", static_cast<double>(piece.EndUs)}});
  TListRow row;
  row.Record = p.Record;
  const QJsonObject record = QJsonDocument::fromJson(TFileListStore::ToJson({row})).object();
  return QJsonDocument(QJsonObject{{"version", kPlanVersion},
                                   {"source", p.Source},
                                   {"code", p.Code},
                                   {"output", p.Output},
                                   {"extension", p.Extension},
                                   {"container", p.Container},
                                   {"zoom", p.Zoom},
                                   {"quality", OptionalInt(p.Rate.Quality)},
                                   {"speed", p.Rate.Speed ? QJsonValue(*p.Rate.Speed) : QJsonValue()},
                                   {"targetMB", p.TargetMB},
                                   {"lengthUs", static_cast<double>(p.LengthUs)},
                                   {"sound", p.Sound},
                                   {"pieces", pieces},
                                   {"record", record}})
      .toJson();
}

bool WriteFile(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
  // leaves any older file as it was.
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

// The length the plain run's target size counts: from the trim's start to
// its end or the file's.
int64_t ConvertedLengthUs(const TSourceFacts& facts, const TlvFilesRecord& r) {
  // A 90 s file trimmed from 10 s with no length gives 80 s, and with a 30 s trim length it gives
  // 30 s. When the file's length is unknown, the trim length is used as it is.
  const int64_t start = std::max<int64_t>(r.TrimStart, 0);
  int64_t length = facts.Seconds > 0 ? static_cast<int64_t>(std::llround(facts.Seconds * 1e6)) - start : 0;
  if (r.TrimLength > 0) length = length > 0 ? std::min(length, r.TrimLength) : r.TrimLength;
  return std::max<int64_t>(length, 0);
}

}  // namespace

// hardware_concurrency may return 0; at least one piece is used then.
int AutoSegmentCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// The checks run in order and the first reason found is returned; an empty text means the run may
// be cut.
QString SegmentRefusal(const TOutputOptions& out, const TSourceFacts& source) {
  if (out.DisableVideo || source.VideoStreamCount <= 0) return "it has no pictures to cut";
  if (out.VideoCodec == "copy") return "its pictures are copied, not encoded";
  if (out.Target != 0) return "a disc's stream is multiplexed by the disc's rules";
  if (!JoinableEncoder(out.VideoCodec)) return QString("pieces of \"%1\" cannot be joined").arg(QString::fromStdString(out.VideoCodec));
  if (out.MeasuredFirstPass) return "its target size is corrected over the whole file";
  double fps = 0;
  // A frame rate that is not a number does not count as a change. A numeric rate matches when it
  // lies within 0.01 of a known source rate, so 25 against 25.001 passes, but against an unknown
  // source rate it refuses.
  if (!out.FrameRate.empty() && IsNumberText(QString::fromStdString(out.FrameRate), &fps) &&
      (source.FrameRate <= 0 || std::abs(fps - source.FrameRate) > 0.01))
    return "its frame rate differs from the source's, so the pieces would not meet picture for picture";
  return {};
}

std::vector<TSegmentPiece> CutAtKeyPictures(const std::vector<TKeyPicture>& keys, int64_t startUs, int64_t endUs,
                                            int count) {
  // The first piece starts at startUs. An EndUs of 0 means up to the range's end, which the last
  // piece always keeps.
  std::vector<TSegmentPiece> pieces{{startUs, 0}};
  // A count of one or an empty range leaves the whole range as one piece.
  if (count <= 1 || endUs <= startUs) return pieces;
  size_t from = 0;
  for (int i = 1; i < count; ++i) {
    // Targets are evenly spaced: a range of 0..100 s with count 4 aims at 25 s, 50 s and 75 s.
    const int64_t target = startUs + (endUs - startUs) * i / count;
    std::optional<size_t> best;
    // Only key pictures after the previous cut's key and before the range's end are candidates, so
    // the cuts stay in order.
    for (size_t j = from; j < keys.size() && keys[j].Us < endUs; ++j) {
      // The piece before the cut needs a picture of its own.
      if (keys[j].BeforeUs < pieces.back().StartUs) continue;
      if (!best || std::llabs(keys[j].Us - target) < std::llabs(keys[*best].Us - target)) best = j;
    }
    // With no usable key picture left, the rest of the range stays in the last piece, so there may
    // be fewer pieces than count.
    if (!best) break;
    // Half way to the key picture, so a rounded time cannot put a picture
    // into both pieces or neither, and the next piece's seek lands before its
    // key picture, never on it (some demuxers then lose the picture).
    const int64_t cut = (keys[*best].BeforeUs + keys[*best].Us) / 2;
    // A key picture at 25.00 s whose predecessor is shown at 24.96 s gives a cut at 24.98 s.
    pieces.back().EndUs = cut;
    pieces.push_back({cut, 0});
    from = *best + 1;
  }
  return pieces;
}

QString SegmentPieceFile(const QString& folder, const TSegmentPlan& plan, int k) {
  // Pieces are numbered from 1 with three digits, so piece 7 of an mkv plan is "piece-007.mkv".
  return QString("%1/piece-%2.%3").arg(folder).arg(k, 3, 10, QChar('0')).arg(plan.Extension);
}

QString SegmentSoundFile(const QString& folder, const TSegmentPlan& plan) {
  return QString("%1/sound.%2").arg(folder, plan.Extension);
}

void UseSegmentConfig(const QString& folder) {
  // Points this process's config-folder variable at the plan's frozen copy. The path is absolute,
  // so a later change of working folder does not affect it.
  qputenv("TOLVANE_CONFIG_DIR", QFileInfo(ConfigCopy(folder)).absoluteFilePath().toUtf8());
}

TSegmentPlanning PlanSegments(const TSegmentRequest& request, const QString& folder, TJobQuestions& questions) {
  TSegmentPlanning result;
  TSegmentPlan& plan = result.Plan;
  TGlobalObject global;
  TSettingsStore settings(global.SettingsFile());
  const TProfileStore profile(global.ProfileFile());
  TAVProbe probe;
  // The probe is closed once its facts are read, and the key-picture scan opens the file again on
  // its own.
  if (!probe.LoadFile(request.Record.SourceFile.toStdString())) {
    result.Error = probe.LastErrMsg();
    return result;
  }
  const TSourceFacts facts = SourceFactsFromProbe(probe);
  probe.CloseFile();

  // The job is built the same way a plain run builds it, so the refusal checks and the plan see
  // the output options that run would use.
  TJobBuilder builder(settings, profile, questions);
  if (!request.OutputFolder.isEmpty()) builder.SetOutputFolder(request.OutputFolder);
  builder.SetRateOverride(request.Rate);
  if (request.Tracks) builder.SetTrackRules(*request.Tracks);
  TlvFilesRecord record = request.Record;
  TInputOptions in;
  TOutputOptions out;
  try {
    builder.PrepareOptions(request.Code, record, in, out);
    // The request's zoom replaces the record's only after PrepareOptions, which has just set the
    // record's zoom from the saved choice.
    if (!request.Zoom.isEmpty()) record.Zoom = request.Zoom;
    builder.BuildConversionOptions(request.Code, out, facts, record, in);
  } catch (const TJobError& e) {
    result.Error = e.what();
    return result;
  }
  // On a refusal the result holds no pieces and no plan file is written.
  if (result.Refusal = SegmentRefusal(out, facts); !result.Refusal.isEmpty()) return result;

  plan.Source = request.Record.SourceFile;
  plan.Code = request.Code;
  plan.Output = QString::fromStdString(out.FileName);
  plan.Extension = QFileInfo(plan.Output).suffix();
  plan.Container = ContainerOf(out);
  plan.Zoom = request.Zoom;
  plan.Rate = request.Rate;
  // The target size is taken out of the stored override. A whole-file target is kept in TargetMB
  // instead, and EncodeSegmentPiece shares it out among the pieces.
  plan.Rate.TargetMB.reset();
  plan.Record = request.Record;
  plan.LengthUs = ConvertedLengthUs(facts, request.Record);
  // The sound step is needed when audio survives the build (the chosen tracks, or any audio when
  // tracks are not chosen) or when any subtitle track is kept.
  plan.Sound = (!out.DisableAudio && (out.ChooseTracks ? !out.AudioTracks.empty() : !facts.AudioCodec.isEmpty())) ||
               !out.SubtitleTracks.empty();
  const QString encoder = QString::fromStdString(out.VideoCodec);
  TRateControl rate = ReadRateControl(settings.Ini(), profile, request.Code, encoder);
  ApplyRateOverride(request.Rate, encoder, rate);
  // Only a two-pass target-size encode gets a TargetMB; other rate modes reach each piece through
  // the rate override unchanged.
  if (out.TwoPass && rate.Mode == TRateMode::TargetSize) plan.TargetMB = rate.TargetMB;

  // Without a piece count, files under 60 s stay whole and longer ones get one piece per processor
  // thread. An explicit count of 1 still goes on and gives a single piece.
  const int count = request.Pieces > 0 ? request.Pieces : plan.LengthUs < 60'000'000 ? 1 : AutoSegmentCount();
  if (count <= 1 && request.Pieces <= 0) return result;  // "auto" leaves short files whole
  const int64_t start = std::max<int64_t>(request.Record.TrimStart, 0);
  std::vector<int64_t> targets;
  // The same even split that CutAtKeyPictures will aim at, so the scan reads only around these
  // times.
  for (int i = 1; i < count; ++i) targets.push_back(start + plan.LengthUs * i / count);
  std::vector<TKeyPicture> keys;
  if (!ScanKeyPictures(plan.Source, targets, &keys, &result.Error)) return result;
  plan.Pieces = CutAtKeyPictures(keys, start, start + plan.LengthUs, count);

  // The frozen copy of the choices, with the run's track rules written in.
  const QString config = ConfigCopy(folder);
  if (!QDir().mkpath(config)) {
    result.Error = "Cannot make the folder " + config.toStdString();
    return result;
  }
  const QString frozenSettings = config + "/" + kSettingsFileName, frozenProfile = config + "/" + kProfileFileName;
  // Old copies are removed first because QFile::copy does not overwrite an existing file.
  QFile::remove(frozenSettings);
  QFile::remove(frozenProfile);
  // A settings file that does not exist yet is not copied, but the profile file must copy.
  if ((QFileInfo::exists(global.SettingsFile()) && !QFile::copy(global.SettingsFile(), frozenSettings)) ||
      !QFile::copy(global.ProfileFile(), frozenProfile)) {
    result.Error = "Cannot copy the settings into " + config.toStdString();
    return result;
  }
  // Only the frozen settings receive the run's track rules; the user's own settings file is left
  // unchanged.
  if (request.Tracks) {
    TSettingsStore frozen(frozenSettings);
    if (!SaveTrackRules(frozen, *request.Tracks)) {
      result.Error = "Cannot write " + frozenSettings.toStdString();
      return result;
    }
  }
  // If the plan cannot be written, the error is kept and the muxer options are not written.
  if (!WriteFile(PlanFile(folder), PlanJson(plan))) result.Error = "Cannot write " + PlanFile(folder).toStdString();
  // The muxer's own option lines go along for the join.
  if (const QString lines = MuxerOptionLines(out, plan.Container); !lines.isEmpty() && result.Error.empty())
    if (!WriteFile(folder + "/muxer-options", lines.toUtf8()))
      result.Error = "Cannot write " + folder.toStdString() + "/muxer-options";
  return result;
}

bool ReadSegmentPlan(const QString& folder, TSegmentPlan* plan, std::string* error) {
  QFile file(PlanFile(folder));
  if (!file.open(QIODevice::ReadOnly)) {
    *error = "Cannot read " + PlanFile(folder).toStdString();
    return false;
  }
  const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
  std::vector<TListRow> rows;
  QString why;
  // The whole file is rejected when its version differs, its record does not parse as exactly one
  // row, or it has no pieces array.
  if (o.value("version").toInt() != kPlanVersion ||
      !TFileListStore::FromJson(QJsonDocument(o.value("record").toObject()).toJson(), &rows, &why) ||
      rows.size() != 1 || !o.value("pieces").isArray()) {
    *error = PlanFile(folder).toStdString() + " is not a plan of this program" +
             (why.isEmpty() ? "" : ": " + why.toStdString());
    return false;
  }
  TSegmentPlan p;
  p.Source = o.value("source").toString();
  p.Code = o.value("code").toInt();
  p.Output = o.value("output").toString();
  p.Extension = o.value("extension").toString();
  p.Container = o.value("container").toString();
  p.Zoom = o.value("zoom").toString();
  // Quality and speed are set only when they are stored as a number and as text; null leaves them
  // unset, as they were when the plan was written.
  if (o.value("quality").isDouble()) p.Rate.Quality = o.value("quality").toInt();
  if (o.value("speed").isString()) p.Rate.Speed = o.value("speed").toString();
  p.TargetMB = o.value("targetMB").toDouble();
  p.LengthUs = static_cast<int64_t>(o.value("lengthUs").toDouble());
  p.Sound = o.value("sound").toBool();
  for (const QJsonValue& v : o.value("pieces").toArray())
    p.Pieces.push_back({static_cast<int64_t>(v.toObject().value("startUs").toDouble()),
                        static_cast<int64_t>(v.toObject().value("endUs").toDouble())});
  p.Record = rows.front().Record;
  *plan = std::move(p);
  return true;
}

namespace {

// The pieces and the sound keep the times their encoders gave (an audio
// encoder's delay makes them start below 0) where the container can hold
// them, so the join lines them up as one encode would have.
void KeepEncoderTimes(const TSegmentPlan& plan, TOutputOptions& out) {
  // For these containers the muxer is told avoid_negative_ts=disabled; other containers shift the
  // times as their muxer chooses.
  for (const char* container : {"asf", "matroska", "webm", "mpegts", "mpeg"})
    if (plan.Container == container) {
      // A newline goes in front of the new line only when the existing options do not already end
      // with one.
      out.ExtOptions += (out.ExtOptions.empty() || out.ExtOptions.back() == '\n' ? "" : "\n") +
                        std::string("avoid_negative_ts=disabled");
      return;
    }
}

// One engine task of a step, built from the frozen choices like a plain run's.
TSegmentStep RunStepTask(const QString& folder, const TSegmentPlan& plan, const TlvFilesRecord& record,
                         const TRateOverride& rate, const TFileAdjust& adjust, TJobQuestions& questions,
                         const std::function<bool()>& stopAsked) {
  // Each step builds its job from scratch with its own settings, builder and conversion run, as a
  // plain run of one file would.
  TSegmentStep step;
  TGlobalObject global;
  TSettingsStore settings(global.SettingsFile());
  const TProfileStore profile(global.ProfileFile());
  TJobBuilder builder(settings, profile, questions);
  // Output goes into the work folder, and the step's adjust function then sets the exact file
  // name.
  builder.SetOutputFolder(folder);
  builder.SetRateOverride(rate);
  TConversionRun run;
  run.Engine().ThreadPriority = PriorityToThreadPriority(settings.Priority(), run.Engine().ThreadPriority);
  run.OnHookError = [&questions](const std::string& line) { questions.Notice(QString::fromStdString(line)); };
  run.AddFile(builder, record, plan.Code, plan.Zoom, adjust);
  run.Run(1, stopAsked);
  // The step's result is the outcome of the one file added above.
  const TRunFile& file = run.Files().back();
  step.Outcome = file.Outcome;
  step.Message = file.Message;
  step.Output = file.Output;
  return step;
}

TSegmentStep Failed(std::string why) { return {TRunOutcome::Failed, std::move(why), {}}; }

}  // namespace

TSegmentStep EncodeSegmentPiece(const QString& folder, int k, TJobQuestions& questions,
                                const std::function<bool()>& stopAsked) {
  TSegmentPlan plan;
  std::string error;
  if (!ReadSegmentPlan(folder, &plan, &error)) return Failed(error);
  // k counts from 1, matching the piece file names.
  if (k < 1 || k > static_cast<int>(plan.Pieces.size()))
    return Failed("The plan in " + folder.toStdString() + " has no piece " + std::to_string(k));
  const TSegmentPiece& piece = plan.Pieces[static_cast<size_t>(k - 1)];
  const int64_t start = std::max<int64_t>(plan.Record.TrimStart, 0);
  // An EndUs of 0 marks the last piece, which ends at the range's end.
  const int64_t end = piece.EndUs > 0 ? piece.EndUs : start + plan.LengthUs;
  TlvFilesRecord record = plan.Record;
  record.TrimStart = piece.StartUs;
  // The last piece runs to the range's end as the plain run would.
  record.TrimLength = piece.EndUs > 0 || plan.Record.TrimLength > 0 ? end - piece.StartUs : 0;
  TRateOverride rate = plan.Rate;
  // The whole target is shared out by media length: a 700 MB target over 100 s gives a 40 s piece
  // 280 MB. The quality is dropped so that the size decides.
  if (plan.TargetMB > 0 && plan.LengthUs > 0) {
    rate.Quality.reset();
    rate.TargetMB = plan.TargetMB * static_cast<double>(end - piece.StartUs) / static_cast<double>(plan.LengthUs);
  }
  TFileAdjust adjust;
  const std::string file = SegmentPieceFile(folder, plan, k).toStdString();
  // file and plan are captured by reference; the run inside RunStepTask ends before this function
  // returns, so both outlive every use.
  adjust.Options = [&file, &plan](TInputOptions&, TOutputOptions& out) {
    KeepEncoderTimes(plan, out);
    // Pieces carry pictures only; sound and subtitles are encoded once, over the whole range, by
    // EncodeSegmentSound.
    out.DisableAudio = out.DisableSubtitle = true;
    out.ChooseTracks = true;
    out.AudioTracks.clear();
    out.SubtitleTracks.clear();
    out.FileName = file;
    out.WriteAside = true;
    out.NameRule = {};
  };
  // The hook is told how far into the range this piece starts, for example 40 s for a piece that
  // begins 40 s after the trim start.
  adjust.HookOffsetUs = piece.StartUs - start;
  return RunStepTask(folder, plan, record, rate, adjust, questions, stopAsked);
}

TSegmentStep EncodeSegmentSound(const QString& folder, TJobQuestions& questions,
                                const std::function<bool()>& stopAsked) {
  TSegmentPlan plan;
  std::string error;
  if (!ReadSegmentPlan(folder, &plan, &error)) return Failed(error);
  // A plan without sound has nothing to encode here, and the step reports success so the join can
  // go ahead.
  if (!plan.Sound) return {TRunOutcome::Converted, {}, {}};
  TFileAdjust adjust;
  const std::string file = SegmentSoundFile(folder, plan).toStdString();
  adjust.Options = [&file, &plan](TInputOptions&, TOutputOptions& out) {
    KeepEncoderTimes(plan, out);
    // The sound step drops the pictures and everything that only affects them, and it encodes in a
    // single pass.
    out.DisableVideo = true;
    out.BurnSubtitle = {};
    out.VideoFilters.clear();
    out.TwoPass = out.MeasuredFirstPass = false;
    out.FileName = file;
    out.WriteAside = true;
    out.NameRule = {};
  };
  TRateOverride rate = plan.Rate;
  // The full record is used, trim included, so the sound covers the same range as all the pieces
  // together.
  return RunStepTask(folder, plan, plan.Record, rate, adjust, questions, stopAsked);
}

namespace {

struct TOutputCloser {
  void operator()(AVFormatContext* ctx) const {
    // pb is closed before the context is freed; pb is null for muxers that write no file.
    if (ctx->pb) lavf.avio_closep(&ctx->pb);
    lavf.avformat_free_context(ctx);
  }
};

struct TPacketFree {
  void operator()(AVPacket* p) const { lavc.av_packet_free(&p); }
};

// The packets of one stream of a row of files read one after another: the
// first file's times moved by firstOffsetUs, each further file's so that its
// first picture follows the last one before it by that picture's duration,
// as the pictures of one encode follow each other.
class TStreamReader {
 public:
  struct Part {
    AVFormatContext* Ctx;
    int Stream;
  };
  TStreamReader(std::vector<Part> parts, int64_t firstOffsetUs, AVRational outTb)
      : parts_(std::move(parts)), offsetUs_(firstOffsetUs), outTb_(outTb) {}
  // The next packet in out's time base; false at the end of the last file.
  bool Next(AVPacket* pkt) {
    while (part_ < parts_.size()) {
      const Part& p = parts_[part_];
      if (lavf.av_read_frame(p.Ctx, pkt) < 0) {
        // When a file ends, the next file's offset is set so that its first picture starts where
        // the latest picture so far ends. With that end at 40.04 s on the joined clock and the
        // next file starting at 0.08 s, the offset becomes 39.96 s. If no timed picture has been
        // read yet, the offset carries over.
        if (++part_ < parts_.size() && endUs_ != INT64_MIN) offsetUs_ = endUs_ - StartUs(parts_[part_]);
        continue;
      }
      if (pkt->stream_index != p.Stream) {
        lavc.av_packet_unref(pkt);
        continue;
      }
      const AVStream* st = p.Ctx->streams[p.Stream];
      const AVRational tb = st->time_base;
      // The offset is turned into this stream's ticks before it is added, so each file may have
      // its own time base.
      const int64_t offset = lavu.av_rescale_q(offsetUs_, kMicroseconds, tb);
      if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
      if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
      if (pkt->pts != AV_NOPTS_VALUE) {
        // A picture's end is its pts plus its duration, or one frame at the stream's rate when the
        // packet gives no duration; at 25 fps that is 40 000 µs.
        int64_t durationUs = pkt->duration > 0 ? lavu.av_rescale_q(pkt->duration, tb, kMicroseconds) : 0;
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (durationUs <= 0 && rate.num > 0) durationUs = lavu.av_rescale_q(1, AVRational{rate.den, rate.num}, kMicroseconds);
        // endUs_ only grows, so a reordered picture cannot pull it back.
        endUs_ = std::max(endUs_, lavu.av_rescale_q(pkt->pts, tb, kMicroseconds) + durationUs);
      }
      lavc.av_packet_rescale_ts(pkt, tb, outTb_);
      // Matroska keeps no decoding times: the first pictures of a stream with
      // reordering come without one, and a muxer needs one.
      if (pkt->dts == AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE)
        pkt->dts = lastDts_ == AV_NOPTS_VALUE ? pkt->pts : std::min(pkt->pts, lastDts_ + 1);
      // A rounded offset must not let a piece's first time fall on its predecessor's last.
      if (pkt->dts != AV_NOPTS_VALUE && lastDts_ != AV_NOPTS_VALUE && pkt->dts <= lastDts_) {
        // Decoding times must rise strictly, so a repeated or earlier dts moves one tick past the
        // last one, and the pts is raised with it when it would fall below the dts.
        pkt->dts = lastDts_ + 1;
        if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts) pkt->pts = pkt->dts;
      }
      if (pkt->dts != AV_NOPTS_VALUE) lastDts_ = pkt->dts;
      return true;
    }
    return false;
  }

 private:
  // Where a file's pictures start: its first shown picture's time.
  static int64_t StartUs(const Part& p) {
    const AVStream* st = p.Ctx->streams[p.Stream];
    // The stream's own start time comes first; the fallback is the file's start time, which is
    // already in µs, and then 0.
    if (st->start_time != AV_NOPTS_VALUE) return lavu.av_rescale_q(st->start_time, st->time_base, kMicroseconds);
    return p.Ctx->start_time != AV_NOPTS_VALUE ? p.Ctx->start_time : 0;
  }

  std::vector<Part> parts_;
  size_t part_ = 0;
  int64_t offsetUs_;
  AVRational outTb_;
  int64_t endUs_ = INT64_MIN;  // the latest picture's end so far, on the joined clock
  // In the output time base; AV_NOPTS_VALUE until the first packet with a dts.
  int64_t lastDts_ = AV_NOPTS_VALUE;
};

int64_t PacketTimeUs(const AVPacket* pkt, AVRational tb) {
  // Interleaving compares decoding times. A packet with no time at all counts as the earliest
  // (INT64_MIN), so it is written at once.
  const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
  return t == AV_NOPTS_VALUE ? INT64_MIN : lavu.av_rescale_q(t, tb, kMicroseconds);
}

std::string LibraryError(const std::string& what, int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  lavu.av_strerror(rc, text, sizeof text);
  return what + ": " + text;
}

// Writes the joined file into part's path; "" when done, else why not.
std::string WriteJoined(const QString& folder, const TSegmentPlan& plan, const TPathFileName& path) {
  std::string error;
  std::vector<TInputContext> pieces;
  // Every piece must open and hold moving pictures; a single missing piece fails the whole join.
  for (int k = 1; k <= static_cast<int>(plan.Pieces.size()); ++k) {
    pieces.push_back(OpenMediaInput(SegmentPieceFile(folder, plan, k), &error));
    if (!pieces.back()) return error;
    if (FirstMovingPicture(pieces.back().get()) < 0)
      return SegmentPieceFile(folder, plan, k).toStdString() + " holds no pictures";
  }
  TInputContext sound;
  if (plan.Sound && !(sound = OpenMediaInput(SegmentSoundFile(folder, plan), &error))) return error;

  // The first piece and the sound went through the same muxer, so a delay
  // the container adds (a transport stream's) is the same in both and comes off once.
  int64_t shiftUs = pieces.front()->start_time != AV_NOPTS_VALUE ? pieces.front()->start_time : INT64_MAX;
  if (sound && sound->start_time != AV_NOPTS_VALUE) shiftUs = std::min(shiftUs, sound->start_time);
  // A negative or unknown start shifts nothing. Pieces and sound that both start at 2 s have 2 s
  // taken off both.
  if (shiftUs == INT64_MAX || shiftUs < 0) shiftUs = 0;

  AVFormatContext* raw = nullptr;
  const QByteArray container = plan.Container.toUtf8();
  // The plan's container picks the muxer; when it is empty, the muxer is guessed from path's name.
  int rc = lavf.avformat_alloc_output_context2(&raw, nullptr, container.isEmpty() ? nullptr : container.constData(),
                                               path.c_str());
  if (rc < 0 || !raw) return LibraryError("Cannot make the output " + plan.Output.toStdString(), rc);
  std::unique_ptr<AVFormatContext, TOutputCloser> out(raw);
  // The output takes the first piece's file-level metadata.
  lavu.av_dict_copy(&out->metadata, pieces.front()->metadata, 0);

  auto addStream = [&](const AVStream* in) -> AVStream* {
    AVStream* st = lavf.avformat_new_stream(out.get(), nullptr);
    if (!st || lavc.avcodec_parameters_copy(st->codecpar, in->codecpar) < 0) return nullptr;
    // The codec tag is cleared, so the output muxer picks its own tag for the codec.
    st->codecpar->codec_tag = 0;
    st->time_base = in->time_base;
    st->sample_aspect_ratio = in->sample_aspect_ratio;
    st->avg_frame_rate = in->avg_frame_rate;
    st->r_frame_rate = in->r_frame_rate;
    st->disposition = in->disposition;
    lavu.av_dict_copy(&st->metadata, in->metadata, 0);
    return st;
  };
  // The picture stream is added first, so it becomes output stream 0, which the merge loop relies
  // on.
  const int pictureStream = FirstMovingPicture(pieces.front().get());
  if (!addStream(pieces.front()->streams[pictureStream])) return "Cannot add the picture stream to the output";
  std::vector<int> soundStreams;  // the sound file's stream -> the output's, -1 left out
  if (sound)
    for (unsigned i = 0; i < sound->nb_streams; ++i) {
      const AVStream* in = sound->streams[i];
      const AVMediaType type = in->codecpar->codec_type;
      if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) {
        soundStreams.push_back(-1);
        continue;
      }
      if (!addStream(in)) return "Cannot add the sound to the output";
      soundStreams.push_back(static_cast<int>(out->nb_streams) - 1);
    }

  // Muxers flagged AVFMT_NOFILE open their own output; every other muxer gets a file opened here
  // at path.
  if (!(out->oformat->flags & AVFMT_NOFILE)) {
    rc = lavf.avio_open2(&out->pb, FileNameToURL(path).c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (rc < 0) return LibraryError("Cannot write " + path, rc);
  }
  AVDictionary* options = nullptr;
  // The muxer options saved by PlanSegments go to the header; when the file is missing, no options
  // are given.
  QFile lines(folder + "/muxer-options");
  if (lines.open(QIODevice::ReadOnly))
    for (const auto& [name, value] : SplitOptionLines(lines.readAll().toStdString()))
      lavu.av_dict_set(&options, name.c_str(), value.c_str(), 0);
  rc = lavf.avformat_write_header(out.get(), &options);
  lavu.av_dict_free(&options);
  if (rc < 0) return LibraryError("Cannot write the header of " + plan.Output.toStdString(), rc);

  std::vector<TStreamReader::Part> pictureParts;
  for (const TInputContext& piece : pieces) pictureParts.push_back({piece.get(), FirstMovingPicture(piece.get())});
  // The first piece is moved back by shiftUs to take off the container's delay, and each later
  // piece continues from the end of the one before it.
  TStreamReader pictures(pictureParts, -shiftUs, out->streams[0]->time_base);
  std::unique_ptr<AVPacket, TPacketFree> picture(lavc.av_packet_alloc()), other(lavc.av_packet_alloc());
  bool havePicture = pictures.Next(picture.get());
  // The sound file is read in its own order; its packets carry their own streams.
  auto nextOther = [&]() -> bool {
    if (!sound) return false;
    while (lavf.av_read_frame(sound.get(), other.get()) >= 0) {
      // Packets of left-out streams, and of stream indexes beyond those present when the file was
      // opened, are dropped.
      const int to = other->stream_index < static_cast<int>(soundStreams.size()) ? soundStreams[other->stream_index] : -1;
      if (to < 0) {
        lavc.av_packet_unref(other.get());
        continue;
      }
      const AVRational tb = sound->streams[other->stream_index]->time_base;
      const int64_t shift = lavu.av_rescale_q(shiftUs, kMicroseconds, tb);
      if (other->pts != AV_NOPTS_VALUE) other->pts -= shift;
      if (other->dts != AV_NOPTS_VALUE) other->dts -= shift;
      lavc.av_packet_rescale_ts(other.get(), tb, out->streams[to]->time_base);
      other->stream_index = to;
      return true;
    }
    return false;
  };
  bool haveOther = nextOther();
  // A two-way merge by decoding time: the picture packet wins ties, and once one side runs out the
  // other finishes alone.
  while (havePicture || haveOther) {
    const bool takePicture =
        havePicture && (!haveOther || PacketTimeUs(picture.get(), out->streams[0]->time_base) <=
                                          PacketTimeUs(other.get(), out->streams[other->stream_index]->time_base));
    AVPacket* pkt = takePicture ? picture.get() : other.get();
    if (takePicture) pkt->stream_index = 0;
    // av_interleaved_write_frame takes over the packet's data and leaves the packet blank, so the
    // same packet can be refilled.
    rc = lavf.av_interleaved_write_frame(out.get(), pkt);
    if (rc < 0) return LibraryError("Cannot write into " + plan.Output.toStdString(), rc);
    if (takePicture)
      havePicture = pictures.Next(picture.get());
    else
      haveOther = nextOther();
  }
  rc = lavf.av_write_trailer(out.get());
  if (rc < 0) return LibraryError("Cannot end " + plan.Output.toStdString(), rc);
  // The close result is checked too, since buffered data is flushed at that point.
  if (out->pb && (rc = lavf.avio_closep(&out->pb)) < 0) return LibraryError("Cannot close " + path, rc);
  return "";
}

}  // namespace

// The joined file is written at the part's path. The part is removed on any failure, and the piece
// and sound files are deleted only after a name has been given.
TSegmentStep JoinSegments(const QString& folder) {
  TSegmentPlan plan;
  std::string error;
  if (!ReadSegmentPlan(folder, &plan, &error)) return Failed(error);
  if (plan.Pieces.empty()) return Failed("The plan in " + folder.toStdString() + " has no pieces");
  const TPathFileName output = plan.Output.toStdString();
  TPartFile part;
  if (!part.Claim(output, &error)) return Failed(error);
  error = WriteJoined(folder, plan, part.Path());
  if (!error.empty()) {
    part.Remove();
    return Failed(error);
  }
  const QString outFolder = QFileInfo(plan.Output).path(), tail = "." + plan.Extension, source = plan.Source;
  // The candidate names follow the same rule as plain runs, through OutputNameCandidate with k =
  // 0, 1, ...
  const TPathFileName named = part.GiveName(
      [&](int k) { return OutputNameCandidate(outFolder, source, tail, k).toStdString(); }, &error);
  if (named.empty()) {
    part.Remove();
    return Failed(error);
  }
  for (int k = 1; k <= static_cast<int>(plan.Pieces.size()); ++k) QFile::remove(SegmentPieceFile(folder, plan, k));
  QFile::remove(SegmentSoundFile(folder, plan));
  return {TRunOutcome::Converted, {}, named};
}

namespace {

struct TChild {
  pid_t Pid = -1;
  QString Log;
  int Status = -1;  // the exit code once ended
};

// The child reads from /dev/null and writes both stdout and stderr into its log file, which is
// truncated first.
bool Spawn(const std::string& program, const std::vector<std::string>& args, TChild& child) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = child.Log.toStdString();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so program must be a path to the executable.
  const int rc = posix_spawn(&child.Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

// The step's own reason: the last line it wrote, without the program's and
// the source's names in front (the run names them itself).
std::string LastLine(const QString& log, const QString& source = {}) {
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  if (lines.isEmpty()) return {};
  QString line = lines.back();
  // With source "a.mp4", the line "prog: a.mp4: no space" becomes "no space".
  const QString named = ": " + source + ": ";
  if (const qsizetype at = line.indexOf(named); !source.isEmpty() && at >= 0) line = line.mid(at + named.size());
  return line.toStdString();
}

// Runs the children to their end. A failed one stops the others; a stop
// asked for is passed on to each.
TSegmentStep WaitForChildren(std::vector<TChild>& children, const QString& source,
                             const std::function<bool()>& stopAsked) {
  TSegmentStep step{TRunOutcome::Converted, {}, {}};
  bool stopping = false;
  // Polls with WNOHANG until every child has been reaped, sleeping 20 ms only after a pass that
  // reaped none.
  for (size_t running = children.size(); running > 0;) {
    if (!stopping && stopAsked && stopAsked()) {
      stopping = true;
      step.Outcome = TRunOutcome::Stopped;
      for (TChild& c : children)
        if (c.Status < 0) kill(c.Pid, SIGINT);
    }
    bool ended = false;
    for (TChild& c : children) {
      int status = 0;
      if (c.Status >= 0 || waitpid(c.Pid, &status, WNOHANG) != c.Pid) continue;
      ended = true;
      --running;
      // A child killed by a signal gets a shell-style code: SIGKILL (9) gives 137.
      c.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Once stopping, any later failure keeps the first reason and outcome.
      if (c.Status == 0 || stopping) continue;
      stopping = true;
      step.Outcome = TRunOutcome::Failed;
      step.Message = LastLine(c.Log, source);
      if (step.Message.empty()) step.Message = "A piece's process ended with code " + std::to_string(c.Status);
      for (TChild& other : children)
        if (other.Status < 0) kill(other.Pid, SIGTERM);
    }
    if (!ended && running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return step;
}

}  // namespace

TSegmentStep RunSegmentsLocally(const std::string& program, const QString& folder,
                                const std::function<bool()>& stopAsked) {
  TSegmentPlan plan;
  std::string error;
  if (!ReadSegmentPlan(folder, &plan, &error)) return Failed(error);
  const std::string d = folder.toStdString();
  std::vector<TChild> children;
  auto start = [&](const std::vector<std::string>& args, const QString& log) -> bool {
    TChild child;
    child.Log = folder + "/" + log;
    if (!Spawn(program, args, child)) return false;
    children.push_back(child);
    return true;
  };
  TSegmentStep step{TRunOutcome::Converted, {}, {}};
  // The sound step starts first, then pieces 1 to n, all running at once; the first failed spawn
  // stops any more from starting.
  bool spawned = start({"--segment-sound", d}, "sound.log");
  for (int k = 1; spawned && k <= static_cast<int>(plan.Pieces.size()); ++k)
    spawned = start({"--segment-piece", d, std::to_string(k)}, QString("piece-%1.log").arg(k));
  if (!spawned) {
    // After a failed spawn, the children already started are terminated and reaped before the
    // failure is reported.
    for (TChild& c : children) kill(c.Pid, SIGTERM);
    WaitForChildren(children, plan.Source, {});
    step = Failed("Cannot start " + program);
  } else {
    step = WaitForChildren(children, plan.Source, stopAsked);
  }
  if (step.Outcome == TRunOutcome::Converted) {
    // The join starts only after every step has succeeded, in a fresh list of children.
    children.clear();
    if (!start({"--segment-join", d}, "join.log")) {
      step = Failed("Cannot start " + program);
    } else {
      // A join is short and ends with a whole output or none: it is not stopped.
      step = WaitForChildren(children, plan.Source, {});
      // The join's last line names the output it made.
      const std::string line = LastLine(folder + "/join.log");
      // "output: " is 8 characters, so the rest of the line is the output's name.
      if (step.Outcome == TRunOutcome::Converted && line.rfind("output: ", 0) == 0) step.Output = line.substr(8);
    }
  }
  // The work folder, with its plan, logs and any leftovers, is removed whatever the outcome.
  QDir(folder).removeRecursively();
  return step;
}
