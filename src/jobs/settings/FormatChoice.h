// A format's whole choice for one conversion, read once from the settings
// file's format section (or the output settings dialog's defaults) and the
// profile's section, and the table of the para* keys it is read by.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "jobs/settings/IniFile.h"
#include "jobs/settings/ProfileStore.h"
#include "jobs/settings/RateControl.h"

struct TFormatChoice {
  int Code = 0;
  // The profile's section: container, extension, engine option lines, the
  // lists whose ranges take a source's value "as source", and the values
  // used when the source's lies outside them.
  QString Format, FileExt, ExtOptions;
  QString SampleRateList, AudioBitRateList, VideoBitRateList;
  QString ProfileSampleRate, ProfileAudioBitRate, ProfileVideoBitRate;
  // The user's choices.
  QString VideoSize, VideoBitRate, FrameRate, Zoom, VideoEncoder;
  QString SampleRate, AudioBitRate, Channel, Volume;
  // Missing is not the same as empty: an audio-only format without one
  // takes the default encoder, a video format none.
  std::optional<QString> AudioEncoder;
  TRateControl Rate;
};

enum class TParaUse {
  Choice,     // the settings file's format section (or the dialog's defaults)
  Fallback,   // the profile's section, for a value "as source" outside its range
  H264Extra,  // the profile's section, copied into the settings by a saved "h264" choice
};

// One para* key: where it is read, its default (nullptr: a missing key stays
// missing) and the field of TFormatChoice it fills.
struct TParaKey {
  const char* Name;
  TParaUse Use;
  const char* Default = nullptr;
  QString TFormatChoice::*Field = nullptr;
  std::optional<QString> TFormatChoice::*OptionalField = nullptr;
  const char* Meaning = "";
};
const std::vector<TParaKey>& ParaKeys();

// Reads every key of the table and the profile's values for code.
TFormatChoice ReadFormatChoice(const TIniFile& settings, const TProfileStore& profile, int code);
