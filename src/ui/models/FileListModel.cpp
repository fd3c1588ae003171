/*
 * Keeps the file list's rows in one vector and serves them to the view as a six-column table, with
 * a check box on the source column. Changes the list file must keep end in ListChanged. Changes
 * that only redraw, such as progress and estimates, emit just dataChanged for the affected cells.
 * A count of rows per source file sits beside the vector and is updated by Index, so every
 * insertion and removal passes through it, and Clear and RestoreRows empty both together.
 */
#include "ui/models/FileListModel.h"

#include <algorithm>

#include <QFileInfo>

int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// With TrimLength set, that length divided by 1000000 is the result. Otherwise it is Duration
// minus the trim start in whole seconds, floored at zero. Example: Duration 90, TrimStart 30000000
// and TrimLength 0 give 60; a TrimStart of 120000000 would give -30, so 0.
int64_t TFileListModel::KeptSeconds(const TlvFilesRecord& record) {
  if (record.TrimLength > 0) return record.TrimLength / 1000000;
  return std::max<int64_t>(0, record.Duration - record.TrimStart / 1000000);
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  const TFileRow& row = Row(index.row());
  if (role == Qt::CheckStateRole && index.column() == colSource) return row.Checked ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case colSource: return row.Record.SourceFile;
      case colLength: return QString::number(row.Record.Duration);
      case colTrimmed: return QString::number(KeptSeconds(row.Record));
      case colDestination: return row.Destination;
      case colEstimate: return row.Estimate;
      case colProgress: return row.Progress;
    }
  }
  if (role == Qt::ToolTipRole) {
    if (index.column() == colSource) return row.Record.SourceFile;
    if (index.column() == colProgress && !row.ProgressTip.isEmpty()) return row.ProgressTip;
    if (index.column() == colDestination) return row.Destination;
    if (index.column() == colEstimate && !row.EstimateTip.isEmpty()) return row.EstimateTip;
  }
  // Every column but the source and destination names holds numbers, percentages or sizes, so
  // these are right-aligned.
  if (role == Qt::TextAlignmentRole && index.column() != colSource && index.column() != colDestination)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != colSource) return false;
  // A check click must also reach the list file, hence ListChanged after the cell's dataChanged.
  rows_[static_cast<size_t>(index.row())].Checked = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit ListChanged(false);
  return true;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::ToolTipRole && section == colEstimate) return tr("Estimated size of the output");
  if (role != Qt::DisplayRole) return {};
  // Indexed by section, so the order must follow the Column enum. QT_TR_NOOP only marks the texts;
  // tr translates them when asked.
  static const char* const kHeaders[] = {QT_TR_NOOP("Source"),           QT_TR_NOOP("Length"),
                                         QT_TR_NOOP("Trimmed Length"),   QT_TR_NOOP("Destination File"),
                                         QT_TR_NOOP("Est. Size"),        QT_TR_NOOP("Progress")};
  return tr(kHeaders[section]);
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // The invalid index is the list's root, and accepting drops there lets files land on the empty
  // space below the rows.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  if (index.column() == colSource) f |= Qt::ItemIsUserCheckable;
  return f;
}

void TFileListModel::ChangedRow(int row, int first, int last) { emit dataChanged(index(row, first), index(row, last)); }

void TFileListModel::RecordChanged(int row) {
  ChangedRow(row, 0, ColumnCount - 1);
  emit ListChanged(false);
}

bool TFileListModel::Contains(const QString& source) const { return sources_.contains(source); }

void TFileListModel::Index(const TFileRow& row, int delta) {
  // operator[] creates a zero count for an unseen source, and a count that falls to zero is
  // dropped so Contains turns false. Example: two rows of one file give 2; removing one leaves 1
  // and Contains stays true.
  int& n = sources_[row.Record.SourceFile];
  n += delta;
  if (n <= 0) sources_.remove(row.Record.SourceFile);
}

int TFileListModel::CheckedCount() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const TFileRow& r) { return r.Checked; }));
}

void TFileListModel::AddRow(TFileRow row) {
  std::vector<TFileRow> rows;
  rows.push_back(std::move(row));
  AddRows(std::move(rows));
}

void TFileListModel::AddRows(std::vector<TFileRow> rows) {
  if (rows.empty()) return;
  // New rows go after the last one, so with 3 rows and 2 added the inserted range is 3 to 4.
  beginInsertRows({}, Count(), Count() + static_cast<int>(rows.size()) - 1);
  for (TFileRow& row : rows) {
    Index(row, 1);
    rows_.push_back(std::move(row));
  }
  endInsertRows();
  emit ListChanged(false);
}

void TFileListModel::RemoveRow(int row) {
  if (row < 0 || row >= Count()) return;
  beginRemoveRows({}, row, row);
  Index(rows_[static_cast<size_t>(row)], -1);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  emit ListChanged(false);
}

void TFileListModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  sources_.clear();
  endResetModel();
  // now is true here, so an emptied list is written before going on.
  emit ListChanged(true);
}

void TFileListModel::SetProgress(int row, const QString& text) {
  if (row < 0 || row >= Count()) return;
  rows_[static_cast<size_t>(row)].Progress = text;
  ChangedRow(row, colProgress, colProgress);
}

namespace {

// The Progress column's words for an ended conversion.
void WordOutcome(TFileRow& row, const QString& message) {
  row.ProgressTip = message;
  switch (row.Outcome) {
    case TRunOutcome::Pending: row.Progress.clear(); break;
    case TRunOutcome::Converted: row.Progress = "100%"; break;
    case TRunOutcome::Stopped:
      // The output is closed properly but is not the whole file. A file
      // stopped alone carries its own message; a cancelled run's none.
      row.Progress = message.isEmpty() ? TFileListModel::tr("Cancelled") : TFileListModel::tr("Stopped");
      if (message.isEmpty()) row.ProgressTip = TFileListModel::tr("The conversion was cancelled; the output holds what was written.");
      break;
    case TRunOutcome::Failed: row.Progress = TFileListModel::tr("Failed"); break;
    case TRunOutcome::Skipped: row.Progress = TFileListModel::tr("Skipped"); break;
  }
}

}  // namespace

void TFileListModel::SetOutcome(int row, TRunOutcome outcome, const QString& message) {
  if (row < 0 || row >= Count()) return;
  TFileRow& r = rows_[static_cast<size_t>(row)];
  r.Outcome = outcome;
  // An ended conversion writes no output any more, so the crash clean-up no longer needs this
  // row's output.
  r.Converting.clear();
  WordOutcome(r, message);
  ChangedRow(row, colProgress, colProgress);
  emit ListChanged(false);
}

void TFileListModel::MarkConverting(const std::map<int, QString>& outputs, bool now) {
  // Out-of-range rows are skipped. Converting shows in no column, so only ListChanged is emitted,
  // letting the list file hold the outputs.
  for (const auto& [row, output] : outputs)
    if (row >= 0 && row < Count()) rows_[static_cast<size_t>(row)].Converting = output;
  emit ListChanged(now);
}

void TFileListModel::ClearConverting() {
  bool any = false;
  for (TFileRow& r : rows_) {
    // Emits only when some row was marked, so clearing a list with nothing marked causes no write.
    any = any || !r.Converting.isEmpty();
    r.Converting.clear();
  }
  if (any) emit ListChanged(false);
}

std::vector<TListRow> TFileListModel::SavedRows() const {
  std::vector<TListRow> saved;
  saved.reserve(rows_.size());
  for (const TFileRow& r : rows_) {
    TListRow row;
    row.Record = r.Record;
    row.Checked = r.Checked;
    row.Outcome = r.Outcome;
    // Only failed or skipped rows keep their reason; other outcomes are worded again without a
    // message when restored.
    if (r.Outcome == TRunOutcome::Failed || r.Outcome == TRunOutcome::Skipped) row.Message = r.ProgressTip;
    row.Converting = r.Converting;
    saved.push_back(std::move(row));
  }
  return saved;
}

void TFileListModel::RestoreRows(std::vector<TListRow> rows) {
  beginResetModel();
  rows_.clear();
  sources_.clear();
  rows_.reserve(rows.size());
  for (TListRow& saved : rows) {
    TFileRow row;
    // The name is taken from DestFile before the record is moved out of saved.
    row.Destination = QFileInfo(saved.Record.DestFile).fileName();
    row.Record = std::move(saved.Record);
    row.Checked = saved.Checked;
    row.Outcome = saved.Outcome;
    row.Converting = saved.Converting;
    WordOutcome(row, saved.Message);
    Index(row, 1);
    rows_.push_back(std::move(row));
  }
  endResetModel();
}

void TFileListModel::SetDestination(int row, const QString& file) {
  if (row < 0 || row >= Count()) return;
  rows_[static_cast<size_t>(row)].Destination = QFileInfo(file).fileName();
  rows_[static_cast<size_t>(row)].Record.DestFile = file;
  ChangedRow(row, colDestination, colDestination);
  emit ListChanged(false);
}

void TFileListModel::SetEstimate(int row, const QString& text, const QString& tip) {
  if (row < 0 || row >= Count()) return;
  TFileRow& r = rows_[static_cast<size_t>(row)];
  // Unchanged text and tip cause no redraw. Estimates are not among the saved rows, so no
  // ListChanged either.
  if (r.Estimate == text && r.EstimateTip == tip) return;
  r.Estimate = text;
  r.EstimateTip = tip;
  ChangedRow(row, colEstimate, colEstimate);
}
