/*
 * Reads and writes INI settings through SimpleIni and offers the "settings" section key by key,
 * beside the program-wide paths object. Each TIniFile read loads the whole file into a fresh
 * CSimpleIniA. Each write loads the file, changes it and saves it through a QSaveFile, so nothing
 * is kept between calls and the file on disk is the only shared state. TSettingsStore wraps one
 * TIniFile and applies each key's default and range, with the typed readers falling back to the
 * default both for a missing key and for text that is not a number.
 */
#include "jobs/settings/GlobalUnit.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "jobs/settings/ConfigFolder.h"
#include "jobs/settings/FormatCatalogue.h"
#include "media/common/MyUtils.h"
#include "media/common/Version.h"

// The Debian header keeps the template bodies behind SI_IMPLEMENTATION; no
// wide-character interface is needed, so nothing is linked.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace {

// Reads and saves use the same options: UTF-8 text, one value per key, and no spaces around "="
// when saving.
bool LoadIni(const QString& fileName, CSimpleIniA& ini) {
  ini.SetUnicode(true);
  ini.SetMultiKey(false);
  ini.SetSpaces(false);
  QFile file(fileName);
  // A missing or unreadable file gives false, and the callers then fall back to their defaults.
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = file.readAll();
  // LoadData returns a negative error code for data it cannot parse.
  return ini.LoadData(data.constData(), static_cast<size_t>(data.size())) >= 0;
}

}  // namespace

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  CSimpleIniA ini;
  // The whole file is read again on each call; a file that cannot be loaded gives the default, and
  // so does a missing key.
  if (!LoadIni(fileName_, ini)) return defaultValue;
  const char* value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
  return value ? QString::fromUtf8(value) : defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  int value = 0;
  // An empty default makes a missing key fail the integer test, so a missing key and " 4x" both
  // give defaultValue, while " 42 " gives 42.
  return IsIntegerText(ReadString(section, key, QString()), &value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  // Any non-zero integer reads as true ("2" too); text that is not an integer gives defaultValue.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  CSimpleIniA ini;
  return LoadIni(fileName_, ini) &&
         ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr) != nullptr;
}

bool TIniFile::SectionExists(const QString& section) const {
  CSimpleIniA ini;
  // GetSectionSize gives -1 only for a missing section, so a section with no keys still counts as
  // present.
  return LoadIni(fileName_, ini) && ini.GetSectionSize(section.toUtf8().constData()) >= 0;
}

QStringList TIniFile::SectionKeys(const QString& section) const {
  CSimpleIniA ini;
  QStringList keys;
  if (!LoadIni(fileName_, ini)) return keys;
  CSimpleIniA::TNamesDepend names;
  if (!ini.GetAllKeys(section.toUtf8().constData(), names)) return keys;
  // GetAllKeys gives no set order; sorting by load order brings back the order of the file.
  names.sort(CSimpleIniA::Entry::LoadOrder());
  for (const auto& n : names) keys << QString::fromUtf8(n.pItem);
  return keys;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  return WriteValues({{section, key, value}});
}

bool TIniFile::WriteValues(const std::vector<TIniValue>& values) {
  CSimpleIniA ini;
  // A file that is there but cannot be read is not replaced by the new keys alone.
  if (!LoadIni(fileName_, ini) && QFileInfo::exists(fileName_)) return false;
  // A missing file starts from an empty set of keys. Any key that SimpleIni refuses stops the
  // write before the disk is touched.
  for (const TIniValue& v : values)
    if (ini.SetValue(v.Section.toUtf8().constData(), v.Key.toUtf8().constData(), v.Value.toUtf8().constData()) < 0)
      return false;
  std::string text;
  if (ini.Save(text) < 0) return false;
  // The folder must exist before QSaveFile can make its temporary file; a failed mkpath shows up
  // as a failed open.
  QDir().mkpath(QFileInfo(fileName_).absolutePath());
  QSaveFile file(fileName_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), static_cast<qint64>(text.size()));
  // commit replaces the old file only when every write succeeded; otherwise it returns false and
  // the old file stays as it was.
  return file.commit();
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  // Each single-key write rewrites the whole file.
  return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

bool IsIntegerText(const QString& text, int* value) {
  bool ok = false;
  // Only base 10 is accepted: "010" gives 10 and "0x10" fails. On failure *value is left
  // unchanged.
  const int v = text.trimmed().toInt(&ok, 10);
  if (ok && value) *value = v;
  return ok;
}

bool IsNumberText(const QString& text, double* value) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (ok && value) *value = v;
  return ok;
}

