// One INI file read and written key by key, and the number tests its reads
// use.
#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

// One key's value for a write of several keys at once.
struct TIniValue {
  QString Section, Key, Value;
};

// One INI file, read and written key by key. A read looks at the file each
// time and parses it again whenever it is another file or has changed (size
// or times), so several windows (or processes) never see stale values while
// a run's hundreds of reads of an unchanged file parse it once. Section and key names are matched without case. A read names its
// default, returned when the key is missing or (for numbers) not a number.
class TIniFile {
 public:
  explicit TIniFile(QString fileName);
  const QString& FileName() const { return fileName_; }

  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
  bool ValueExists(const QString& section, const QString& key) const;
  bool SectionExists(const QString& section) const;
  // Key names of a section in file order; empty when there is no section.
  QStringList SectionKeys(const QString& section) const;

  // Creates the file and its folder when missing; the file is replaced
  // atomically so a failed write never leaves half a settings file. False
  // when the file cannot be written.
  bool WriteString(const QString& section, const QString& key, const QString& value);
  bool WriteInteger(const QString& section, const QString& key, int value);
  bool WriteBool(const QString& section, const QString& key, bool value);
  // Several keys in one replacement of the file: all of them are written or,
  // when the file cannot be written, none. A key given twice takes its last value.
  bool WriteValues(const std::vector<TIniValue>& values);

 private:
  struct TParsed;
  // The file parsed as it was at its last read; copies share it.
  std::shared_ptr<const TParsed> Parsed() const;

  QString fileName_;
  struct TCache;
  std::shared_ptr<TCache> cache_;
};

// An integer text converts completely (blanks around it allowed) to an int.
bool IsIntegerText(const QString& text, int* value = nullptr);
// A number text converts completely to a floating-point number ("29.97", "1e3").
bool IsNumberText(const QString& text, double* value = nullptr);
