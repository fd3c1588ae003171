/*
 * Chooses how a video encoder's output size is controlled: by bit rate, by a quality number on the
 * encoder's own scale, or by a target file size. A fixed table of TRateScale rows gives each known
 * encoder its quality option, range, default and speed names. ProfileRateControl starts from the
 * profile's ExtOptions lines, ReadRateControl overlays the saved para keys, and ApplyRateOverride
 * applies checked overrides. Option lines are name=value entries joined by "<CRLF>" or newlines.
 */
#include "jobs/settings/RateControl.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Keeps the separator the text already uses. "<CRLF>" is chosen when present or when there is no
// newline at all, so an empty or one-line text also gets "<CRLF>".
QString LineSeparator(const QString& lines) { return lines.contains("<CRLF>") || !lines.contains('\n') ? "<CRLF>" : "\n"; }

QStringList Numbers(int from, int to) {
  QStringList list;
  for (int i = from; i <= to; ++i) list << QString::number(i);
  return list;
}

const std::vector<TRateScale>& Scales() {
  static const QStringList kX26x = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow"};
  static const std::vector<TRateScale> kScales = {
      {"libx264", "crf", 0, 51, 23, "preset", kX26x, "medium", true, "0-51, lower is better; 18-28 usual"},
      {"libx265", "crf", 0, 51, 28, "preset", kX26x, "medium", true, "0-51, lower is better; 22-30 usual"},
      // SVT-AV1's presets count down to slower; its passes are not open to
      // us, so a size is reached by correcting the rate after a first encode.
      {"libsvtav1", "crf", 1, 63, 30, "preset", [] {
         // Reversed to run 12, 11, ... 0, so the list goes in the same direction as the x26x
         // presets.
         QStringList s = Numbers(0, 12);
         std::reverse(s.begin(), s.end());
         return s;
       }(), "8", false, "1-63, lower is better; 25-40 usual"},
      {"libvpx-vp9", "crf", 0, 63, 32, "cpu-used", [] {
         QStringList s = Numbers(0, 5);
         std::reverse(s.begin(), s.end());
         return s;
       }(), "2", true, "0-63, lower is better; 24-36 usual"},
  };
  return kScales;
}

}  // namespace

QString RateModeKey(TRateMode mode) {
  switch (mode) {
    case TRateMode::Quality: return "quality";
    case TRateMode::TargetSize: return "size";
    case TRateMode::BitRate: break;
  }
  return "bitrate";
}

std::optional<TRateMode> RateModeFromKey(const QString& key) {
  for (TRateMode m : {TRateMode::BitRate, TRateMode::Quality, TRateMode::TargetSize})
    if (SameText(key.trimmed(), RateModeKey(m))) return m;
  return std::nullopt;
}

const QStringList& RateModeItems() {
  // The windows show them translated.
  static const QStringList kItems = {QT_TRANSLATE_NOOP("RateControl", "Bit rate"),
                                     QT_TRANSLATE_NOOP("RateControl", "Quality"),
                                     QT_TRANSLATE_NOOP("RateControl", "Target size")};
  return kItems;
}

const TRateScale* RateScaleOf(const QString& encoder) {
  static const std::pair<const char*, const char*> kShown[] = {
      {"h264", "libx264"}, {"h265", "libx265"}, {"av1", "libsvtav1"}, {"vp9", "libvpx-vp9"}};
  QString name = encoder.trimmed();
  // Shown names are first translated to library names, so "H264" and "libx264" find the same row.
  // An unknown encoder gives nullptr, meaning it has no quality or speed control.
  for (const auto& [shown, library] : kShown)
    if (SameText(name, shown)) name = library;
  for (const TRateScale& s : Scales())
    if (SameText(name, s.Encoder)) return &s;
  return nullptr;
}

bool TakesTargetSize(const QString& encoder) {
  const QString name = encoder.trimmed().toLower();
  if (name.isEmpty()) return false;
  static const QStringList kFixed = {"copy",    "gif",  "dvvideo", "dv",    "rawvideo", "huffyuv",
                                     "ljpeg",   "zlib", "ffv1",    "none",  "utvideo"};
  return !kFixed.contains(name);
}

TRateControl ProfileRateControl(const QString& extOptions, const QString& encoder) {
  TRateControl rate;
  const TRateScale* scale = RateScaleOf(encoder);
  if (!scale) return rate;
  bool ok = false;
  // A parsable crf line sets the Quality mode with its value clamped to the scale, so crf=60 on
  // libx264 becomes 51. Without one the mode stays BitRate with the scale's default quality. A
  // speed missing from the list becomes empty.
  const int crf = OptionLineValue(extOptions, scale->QualityOption).toInt(&ok);
  rate.Mode = ok ? TRateMode::Quality : TRateMode::BitRate;
  rate.Quality = ok ? std::clamp(crf, scale->Min, scale->Max) : scale->Default;
  const QString speed = OptionLineValue(extOptions, scale->SpeedOption);
  rate.Speed = scale->Speeds.contains(speed) ? speed : QString();
  rate.TargetMB = kDefaultTargetMB;
  return rate;
}

