#include "jobs/JobBuilder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "jobs/settings/FormatCatalogue.h"
#include "media/engine/EncoderLimits.h"
#include "media/loader/FFmpegLibs.h"
#include "media/loader/FFmpegLoader.h"
#include "media/probe/AVProbe.h"

namespace {

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// ev(x) = 2 * (Trunc(x) div 2); pad(L, E) = 2 * ((L - E) div 4).
int Even(double x) { return 2 * (static_cast<int>(std::trunc(x)) / 2); }
int PadOf(int length, int inner) { return 2 * ((length - inner) / 4); }

std::string Size(int w, int h) { return QString("%1x%2").arg(w).arg(h).toStdString(); }
std::string Ratio(int w, int h) { return QString("%1:%2").arg(w).arg(h).toStdString(); }

int RequireInteger(const QString& value, const char* key, int code) {
  int n = 0;
  if (!IsIntegerText(value, &n))
    throw TJobError(QString("\"%1\" of profile section %2 is not a number: \"%3\"")
                        .arg(key, FormatSection(code), value)
                        .toStdString());
  return n;
}

double RequireNumber(const QString& value, const char* key, int code) {
  double n = 0;
  if (!IsNumberText(value, &n))
    throw TJobError(QString("\"%1\" of profile section %2 is not a number: \"%3\"")
                        .arg(key, FormatSection(code), value)
                        .toStdString());
  return n;
}

// kbit/s to bit/s, refusing rates that do not fit the engine's fields.
int KilobitsToBits(double kbits, const QString& text) {
  const double bits = std::trunc(kbits * 1000);
  if (bits > INT_MAX) throw TJobError(("The bit rate " + text + " kbit/s is too large").toStdString());
  return static_cast<int>(bits);
}

bool OneOf(const QString& value, std::initializer_list<const char*> names, bool withoutCase) {
  for (const char* n : names)
    if (withoutCase ? SameText(value, n) : value == n) return true;
  return false;
}

// Nearest encoders to try, in order, for names the libraries may lack.
struct Substitute {
  const char* from;
  const char* to[3];  // ends at the first null
};
const Substitute kSubstitutes[] = {
    {"libfaac", {"aac"}},
    {"libfdk_aac", {"aac"}},
    {"libvo_aacenc", {"aac"}},
    {"vorbis", {"libvorbis"}},
    {"libmp3lame", {"libshine"}},
    {"libopencore_amrnb", {"aac"}},
    {"libamr_nb", {"libopencore_amrnb", "aac"}},
    {"libxvid", {"mpeg4"}},
    {"libx264", {"libopenh264", "mpeg4"}},
};

// An encoder the libraries can run here: present, not experimental (the
// engine does not lower its strictness) and not needing a device.
const AVCodec* UsableEncoder(const char* name) {
  const AVCodec* c = lavc.avcodec_find_encoder_by_name(name);
  if (!c || (c->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE))) return nullptr;
  if (c->wrapper_name)
    for (const char* device : {"v4l2m2m", "omx", "vaapi", "qsv", "nvenc", "amf", "mediacodec", "videotoolbox", "mf"})
      if (strcmp(c->wrapper_name, device) == 0) return nullptr;
  return c;
}

// The probe's codec text is "name(long name)"; the name is the decoder's.
QString DecoderName(const std::string& codecText) {
  const QString text = QString::fromStdString(codecText);
  const int paren = text.indexOf('(');
  return (paren < 0 ? text : text.left(paren)).trimmed();
}

}  // namespace

QString ResolveEncoderWithLibraries(const QString& name, bool video, QString* why) {
  if (name.isEmpty() || !IsLoaded(ltAVCodec)) return name;
  const QByteArray n = name.toUtf8();
  if (lavc.avcodec_find_encoder_by_name(n.constData()) && UsableEncoder(n.constData())) return name;
  const AVCodec* known = lavc.avcodec_find_encoder_by_name(n.constData());
  const char* reason = known ? "is experimental" : "is not in the media libraries";
  auto replaced = [&](const char* with) {
    if (why) *why = QString("Encoder \"%1\" %2; using \"%3\" instead").arg(name, reason, with);
    return QString(with);
  };
  for (const Substitute& sub : kSubstitutes)
    if (name == sub.from)
      for (const char* candidate : sub.to)
        if (candidate && UsableEncoder(candidate)) return replaced(candidate);
  // Any other encoder of the same codec. Libraries built without an external
  // encoder do not know its name, so the codecs of those we offer are named here.
  static const std::pair<const char*, const char*> kExternalCodecs[] = {
      {"libx265", "hevc"}, {"libsvtav1", "av1"}, {"libaom-av1", "av1"}, {"libvpx-vp9", "vp9"},
      {"libvpx", "vp8"},   {"libopus", "opus"},  {"libx264", "h264"}};
  const AVCodec* decoder = lavc.avcodec_find_decoder_by_name(n.constData());
  for (const auto& [external, codec] : kExternalCodecs)
    if (!known && !decoder && name == external) decoder = lavc.avcodec_find_decoder_by_name(codec);
  const AVCodecID id = known ? known->id : decoder ? decoder->id : AV_CODEC_ID_NONE;
  const AVMediaType type = video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  if (id != AV_CODEC_ID_NONE) {
    void* it = nullptr;
    while (const AVCodec* c = lavc.av_codec_iterate(&it))
      if (c->id == id && c->type == type && lavc.av_codec_is_encoder(c) && UsableEncoder(c->name))
        return replaced(c->name);
    // A codec nothing here can make: say so rather than let a container's default stand in.
    if (why) *why = QString("Encoder \"%1\" %2, and no other encoder here makes its codec").arg(name, reason);
    return {};
  }
  return name;
}

