#include "jobs/settings/IniFile.h"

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

}  // namespace

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  CSimpleIniA ini;
  if (!LoadIni(fileName_, ini)) return defaultValue;
  const char* value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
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
  CSimpleIniA ini;
  return LoadIni(fileName_, ini) &&
         ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr) != nullptr;
}

bool TIniFile::SectionExists(const QString& section) const {
  CSimpleIniA ini;
  return LoadIni(fileName_, ini) && ini.GetSectionSize(section.toUtf8().constData()) >= 0;
}

QStringList TIniFile::SectionKeys(const QString& section) const {
  CSimpleIniA ini;
  QStringList keys;
  if (!LoadIni(fileName_, ini)) return keys;
  CSimpleIniA::TNamesDepend names;
  if (!ini.GetAllKeys(section.toUtf8().constData(), names)) return keys;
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
