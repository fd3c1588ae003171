/*
 * Defines the table of para* keys and reads one format's choice with it. Each key names where its
 * value is read, its default, and the TFormatChoice member it fills. ReadFormatChoice copies the
 * profile's own values, then walks the table: Choice keys come through TFormatChoiceReader,
 * Fallback keys straight from the profile, and H264Extra keys are skipped.
 */
#include "jobs/settings/FormatChoice.h"

const std::vector<TParaKey>& ParaKeys() {
  using enum TParaUse;
  using F = TFormatChoice;
  // paraSampleRate, paraAudioBitRate and paraVideoBitRate appear twice: once as the user's choice
  // and once as the profile's fallback, each filling a different field.
  static const std::vector<TParaKey> kKeys = {
      {"paraVideoSize", Choice, "null", &F::VideoSize, nullptr, "frame size \"WxH\" or \"as source\""},
      {"paraVideoBitRate", Choice, "512", &F::VideoBitRate, nullptr, "video kbit/s or \"as source\""},
      {"paraFrameRate", Choice, "29.97", &F::FrameRate, nullptr, "pictures/s or \"as source\""},
      {"parazoom", Choice, "lbox", &F::Zoom, nullptr, "\"full\", \"lbox\", \"pan\" or \"center\""},
      {"paraVideoEncoder", Choice, "", &F::VideoEncoder, nullptr, "encoder name; empty for an audio-only format"},
      {"paraSampleRate", Choice, "44100", &F::SampleRate, nullptr, "Hz or \"as source\""},
      {"paraAudioBitRate", Choice, "128", &F::AudioBitRate, nullptr, "audio kbit/s or \"as source\""},
      {"paraChannel", Choice, "2", &F::Channel, nullptr, "channels or \"as source\""},
      {"paraVolume", Choice, "3", &F::Volume, nullptr, "volume, 256 = unchanged"},
      {"paraAudioEncoder", Choice, nullptr, nullptr, &F::AudioEncoder, "encoder name; empty = no sound"},
      {"paraSampleRate", Fallback, "44100", &F::ProfileSampleRate, nullptr, "Hz, or \"as source\" (audio-only: none)"},
      {"paraAudioBitRate", Fallback, "128", &F::ProfileAudioBitRate, nullptr, "kbit/s, or \"as source\" (audio-only: none)"},
      {"paraVideoBitRate", Fallback, "256", &F::ProfileVideoBitRate, nullptr, "kbit/s, or \"as source\" for none"},
      {"paraBitExact", H264Extra, nullptr, nullptr, nullptr, "\"true\" to copy"},
      {"paraMaxBitrate", H264Extra, nullptr, nullptr, nullptr, "whole number above 0"},
      {"paraBufferSize", H264Extra, nullptr, nullptr, nullptr, "whole number above 0"},
      {"paraLevel", H264Extra, nullptr, nullptr, nullptr, "whole number above 0"},
      {"paraQscale", H264Extra, nullptr, nullptr, nullptr, "whole number above 0"},
      {"paraGop", H264Extra, nullptr, nullptr, nullptr, "whole number above 0"},
      {"paraCoder", H264Extra, nullptr, nullptr, nullptr, "whole number, 0 or more"},
  };
  return kKeys;
}

TFormatChoice ReadFormatChoice(const TIniFile& settings, const TProfileStore& profile, int code) {
  TFormatChoice c;
  c.Code = code;
  c.Format = profile.Format(code);
  c.FileExt = profile.FileExt(code);
  c.ExtOptions = profile.Value(code, "ExtOptions", "");
  c.SampleRateList = profile.Value(code, "SampleRate", "null");
  c.AudioBitRateList = profile.Value(code, "AudioBitRate", "null");
  c.VideoBitRateList = profile.Value(code, "VideoBitRate", "null");
  const TFormatChoiceReader choices(settings, profile, code);
  for (const TParaKey& key : ParaKeys()) {
    if (key.Use == TParaUse::H264Extra) continue;
    std::optional<QString> value =
        key.Use == TParaUse::Choice ? choices.Find(key.Name) : profile.Find(code, key.Name);
    // A default fills in only for a missing key, so a key present but empty stays empty.
    // paraAudioEncoder has no default and fills only the optional field, so a missing encoder
    // stays nullopt.
    if (!value && key.Default) value = QString(key.Default);
    if (key.Field) c.*key.Field = value.value_or(QString());
    if (key.OptionalField) c.*key.OptionalField = value;
  }
  // Rate control is read last because it needs the video encoder that the loop has just filled in.
  c.Rate = ReadRateControl(settings, profile, code, c.VideoEncoder);
  return c;
}