TSourceFacts SourceFactsFromProbe(TAVProbe& probe) {
  TSourceFacts facts;
  // Cover art is not a video to convert; the first moving picture is.
  for (int i = 0; i < probe.StreamCount(); ++i) {
    if (!probe.IsVideoStream(i)) continue;
    TVideoStreamInfo v;
    probe.GetVideoStreamInfo(i, v);
    if (v.AttachedPicture) continue;
    if (facts.VideoStreamCount++ > 0) continue;
    // The engine turns pictures upright, so sizes are of the turned picture.
    const bool sideways = v.Rotation == 90 || v.Rotation == 270;
    facts.Width = sideways ? v.Height : v.Width;
    facts.Height = sideways ? v.Width : v.Height;
    facts.VideoBitRate = v.BitRate;
    facts.VideoCodec = DecoderName(v.CodecName);
    if (v.FrameRateNum > 0 && v.FrameRateDen > 0) facts.FrameRate = double(v.FrameRateNum) / v.FrameRateDen;
  }
  if (probe.FirstAudioStream() >= 0) {
    TAudioStreamInfo a;
    probe.GetAudioStreamInfo(probe.FirstAudioStream(), a);
    facts.SampleRate = a.SampleRate;
    facts.AudioBitRate = a.BitRate;
    facts.AudioCodec = DecoderName(a.CodecName);
  }
  TFileStreamInfo file;
  probe.GetFileStreamInfo(file);
  if (file.Duration > 0) facts.Seconds = file.Duration / 1e6;
  facts.Streams = probe.StreamEntries();
  return facts;
}

QString OutputNameCandidate(const QString& folder, const QString& source, const QString& tail, int k) {
  QString d = folder;
  if (!d.endsWith('/')) d += '/';
  const QString n = QFileInfo(source).completeBaseName();
  return d + n + (k == 0 ? QString("_(new)") : QString("_(new_%1)").arg(k)) + tail;
}

QString NextFreeOutputName(const QString& folder, const QString& source, const QString& tail) {
  // A dangling link counts as taken: writing through it would land elsewhere.
  // So does a name another conversion is writing aside.
  auto taken = [](const QString& path) {
    return QFileInfo(path).isSymLink() || QFileInfo::exists(path) || PartFileInUse(path.toStdString());
  };
  QString candidate = OutputNameCandidate(folder, source, tail, 0);
  for (int k = 1; taken(candidate); ++k) candidate = OutputNameCandidate(folder, source, tail, k);
  return candidate;
}

bool NeedsCustomHook(const TlvFilesRecord& r) {
  if (r.Brightness != 255 || r.Contrast != 0 || r.Saturation != 255) return true;
  if (r.Exposure != 0) return true;
  // Any item with something to draw counts; looking at the first item only
  // would lose the later ones when the first is empty.
  return std::any_of(r.WaterMarks.begin(), r.WaterMarks.end(),
                     [](const TWmRec& w) { return !w.Text.isEmpty() || !w.ImageFile.isEmpty(); });
}

TJobBuilder::TJobBuilder(TSettingsStore& settings, const TProfileStore& profile, TJobQuestions& questions)
    : settings_(settings), profile_(profile), questions_(questions), resolver_(ResolveEncoderWithLibraries) {}

QString TJobBuilder::MakeOutputFileName(const QString& source, const QString& tail) {
  QString folder = outputFolder_.isEmpty() ? settings_.OutPutDir() : outputFolder_;
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    const QString fallback = TSettingsStore::DefaultClipyard();
    questions_.WarnOutputFolder(
        QCoreApplication::translate("Snapshots", "Cannot create output directory:%1.It will create default directory %2!")
            .arg(folder, fallback));
    QDir().mkpath(fallback);
    if (outputFolder_.isEmpty())
      settings_.SetOutPutDir(fallback);
    else
      outputFolder_ = fallback;
    folder = fallback;
  }
  return NextFreeOutputName(folder, source, tail);
}

