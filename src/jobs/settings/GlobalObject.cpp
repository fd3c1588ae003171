/*
 * Holds the program-wide paths and texts, and finds where its files live on Linux. The constructor
 * takes the settings path from the configuration folder and the profile path from
 * DefaultProfileFile. A later setter replaces a value only when the new one passes its rule. The
 * static helpers stand alone: they probe a folder by making and deleting a file, read the login
 * name, and map shell folder ids to QStandardPaths locations. ShippedDataFile chooses between a
 * build tree's data folder and an installed share folder, and DefaultProfileFile prefers a user
 * copy over both.
 */
#include "jobs/settings/GlobalObject.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "jobs/settings/ConfigFolder.h"
#include "media/common/MyUtils.h"
#include "media/common/Version.h"

TGlobalObject::TGlobalObject() {
  // GetSpecialFolder ends a non-empty folder with "/", so the file name can be appended directly.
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
  // A non-positive n gives ""; "abcdef" with n 3 gives "def", and with n 10 the whole text.
  if (n <= 0) return QString();
  return text.size() <= n ? text : text.right(n);
}

QString TGlobalObject::FileVersionText(int major, int minor, int release, int build) {
  // The numbers after the dot are pasted with no separators: 1, 10, 0, 0 give " 1.1000 ".
  return QString(" %1.%2%3%4 ").arg(major).arg(minor).arg(release).arg(build);
}

QString TGlobalObject::ReadFileVersion() {
  return FileVersionText(TOLVANE_VERSION_MAJOR, TOLVANE_VERSION_MINOR, TOLVANE_VERSION_PATCH, 0);
}

bool TGlobalObject::IsFolderWritable(const QString& folder, QString* why) {
  if (folder.isEmpty()) {
    // An empty folder is reported as a missing file or directory without touching the disk.
    if (why) *why = QString::fromLocal8Bit(std::strerror(ENOENT));
    return false;
  }
  QByteArray pattern = (QDir(folder).absolutePath() + "/DAXXXXXX").toUtf8();
  // mkstemp replaces the trailing XXXXXX in place and creates the file exclusively, so no existing
  // file is overwritten.
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    close(fd);
    // The probe counts only when the file can be removed again; a failed create or unlink puts the
    // system's errno text in *why.
    if (unlink(pattern.constData()) == 0) return true;
  }
  if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
  return false;
}

QString TGlobalObject::GetLoginName() {
  // The effective user's account name comes first and the USER variable is the fallback; either is
  // cut to 254 characters.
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
  if (!path.isEmpty() && !path.endsWith('/')) path += '/';
  return path;
}

QString ShippedDataFile(const QString& relative) {
  const QString program = QString::fromStdString(ProgramFolder());
  // These concatenations need ProgramFolder to end with a separator.
  const QString beside = program + "data/" + relative;
  // Installed: bin/ beside share/tolvane/.
  const QString installed = program + "../share/tolvane/" + relative;
  // canonicalFilePath resolves the "../" part; the build tree's path is returned even when no file
  // exists there.
  if (!QFileInfo::exists(beside) && QFileInfo::exists(installed)) return QFileInfo(installed).canonicalFilePath();
  return beside;
}

QString DefaultProfileFile() {
  const QString configured = ConfigFolder() + "/" + kProfileFileName;
  if (QFileInfo::exists(configured)) return configured;
  return ShippedDataFile(kProfileFileName);
}