QString TSettingsStore::DefaultClipyard() { return QDir::homePath() + "/clipyard"; }

QString TSettingsStore::OutPutDir() const { return ini_.ReadString(kSection, "OutPutDir", DefaultClipyard()); }
void TSettingsStore::SetOutPutDir(const QString& folder) { ini_.WriteString(kSection, "OutPutDir", folder); }
QString TSettingsStore::SnapOutPutDir() const {
  return ini_.ReadString(kSection, "SnapOutPutDir", DefaultClipyard());
}
void TSettingsStore::SetSnapOutPutDir(const QString& folder) { ini_.WriteString(kSection, "SnapOutPutDir", folder); }

int TSettingsStore::Volume() const {
  // A first start plays audibly: a player that starts silent looks broken.
  const int v = ini_.ReadInteger(kSection, "volume", kDefaultVolume);
  // A missing key gives 96, a stored 200 or -1 gives 64, and 0 and 128 are kept as they are.
  return v < 0 || v > 128 ? 64 : v;
}
void TSettingsStore::SetVolume(int volume) { ini_.WriteInteger(kSection, "volume", volume); }
// Only a stored 1 mutes. A stored 2 or a text reads as not muted here, but StoredMute gives no
// value for it.
bool TSettingsStore::Mute() const { return ini_.ReadInteger(kSection, "mute", 0) == 1; }
void TSettingsStore::SetMute(bool mute) { ini_.WriteInteger(kSection, "mute", mute ? 1 : 0); }
std::optional<bool> TSettingsStore::StoredMute() const {
  const int mute = ini_.ReadInteger(kSection, "mute", 0);
  if (mute != 0 && mute != 1) return std::nullopt;
  return mute == 1;
}
QString TSettingsStore::FormatName(const QString& defaultName) const {
  // Earlier versions saved the captions with the misspellings they showed.
  return CorrectedCaption(ini_.ReadString(kSection, "FormatName", defaultName));
}
void TSettingsStore::SetFormatName(const QString& caption) { ini_.WriteString(kSection, "FormatName", caption); }
// A missing or non-numeric code reads as 1.
int TSettingsStore::FormatCode() const { return ini_.ReadInteger(kSection, "FormatCode", 1); }
void TSettingsStore::SetFormatCode(int code) { ini_.WriteString(kSection, "FormatCode", QString::number(code)); }
int TSettingsStore::Priority() const { return ini_.ReadInteger(kSection, "priority", 1); }
void TSettingsStore::SetPriority(int priority) { ini_.WriteInteger(kSection, "priority", priority); }
// Each snapshot switch defaults to on, and only a stored 1 reads as on, so a stored "2" turns it
// off.
bool TSettingsStore::SnapFullSize() const { return ini_.ReadInteger(kSection, "snapFullSize", 1) == 1; }
bool TSettingsStore::SnapSmallSize() const { return ini_.ReadInteger(kSection, "snapSmallSize", 1) == 1; }
bool TSettingsStore::SnapBmp() const { return ini_.ReadInteger(kSection, "snapBmp", 1) == 1; }
bool TSettingsStore::SnapJpg() const { return ini_.ReadInteger(kSection, "snapJpg", 1) == 1; }
// The quality is returned as stored, with no range check.
int TSettingsStore::JpgCmp() const { return ini_.ReadInteger(kSection, "jpgCmp", 30); }
void TSettingsStore::SetSnapFullSize(bool value) { ini_.WriteInteger(kSection, "snapFullSize", value ? 1 : 0); }
void TSettingsStore::SetSnapSmallSize(bool value) { ini_.WriteInteger(kSection, "snapSmallSize", value ? 1 : 0); }
void TSettingsStore::SetSnapBmp(bool value) { ini_.WriteInteger(kSection, "snapBmp", value ? 1 : 0); }
void TSettingsStore::SetSnapJpg(bool value) { ini_.WriteInteger(kSection, "snapJpg", value ? 1 : 0); }
void TSettingsStore::SetJpgCmp(int quality) { ini_.WriteInteger(kSection, "jpgCmp", quality); }

bool TSettingsStore::GroupFolded(int group) const {
  // The key is the group number ("0", "1", ...); a missing key reads as folded and "0" as
  // unfolded.
  return ini_.ReadBool("lstformat", QString::number(group), true);
}
void TSettingsStore::SetGroupFolded(int group, bool folded) {
  ini_.WriteBool("lstformat", QString::number(group), folded);
}