namespace {

// Whether value (Hz, or bits/s for bit rates) lies in the range of a profile list.
bool InProfileRange(const QString& list, TValueKind kind, double value) {
  const auto range = ProfileRange(list);
  if (!range) return false;
  const double v = kind == TValueKind::SampleRate ? value : value / 1000.0;
  return range->Min <= v && v <= range->Max;
}

// DVD, VCD and SVCD formats: the target, its norm and the picture's shape.
void DiscTargetStep(const TFormatChoice& c, TOutputOptions& out) {
  struct Disc {
    const char* format;
    int target, norm;
    const char* wideSize;  // the frame size that makes a DVD 16:9
  };
  static const Disc kDiscs[] = {{"ntsc-dvd", 3, 2, "720x480"}, {"pal-dvd", 3, 1, "720x576"},
                                {"ntsc-vcd", 1, 2, nullptr},   {"pal-vcd", 1, 1, nullptr},
                                {"ntsc-svcd", 2, 2, nullptr},  {"pal-svcd", 2, 1, nullptr}};
  for (const Disc& d : kDiscs)
    if (SameText(c.Format, d.format)) {
      out.Target = d.target;
      out.TargetNorm = d.norm;
      out.AspectRatio = d.wideSize && c.VideoSize == d.wideSize ? "16:9" : "4:3";
    }
}

// Engine option lines a format needs beyond the fields (a pixel format a DV
// profile requires, a stream tag).
void ExtOptionsStep(const TFormatChoice& c, TOutputOptions& out) {
  const QString extra = c.ExtOptions.trimmed();
  if (!extra.isEmpty())
    out.ExtOptions += (out.ExtOptions.empty() || out.ExtOptions.back() == '\n' ? "" : "\n") + extra.toStdString();
}

void VolumeStep(const TFormatChoice& c, TOutputOptions& out) {
  if (c.Volume == "256") return;
  int v = 0;
  if (!IsIntegerText(c.Volume, &v))
    throw TJobError(("The volume \"" + c.Volume + "\" of " + FormatSection(c.Code) + " is not a number").toStdString());
  out.AudioVolume = v;
}

// A choice "as source" (or not a number) takes the source's value when the
// profile's list covers it, else the profile's own value; an audio-only
// format whose own value is "as source" sets none.
void SampleRateStep(const TFormatChoice& c, const TSourceFacts& source, bool audioOnly, TOutputOptions& out) {
  int n = 0;
  if (c.SampleRate != "as source" && IsIntegerText(c.SampleRate, &n)) {
    if (n > 0) out.AudioSampleRate = n;
  } else if (InProfileRange(c.SampleRateList, TValueKind::SampleRate, source.SampleRate)) {
    out.AudioSampleRate = source.SampleRate;
  } else {
    if (audioOnly && SameText(c.ProfileSampleRate, "as source")) return;
    n = RequireInteger(c.ProfileSampleRate, "paraSampleRate", c.Code);
    if (n > 0) out.AudioSampleRate = n;
  }
}

void AudioBitRateStep(const TFormatChoice& c, const TSourceFacts& source, bool audioOnly, TOutputOptions& out) {
  double kbits = 0;
  if (c.AudioBitRate != "as source" && IsNumberText(c.AudioBitRate, &kbits)) {
    const int bits = KilobitsToBits(kbits, c.AudioBitRate);
    if (bits > 0) out.AudioBitrate = bits;
  } else if (InProfileRange(c.AudioBitRateList, TValueKind::AudioBitRate, source.AudioBitRate)) {
    out.AudioBitrate = source.AudioBitRate;
  } else {
    if (audioOnly && SameText(c.ProfileAudioBitRate, "as source")) return;
    const int bits =
        KilobitsToBits(RequireNumber(c.ProfileAudioBitRate, "paraAudioBitRate", c.Code), c.ProfileAudioBitRate);
    if (bits > 0) out.AudioBitrate = bits;
  }
}

void VideoBitRateStep(const TFormatChoice& c, const TSourceFacts& source, TOutputOptions& out) {
  int kbits = 0;
  if (c.VideoBitRate != "as source" && IsIntegerText(c.VideoBitRate, &kbits)) {
    if (kbits > 0) out.VideoBitrate = KilobitsToBits(kbits, c.VideoBitRate);
  } else if (InProfileRange(c.VideoBitRateList, TValueKind::VideoBitRate, source.VideoBitRate)) {
    out.VideoBitrate = source.VideoBitRate;
  } else if (!SameText(c.ProfileVideoBitRate, "as source")) {
    kbits = RequireInteger(c.ProfileVideoBitRate, "paraVideoBitRate", c.Code);
    if (kbits > 0) out.VideoBitrate = KilobitsToBits(kbits, c.ProfileVideoBitRate);
  }
}

// The frame rate as written; 0 when the choice sets none.
double FrameRateStep(const TFormatChoice& c, TOutputOptions& out) {
  double fps = 0;
  if (c.FrameRate != "as source" && IsNumberText(c.FrameRate, &fps) && fps > 0) out.FrameRate = c.FrameRate.toStdString();
  return fps;
}

bool ConstantQuality(const TFormatChoice& c) { return !OptionLineValue(c.ExtOptions, "crf").isEmpty(); }

// Whether an MP4 file holds a stream of the codec a decoder name decodes in
// a way players read; the muxer takes more (Vorbis), which players do not.
bool Mp4Holds(const QString& decoder) {
  if (decoder.isEmpty() || !IsLoaded(ltAVCodec)) return false;
  const AVCodec* d = lavc.avcodec_find_decoder_by_name(decoder.toUtf8().constData());
  if (!d) return false;
  static const AVCodecID kHeld[] = {AV_CODEC_ID_H264,       AV_CODEC_ID_HEVC,       AV_CODEC_ID_AV1,
                                    AV_CODEC_ID_VP9,        AV_CODEC_ID_MPEG4,      AV_CODEC_ID_MPEG2VIDEO,
                                    AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MJPEG,      AV_CODEC_ID_AAC,
                                    AV_CODEC_ID_MP3,        AV_CODEC_ID_AC3,        AV_CODEC_ID_EAC3,
                                    AV_CODEC_ID_ALAC,       AV_CODEC_ID_OPUS,       AV_CODEC_ID_FLAC};
  return std::find(std::begin(kHeld), std::end(kHeld), d->id) != std::end(kHeld);
}

void ContainerStep(const TFormatChoice& c, TOutputOptions& out) {
  if (OneOf(c.Format, {"ipod", "3gp", "3g2", "avi", "psp", "mov", "vcd", "flv", "mpegts", "vob", "asf", "dv"}, true))
    out.FileFormat = c.Format.toStdString();
}

}  // namespace

// The source's size (SW x SH), the crops asked for, what they leave
// (cw x ch), and the target size W x H the zoom fits the picture into.
struct TFrameGeometry {
  int SW = 0, SH = 0, W = 0, H = 0;
  int CT = 0, CB = 0, CL = 0, CR = 0;
  int cw = 0, ch = 0;
  bool cropped = false;
  bool sourceSized = false;  // both sizes known
  // The sizes with the source-to-target ratios across (F) and down (G).
  struct TScales {
    int SW, SH, W, H;
    double F, G;
  };
  TScales Scales() const { return {SW, SH, W, H, double(SW) / W, double(SH) / H}; }
};