TRateControl ReadRateControl(const TIniFile& settings, const TProfileStore& profile, int code,
                             const QString& encoder) {
  TRateControl rate = ProfileRateControl(profile.Value(code, "ExtOptions", ""), encoder);
  const QString section = FormatSection(code);
  const std::optional<TRateMode> mode = RateModeFromKey(settings.ReadString(section, "paraRateMode", ""));
  // Without a recognised saved paraRateMode, the saved quality, size and speed are ignored too.
  if (!mode) return rate;
  const TRateScale* scale = RateScaleOf(encoder);
  // A mode the encoder cannot take falls back to the bit rate.
  rate.Mode = *mode;
  if (rate.Mode == TRateMode::Quality && !scale) rate.Mode = TRateMode::BitRate;
  if (rate.Mode == TRateMode::TargetSize && !TakesTargetSize(encoder)) rate.Mode = TRateMode::BitRate;
  bool ok = false;
  const int quality = settings.ReadString(section, "paraQuality", "").toInt(&ok);
  // Each saved value replaces the profile's only when it parses and fits. Quality is clamped, a
  // size must be finite and above zero, and a speed must be in the encoder's list.
  if (ok && scale) rate.Quality = std::clamp(quality, scale->Min, scale->Max);
  const double mb = settings.ReadString(section, "paraTargetSize", "").toDouble(&ok);
  if (ok && std::isfinite(mb) && mb > 0) rate.TargetMB = mb;
  const QString speed = settings.ReadString(section, "paraSpeed", "");
  if (scale && scale->Speeds.contains(speed)) rate.Speed = speed;
  return rate;
}

std::vector<TRateKeyValue> RateControlKeys(const TRateControl& rate) {
  return {{"paraRateMode", RateModeKey(rate.Mode)},
          {"paraQuality", QString::number(rate.Quality)},
          {"paraTargetSize", QString::number(rate.TargetMB, 'g', 10)},
          {"paraSpeed", rate.Speed}};
}

int64_t TargetVideoBitRate(double targetMB, double seconds, int64_t audioBitsPerSecond) {
  if (!(targetMB > 0) || !(seconds > 0)) return 0;
  // Containers and the encoders' headers take about half a per cent of a file.
  const double bits = targetMB * 8e6 * 0.995 - static_cast<double>(std::max<int64_t>(audioBitsPerSecond, 0)) * seconds;
  // Example: 100 MB over 600 s with 128000 b/s of audio gives 796e6 bits, minus 76.8e6 for the
  // audio, about 1198666 b/s. A result of 0 means the size cannot be met, and the cap is 2e9.
  if (bits <= 0) return 0;
  return static_cast<int64_t>(std::min(bits / seconds, 2e9));
}

QString OptionLineValue(const QString& lines, const QString& name) {
  for (const QString& line : QString(lines).replace("<CRLF>", "\n").split('\n')) {
    const int eq = line.indexOf('=');
    // Names compare exactly, case kept, after trimming. A line starting with "=" is skipped, and
    // the first matching line wins.
    if (eq > 0 && line.left(eq).trimmed() == name) return line.mid(eq + 1).trimmed();
  }
  return {};
}

QString SetOptionLine(const QString& lines, const QString& name, const QString& value) {
  const QString sep = LineSeparator(lines);
  QStringList kept;
  for (const QString& line : QString(lines).replace("<CRLF>", "\n").split('\n')) {
    const int eq = line.indexOf('=');
    // Every line with the name is removed and blank lines are dropped. The new line goes last, so
    // an empty value simply deletes the option.
    if (eq > 0 && line.left(eq).trimmed() == name) continue;
    if (!line.trimmed().isEmpty()) kept << line;
  }
  if (!value.isEmpty()) kept << name + "=" + value;
  return kept.join(sep);
}

QString ApplyRateOverride(const TRateOverride& override, const QString& encoder, TRateControl& rate) {
  const TRateScale* scale = RateScaleOf(encoder);
  // Overrides are applied in the order quality, size, speed, so when both quality and size are
  // given, size wins as the mode. The first failing check returns its message and keeps any
  // changes already made to rate.
  if (override.Quality) {
    if (!scale) return QString("The encoder %1 has no quality scale; give a target size or use a bit rate").arg(encoder);
    if (*override.Quality < scale->Min || *override.Quality > scale->Max)
      return QString("A quality of %1 is outside %2's scale (%3)").arg(*override.Quality).arg(encoder, scale->Hint);
    rate.Mode = TRateMode::Quality;
    rate.Quality = *override.Quality;
  }
  if (override.TargetMB) {
    if (!TakesTargetSize(encoder)) return QString("The encoder %1 cannot be given a target size").arg(encoder);
    rate.Mode = TRateMode::TargetSize;
    rate.TargetMB = *override.TargetMB;
  }
  if (override.Speed) {
    if (!scale || !scale->Speeds.contains(*override.Speed))
      return QString("The encoder %1 has no speed \"%2\"%3")
          .arg(encoder, *override.Speed, scale ? "; it has " + scale->Speeds.join(", ") : QString());
    rate.Speed = *override.Speed;
  }
  return {};
}
