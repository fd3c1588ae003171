// The settings store: the settings file's keys, each with its type, default
// and range, served through typed accessors.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "jobs/settings/IniFile.h"
#include "media/engine/EngineTypes.h"

// The keys the settings store serves. Each row of SettingKeys() describes
// one; the accessors below read and write through those rows.
enum class TSetting {
  OutPutDir, SnapOutPutDir, Volume, Mute, FormatName, FormatCode, Priority,
  SnapFullSize, SnapSmallSize, SnapBmp, SnapJpg, JpgCmp, GroupFolded,
  TrackAudio, TrackAudioLanguages, TrackSubtitles, TrackSubtitleLanguages, BurnForcedSubtitles, KeepSoundAsIs,
  ConvertJobs
};

enum class TSettingType {
  Text,     // as stored
  Integer,  // a whole number; a missing or non-numeric value reads as the default
  Switch,   // on exactly when the stored number is 1
};

// What a stored integer outside Min..Max reads as.
enum class TSettingRange {
  None,     // any value stands
  Clamp,    // the nearest bound
  Replace,  // OutOfRange
};

struct TSettingKey {
  TSetting Id;
  const char* Section;
  const char* Name;  // "" for GroupFolded, whose key is the group number
  TSettingType Type;
  const char* Default;  // as stored; a leading "~" stands for the home folder
  TSettingRange Range = TSettingRange::None;
  int Min = 0, Max = 0, OutOfRange = 0;
  const char* Meaning = "";
};

// Every key of the settings file outside the formats' sections, in TSetting order.
const std::vector<TSettingKey>& SettingKeys();
const TSettingKey& SettingKey(TSetting id);

// The settings file's keys outside the formats' sections (those belong to
// the output settings dialog and the job builder), each read with its
// default and range rule from SettingKeys().
class TSettingsStore {
 public:
  explicit TSettingsStore(const QString& settingsFile) : ini_(settingsFile) {}
  // For the settings' own code and tests; windows use the accessors.
  TIniFile& Ini() { return ini_; }
  const TIniFile& Ini() const { return ini_; }
  const QString& FileName() const { return ini_.FileName(); }

  static constexpr const char* kSection = "settings";
  // The default and fallback output and snapshot folder (~/clipyard).
  static QString DefaultClipyard();
  // Caption defaults: the main window's and the output settings dialog's.
  static constexpr const char* kDefaultFormatName = "Apple iPod Video MPEG-4 Movie (*.mp4)";
  static constexpr const char* kDialogDefaultFormatName = "iPod Video MPEG-4";

  // A key read or written by its row; number is the group for GroupFolded.
  QString Text(TSetting id, int number = 0) const;
  int Integer(TSetting id, int number = 0) const;
  bool On(TSetting id, int number = 0) const;
  void SetText(TSetting id, const QString& value, int number = 0);
  void SetInteger(TSetting id, int value, int number = 0);
  void SetOn(TSetting id, bool on, int number = 0);

  QString OutPutDir() const;
  void SetOutPutDir(const QString& folder);
  QString SnapOutPutDir() const;
  void SetSnapOutPutDir(const QString& folder);
  static constexpr int kDefaultVolume = 96;
  // 0..128; missing reads as kDefaultVolume, a stored value outside that as 64.
  int Volume() const;
  void SetVolume(int volume);
  bool Mute() const;
  void SetMute(bool mute);
  // "mute" as stored: 1 true, 0 (or missing) false, any other value none, so
  // that a player's mute is left as it is.
  std::optional<bool> StoredMute() const;
  QString FormatName(const QString& defaultName = kDefaultFormatName) const;
  void SetFormatName(const QString& caption);
  int FormatCode() const;  // 1 when missing
  void SetFormatCode(int code);
  int Priority() const;  // 0 idle, 1 normal, 2 lower, 3 lowest; other stored values as they are
  void SetPriority(int priority);
  // Conversions the window runs at once: 0 automatic (the default), else as
  // stored; ConversionsAtOnce() bounds it by the cores.
  int ConvertJobs() const;
  void SetConvertJobs(int jobs);
  bool SnapFullSize() const;
  bool SnapSmallSize() const;
  bool SnapBmp() const;
  bool SnapJpg() const;
  int JpgCmp() const;  // 0..100
  void SetSnapFullSize(bool value);
  void SetSnapSmallSize(bool value);
  void SetSnapBmp(bool value);
  void SetSnapJpg(bool value);
  void SetJpgCmp(int quality);

  // Section "lstformat": true (the default) = group g is shown folded.
  bool GroupFolded(int group) const;
  void SetGroupFolded(int group, bool folded);

  // The zoom saved for a format ("parazoom" of its section), "lbox" when
  // none is saved or it is empty.
  QString SavedZoom(int code) const;

 private:
  TIniFile ini_;
};

// The engine's thread priority for a "priority" value; other values leave
// current unchanged.
TThreadPriority PriorityToThreadPriority(int priority, TThreadPriority current);