namespace {

// "full": the picture stretched to the target, cropped as asked.
void ZoomFull(const TFrameGeometry& g, TOutputOptions& out) {
  if (g.cropped) out.CropTop = g.CT, out.CropBottom = g.CB, out.CropLeft = g.CL, out.CropRight = g.CR;
  out.FrameSize = Size(g.W, g.H);
  out.AspectRatio = Ratio(g.W, g.H);
}

// "lbox": the whole picture scaled into the target, bars padding the rest.
QString ZoomLetterbox(const TFrameGeometry& g, TOutputOptions& out) {
  const auto [SW, SH, W, H, F, G] = g.Scales();
  int PT = 0, PB = 0, PL = 0, PR = 0;
  if (!(W == SW && H == SH)) {
    if (F > G) PT = PB = PadOf(H, Even(SH / F));
    if (F < G) PL = PR = PadOf(W, Even(SW / G));
  }
  const int w2 = W - PL - PR, h2 = H - PT - PB;
  out.AspectRatio = Ratio(w2, h2);
  const QString pad = QString("pad=%1:%2:%3:%4").arg(W).arg(H).arg(PL).arg(PT);
  if (!g.cropped) {
    out.FrameSize = Size(w2, h2);
    return pad;
  }
  // Today's crop filter takes width:height:x:y.
  return QString("crop=%1:%2:%3:%4,scale=%5:%6,").arg(g.cw).arg(g.ch).arg(g.CL).arg(g.CT).arg(w2).arg(h2) + pad;
}

// "pan": the sides (or top and bottom) of the cropped picture cut down to
// 4:3; in whole numbers, as 4/3 in floating point truncates 320 to 319.
void ZoomPanScan(const TFrameGeometry& g, TOutputOptions& out) {
  const int cw = g.cw, ch = g.ch;
  if (3 * cw > 4 * ch) {
    const int X = (3 * cw - 4 * ch) / 3 / 2;
    out.CropLeft = 2 * ((X + g.CL) / 2);
    out.CropRight = 2 * ((X + g.CR) / 2);
  } else if (3 * cw < 4 * ch) {
    const int Y = (4 * ch - 3 * cw) / 4 / 2;
    out.CropTop = 2 * ((Y + g.CT) / 2);
    out.CropBottom = 2 * ((Y + g.CB) / 2);
  }
  out.FrameSize = Size(g.W, g.H);
  out.AspectRatio = Ratio(g.W, g.H);
}

// "center": the picture at its own scale in the middle, padded in black.
QString ZoomCenter(const TFrameGeometry& g, TOutputOptions& out) {
  // Plain names rather than a structured binding: the lambdas below use them,
  // and clang before 16 cannot capture a binding.
  const TFrameGeometry::TScales s = g.Scales();
  const int SW = s.SW, SH = s.SH, W = s.W, H = s.H;
  const double F = s.F, G = s.G;
  int PT = 0, PB = 0, PL = 0, PR = 0;
  QString fc;
  auto padText = [](int a, int b, int x, int y) { return QString("pad=%1:%2:%3:%4:black").arg(a).arg(b).arg(x).arg(y); };
  auto block1 = [&] {
    PT = PB = PadOf(H, Even(SH / F));
    out.FrameSize = Size(W, H - 2 * PR);
    fc = padText(SW, SH + PT + PB, 0, PT);
  };
  auto block2 = [&] {
    PL = PR = PadOf(W, Even(SW / G));
    out.FrameSize = Size(W - PL - PR, H);
    fc = padText(SW + PL + PR, SH, PL, 0);
  };
  auto block3c = [&] {
    PT = PB = PadOf(H, Even(SH / F));
    PL = PR = PadOf(W, Even(SW / G));
    out.FrameSize = Size(W - PL - PR, H - 2 * PR);
    fc = padText(SW + PL + PR, SH + PT + PB, PL, PT);
  };
  out.AspectRatio = Ratio(W, H);
  if (W <= SW && H >= SH) block1();
  if (W >= SW && H <= SH) block2();
  if (W >= SW && H >= SH) {
    if (F > G) block1();
    else if (F < G) block2();
    else block3c();
  }
  if (W <= SW && H <= SH) {
    if (F > G) {
      PT = PadOf(H, Even(SH / F));
      out.FrameSize = Size(W, H - 2 * PR);
      fc = padText(W, H, 0, PT);
    } else if (F < G) {
      block2();
    } else {
      block3c();
    }
  }
  if (W == SW && H == SH) out.FrameSize = Size(W, H);
  return fc;
}

// The zoom's frame size, crops and aspect; returns its filter text. Without
// the source's size only the target size can be set; an unknown zoom sets
// nothing.
QString ZoomStep(const TFrameGeometry& g, const QString& zoom, TOutputOptions& out) {
  if (!g.sourceSized) {
    if (g.W > 0 && g.H > 0 && OneOf(zoom, {"full", "lbox", "pan", "center"}, false)) {
      out.FrameSize = Size(g.W, g.H);
      out.AspectRatio = Ratio(g.W, g.H);
    }
    return QString();
  }
  if (zoom == "lbox") return ZoomLetterbox(g, out);
  if (zoom == "center") return ZoomCenter(g, out);
  if (zoom == "full") ZoomFull(g, out);
  if (zoom == "pan") ZoomPanScan(g, out);
  return QString();
}

// An animated GIF holds 256 colours: a palette made from the clip itself
// keeps them close to its own, where a fixed palette bands. The engine crops
// and scales before the filters, so the palette is of the pictures as written.
void GifPaletteStep(TOutputOptions& out) {
  out.VideoFilters += (out.VideoFilters.empty() ? "" : ",") +
                      std::string("split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse");
}

void FilterStep(const QString& fc, TOutputOptions& out) {
  if (!fc.isEmpty())
    out.VideoFilters = out.VideoFilters.empty() ? fc.toStdString() : out.VideoFilters + "," + fc.toStdString();
}

}  // namespace

