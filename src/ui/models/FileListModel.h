// The rows of the file list: each file's job record, its check box and the
// texts of its columns.
#pragma once

#include <map>
#include <vector>

#include <QAbstractTableModel>
#include <QHash>

#include "jobs/ConversionRun.h"
#include "jobs/FileListStore.h"
#include "jobs/FilesRecord.h"

struct TFileRow {
  TlvFilesRecord Record;
  bool Checked = true;
  QString Destination;  // the output file's name (without its folder)
  QString Progress;     // "", "42%", "100%", "Failed", "Cancelled"
  QString ProgressTip;  // why it failed
  TRunOutcome Outcome = TRunOutcome::Pending;  // how its last conversion ended
  QString Converting;   // the output its conversion writes now
  QString Estimate;     // the output's expected size, "…" while it is estimated
  QString EstimateTip;
};

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { colSource, colLength, colTrimmed, colDestination, colEstimate, colProgress, ColumnCount };
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
  QStringList mimeTypes() const override { return {"text/uri-list"}; }

  int Count() const { return static_cast<int>(rows_.size()); }
  const TFileRow& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }
  // The record the editing dialogs write; call RecordChanged afterwards.
  TlvFilesRecord& Record(int row) { return rows_.at(static_cast<size_t>(row)).Record; }
  void RecordChanged(int row);
  bool Contains(const QString& source) const;
  int CheckedCount() const;

  void AddRow(TFileRow row);
  // Rows at the end, in one insertion (one change of the view and the kept list).
  void AddRows(std::vector<TFileRow> rows);
  void RemoveRow(int row);
  void Clear();
  // A running conversion's percentage.
  void SetProgress(int row, const QString& text);
  // How the row's conversion ended (Pending: not converted); message: why it
  // failed or was skipped. The row is no longer converting.
  void SetOutcome(int row, TRunOutcome outcome, const QString& message = {});
  // Rows a run is about to convert, with the outputs they will write, so a
  // crash can clean up after them; now: kept before this returns.
  void MarkConverting(const std::map<int, QString>& outputs, bool now);
  void ClearConverting();
  // file: the full output path; the column shows its name.
  void SetDestination(int row, const QString& file);
  void SetEstimate(int row, const QString& text, const QString& tip = {});

  // The rows as the list file keeps them, and back.
  std::vector<TListRow> SavedRows() const;
  void RestoreRows(std::vector<TListRow> rows);

  // Whole seconds of the kept range: what "Trimmed Length" shows.
  static int64_t KeptSeconds(const TlvFilesRecord& record);

 signals:
  // Something the list file keeps changed; now: write it before going on.
  void ListChanged(bool now);

 private:
  void ChangedRow(int row, int first, int last);
  void Index(const TFileRow& row, int delta);
  std::vector<TFileRow> rows_;
  QHash<QString, int> sources_;  // rows per source file, for Contains on a long list
};