// A value such as 5 returns current, so a setting outside 0..3 leaves the running priority as it
// is.
TThreadPriority PriorityToThreadPriority(int priority, TThreadPriority current) {
  switch (priority) {
    case 0: return tpIdle;
    case 1: return tpNormal;
    case 2: return tpLower;
    case 3: return tpLowest;
    default: return current;
  }
}

TGlobalObject::TGlobalObject() {
  // A non-empty folder ends in "/", so the settings file name is appended directly.
  SetSettingsFile(GetSpecialFolder(CSIDL_COMMON_APPDATA) + kSettingsFileName);
  SetProfileFile(DefaultProfileFile());
  SetProductName("Tolvane DOR 3ER Ozidururo");
  SetVersionText(" ver 1.10 ");
  // The web addresses are set by the program from its build-time table;
  // none are published by default.
}

void TGlobalObject::SetHelpPage(const QString& value) {
  if (!value.isEmpty()) helpPage_ = value;
}
void TGlobalObject::SetSettingsFile(const QString& value) {
  if (value.size() > 3) settingsFile_ = value;
}
void TGlobalObject::SetProfileFile(const QString& value) {
  if (value.size() > 3) profileFile_ = value;
}
void TGlobalObject::SetProductName(const QString& value) {
  if (!value.isEmpty()) productName_ = value;
}
void TGlobalObject::SetVersionText(const QString& value) {
  if (!value.isEmpty()) versionText_ = value;
}
void TGlobalObject::SetWebsitePage(const QString& value) {
  if (!value.isEmpty()) websitePage_ = value;
}

QString TGlobalObject::RightText(const QString& text, int n) {
  if (n <= 0) return QString();
  // A non-positive n gives ""; "abcdef" with n 3 gives "def".
  return text.size() <= n ? text : text.right(n);
}

QString TGlobalObject::FileVersionText(int major, int minor, int release, int build) {
  // The numbers after the dot are pasted with no separators: 1, 10, 0, 0 give " 1.1000 ".
  return QString(" %1.%2%3%4 ").arg(major).arg(minor).arg(release).arg(build);
}

QString TGlobalObject::ReadFileVersion() {
  return FileVersionText(TOLVANE_VERSION_MAJOR, TOLVANE_VERSION_MINOR, TOLVANE_VERSION_PATCH, 0);
}

bool TGlobalObject::IsFolderWritable(const QString& folder) {
  if (folder.isEmpty()) return false;
  // mkstemp replaces the trailing XXXXXX and creates the file exclusively; an empty folder is
  // never probed.
  QByteArray pattern = (QDir(folder).absolutePath() + "/DAXXXXXX").toUtf8();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  close(fd);
  // The folder counts as writable only when the probe file can be created and then removed.
  return unlink(pattern.constData()) == 0;
}

QString TGlobalObject::GetLoginName() {
  // The effective user's account name comes first, then the USER variable, and either is cut to
  // 254 characters.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name).left(254);
  const QByteArray user = qgetenv("USER");
  return QString::fromLocal8Bit(user).left(254);
}

QString TGlobalObject::GetSpecialFolder(int id) {
  QString path;
  switch (id) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
      break;
    case CSIDL_PERSONAL: path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); break;
    case CSIDL_MYMUSIC: path = QStandardPaths::writableLocation(QStandardPaths::MusicLocation); break;
    case CSIDL_MYVIDEO: path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation); break;
    case CSIDL_MYPICTURES: path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); break;
    case CSIDL_APPDATA: path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); break;
    case CSIDL_LOCAL_APPDATA: path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); break;
    // The program's files live in their own folder of the configuration
    // home rather than loose in it.
    case CSIDL_COMMON_APPDATA: path = ConfigFolder(); break;
    case CSIDL_PROFILE: path = QDir::homePath(); break;
    default: break;
  }
  // The slash is added only to a non-empty path, so an id with no mapping stays "".
  if (!path.isEmpty() && !path.endsWith('/')) path += '/';
  return path;
}

QString DefaultProfileFile() {
  const QString configured = ConfigFolder() + "/" + kProfileFileName;
  // A copy in the configuration folder takes precedence over any shipped one.
  if (QFileInfo::exists(configured)) return configured;
  const QString program = QString::fromStdString(ProgramFolder());
  const QString beside = program + "data/" + kProfileFileName;
  // Installed: bin/ beside share/tolvane/.
  const QString installed = program + "../share/tolvane/" + kProfileFileName;
  // canonicalFilePath resolves the "../" part; the build tree's path is returned even when no file
  // exists there.
  if (!QFileInfo::exists(beside) && QFileInfo::exists(installed)) return QFileInfo(installed).canonicalFilePath();
  return beside;
}