bool TJobBuilder::SourceValueInRange(int code, TValueKind kind, double value) const {
  const char* key = kind == TValueKind::SampleRate     ? "SampleRate"
                    : kind == TValueKind::AudioBitRate ? "AudioBitRate"
                                                       : "VideoBitRate";
  return InProfileRange(profile_.Value(code, key, "null"), kind, value);
}

TFormatChoice TJobBuilder::ChoiceFor(int code) const {
  if (choice_ && choice_->Code == code) return *choice_;
  return ReadFormatChoice(settings_.Ini(), profile_, code);
}

void TJobBuilder::PrepareOptions(int code, TlvFilesRecord& record, TInputOptions& in, TOutputOptions& out) {
  // The choice is read here once and kept for the build of this file that follows.
  prepared_ = ChoiceFor(code);
  in.FileName = record.SourceFile.toStdString();
  in.FileFormat.clear();
  if (record.TrimStart >= 0) in.StartTime = record.TrimStart;
  const QString tail = "." + prepared_->FileExt;
  out.FileName = MakeOutputFileName(record.SourceFile, tail).toStdString();
  // Written aside and named when complete, by the same rule then: a name
  // taken meanwhile is passed over, never replaced.
  out.WriteAside = true;
  out.NameRule = [folder = QFileInfo(QString::fromStdString(out.FileName)).path(), source = record.SourceFile,
                  tail](int k) { return OutputNameCandidate(folder, source, tail, k).toStdString(); };
  if (record.CropTop > 0 || record.CropLeft > 0 || record.CropBottom > 0 || record.CropRight > 0) {
    out.CropTop = record.CropTop;
    out.CropBottom = record.CropBottom;
    out.CropLeft = record.CropLeft;
    out.CropRight = record.CropRight;
  }
  if (record.TrimLength > 0) out.RecordingTime = record.TrimLength;
  record.Zoom = prepared_->Zoom;
}

QString TJobBuilder::Resolve(const QString& name, bool video) {
  if (name.trimmed().isEmpty() || !resolver_) return name;
  QString why;
  const QString usable = resolver_(name, video, &why);
  if (usable.isEmpty())
    throw TJobError((why.isEmpty() ? QCoreApplication::translate("JobBuilder", "No encoder here makes %1").arg(name) : why)
                        .toStdString());
  if (!why.isEmpty()) questions_.Notice(why);
  return usable;
}

void TJobBuilder::AudioOnlySteps(const TFormatChoice& c, const TSourceFacts& source, TOutputOptions& out,
                                 TInputOptions& in) {
  out.AudioCodec = Resolve(c.AudioEncoder.value_or("libfaac"), false).toStdString();
  for (const char* f : {"amr", "ac3", "asf", "aiff", "au", "voc", "flac", "flv", "avi", "matroska", "mmf"})
    if (SameText(c.Format, f)) out.FileFormat = f;
  int channels = 0;
  if (c.Channel != "as source" && IsIntegerText(c.Channel, &channels) && channels > 0) out.AudioChannels = channels;
  SampleRateStep(c, source, true, out);
  AudioBitRateStep(c, source, true, out);
  VolumeStep(c, out);
  in.ExtOptions = "vn=1";
  out.DisableVideo = true;
  out.DisableSubtitle = true;
}

void TJobBuilder::VideoEncoderStep(const TFormatChoice& c, TOutputOptions& out) {
  const QString encoder = c.VideoEncoder.trimmed();
  if (OneOf(encoder,
            {"mpeg4", "libxvid", "mpeg1video", "mpeg2video", "msmpeg4", "msmpeg4v1", "msmpeg4v2", "huffyuv",
             "dvvideo", "rawvideo", "h263p", "h263", "rv10", "rv20", "ljpeg", "mjpeg", "svq1", "zlib", "wmv1",
             "wmv2"},
            false)) {
    out.VideoCodec = encoder.toStdString();
    if (encoder == "mpeg2video") out.Target = 3;
  } else if (OneOf(encoder, {"libx265", "libsvtav1", "libvpx-vp9", "gif"}, false)) {
    out.VideoCodec = encoder.toStdString();
  } else if (encoder == "libx264") {
    out.VideoCodec = "libx264";
    // A constant-quality format asks no device preset: its fixed bit rate
    // and level would override the quality.
    if (!ConstantQuality(c))
      out.VideoPreset = SameText(c.Format, "psp")    ? "libx264-psp"
                      : SameText(c.Format, "ipod") ? "libx264-ipod"
                      : SameText(c.Format, "ps3")  ? "libx264-ps3"
                                                   : "libx264-mp4";
  }
  out.VideoCodec = Resolve(QString::fromStdString(out.VideoCodec), true).toStdString();
}

