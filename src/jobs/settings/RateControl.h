// How a format's video spends its bits: a constant quality on the encoder's
// own scale, a bit rate, or a size the file should come to; and how much time
// the encoder may take (its speed presets). The choice is stored in the
// format's section of the settings file beside the other para* keys; a
// format never saved follows its profile's option lines.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "jobs/settings/IniFile.h"
#include "jobs/settings/ProfileStore.h"

enum class TRateMode { BitRate, Quality, TargetSize };

// The words stored for a mode ("bitrate", "quality", "size") and back.
QString RateModeKey(TRateMode mode);
std::optional<TRateMode> RateModeFromKey(const QString& key);
// What the dialog's list shows: "Bit rate", "Quality", "Target size", in that order.
const QStringList& RateModeItems();

// An encoder's constant-quality scale and speed presets.
struct TRateScale {
  QString Encoder;         // library name: "libx264", "libx265", "libsvtav1", "libvpx-vp9"
  QString QualityOption;   // the option line's name: "crf"
  int Min = 0, Max = 0, Default = 0;
  QString SpeedOption;     // "preset" or "cpu-used"
  QStringList Speeds;      // fastest first
  QString DefaultSpeed;
  // Whether the encoder keeps statistics for a second pass; without, a
  // target size takes an ordinary first encode that corrects the bit rate.
  bool PassStatistics = true;
  // "0-51, lower is better; 18-28 usual" for the dialog.
  QString Hint;
};
// The scale of an encoder by library name or by the name the dialog shows
// ("h264", "h265", "av1", "vp9"); nullptr for an encoder without one.
const TRateScale* RateScaleOf(const QString& encoder);

// Whether a video encoder can be given a size to reach (bit-rate encoders
// that take a rate: not stream copy, GIF, DV or the lossless ones).
bool TakesTargetSize(const QString& encoder);

// A format's rate choice.
struct TRateControl {
  TRateMode Mode = TRateMode::BitRate;
  int Quality = 0;        // on the encoder's scale; 0 when it has none
  double TargetMB = 0;    // megabytes of 1,000,000 bytes per file
  QString Speed;          // a preset of the encoder; empty: the encoder's own default
};

// What the profile's option lines ask: quality when they hold a crf line
// (with that value and their preset), else bit rate.
TRateControl ProfileRateControl(const QString& extOptions, const QString& encoder);
// The saved choice of a format where its keys are stored, else the profile's.
TRateControl ReadRateControl(const TIniFile& settings, const TProfileStore& profile, int code, const QString& encoder);
// A run's own choice over the saved one (the command line's).
struct TRateOverride {
  std::optional<int> Quality;
  std::optional<double> TargetMB;
  std::optional<QString> Speed;
  bool Empty() const { return !Quality && !TargetMB && !Speed; }
};
// Applies override to rate for encoder; the reason when the encoder cannot
// take it (no quality scale, a quality outside it, a speed it lacks), else empty.
QString ApplyRateOverride(const TRateOverride& override, const QString& encoder, TRateControl& rate);

// The keys written for a choice, in the format's section.
struct TRateKeyValue {
  const char* Key;
  QString Value;
};
std::vector<TRateKeyValue> RateControlKeys(const TRateControl& rate);
inline constexpr double kDefaultTargetMB = 100;

// The video bit rate (bits/s) that brings a file of seconds to targetMB,
// the sound (audioBitsPerSecond) and the container's share taken off first.
// 0 when the sound alone would fill it.
int64_t TargetVideoBitRate(double targetMB, double seconds, int64_t audioBitsPerSecond);

// The value of the first line named name in option lines ("<CRLF>"- or
// "\n"-separated); empty when there is none.
QString OptionLineValue(const QString& lines, const QString& name);

// Replaces in option lines ("<CRLF>"-separated, as the profile stores them,
// or "\n"-separated) every line named name by name=value; appends it when
// there was none. An empty value removes the lines.
QString SetOptionLine(const QString& lines, const QString& name, const QString& value);
