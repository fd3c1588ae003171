// The file list kept on disk: each row's file, check box, edits and how its
// last conversion ended, so the list survives a restart or a crash. The file
// is replaced whole (written aside, then renamed), so a crash never leaves
// half of it. A row that was being converted when the program died comes back
// unconverted, and its output's part file is removed. No widgets.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include "jobs/ConversionRun.h"
#include "jobs/FilesRecord.h"

// One row of the list as it is kept.
struct TListRow {
  TlvFilesRecord Record;  // Record.DestFile: the output's full path
  bool Checked = true;
  TRunOutcome Outcome = TRunOutcome::Pending;  // Pending: not converted
  QString Message;     // why it failed or was skipped
  QString Converting;  // the output being written now; empty when none
  bool operator==(const TListRow&) const;
};

struct TListLoad {
  std::vector<TListRow> Rows;
  // Not empty when the file was refused (newer program, broken): what to tell
  // the user. The file was moved aside to MovedTo.
  QString Refused;
  QString MovedTo;
  // Part files of rows that were converting when the program died, removed.
  QStringList RemovedParts;
};

class TFileListStore {
 public:
  static constexpr int kVersion = 1;
  // Changes within this many milliseconds are written together.
  static constexpr int kCoalesceMs = 150;

  // path: the list file; empty = filelist.json in the settings folder.
  explicit TFileListStore(QString path = {});
  ~TFileListStore();
  TFileListStore(const TFileListStore&) = delete;
  TFileListStore& operator=(const TFileListStore&) = delete;

  const QString& Path() const { return path_; }
  // Reads the list. A missing file is an empty list; a refused one is moved
  // aside and reads as empty.
  TListLoad Load();
  // Writes rows at once; false with *error when the file could not be
  // replaced (the old one then stays whole).
  bool Save(const std::vector<TListRow>& rows, QString* error = nullptr);

  // Where the rows come from when a scheduled write happens.
  std::function<std::vector<TListRow>()> Rows;
  // The list changed: it is written once the burst of changes is over, on a
  // thread of its own (a long list makes a large file), from the rows as
  // they were then.
  void Changed();
  // Writes a scheduled write now and waits for one under way (before the
  // rows' owner goes away, or the program ends).
  void Flush();
  // Writes the rows now, scheduled or not, and returns once they are kept.
  void WriteNow();
  // A write is scheduled or under way.
  bool Scheduled() const { return timer_.isActive() || writing_ > 0; }
  int Writes() const { return writes_; }
  // Writes that were done on the main thread (WriteNow, Flush).
  int WritesInMainThread() const { return writesHere_; }

  static QByteArray ToJson(const std::vector<TListRow>& rows);
  // False with *error when text is not a list of this or an older version.
  static bool FromJson(const QByteArray& text, std::vector<TListRow>* rows, QString* error);

  // A scheduled write failed, with the reason.
  std::function<void(const QString&)> OnWriteFailed;

 private:
  QString MoveAside();
  void WriteAside();
  void WaitForWrites();

  QString path_;
  QTimer timer_;
  QElapsedTimer burst_;  // since the first change not yet written
  std::atomic<int> writes_{0};
  int writesHere_ = 0;
  // One thread, so the writes land in the order they were taken.
  QThreadPool writer_;
  std::atomic<int> writing_{0};
};