// The target size from the choice (asking when it cannot be used), the
// crops, and the size the encoder takes.
TFrameGeometry TJobBuilder::FrameSizeStep(const TFormatChoice& c, const TSourceFacts& source,
                                          const TlvFilesRecord& record, double fps, TOutputOptions& out) {
  TFrameGeometry g;
  const int SW = g.SW = source.Width, SH = g.SH = source.Height;
  QString s = c.VideoSize;
  const int p = s.indexOf('x') + 1;  // 1-based, 0 when absent
  int W = SW, H = SH;
  bool usable = false;
  if (s != "as source" && p > 1 && p < s.size()) {
    int w = 0, h = 0;
    W = IsIntegerText(s.left(p - 1), &w) ? w : SW;
    H = IsIntegerText(s.mid(p), &h) ? h : SH;
    usable = W > 0 && H > 0;  // "0x0" or "-4x3" cannot be encoded
    if (usable && SameText(QString::fromStdString(out.VideoCodec), "h263") &&
        !QString("704x576,352x288,176x144,160x120,128x96").contains(s)) {
      if (W >= 177 && W <= 352) W = 352, H = 288;
      else if (W >= 353) W = 704, H = 576;
    }
  }
  if (s != "as source" && !usable) {
    if (questions_.AskDefaultFrameSize(
            QCoreApplication::translate("JobBuilder", "Error output Video Size.Use the default size 320x240?"))) {
      W = 320, H = 240;
    } else {
      s = "as source";
    }
  }
  if (s == "as source") W = SW, H = SH;

  // Crops.
  for (int* crop : {&out.CropTop, &out.CropBottom, &out.CropLeft, &out.CropRight})
    if (*crop == -1) *crop = 0;
  const int CT = g.CT = record.CropTop, CB = g.CB = record.CropBottom, CL = g.CL = record.CropLeft,
            CR = g.CR = record.CropRight;
  g.cropped = CT > 0 || CB > 0 || CL > 0 || CR > 0;
  g.cw = SW - CL - CR, g.ch = SH - CT - CB;
  g.sourceSized = SW > 0 && SH > 0 && W > 0 && H > 0;
  if (g.sourceSized && g.cropped && (g.cw <= 0 || g.ch <= 0))
    throw TJobError(QCoreApplication::translate("JobBuilder", "The crop %1,%2,%3,%4 leaves nothing of the %5x%6 picture")
                        .arg(CT).arg(CL).arg(CB).arg(CR).arg(SW).arg(SH).toStdString());
  // "As source" of a cropped picture is what is left of it, not the
  // source's size the crop would be stretched back to.
  if (s == "as source" && g.cropped && g.sourceSized) W = g.cw, H = g.ch;
  // A GIF's chosen width is kept and its height follows the (cropped)
  // picture's shape, so 4:3 and 16:9 clips both come out undistorted.
  if (s != "as source" && g.sourceSized && g.cw > 0 && g.ch > 0 && SameText(QString::fromStdString(out.VideoCodec), "gif"))
    H = std::max(2, Even(double(W) * g.ch / g.cw + 0.5));
  // The size the encoder takes: even sides for 4:2:0, MPEG-1/2 within 4095.
  // H.263's sizes follow the rule above; the engine takes its nearest
  // standard size for the rest.
  const QString codec = QString::fromStdString(out.VideoCodec);
  if (W > 0 && H > 0 && !SameText(codec, "h263")) FitEncoderFrameSize(codec.toStdString(), 2, 2, W, H);
  // Players of a device read only streams of its H.264 level: the picture
  // is made small enough for the level the device's preset writes.
  if (W > 0 && H > 0 && (out.VideoPreset == "libx264-ipod" || out.VideoPreset == "libx264-psp")) {
    double rate = fps > 0 ? fps : source.FrameRate;
    if (rate <= 0) rate = 30;
    LimitSizeToH264Level(30, rate, W, H);
  }
  g.W = W, g.H = H;
  return g;
}

void TJobBuilder::AudioSteps(const TFormatChoice& c, const TSourceFacts& source, TOutputOptions& out) {
  QString audioEncoder = c.AudioEncoder.value_or("");
  if (audioEncoder == "libamr_nb") audioEncoder = "libopencore_amrnb";
  out.AudioCodec = Resolve(audioEncoder, false).toStdString();
  if (audioEncoder.trimmed().isEmpty()) out.DisableAudio = true;
  // The source's own sound is written as it is: nothing of it can be changed.
  if (out.AudioCodec == "copy") return;
  int channels = 0;
  if (c.Channel != "as source" && IsIntegerText(c.Channel, &channels)) out.AudioChannels = channels;
  VolumeStep(c, out);
  SampleRateStep(c, source, false, out);
  AudioBitRateStep(c, source, false, out);
}

void TJobBuilder::BuildConversionOptions(int code, TOutputOptions& out, const TSourceFacts& source,
                                         const TlvFilesRecord& record, TInputOptions& in) {
  const TFormatChoice c = prepared_ && prepared_->Code == code ? *prepared_ : ChoiceFor(code);
  prepared_.reset();
  DiscTargetStep(c, out);
  ExtOptionsStep(c, out);
  if (c.VideoEncoder.trimmed().isEmpty()) {
    AudioOnlySteps(c, source, out, in);
    TrackStep(c, source, record, out);
    return;
  }
  if (SameText(c.VideoEncoder.trimmed(), "copy")) {
    KeepStreamsSteps(c, source, record, out);
    TrackStep(c, source, record, out);
    return;
  }
  VideoEncoderStep(c, out);
  QString filters;
  if (source.VideoStreamCount <= 0) {
    out.DisableVideo = true;
  } else {
    VideoBitRateStep(c, source, out);
    const double fps = FrameRateStep(c, out);
    ContainerStep(c, out);
    filters = ZoomStep(FrameSizeStep(c, source, record, fps, out), record.Zoom, out);
  }
  FilterStep(filters, out);
  if (out.VideoCodec == "gif") GifPaletteStep(out);
  AudioSteps(c, source, out);
  TrackStep(c, source, record, out);
  if (!out.DisableVideo) RateControlStep(c, source, record, out);
}

