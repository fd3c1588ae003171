/*
 * Serves the settings file's general keys from one table: each TSetting row gives a section, a key
 * name, a type, a default and a range rule, and every TSettingsStore accessor finds its row
 * through SettingKey() before it reads or writes ini_. A missing key reads as the row's default,
 * with a leading "~" turned into the home folder. An integer outside the row's bounds is clamped,
 * replaced or kept, as the row says. Only FormatName() and SavedZoom() read the file directly
 * rather than through the generic readers.
 */
#include "jobs/settings/SettingsStore.h"

#include <algorithm>

#include <QDir>

#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/ProfileStore.h"

const std::vector<TSettingKey>& SettingKeys() {
  using enum TSetting;
  using T = TSettingType;
  using R = TSettingRange;
  // SettingKey() indexes this table by the TSetting value, so the rows must keep the enum's order
  // with one row per enumerator; a row out of place makes every later accessor use the wrong key.
  static const std::vector<TSettingKey> kKeys = {
      {OutPutDir, "settings", "OutPutDir", T::Text, "~/clipyard", R::None, 0, 0, 0, "the conversions' output folder"},
      {SnapOutPutDir, "settings", "SnapOutPutDir", T::Text, "~/clipyard", R::None, 0, 0, 0, "the snapshots' folder"},
      // A first start plays audibly: a player that starts silent looks broken.
      {Volume, "settings", "volume", T::Integer, "96", R::Replace, 0, 128, 64, "the players' volume"},
      {Mute, "settings", "mute", T::Switch, "0", R::None, 0, 0, 0, "the players are muted"},
      {FormatName, "settings", "FormatName", T::Text, TSettingsStore::kDefaultFormatName, R::None, 0, 0, 0,
       "the caption of the chosen output format"},
      {FormatCode, "settings", "FormatCode", T::Integer, "1", R::None, 0, 0, 0, "the code of the chosen output format"},
      {Priority, "settings", "priority", T::Integer, "1", R::None, 0, 0, 0,
       "the conversions' priority: 0 idle, 1 normal, 2 lower, 3 lowest"},
      {SnapFullSize, "settings", "snapFullSize", T::Switch, "1", R::None, 0, 0, 0, "snapshots at the picture's size"},
      {SnapSmallSize, "settings", "snapSmallSize", T::Switch, "1", R::None, 0, 0, 0, "snapshots at the shown size"},
      {SnapBmp, "settings", "snapBmp", T::Switch, "1", R::None, 0, 0, 0, "snapshots as BMP"},
      {SnapJpg, "settings", "snapJpg", T::Switch, "1", R::None, 0, 0, 0, "snapshots as JPEG"},
      {JpgCmp, "settings", "jpgCmp", T::Integer, "30", R::Clamp, 0, 100, 0, "the snapshots' JPEG quality"},
      {GroupFolded, "lstformat", "", T::Integer, "1", R::None, 0, 0, 0,
       "per format group (key = group number): not 0 = shown folded"},
      {TrackAudio, "settings", "TrackAudio", T::Text, "first", R::None, 0, 0, 0,
       "the sound tracks a new file keeps: first, all or languages"},
      {TrackAudioLanguages, "settings", "TrackAudioLanguages", T::Text, "", R::None, 0, 0, 0,
       "the preferred sound languages, comma separated, best first"},
      {TrackSubtitles, "settings", "TrackSubtitles", T::Text, "none", R::None, 0, 0, 0,
       "the subtitle tracks a new file keeps: none, all or languages"},
      {TrackSubtitleLanguages, "settings", "TrackSubtitleLanguages", T::Text, "", R::None, 0, 0, 0,
       "the preferred subtitle languages, comma separated, best first"},
      {BurnForcedSubtitles, "settings", "BurnForcedSubtitles", T::Switch, "0", R::None, 0, 0, 0,
       "a forced subtitle of a kept sound language is drawn into the pictures"},
      {KeepSoundAsIs, "settings", "KeepSoundAsIs", T::Switch, "0", R::None, 0, 0, 0,
       "Matroska outputs copy sound tracks instead of encoding them"},
      {ConvertJobs, "settings", "ConvertJobs", T::Integer, "0", R::Clamp, 0, 1024, 0,
       "conversions the window runs at once: 0 automatic, else at most the cores"},
  };
  return kKeys;
}

const TSettingKey& SettingKey(TSetting id) { return SettingKeys()[static_cast<size_t>(id)]; }

namespace {

// GroupFolded's row has an empty name, so the group number becomes the key: group 3 is key "3" in
// section "lstformat". Rows that have a name ignore number.
QString KeyName(const TSettingKey& key, int number) {
  return *key.Name ? QString(key.Name) : QString::number(number);
}

// "~/clipyard" becomes the home folder followed by "/clipyard"; other defaults, empty ones
// included, pass through unchanged.
QString DefaultText(const TSettingKey& key) {
  const QString text = key.Default;
  return text.startsWith('~') ? QDir::homePath() + text.mid(1) : text;
}

}  // namespace

QString TSettingsStore::Text(TSetting id, int number) const {
  const TSettingKey& key = SettingKey(id);
  return ini_.ReadString(key.Section, KeyName(key, number), DefaultText(key));
}

