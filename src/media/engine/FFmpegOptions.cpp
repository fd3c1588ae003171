// The option table: defaults, the dispatcher for one name=value option, the
// option lines of the records and the order in which an output record applies.
#include <algorithm>
#include <map>
#include <set>
#include <cctype>
#include <cmath>
#include <ctime>

#include "media/common/FFmpegLogger.h"
#include "media/engine/FFmpeg.h"
#include "media/loader/FFmpegLoader.h"

namespace {

// Every parse and range error in this file ends here as an FFmpegException, so a bad option stops
// the caller's whole option pass instead of returning an error code.
[[noreturn]] void Fail(const std::string& message) { throw FFmpegException(message); }

// The trimmed text must be consumed completely in base 10: "42 " gives 42, while "", "12x" and
// "1.5" fail. An overflowing number makes std::stoll throw out_of_range, which is caught and
// reported with the same message.
int64_t StrToInt64(const std::string& text) {
  const std::string t = TrimText(text);
  size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(t, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  // used stays 0 both when stoll threw and when nothing was parsed, so one test covers empty,
  // non-numeric and overflowing input.
  if (used == 0 || used != t.size()) Fail("'" + text + "' is not a valid integer value");
  return v;
}

// The value is parsed as 64-bit first, so "3000000000" parses but is then rejected here instead of
// wrapping to a negative int.
int StrToInt(const std::string& text) {
  const int64_t v = StrToInt64(text);
  if (v < INT_MIN || v > INT_MAX) Fail("'" + text + "' is not a valid integer value");
  return static_cast<int>(v);
}

// The same whole-text rule as StrToInt64, through std::stod, so exponents such as "1e3" (1000) are
// accepted.
double StrToFloat(const std::string& text) {
  const std::string t = TrimText(text);
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(t, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // Infinities and NaN would pass every later comparison the wrong way.
  if (used == 0 || used != t.size() || !std::isfinite(v))
    Fail("'" + text + "' is not a valid floating point value");
  return v;
}

// The bounds arrive already as text so that integer, floating point and time options share one
// message; the value is shown trimmed.
[[noreturn]] void OutOfRange(const std::string& option, const std::string& value, const std::string& lo,
                             const std::string& hi) {
  Fail(Format("Invalid value \"%s\" for option \"%s\": must be from %s to %s", TrimText(value).c_str(),
              option.c_str(), lo.c_str(), hi.c_str()));
}

// Every number an option takes has a range: values outside it would overflow
// the arithmetic that uses them.
int IntOption(const std::string& option, const std::string& value, int lo, int hi) {
  const int64_t v = StrToInt64(value);
  // The comparison is done on the 64-bit value, so "5000000000" for a range of 0..INT_MAX reports
  // out of range rather than wrapping before the check.
  if (v < lo || v > hi) OutOfRange(option, value, std::to_string(lo), std::to_string(hi));
  return static_cast<int>(v);
}

int64_t Int64Option(const std::string& option, const std::string& value, int64_t lo, int64_t hi) {
  const int64_t v = StrToInt64(value);
  if (v < lo || v > hi) OutOfRange(option, value, std::to_string(lo), std::to_string(hi));
  return v;
}

double FloatOption(const std::string& option, const std::string& value, double lo, double hi) {
  const double v = StrToFloat(value);
  // Bounds print with %g, so 86400 shows as "86400" and 0.001 as "0.001".
  if (v < lo || v > hi) OutOfRange(option, value, Format("%g", lo), Format("%g", hi));
  return v;
}

// Only the exact text "0" clears a flag; "", " 0" and "false" all set it.
bool FlagValue(const std::string& value) { return value != "0"; }

int64_t ParseDuration(const std::string& option, const std::string& value) {
  int64_t us = 0;
  // With duration mode on, av_parse_time reads seconds or [HH:]MM:SS with fractions into
  // microseconds: "90" and "01:30" both give 90000000.
  if (lavu.av_parse_time(&us, value.c_str(), 1) < 0)
    Fail(Format("Invalid %s specification for %s: %s", "duration", option.c_str(), value.c_str()));
  return us;
}

// Times are bounded so that start + length + offsets stay far from overflow.
constexpr int64_t kMaxTimeUs = static_cast<int64_t>(INT32_MAX) * AV_TIME_BASE;

// Whole seconds print without decimals, so kMaxTimeUs shows as "2147483647 s"; 1 us shows as
// "0.000001 s".
std::string SecondsBoundText(int64_t us) {
  if (us % AV_TIME_BASE == 0) return Format("%lld s", static_cast<long long>(us / AV_TIME_BASE));
  return Format("%.6f s", us / 1e6);
}

int64_t TimeOption(const std::string& option, const std::string& value, int64_t loUs, int64_t hiUs) {
  const int64_t us = ParseDuration(option, value);
  // The bounds are in microseconds but are shown to the user in seconds.
  if (us < loUs || us > hiUs) OutOfRange(option, value, SecondsBoundText(loUs), SecondsBoundText(hiUs));
  return us;
}

// A record's time passes the same check as the option line that names it.
int64_t CheckedTime(const char* option, int64_t us, int64_t loUs, int64_t hiUs) {
  // For example, a record start time of -1 s against lo = 0 reports "-1 s" as the invalid value
  // for "ss".
  if (us < loUs || us > hiUs)
    OutOfRange(option, SecondsBoundText(us), SecondsBoundText(loUs), SecondsBoundText(hiUs));
  return us;
}

// "start,end,q" entries separated by "/": frames from start to end at
// quantizer q (q > 0) or at -q percent of the normal quality (q <= 0).
void CheckRcOverride(const std::string& option, const std::string& value) {
  // Worked example: "0,100,5/200,300,-50" checks start 0, end 100 (at least start), q 5, then
  // start 200, end 300, q -50. An empty value or a trailing "/" yields an entry without a comma
  // and fails.
  size_t pos = 0;
  for (;;) {
    const size_t slash = value.find('/', pos);
    const std::string entry = value.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    const size_t c1 = entry.find(',');
    const size_t c2 = c1 == std::string::npos ? std::string::npos : entry.find(',', c1 + 1);
    if (c1 == std::string::npos) Fail("error parsing rc_override");
    // The end field's lower bound is start, so "100,50,2" fails because the range runs backwards.
    const int start = IntOption(option, entry.substr(0, c1), 0, INT_MAX);
    IntOption(option, entry.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), start,
              INT_MAX);
    // The q field is optional: with only one comma, only start and end are checked.
    if (c2 != std::string::npos) IntOption(option, entry.substr(c2 + 1), -10000, 255);
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
}

// The first character lands in the lowest byte and the fourth in the highest. Each char is widened
// through uint8_t so that bytes above 127 are not sign-extended into the upper bits.
uint32_t FourCC(const std::string& value, const char* kind) {
  if (value.size() != 4) Fail(Format("%s tag parameter must be 4 chars", kind));
  return static_cast<uint32_t>(static_cast<uint8_t>(value[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(value[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(value[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(value[3])) << 24;
}

}  // namespace

// Literal "<CRLF>" markers become real newlines, then the text splits on CR or LF. The empty piece
// between CR and LF is skipped. Names are trimmed and lower-cased, values keep their spaces after
// the first '=', a line without '=' gets an empty value, and duplicates stay in order.
// "VB=800k<CRLF>newvideo" gives ("vb","800k"), ("newvideo","").
std::vector<std::pair<std::string, std::string>> SplitOptionLines(const std::string& text) {
  std::string t = TrimText(text);
  for (size_t p; (p = t.find("<CRLF>")) != std::string::npos;) t.replace(p, 6, "\n");
  std::vector<std::pair<std::string, std::string>> lines;
  size_t start = 0;
  // Using <= lets a last line without a newline be read; empty text yields one empty piece, which
  // is skipped, so the result is empty.
  while (start <= t.size()) {
    size_t end = t.find_first_of("\r\n", start);
    std::string line = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!TrimText(line).empty()) {
      size_t eq = line.find('=');
      std::string name = LowerCase(TrimText(eq == std::string::npos ? line : line.substr(0, eq)));
      std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
      lines.emplace_back(name, value);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

namespace {

// The options that only store a value in the settings: a row each, with
// the value's range. Options with logic of their own are written out in
// ApplyOption.
struct TIntRow {
  const char* Name;
  // A pointer to member lets one loop in ApplySimpleOption store into any int field of the
  // settings.
  int TTranscoderSettings::*Member;
  int Lo, Hi;
};
// Each row's Lo..Hi is enforced by IntOption before storing, so "threads=2000" fails with "must be
// from 0 to 1024".
const TIntRow kIntOptions[] = {
    {"loop_output", &TTranscoderSettings::LoopOutput, -1, INT_MAX},
    {"v", &TTranscoderSettings::Verbosity, -100, 100},
    {"threads", &TTranscoderSettings::ThreadCount, 0, 1024},  // 0 = automatic
    {"vsync", &TTranscoderSettings::VideoSyncMethod, -1, 2},
    {"async", &TTranscoderSettings::AudioSyncMethod, 0, 1000000},
    {"vglobal", &TTranscoderSettings::VideoGlobalHeader, 0, 3},
    {"programid", &TTranscoderSettings::ProgramId, 0, INT_MAX},
    {"copyinkf", &TTranscoderSettings::CopyInitialNonKeyframes, 0, 1},
    {"vdt", &TTranscoderSettings::VideoDiscard, AVDISCARD_NONE, AVDISCARD_ALL},
    {"me_threshold", &TTranscoderSettings::MeThreshold, 0, INT_MAX},
    {"top", &TTranscoderSettings::TopFieldFirst, -1, 1},
    {"dc", &TTranscoderSettings::IntraDcPrecision, 8, 11},
    {"vc", &TTranscoderSettings::VideoChannel, 0, INT_MAX},
    {"vol", &TTranscoderSettings::AudioVolume, 0, 25600},  // 256 = unchanged
};

struct TFloatRow {
  const char* Name;
  double TTranscoderSettings::*Member;
  double Lo, Hi;
};
const TFloatRow kFloatOptions[] = {
    {"adrift_threshold", &TTranscoderSettings::AudioDriftThreshold, 0, 10},
    {"dts_delta_threshold", &TTranscoderSettings::DtsDeltaThreshold, 0, 86400},
    {"muxdelay", &TTranscoderSettings::MuxMaxDelay, 0, 1000},
    {"muxpreload", &TTranscoderSettings::MuxPreload, 0, 1000},
    {"aq", &TTranscoderSettings::AudioQscale, -1000, 100000},
};

// "0" clears a flag, any other value sets it; a row with Always set takes no value.
struct TFlagRow {
  const char* Name;
  bool TTranscoderSettings::*Member;
  // Only "copyts" and "xerror" have Always set; for them even "copyts=0" sets the flag.
  bool Always = false;
};
const TFlagRow kFlagOptions[] = {
    {"dump", &TTranscoderSettings::DoPktDump},        {"hex", &TTranscoderSettings::DoHexDump},
    {"re", &TTranscoderSettings::RateEmu},            {"loop_input", &TTranscoderSettings::LoopInput},
    {"shortest", &TTranscoderSettings::Shortest},     {"intra", &TTranscoderSettings::IntraOnly},
    {"sameq", &TTranscoderSettings::SameQuality},
    {"deinterlace", &TTranscoderSettings::DoDeinterlace}, {"psnr", &TTranscoderSettings::DoPsnr},
    {"qphist", &TTranscoderSettings::QpHist},         {"force_fps", &TTranscoderSettings::ForceFps},
    {"isync", &TTranscoderSettings::InputSync},       {"copyts", &TTranscoderSettings::CopyTs, true},
    {"xerror", &TTranscoderSettings::ExitOnError, true},
};

struct TTextRow {
  const char* Name;
  std::string TTranscoderSettings::*Member;
};
const TTextRow kTextOptions[] = {
    {"passlogfile", &TTranscoderSettings::PassLogFilename}, {"vstats_file", &TTranscoderSettings::VStatsFilename},
    {"tvstd", &TTranscoderSettings::VideoStandard},
    {"vf", &TTranscoderSettings::VFilters},                 {"vfilters", &TTranscoderSettings::VFilters},
};

struct TTimeRow {
  const char* Name;
  int64_t TTranscoderSettings::*Member;
  int64_t LoUs, HiUs;
};
// "ss" must be non-negative, while "itsoffset" may shift input timestamps either way.
const TTimeRow kTimeOptions[] = {
    {"ss", &TTranscoderSettings::StartTime, 0, kMaxTimeUs},
    {"itsoffset", &TTranscoderSettings::InputTsOffset, -kMaxTimeUs, kMaxTimeUs},
};

// Frame limits per stream kind.
const std::pair<const char*, int> kFrameLimitOptions[] = {
    {"vframes", AVMEDIA_TYPE_VIDEO}, {"aframes", AVMEDIA_TYPE_AUDIO}, {"dframes", AVMEDIA_TYPE_DATA}};

// The options that describe the next stream of a kind, by TStreamKind.
struct TKindOptionNames {
  const char *Codec, *Tag, *Language, *Disable, *KindName;
};
// Rows are indexed by the same TStreamKind value as s.Kinds, so their order must follow skVideo,
// skAudio, skSubtitle.
const TKindOptionNames kKindOptions[3] = {{"vcodec", "vtag", "vlang", "vn", "video"},
                                          {"acodec", "atag", "alang", "an", "audio"},
                                          {"scodec", "stag", "slang", "sn", "subtitle"}};

// True when name is one of the rows above (and the value was stored).
bool ApplySimpleOption(TTranscoderSettings& s, const std::string& name, const std::string& value) {
  for (int k = skVideo; k <= skSubtitle; ++k) {
    const TKindOptionNames& o = kKindOptions[k];
    TStreamKindSettings& kind = s.Kinds[k];
    if (name == o.Codec) {
      // "copy" only sets StreamCopy and leaves any earlier CodecName as it was.
      if (value == "copy")
        kind.StreamCopy = true;
      else
        kind.CodecName = value;
      return true;
    }
    // The comma form stores and then returns true; if FourCC throws, nothing is stored.
    if (name == o.Tag) return kind.CodecTag = FourCC(value, o.KindName), true;
    if (name == o.Language) return kind.Language = value, true;
    if (name == o.Disable) return kind.Disable = FlagValue(value), true;
  }
  // Per-kind names are tried before the tables, and the first matching name wins.
  for (const TIntRow& r : kIntOptions)
    if (name == r.Name) return s.*r.Member = IntOption(name, value, r.Lo, r.Hi), true;
  for (const TFloatRow& r : kFloatOptions)
    if (name == r.Name) return s.*r.Member = FloatOption(name, value, r.Lo, r.Hi), true;
  for (const TFlagRow& r : kFlagOptions)
    if (name == r.Name) return s.*r.Member = r.Always || FlagValue(value), true;
  for (const TTextRow& r : kTextOptions)
    if (name == r.Name) return s.*r.Member = value, true;
  for (const TTimeRow& r : kTimeOptions)
    if (name == r.Name) return s.*r.Member = TimeOption(name, value, r.LoUs, r.HiUs), true;
  for (const auto& [n, kind] : kFrameLimitOptions)
    if (name == n) return s.MaxFrames[kind] = IntOption(name, value, 0, INT_MAX), true;
  // fs is a byte count; any non-negative value passes, and 0 means no limit.
  if (name == "fs") return s.LimitFileSize = Int64Option(name, value, 0, INT64_MAX), true;  // bytes; 0 = none
  // false hands the name to the special cases in ApplyOption.
  return false;
}

}  // namespace

// The day count is taken so that 25569.0 lands on the Unix epoch; fractions are parts of a day.
// The zone offset comes from the current moment, not from the given date.
int64_t LocalDateTimeToUnix(double days) {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  long offset = local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0);  // standard time only
  // Example: days 25569.5 with an offset of 3600 gives 43200 - 3600 = 39600 seconds.
  return std::llround((days - 25569.0) * 86400.0 - offset);
}

// Messages go through the shared logger with this instance as the sender.
void TCustomFFmpeg::Log(TLogLevel level, const std::string& text) { FFLogger().Log(this, level, text); }

void TCustomFFmpeg::ResetOptions() {
  // Without the engine libraries nothing is reset: the settings, flags and option contexts keep
  // their previous values.
  if (!AreLoaded(EngineLibraries)) return;
  // The old setup is released before S is replaced, then the option contexts are rebuilt from the
  // fresh settings' SwsFlags.
  ReleaseSetup();
  S = TTranscoderSettings{};
  JoinMode = false;
  Running = false;
  StopRequested = false;
  Finished = false;
  TerminateNotified = false;
  ExceptionRaised = false;
  ExceptionMsg.clear();
  TotalDuration = -1;
  HookFrameCount = 0;
  ClearOptionContexts(opts_);
  AllocOptionContexts(opts_, S.SwsFlags);
  optsAllocated_ = true;
}

void TCustomFFmpeg::SetGenericOption(const std::string& name, const std::string& value,
                                     bool warnLowBitrate) {
  TSetOptionResult result;
  // The default codec, format and scaler contexts are tried first; only when they do not take the
  // name do the encoder and muxer searches below run.
  if (SetDefaultOption(opts_, name, value, &result)) {
    if (warnLowBitrate) {
      // "ab" is checked against the audio context and every other name against the video one; a
      // bit rate under 1000 only warns and is still kept, as in "vb=800".
      const AVCodecContext* c = opts_.CodecOpts[name == "ab" ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO];
      if (c && c->bit_rate < 1000)
        Log(llWarning,
            "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
    }
    return;
  }
  // Only a known name with a rejected value fails here; any other unsuccessful result falls
  // through to the searches below.
  if (result == TSetOptionResult::Invalid)
    Fail(Format("Invalid value \"%s\" for option \"%s\"", value.c_str(), name.c_str()));
  // An encoder's own option ("preset", "crf") is kept for the next stream
  // that uses that encoder.
  for (int kind = skVideo; kind <= skSubtitle; ++kind) {
    const std::string& codecName = S.Kinds[kind].CodecName;
    if (codecName.empty()) continue;
    const AVCodec* codec = lavc.avcodec_find_encoder_by_name(codecName.c_str());
    if (!codec || !codec->priv_class) continue;
    const AVClass* cls = codec->priv_class;
    // AV_OPT_SEARCH_FAKE_OBJ lets av_opt_find look up options on a class without creating the
    // encoder.
    if (lavu.av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) {
      S.PrivateOptions[kind].emplace_back(name, value);
      return;
    }
  }
  // The muxer's own options ("movflags", "muxrate").
  const AVOutputFormat* muxer =
      !S.FormatName.empty() ? lavf.av_guess_format(S.FormatName.c_str(), nullptr, nullptr)
      : !S.PendingOutputName.empty() ? lavf.av_guess_format(nullptr, S.PendingOutputName.c_str(), nullptr)
                                     : nullptr;
  if (muxer && muxer->priv_class) {
    const AVClass* cls = muxer->priv_class;
    if (lavu.av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) {
      S.FormatPrivateOptions.emplace_back(name, value);
      return;
    }
  }
  // A silently ignored option would convert with settings nobody asked for.
  Fail(Format("Unrecognized option '%s'", name.c_str()));
}

void TCustomFFmpeg::AddBitstreamFilter(int kind, const std::string& value) {
  // Only the part before '=' is checked as a filter name; an empty value or one starting with '='
  // is ignored without an error.
  if (value.empty() || value[0] == '=') return;
  const std::string name = value.substr(0, value.find('='));
  if (!lavc.av_bsf_get_by_name(name.c_str())) Fail(Format("Unknown bitstream filter %s", name.c_str()));
  S.PendingBsfs[kind].push_back(value);
}

void TCustomFFmpeg::ApplyOption(const std::string& name, const std::string& value) {
  const std::string& n = name;
  static const char* kIgnored[] = {"L",   "h",         "version", "formats", "codecs", "bsfs",
                                   "protocols", "filters", "i", "y", "benchmark", "timelimit"};
  // These names are accepted and logged but never stored.
  for (const char* ignored : kIgnored)
    if (n == ignored) {
      Log(llInfo, "Do nothing: option - " + n);
      return;
    }
  // Names found in the tables never reach the chain below.
  if (ApplySimpleOption(S, n, value)) return;
  if (n == "loglevel") {
    try {
      // The logger's exception is rethrown with the same text as an FFmpegException, like every
      // other error here.
      FFLogger().SetLogLevelByName(value);
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  } else if (n == "f") {
    S.FormatName = value;
    if (value == "pgmyuv") {
      S.FormatName = "image2";
      S.UsingPgmYuv = true;
      Log(llInfo, "pgmyuv format is deprecated, use image2");
    }
  } else if (n == "map") {
    // The form is file.stream with an optional sync file.stream; after each number exactly one
    // separator character is skipped, so "0:1" and "0.1" both give file 0, stream 1. strtol base 0
    // also accepts hex and octal prefixes.
    if (S.StreamMaps.size() >= MAX_STREAM_MAPS) Fail("too many stream maps");
    TStreamMap m;
    const char* p = value.c_str();
    char* end = nullptr;
    m.FileIndex = static_cast<int>(strtol(p, &end, 0));
    p = *end ? end + 1 : end;
    m.StreamIndex = static_cast<int>(strtol(p, &end, 0));
    if (*end) {
      p = end + 1;
      m.SyncFileIndex = static_cast<int>(strtol(p, &end, 0));
      p = *end ? end + 1 : end;
      m.SyncStreamIndex = static_cast<int>(strtol(p, &end, 0));
    } else {
      // Without a sync part, the stream syncs to itself.
      m.SyncFileIndex = m.FileIndex;
      m.SyncStreamIndex = m.StreamIndex;
    }
    S.StreamMaps.push_back(m);
  } else if (n == "map_meta_data") {
    if (S.MetaDataMaps.size() >= MAX_FILES) Fail("too many metadata maps");
    char* end = nullptr;
    // "out:in" as two numbers; without a separator, in becomes 0, so "1" maps 1 from 0.
    int out = static_cast<int>(strtol(value.c_str(), &end, 0));
    int in = *end ? static_cast<int>(strtol(end + 1, nullptr, 0)) : 0;
    S.MetaDataMaps.emplace_back(out, in);
  } else if (n == "t") {
    // The recording time must be at least 1 us; the total duration used for progress follows it.
    S.RecordingTime = TimeOption(n, value, 1, kMaxTimeUs);
    TotalDuration = S.RecordingTime;
  } else if (n == "itsscale") {
    size_t colon = value.find(':');
    // Without a colon, substr takes the whole value as the stream index and the scale stays 1.0;
    // "1:2.5" sets stream 1 to 2.5.
    int stream = StrToInt(value.substr(0, colon));
    if (stream < 0 || stream >= MAX_STREAMS) Fail(Format("stream index over MAX_STREAMS(%d)", MAX_STREAMS));
    S.InputTsScale[stream] = colon == std::string::npos ? 1.0 : FloatOption(n, value.substr(colon + 1), 0.001, 1000);
  } else if (n == "timestamp") {
    int64_t us = 0;
    // Date mode: av_parse_time gives microseconds since the epoch, rounded here to whole seconds
    // (1500000 gives 2).
    if (lavu.av_parse_time(&us, value.c_str(), 0) < 0)
      Fail(Format("Invalid %s specification for %s: %s", "date", n.c_str(), value.c_str()));
    S.RecordingTimestamp = std::llround(us / 1000000.0);
  } else if (n == "metadata") {
    // Only the first '=' splits, so a value may itself contain '='.
    size_t eq = value.find('=');
    if (eq == std::string::npos) Fail("Missing =");
    S.Metadata.emplace_back(value.substr(0, eq), value.substr(eq + 1));
  } else if (n == "target") {
    std::string t = TrimText(value), norm = "auto";
    // A norm prefix is cut off without its dash: "pal-dvd" gives norm "pal" and type "dvd"; with
    // no prefix the norm stays "auto" and "ntsc" is the default norm.
    for (const char* prefix : {"pal-", "ntsc-", "film-"})
      if (t.rfind(prefix, 0) == 0) {
        norm = std::string(prefix, strlen(prefix) - 1);
        t = t.substr(strlen(prefix));
      }
    ApplyTarget(t, norm, "ntsc");
  } else if (n == "b" || n == "vb" || n == "ab") {
    // Today's "b" option belongs to audio too; here it means video, as "vb".
    SetGenericOption(n == "b" ? "vb" : n, value, true);
  } else if (n == "r") {
    AVRational rate;
    // av_parse_video_rate takes "25", "30000/1001" or a named rate; FrameRateGiven records that
    // the rate was given explicitly.
    if (lavu.av_parse_video_rate(&rate, value.c_str()) < 0) Fail("Incorrect frame rate");
    S.FrameRate = rate;
    S.FrameRateGiven = true;
  } else if (n == "s") {
    int w = 0, h = 0;
    // Takes "640x480" or a named size abbreviation.
    if (lavu.av_parse_video_size(&w, &h, value.c_str()) < 0) Fail("Incorrect frame size");
    S.FrameWidth = w;
    S.FrameHeight = h;
  } else if (n == "aspect") {
    double ar = 0;
    size_t colon = value.find(':');
    // "16:9" gives about 1.778; a zero or negative denominator yields 0, which fails the range
    // check below.
    if (colon != std::string::npos) {
      double x = StrToFloat(value.substr(0, colon)), y = StrToFloat(value.substr(colon + 1));
      ar = y > 0 ? x / y : 0;
    } else {
      ar = StrToFloat(value);
    }
    if (!(ar >= 0.01 && ar <= 100)) Fail("Incorrect aspect ratio specification.");
    S.FrameAspectRatio = ar;
  } else if (n == "pix_fmt") {
    if (value == "list") {
      // "list" only logs the formats and returns without changing the setting; a missing
      // av_get_bits_per_pixel prints 0 bits.
      for (int f = 0; f < AV_PIX_FMT_NB; ++f)
        if (const AVPixFmtDescriptor* d = lavu.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f)))
          Log(llInfo, Format("%-16s planes=%d bits=%d", d->name, d->nb_components,
                             lavu.av_get_bits_per_pixel ? lavu.av_get_bits_per_pixel(d) : 0));
      return;
    }
    AVPixelFormat f = lavu.av_get_pix_fmt(value.c_str());
    if (f == AV_PIX_FMT_NONE) Fail("Unknown pixel format requested for pix_fmt: " + value);
    S.FramePixFmt = f;
  } else if (n == "sample_fmt") {
    if (value == "list") {
      for (int f = 0; f < AV_SAMPLE_FMT_NB; ++f)
        Log(llInfo, Format("%-8s %d bits", lavu.av_get_sample_fmt_name(static_cast<AVSampleFormat>(f)),
                           8 * lavu.av_get_bytes_per_sample(static_cast<AVSampleFormat>(f))));
      return;
    }
    const AVSampleFormat f = lavu.av_get_sample_fmt(value.c_str());
    if (f == AV_SAMPLE_FMT_NONE) Fail("Unknown sample format requested for sample_fmt: " + value);
    S.AudioSampleFmt = f;
  } else if (n == "croptop" || n == "cropbottom") {
    int band = IntOption(n, value, 0, INT_MAX);
    // The band is checked against the current height, and that height shrinks by each band: at
    // 480, croptop=16 leaves 464, so cropbottom=464 then fails. While FrameHeight is still 0, any
    // positive band fails.
    if (band > 0 && band >= S.FrameHeight)
      Fail("Vertical crop dimensions are outside the range of the original image.\n"
           "Remember to crop first and scale second.");
    Log(llWarning, std::string(n == "croptop" ? "CropTop" : "CropBottom") +
                       " is deprecated in favor of the crop avfilter");
    (n == "croptop" ? S.FrameTopBand : S.FrameBottomBand) = band;
    S.FrameHeight -= band;
  } else if (n == "cropleft" || n == "cropright") {
    int band = IntOption(n, value, 0, INT_MAX);
    if (band > 0 && band >= S.FrameWidth)
      Fail("Horizontal crop dimensions are outside the range of the original image.\n"
           "Remember to crop first and scale second.");
    Log(llWarning, std::string(n == "cropleft" ? "CropLeft" : "CropRight") +
                       " is deprecated in favor of the crop avfilter");
    (n == "cropleft" ? S.FrameLeftBand : S.FrameRightBand) = band;
    S.FrameWidth -= band;
  } else if (n == "padtop" || n == "padbottom" || n == "padleft" || n == "padright" || n == "padcolor") {
    // Padding is refused outright and points the user at the pad filter.
    Fail("Please use vfilters=pad");
  } else if (n == "qscale") {
    double q = StrToFloat(value);
    // The negated test keeps the range at greater than 0 up to 255.
    if (!(q > 0 && q <= 255)) Fail("qscale must be > 0.0 and <= 255");
    S.VideoQscale = q;
  } else if (n == "rc_override") {
    CheckRcOverride(n, value);
    // The text is only validated; it is stored as given.
    S.RcOverride = value;
  } else if (n == "pass") {
    int pass = StrToInt(value);
    if (pass != 1 && pass != 2) Fail("pass number can be only 1 or 2");
    S.DoPass = pass;
  } else if (n == "vstats") {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char hhnnss[16];
    strftime(hhnnss, sizeof hhnnss, "%H%M%S", &tm);
    // The file name uses the local time, so 14:05:09 gives "vstats_140509.log" in the program
    // folder. Whichever of this and "vstats_file" comes later wins.
    S.VStatsFilename = Format("%svstats_%s.log", ProgramFolder().c_str(), hhnnss);
  } else if (n == "vhook") {
    // A non-zero result from AddFrameHook is a failure; frame hooks are switched on only after a
    // successful add.
    if (AddFrameHook(FrameHooks, SplitHookWords(value)) != 0) Fail("Failed to add video hook function: " + value);
    UseFrameHooks = true;
  } else if (n == "intra_matrix" || n == "inter_matrix") {
    std::vector<uint16_t> m;
    size_t pos = 0;
    // Exactly 64 values from 1 to 255 separated by commas are required. Fewer values, an empty
    // item or a stray character fails with the index reached; text after the 64th value is not
    // read.
    for (int i = 0; i < 64; ++i) {
      size_t comma = value.find(',', pos);
      std::string item = value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      char* end = nullptr;
      long v = strtol(item.c_str(), &end, 10);
      if (item.empty() || *end || v < 1 || v > 255 || (comma == std::string::npos && i < 63))
        Fail(Format("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
      m.push_back(static_cast<uint16_t>(v));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    (n == "intra_matrix" ? S.IntraMatrix : S.InterMatrix) = m;
  } else if (n == "newvideo") {
    // Each new-stream option adds a stream to the most recently added output file.
    NewStreamOption(AVMEDIA_TYPE_VIDEO);
  } else if (n == "streamid") {
    size_t colon = value.find(':');
    // "index:value" needs a non-empty part on both sides of the colon; "0:33" gives the first
    // stream id 33.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= value.size())
      Fail(Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                  value.c_str(), n.c_str()));
    int index = StrToInt(value.substr(0, colon));
    if (index < 0 || index >= MAX_STREAMS)
      Fail(Format("Invalid value \"%s\" for option \"%s\", the index must be 0 to %d", value.c_str(),
                  n.c_str(), MAX_STREAMS - 1));
    S.StreamIdMap[index] = IntOption(n, value.substr(colon + 1), 0, INT_MAX);
  } else if (n == "ar") {
    int v = IntOption(n, value, 0, 1000000);  // 0 keeps the rate
    // 0 passes the range but leaves both the rate and its Given flag untouched.
    if (v > 0) S.AudioSampleRate = v, S.AudioSampleRateGiven = true;
  } else if (n == "ac") {
    int v = IntOption(n, value, 0, 64);  // 0 keeps the channels
    if (v > 0) S.AudioChannels = v, S.AudioChannelsGiven = true;
  } else if (n == "newaudio") {
    NewStreamOption(AVMEDIA_TYPE_AUDIO);
  } else if (n == "newsubtitle") {
    NewStreamOption(AVMEDIA_TYPE_SUBTITLE);
  } else if (n == "absf") {
    // The bitstream filter index is 0 for video, 1 for audio and 2 for subtitles, as in the
    // pending filter lists.
    AddBitstreamFilter(1, value);
  } else if (n == "vbsf") {
    AddBitstreamFilter(0, value);
  } else if (n == "sbsf") {
    AddBitstreamFilter(2, value);
  } else if (n == "apre" || n == "vpre" || n == "spre" || n == "fpre") {
    // ApplyPreset receives only the kind letter: 'a', 'v', 's' or 'f'.
    ApplyPreset(n[0], value);
  } else {
    // Anything not matched above must be known to a codec, an encoder or a muxer, or
    // SetGenericOption throws.
    SetGenericOption(n, value);
  }
}

void TCustomFFmpeg::NewStreamOption(AVMediaType type) {
  // An output file must already exist, since the stream is attached to the last one.
  if (outputFiles_.empty()) Fail("At least one output file must be specified");
  NewStream(static_cast<int>(outputFiles_.size()) - 1, type);
}

void TCustomFFmpeg::ApplyOptionLines(const std::string& text, bool forInput) {
  for (const auto& line : SplitOptionLines(text)) {
    // Plain names: clang before 16 cannot capture a structured binding in a lambda.
    const std::string& name = line.first;
    const std::string& value = line.second;
    static const char* kAlwaysSkipped[] = {"newvideo", "newaudio", "newsubtitle", "apre",
                                           "vpre",     "spre",     "vfilters",    "vf"};
    // New-stream markers, presets and filter lines are never applied from here: ApplyOutputRecord
    // and ApplyNewStreamLines apply them through their defaults so that each stream gets its own.
    if (std::find_if(std::begin(kAlwaysSkipped), std::end(kAlwaysSkipped),
                     [&](const char* s) { return name == s; }) != std::end(kAlwaysSkipped))
      continue;
    // For an output, codecs and the frame size come from the record's defaults instead, applied in
    // a fixed order around the lines.
    if (!forInput && (name == "acodec" || name == "vcodec" || name == "scodec" || name == "s")) continue;
    ApplyOption(name, value);
  }
}

void TCustomFFmpeg::ApplyInputRecord(const TInputOptions& o) {
  // Lines go first, so the record's format, start time and program override the same option given
  // as a line; a negative ProgramID leaves the setting as it is.
  ApplyOptionLines(o.ExtOptions, true);
  if (!o.FileFormat.empty()) ApplyOption("f", o.FileFormat);
  if (o.StartTime != AV_NOPTS_VALUE) S.StartTime = CheckedTime("ss", o.StartTime, 0, kMaxTimeUs);
  if (o.ProgramID >= 0) S.ProgramId = o.ProgramID;
}

namespace {
// The default entries and pending list of one output record (see
// ApplyOutputRecord); kept between the record and its new-stream lines.
struct OutputDefaults {
  // def holds one value per key, taken from the record's field or else from its first non-empty
  // line; pending keeps every non-empty line for those keys in text order.
  std::map<std::string, std::string> def;
  std::vector<std::pair<std::string, std::string>> pending;
};
OutputDefaults BuildOutputDefaults(const TOutputOptions& o) {
  OutputDefaults d;
  d.def = {{"acodec", o.AudioCodec},  {"vcodec", o.VideoCodec},  {"scodec", o.SubtitleCodec},
           {"apre", o.AudioPreset},   {"vpre", o.VideoPreset},   {"spre", o.SubtitlePreset},
           {"s", o.FrameSize},        {"vf", o.VideoFilters}};
  // name is copied by value so that "vfilters" can be renamed to "vf" before the lookup.
  for (auto [name, value] : SplitOptionLines(o.ExtOptions)) {
    if (name == "vfilters") name = "vf";
    if (!d.def.count(name) || value.empty()) continue;
    // A record field wins over lines: with VideoCodec empty and lines "vcodec=a" and "vcodec=b",
    // def is "a" and pending holds both.
    if (d.def[name].empty()) d.def[name] = value;
    d.pending.emplace_back(name, value);
  }
  return d;
}
}  // namespace

void TCustomFFmpeg::ApplyOutputRecord(const TOutputOptions& o) {
  OutputDefaults d = BuildOutputDefaults(o);
  S.PendingOutputName = o.FileName;
  // Only targets 1 to 3 are applied; TargetNorm 1 means pal and 2 means ntsc, with any other value
  // meaning auto. The target comes first so that later settings can override it.
  if (o.Target >= 1 && o.Target <= 3) {
    static const char* kTypes[] = {"", "vcd", "svcd", "dvd"};
    const char* norm = o.TargetNorm == 1 ? "pal" : o.TargetNorm == 2 ? "ntsc" : "auto";
    ApplyTarget(kTypes[o.Target], norm, o.TargetDefaultNorm == 1 ? "pal" : "ntsc");
  }
  // Codecs are set before the lines, so encoder-private options in those lines find their encoder
  // in SetGenericOption.
  for (const char* n : {"acodec", "vcodec", "scodec"})
    if (!d.def[n].empty()) ApplyOption(n, d.def[n]);
  for (const char* n : {"apre", "vpre", "spre"})
    if (!d.def[n].empty()) ApplyOption(n, d.def[n]);
  ApplyOptionLines(o.ExtOptions, false);
  // Fields the record always applies would otherwise undo the same option
  // given as a line; the line wins.
  std::set<std::string> lineNames;
  for (const auto& line : SplitOptionLines(o.ExtOptions)) lineNames.insert(line.first);
  // always(name) is true only when no line names it, so a line "async=1" keeps the record's
  // AudioSyncMethod from overwriting it.
  auto always = [&](const char* name) { return !lineNames.count(name); };

  auto setIf = [&](bool when, const char* name, const std::string& value) {
    if (when) ApplyOption(name, value);
  };
  // These numbers go straight to SetGenericOption, skipping the tables and special cases in
  // ApplyOption.
  auto generic = [&](bool when, const char* name, long long value) {
    if (when) SetGenericOption(name, std::to_string(value));
  };
  setIf(!o.FileFormat.empty(), "f", o.FileFormat);
  generic(o.PacketSize > 0, "packetsize", o.PacketSize);
  generic(o.MuxRate > 0, "muxrate", o.MuxRate);
  // Record values above 0 replace the settings directly without FloatOption, so the upper limit is
  // checked here.
  if (o.MuxMaxDelay > 0) S.MuxMaxDelay = o.MuxMaxDelay;
  if (o.MuxPreload > 0) S.MuxPreload = o.MuxPreload;
  if (!(S.MuxMaxDelay <= 1000)) Fail("Invalid value for option \"muxdelay\": must be from 0 to 1000");
  if (!(S.MuxPreload <= 1000)) Fail("Invalid value for option \"muxpreload\": must be from 0 to 1000");
  if (o.DisableAudio) S.Kinds[skAudio].Disable = true;
  // Record numbers pass the same range checks as option lines.
  setIf(o.AudioVolume >= 0, "vol", std::to_string(o.AudioVolume));
  setIf(o.AudioChannels > 0, "ac", std::to_string(o.AudioChannels));
  setIf(o.AudioSampleRate > 0, "ar", std::to_string(o.AudioSampleRate));
  generic(o.AudioBitrate > 0, "ab", o.AudioBitrate);
  generic(o.AudioBitrateTolerance > 0, "abt", o.AudioBitrateTolerance);
  // The language is copied even when empty, unless a line named "alang" exists.
  if (always("alang")) S.Kinds[skAudio].Language = o.AudioLanguage;
  if (always("async")) ApplyOption("async", std::to_string(o.AudioSyncMethod));
  setIf(!o.AudioTag.empty(), "atag", o.AudioTag);
  if (o.DisableVideo) S.Kinds[skVideo].Disable = true;
  setIf(!o.FrameRate.empty(), "r", o.FrameRate);
  setIf(!o.AspectRatio.empty(), "aspect", o.AspectRatio);
  setIf(o.CropTop > 0, "croptop", std::to_string(o.CropTop));
  setIf(o.CropBottom > 0, "cropbottom", std::to_string(o.CropBottom));
  setIf(o.CropLeft > 0, "cropleft", std::to_string(o.CropLeft));
  setIf(o.CropRight > 0, "cropright", std::to_string(o.CropRight));
  generic(o.GOPSize > 0, "g", o.GOPSize);
  generic(o.VideoBitrate > 0, "vb", o.VideoBitrate);
  generic(o.VideoMaxRate > 0, "maxrate", o.VideoMaxRate);
  generic(o.VideoMinRate > 0, "minrate", o.VideoMinRate);
  generic(o.VideoBitrateTolerance > 0, "bt", o.VideoBitrateTolerance);
  generic(o.VideoBufSize > 0, "bufsize", o.VideoBufSize);
  // Sent through ApplyOption, so the record's value must lie in -1..2 like a "vsync" line.
  if (always("vsync")) ApplyOption("vsync", std::to_string(o.VideoSyncMethod));
  setIf(!o.VideoTag.empty(), "vtag", o.VideoTag);
  if (always("vlang")) S.Kinds[skVideo].Language = o.VideoLanguage;
  if (o.DisableSubtitle) S.Kinds[skSubtitle].Disable = true;
  if (always("slang")) S.Kinds[skSubtitle].Language = o.SubtitleLanguage;
  if (always("isync")) S.InputSync = o.InputSync;
  // Record flags like this one only set the setting, never clear it.
  if (o.CopyTimestamps) S.CopyTs = true;
  // These come after the lines, so a record time overrides an "ss" or "t" line.
  if (o.StartTime != AV_NOPTS_VALUE) S.StartTime = CheckedTime("ss", o.StartTime, 0, kMaxTimeUs);
  if (o.RecordingTime != AV_NOPTS_VALUE) {
    S.RecordingTime = CheckedTime("t", o.RecordingTime, 1, kMaxTimeUs);
    TotalDuration = o.RecordingTime;
  }
  const TStreamInfo& m = o.Metadata;
  // 0 means now and a positive value is a day count; a negative value keeps what a "timestamp"
  // line set.
  if (m.Timestamp == 0) S.RecordingTimestamp = time(nullptr);
  if (m.Timestamp > 0) S.RecordingTimestamp = LocalDateTimeToUnix(m.Timestamp);
  if (m.Year > 0) S.Metadata.emplace_back("year", std::to_string(m.Year));
  if (m.Track > 0) S.Metadata.emplace_back("track", std::to_string(m.Track));
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &m.Title},   {"author", &m.Author}, {"copyright", &m.Rights},
      {"comment", &m.Comment}, {"album", &m.Album},  {"genre", &m.Genre}};
  // Metadata is a list, so a record entry and a "metadata" line with the same key are both kept.
  for (auto [key, value] : texts)
    if (!value->empty()) S.Metadata.emplace_back(key, *value);
  // Frame size and filters are applied last, after every other record field.
  if (!d.def["s"].empty()) ApplyOption("s", d.def["s"]);
  if (!d.def["vf"].empty()) ApplyOption("vf", d.def["vf"]);
}

// Each new-stream line takes the next pending line for each of its keys, or else the record
// default. With "vcodec=a", "vcodec=b" and three "newvideo" lines, the new streams get a, b, then
// a again. Pending lines are taken in text order, wherever they stand relative to the markers.
void TCustomFFmpeg::ApplyNewStreamLines(const TOutputOptions& o) {
  OutputDefaults d = BuildOutputDefaults(o);
  auto take = [&](const char* n) {
    for (auto it = d.pending.begin(); it != d.pending.end(); ++it)
      if (it->first == n) {
        std::string value = it->second;
        // The loop returns right after the erase, so the erased iterator is never used again.
        d.pending.erase(it);
        ApplyOption(n, value);
        return;
      }
    if (!d.def[n].empty()) ApplyOption(n, d.def[n]);
  };
  for (const auto& [name, value] : SplitOptionLines(o.ExtOptions)) {
    if (name == "newaudio") {
      take("acodec"), take("apre");
      ApplyOption("newaudio", "");
    } else if (name == "newvideo") {
      take("vcodec"), take("vpre"), take("s"), take("vf");
      ApplyOption("newvideo", "");
    } else if (name == "newsubtitle") {
      take("scodec"), take("spre");
      ApplyOption("newsubtitle", "");
    }
  }
}