void TJobBuilder::TrackStep(const TFormatChoice& c, const TSourceFacts& source, const TlvFilesRecord& record,
                            TOutputOptions& out) {
  if (source.Streams.empty()) return;
  const std::vector<TTrackOffer> offers = OfferedTracks(record.SourceFile, source.Streams);
  // Read once per builder: a run builds every file with the same rules.
  if (!trackRules_) trackRules_ = LoadTrackRules(settings_);
  const TTrackRules& rules = *trackRules_;
  const bool decided = record.Tracks.Decided;
  const TTrackSelection chosen = decided ? record.Tracks : ApplyTrackRules(rules, offers);
  const QString name = QFileInfo(record.SourceFile).fileName();
  if (!decided && !rules.BurnChoice.isEmpty() && chosen.Burn.Stream < 0)
    throw TJobError(QCoreApplication::translate("JobBuilder", "%1 has no subtitle \"%2\" to draw into the picture")
                        .arg(name, rules.BurnChoice)
                        .toStdString());
  const bool audioOnly = c.VideoEncoder.trimmed().isEmpty();
  const TContainerTracks box = ContainerTracks(c);
  auto offerOf = [&](const TTrackPick& pick) -> const TTrackOffer* {
    for (const TTrackOffer& o : offers)
      if (o.Pick.File == pick.File && o.Pick.Stream == pick.Stream) return &o;
    return nullptr;
  };
  auto label = [&](const TTrackOffer& o) {
    return o.Sidecar ? QFileInfo(o.Pick.File).fileName() : QString("track %1 of %2").arg(o.Pick.Stream).arg(name);
  };
  out.ChooseTracks = true;
  out.AudioTracks.clear();
  out.SubtitleTracks.clear();
  out.BurnSubtitle = {};

  const bool volumeChanged = out.AudioVolume >= 0 && out.AudioVolume != 256;
  for (const TTrackPick& pick : chosen.Audio) {
    if (out.DisableAudio) break;
    const TTrackOffer* o = offerOf(pick);
    if (!o || o->Stream.Type != AVMEDIA_TYPE_AUDIO) {
      questions_.Notice(QString("The sound track %1 chosen for %2 is not in the file; it is left out").arg(pick.Stream).arg(name));
      continue;
    }
    if (!box.ManySound && !out.AudioTracks.empty()) {
      questions_.Notice(QString("\"%1\" holds one sound track; %2 keeps its first chosen one").arg(FormatCaption(c.Code), name));
      break;
    }
    TTrackChoice t;
    t.File = pick.File.toStdString();
    t.Stream = pick.Stream;
    t.Language = pick.Language.toStdString();
    t.Default = out.AudioTracks.empty();
    if (out.AudioCodec == "copy") {
      // A copying format re-encodes only what its container cannot hold.
      if (SameText(c.Format, "mp4") && !Mp4Holds(DecoderName(o->Stream.Codec))) {
        t.Codec = Resolve("aac", false).toStdString();
        if (out.AudioBitrate <= 0) out.AudioBitrate = 160000;
      }
    } else if (box.Matroska && chosen.KeepSound && !volumeChanged) {
      t.Codec = "copy";
    }
    out.AudioTracks.push_back(t);
  }

  bool saidNoSubtitles = false;
  for (const TTrackPick& pick : chosen.Subtitles) {
    const TTrackOffer* o = offerOf(pick);
    if (!o || o->Stream.Type != AVMEDIA_TYPE_SUBTITLE) {
      questions_.Notice(QString("The subtitle %1 chosen for %2 is not there; it is left out").arg(pick.File.isEmpty() ? QString::number(pick.Stream) : pick.File, name));
      continue;
    }
    if (!box.Subtitles) {
      if (!saidNoSubtitles && decided)
        questions_.Notice(QString("\"%1\" holds no subtitle tracks; a subtitle of %2 can only be drawn into the picture")
                              .arg(FormatCaption(c.Code), name));
      saidNoSubtitles = true;
      continue;
    }
    if (o->Stream.PictureSubtitle && !box.PictureSubtitles) {
      questions_.Notice(QString("\"%1\" holds no picture subtitles; %2 can only be drawn into the picture")
                            .arg(FormatCaption(c.Code), label(*o)));
      continue;
    }
    const QString codec = QString::fromStdString(o->Stream.Codec);
    TTrackChoice t;
    t.File = pick.File.toStdString();
    t.Stream = pick.Stream;
    t.Language = pick.Language.toStdString();
    t.Default = o->Stream.Default;
    t.Forced = o->Stream.Forced;
    if (o->Stream.PictureSubtitle || (box.Matroska && MatroskaHoldsSubtitle(codec)) ||
        (box.TextEncoder == "mov_text" && codec == "mov_text") || (box.TextEncoder == "webvtt" && codec == "webvtt"))
      t.Codec = "copy";
    else
      t.Codec = box.TextEncoder.toStdString();
    out.SubtitleTracks.push_back(t);
  }
  if (!out.SubtitleTracks.empty()) out.DisableSubtitle = false;

  if (chosen.Burn.Stream >= 0) {
    const TTrackOffer* o = offerOf(chosen.Burn);
    if (!chosen.Burn.File.isEmpty() && !o) {
      // A file named on the command line, not beside the source.
      out.BurnSubtitle.File = chosen.Burn.File.toStdString();
      out.BurnSubtitle.Stream = 0;
    } else if (!o || o->Stream.Type != AVMEDIA_TYPE_SUBTITLE) {
      questions_.Notice(QString("The subtitle chosen to draw into %1 is not there; nothing is drawn").arg(name));
    } else {
      out.BurnSubtitle.File = chosen.Burn.File.toStdString();
      out.BurnSubtitle.Stream = chosen.Burn.Stream;
    }
    if (out.BurnSubtitle.Stream >= 0 && !box.Pictures) {
      out.BurnSubtitle = {};
      const QString why =
          (audioOnly ? QCoreApplication::translate("JobBuilder", "\"%1\" has no pictures to draw a subtitle into")
                     : QCoreApplication::translate("JobBuilder",
                                                   "\"%1\" copies the pictures as they are: a subtitle cannot be drawn "
                                                   "into them; choose a format that re-encodes the video"))
              .arg(FormatCaption(c.Code));
      // The user's own choice fails the file; a rule's is only left out.
      if (decided || !rules.BurnChoice.isEmpty()) throw TJobError(why.toStdString());
      questions_.Notice(why);
    }
  }
}