int TSettingsStore::Integer(TSetting id, int number) const {
  const TSettingKey& key = SettingKey(id);
  const int v = ini_.ReadInteger(key.Section, KeyName(key, number), DefaultText(key).toInt());
  // Rows with range None have Min = Max = 0, so only 0 passes this check; every other value falls
  // through to the None case and is returned as stored.
  if (v >= key.Min && v <= key.Max) return v;
  // Examples: JpgCmp stored as 150 reads as 100 and as -5 reads as 0 (Clamp); Volume stored as 200
  // reads as 64 (Replace), while a missing volume reads its default 96.
  switch (key.Range) {
    case TSettingRange::Clamp: return std::clamp(v, key.Min, key.Max);
    case TSettingRange::Replace: return key.OutOfRange;
    case TSettingRange::None: break;
  }
  return v;
}

// On only for exactly 1, so a stored 2 or -1 reads as off.
bool TSettingsStore::On(TSetting id, int number) const { return Integer(id, number) == 1; }

void TSettingsStore::SetText(TSetting id, const QString& value, int number) {
  const TSettingKey& key = SettingKey(id);
  ini_.WriteString(key.Section, KeyName(key, number), value);
}

void TSettingsStore::SetInteger(TSetting id, int value, int number) { SetText(id, QString::number(value), number); }
void TSettingsStore::SetOn(TSetting id, bool on, int number) { SetInteger(id, on ? 1 : 0, number); }

QString TSettingsStore::DefaultClipyard() { return DefaultText(SettingKey(TSetting::OutPutDir)); }

QString TSettingsStore::OutPutDir() const { return Text(TSetting::OutPutDir); }
void TSettingsStore::SetOutPutDir(const QString& folder) { SetText(TSetting::OutPutDir, folder); }
QString TSettingsStore::SnapOutPutDir() const { return Text(TSetting::SnapOutPutDir); }
void TSettingsStore::SetSnapOutPutDir(const QString& folder) { SetText(TSetting::SnapOutPutDir, folder); }
int TSettingsStore::Volume() const { return Integer(TSetting::Volume); }
void TSettingsStore::SetVolume(int volume) { SetInteger(TSetting::Volume, volume); }
bool TSettingsStore::Mute() const { return On(TSetting::Mute); }
void TSettingsStore::SetMute(bool mute) { SetOn(TSetting::Mute, mute); }
// Integer() keeps any stored value here, so a stored 2 gives nullopt rather than false; a missing
// key reads the default "0" and gives false.
std::optional<bool> TSettingsStore::StoredMute() const {
  const int mute = Integer(TSetting::Mute);
  if (mute != 0 && mute != 1) return std::nullopt;
  return mute == 1;
}
// Bypasses Text(), so a missing key yields the caller's defaultName rather than the row's default;
// the result goes through CorrectedCaption() either way.
QString TSettingsStore::FormatName(const QString& defaultName) const {
  const TSettingKey& key = SettingKey(TSetting::FormatName);
  // Earlier versions saved the captions with the misspellings they showed.
  return CorrectedCaption(ini_.ReadString(key.Section, key.Name, defaultName));
}
void TSettingsStore::SetFormatName(const QString& caption) { SetText(TSetting::FormatName, caption); }
int TSettingsStore::FormatCode() const { return Integer(TSetting::FormatCode); }
void TSettingsStore::SetFormatCode(int code) { SetInteger(TSetting::FormatCode, code); }
int TSettingsStore::Priority() const { return Integer(TSetting::Priority); }
void TSettingsStore::SetPriority(int priority) { SetInteger(TSetting::Priority, priority); }
int TSettingsStore::ConvertJobs() const { return Integer(TSetting::ConvertJobs); }
void TSettingsStore::SetConvertJobs(int jobs) { SetInteger(TSetting::ConvertJobs, jobs); }
bool TSettingsStore::SnapFullSize() const { return On(TSetting::SnapFullSize); }
bool TSettingsStore::SnapSmallSize() const { return On(TSetting::SnapSmallSize); }
bool TSettingsStore::SnapBmp() const { return On(TSetting::SnapBmp); }
bool TSettingsStore::SnapJpg() const { return On(TSetting::SnapJpg); }
int TSettingsStore::JpgCmp() const { return Integer(TSetting::JpgCmp); }
void TSettingsStore::SetSnapFullSize(bool value) { SetOn(TSetting::SnapFullSize, value); }
void TSettingsStore::SetSnapSmallSize(bool value) { SetOn(TSetting::SnapSmallSize, value); }
void TSettingsStore::SetSnapBmp(bool value) { SetOn(TSetting::SnapBmp, value); }
void TSettingsStore::SetSnapJpg(bool value) { SetOn(TSetting::SnapJpg, value); }
void TSettingsStore::SetJpgCmp(int quality) { SetInteger(TSetting::JpgCmp, quality); }

// Any non-zero value counts as folded, unlike On(); a group never saved reads the row's default 1.
// SetGroupFolded stores 1 or 0.
bool TSettingsStore::GroupFolded(int group) const { return Integer(TSetting::GroupFolded, group) != 0; }
void TSettingsStore::SetGroupFolded(int group, bool folded) { SetOn(TSetting::GroupFolded, folded, group); }

// The read's "lbox" default covers only a missing key; the isEmpty check also covers a key that is
// present but empty.
QString TSettingsStore::SavedZoom(int code) const {
  const QString zoom = ini_.ReadString(FormatSection(code), "parazoom", "lbox");
  return zoom.isEmpty() ? "lbox" : zoom;
}

// Priority keeps out-of-range values as stored, so any number other than 0 to 3 reaches the
// default case and leaves current as it is.
TThreadPriority PriorityToThreadPriority(int priority, TThreadPriority current) {
  switch (priority) {
    case 0: return tpIdle;
    case 1: return tpNormal;
    case 2: return tpLower;
    case 3: return tpLowest;
    default: return current;
  }
}
