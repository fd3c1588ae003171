#include "jobs/settings/IniFile.h"

#include <sys/stat.h>
#include <time.h>

#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

// The Debian header keeps the template bodies behind SI_IMPLEMENTATION; no
// wide-character interface is needed, so nothing is linked.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace {

bool LoadIni(const QString& fileName, CSimpleIniA& ini) {
  ini.SetUnicode(true);
  ini.SetMultiKey(false);
  ini.SetSpaces(false);
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = file.readAll();
  return ini.LoadData(data.constData(), static_cast<size_t>(data.size())) >= 0;
}

// A file's identity and state: another file in its place, or a change
// (rewritten in place or replaced), gives another one.
struct TFileStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = -1;
  timespec Modified{}, Changed{};
  bool operator==(const TFileStamp& o) const {
    return Device == o.Device && Inode == o.Inode && Size == o.Size && Modified.tv_sec == o.Modified.tv_sec &&
           Modified.tv_nsec == o.Modified.tv_nsec && Changed.tv_sec == o.Changed.tv_sec &&
           Changed.tv_nsec == o.Changed.tv_nsec;
  }
};

bool StampOf(const QString& fileName, TFileStamp* stamp) {
  struct stat st {};
  if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) return false;
  *stamp = TFileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

}  // namespace

struct TIniFile::TParsed {
  CSimpleIniA Ini;
};

struct TIniFile::TCache {
  std::mutex Lock;
  TFileStamp Stamp;                       // guarded by Lock
  std::shared_ptr<const TParsed> Parsed;  // guarded by Lock
};

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)), cache_(std::make_shared<TCache>()) {}

std::shared_ptr<const TIniFile::TParsed> TIniFile::Parsed() const {
  TFileStamp stamp;
  if (!StampOf(fileName_, &stamp)) return nullptr;
  // A file system's clock ticks coarsely (up to 2 s apart): a file changed in
  // the last ticks may change again with the same stamp, and is read anew.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const bool settled = now.tv_sec - stamp.Modified.tv_sec > 2 && now.tv_sec - stamp.Changed.tv_sec > 2;
  std::lock_guard<std::mutex> g(cache_->Lock);
  if (settled && cache_->Parsed && cache_->Stamp == stamp) return cache_->Parsed;
  auto parsed = std::make_shared<TParsed>();
  if (!LoadIni(fileName_, parsed->Ini)) return nullptr;
  // Changed while it was read: the next read sees another stamp and reads again.
  cache_->Stamp = stamp;
  cache_->Parsed = parsed;
  return parsed;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  const auto parsed = Parsed();
  if (!parsed) return defaultValue;
  const char* value = parsed->Ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
  return value ? QString::fromUtf8(value) : defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  int value = 0;
  return IsIntegerText(ReadString(section, key, QString()), &value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  const auto parsed = Parsed();
  return parsed && parsed->Ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr) != nullptr;
}

bool TIniFile::SectionExists(const QString& section) const {
  const auto parsed = Parsed();
  return parsed && parsed->Ini.GetSectionSize(section.toUtf8().constData()) >= 0;
}

QStringList TIniFile::SectionKeys(const QString& section) const {
  QStringList keys;
  const auto parsed = Parsed();
  if (!parsed) return keys;
  CSimpleIniA::TNamesDepend names;
  if (!parsed->Ini.GetAllKeys(section.toUtf8().constData(), names)) return keys;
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
  for (const TIniValue& v : values)
    if (ini.SetValue(v.Section.toUtf8().constData(), v.Key.toUtf8().constData(), v.Value.toUtf8().constData()) < 0)
      return false;
  std::string text;
  if (ini.Save(text) < 0) return false;
  QDir().mkpath(QFileInfo(fileName_).absolutePath());
  QSaveFile file(fileName_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

bool IsIntegerText(const QString& text, int* value) {
  bool ok = false;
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