void TJobBuilder::RateControlStep(const TFormatChoice& c, const TSourceFacts& source, const TlvFilesRecord& record,
                                  TOutputOptions& out) {
  TRateControl rate = c.Rate;
  const QString encoder = QString::fromStdString(out.VideoCodec);
  if (const QString refused = ApplyRateOverride(rateOverride_, encoder, rate); !refused.isEmpty())
    throw TJobError(refused.toStdString());
  const TRateScale* scale = RateScaleOf(encoder);
  QString lines = QString::fromStdString(out.ExtOptions);
  if (scale && !rate.Speed.isEmpty() && scale->Speeds.contains(rate.Speed))
    lines = SetOptionLine(lines, scale->SpeedOption, rate.Speed);
  // A VP9 "b=0" line is what makes its crf a constant quality rather than a cap.
  const bool vp9 = scale && scale->Encoder == "libvpx-vp9";
  if (rate.Mode == TRateMode::Quality && scale) {
    lines = SetOptionLine(lines, scale->QualityOption, QString::number(rate.Quality));
    if (vp9) lines = SetOptionLine(lines, "b", "0");
    out.VideoBitrate = 0;
  } else if (rate.Mode != TRateMode::Quality) {
    if (scale) lines = SetOptionLine(lines, scale->QualityOption, "");
    if (vp9) lines = SetOptionLine(lines, "b", "");
  }
  if (rate.Mode == TRateMode::TargetSize && TakesTargetSize(encoder)) {
    double seconds = source.Seconds - std::max<int64_t>(record.TrimStart, 0) / 1e6;
    if (record.TrimLength > 0) seconds = std::min(seconds > 0 ? seconds : 1e18, record.TrimLength / 1e6);
    if (!(seconds > 0))
      throw TJobError(QCoreApplication::translate(
                          "JobBuilder", "The length of %1 is unknown, so no bit rate can be found for a target size")
                          .arg(record.SourceFile)
                          .toStdString());
    const int64_t audio = out.DisableAudio ? 0 : out.AudioBitrate > 0 ? out.AudioBitrate : 128000;
    const int64_t video = TargetVideoBitRate(rate.TargetMB, seconds, audio);
    // Below this no picture is worth watching; the size cannot be reached.
    if (video < 16000)
      throw TJobError(QCoreApplication::translate("JobBuilder", "A target size of %1 MB is too small for %2 seconds of %3")
                          .arg(rate.TargetMB)
                          .arg(seconds, 0, 'f', 1)
                          .arg(record.SourceFile)
                          .toStdString());
    out.VideoBitrate = static_cast<int>(video);
    out.TwoPass = true;
    out.MeasuredFirstPass = scale && !scale->PassStatistics;
  }
  out.ExtOptions = lines.replace("<CRLF>", "\n").toStdString();
}

void TJobBuilder::KeepStreamsSteps(const TFormatChoice& c, const TSourceFacts& source, const TlvFilesRecord& record,
                                   TOutputOptions& out) {
  // Copied pictures are not decoded, so nothing can be drawn on or cut from them.
  const bool cropped = record.CropTop > 0 || record.CropBottom > 0 || record.CropLeft > 0 || record.CropRight > 0;
  if (cropped || NeedsCustomHook(record))
    throw TJobError(QCoreApplication::translate("JobBuilder",
                                                "\"%1\" copies the pictures as they are: crop, effects and watermarks "
                                                "need a format that re-encodes the video")
                        .arg(FormatCaption(c.Code))
                        .toStdString());
  const bool mp4 = SameText(c.Format, "mp4");
  if (source.VideoStreamCount <= 0) {
    out.DisableVideo = true;
  } else if (mp4 && !Mp4Holds(source.VideoCodec)) {
    out.VideoCodec = Resolve("libx264", true).toStdString();
    out.ExtOptions += (out.ExtOptions.empty() || out.ExtOptions.back() == '\n' ? "" : "\n") + std::string("crf=22");
    questions_.Notice(QString("MP4 cannot hold the video \"%1\"; it is re-encoded as H.264").arg(source.VideoCodec));
  } else {
    out.VideoCodec = "copy";
  }
  if (SameText(c.AudioEncoder.value_or(""), "copy") && !source.AudioCodec.isEmpty()) {
    if (mp4 && !Mp4Holds(source.AudioCodec)) {
      out.AudioCodec = Resolve("aac", false).toStdString();
      out.AudioBitrate = 160000;
      questions_.Notice(QString("MP4 cannot hold the sound \"%1\"; it is re-encoded as AAC").arg(source.AudioCodec));
    } else {
      out.AudioCodec = "copy";
    }
  } else if (source.AudioCodec.isEmpty()) {
    out.DisableAudio = true;
  } else {
    AudioSteps(c, source, out);
  }
  // MP4 holds few subtitle kinds; the streams a player needs are the pictures and sound.
  if (mp4) out.DisableSubtitle = true;
}
