// The application-wide object: its paths and texts, and the names of the
// settings and profile files.
#pragma once

#include <QString>

inline constexpr char kSettingsFileName[] = "tolvanedor3erozidururo.ini";
inline constexpr char kProfileFileName[] = "tolvanezod3iraredav.ini";

// The application-wide object: paths and texts every window uses, and small
// platform services.
class TGlobalObject {
 public:
  TGlobalObject();

  const QString& HelpPage() const { return helpPage_; }
  const QString& SettingsFile() const { return settingsFile_; }
  const QString& ProfileFile() const { return profileFile_; }
  const QString& ProductName() const { return productName_; }
  const QString& VersionText() const { return versionText_; }
  const QString& WebsitePage() const { return websitePage_; }
  // Each setter ignores a value that fails its rule, so a failed lookup never
  // clears a value already set: paths need more than 3 characters, the other
  // texts must not be empty.
  void SetHelpPage(const QString& value);
  void SetSettingsFile(const QString& value);
  void SetProfileFile(const QString& value);
  void SetProductName(const QString& value);
  void SetVersionText(const QString& value);
  void SetWebsitePage(const QString& value);

  // The last n characters of text (all of it when shorter).
  static QString RightText(const QString& text, int n);
  // " major.minorreleasebuild " of the program's version (2.5.0.7 gives " 2.507 ").
  static QString ReadFileVersion();
  static QString FileVersionText(int major, int minor, int release, int build);
  // True when a temporary file can be made in folder and deleted again;
  // otherwise *why (when given) says what the system answered.
  static bool IsFolderWritable(const QString& folder, QString* why = nullptr);
  static QString GetLoginName();
  // The folder of a shell special-folder id, with a trailing "/" when not
  // empty; ids without a Linux counterpart give "".
  static QString GetSpecialFolder(int id);

  static constexpr int CSIDL_DESKTOP = 0x0000;
  static constexpr int CSIDL_PERSONAL = 0x0005;
  static constexpr int CSIDL_MYMUSIC = 0x000d;
  static constexpr int CSIDL_MYVIDEO = 0x000e;
  static constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
  static constexpr int CSIDL_APPDATA = 0x001a;
  static constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
  static constexpr int CSIDL_COMMON_APPDATA = 0x0023;
  static constexpr int CSIDL_MYPICTURES = 0x0027;
  static constexpr int CSIDL_PROFILE = 0x0028;

 private:
  QString helpPage_, settingsFile_, profileFile_, productName_, versionText_, websitePage_;
};

// A file or folder shipped with the program: in "data/" beside it in a build
// tree, else in "../share/tolvane/" beside its bin/ once installed; the
// build tree's path when neither holds it.
QString ShippedDataFile(const QString& relative);
// The profile file in use: the one in the configuration folder when present,
// else the one shipped in "data/" beside the program.
QString DefaultProfileFile();
