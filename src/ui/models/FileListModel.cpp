#include "ui/models/FileListModel.h"

#include <algorithm>

#include <QFileInfo>

int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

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
  if (role == Qt::TextAlignmentRole && index.column() != colSource && index.column() != colDestination)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != colSource) return false;
  rows_[static_cast<size_t>(index.row())].Checked = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::ToolTipRole && section == colEstimate) return tr("Estimated size of the output");
  if (role != Qt::DisplayRole) return {};
  static const char* const kHeaders[] = {"Source", "Length", "Trimmed Length", "Destination File", "Est. Size",
                                         "Progress"};
  return QString(kHeaders[section]);
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  if (index.column() == colSource) f |= Qt::ItemIsUserCheckable;
  return f;
}

void TFileListModel::ChangedRow(int row, int first, int last) { emit dataChanged(index(row, first), index(row, last)); }

void TFileListModel::RecordChanged(int row) { ChangedRow(row, 0, ColumnCount - 1); }

bool TFileListModel::Contains(const QString& source) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const TFileRow& r) { return r.Record.SourceFile == source; });
}

int TFileListModel::CheckedCount() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const TFileRow& r) { return r.Checked; }));
}

void TFileListModel::AddRow(TFileRow row) {
  beginInsertRows({}, Count(), Count());
  rows_.push_back(std::move(row));
  endInsertRows();
}

void TFileListModel::RemoveRow(int row) {
  if (row < 0 || row >= Count()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void TFileListModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void TFileListModel::SetProgress(int row, const QString& text, const QString& tip) {
  if (row < 0 || row >= Count()) return;
  rows_[static_cast<size_t>(row)].Progress = text;
  rows_[static_cast<size_t>(row)].ProgressTip = tip;
  ChangedRow(row, colProgress, colProgress);
}

void TFileListModel::SetDestination(int row, const QString& file) {
  if (row < 0 || row >= Count()) return;
  rows_[static_cast<size_t>(row)].Destination = QFileInfo(file).fileName();
  rows_[static_cast<size_t>(row)].Record.DestFile = file;
  ChangedRow(row, colDestination, colDestination);
}

void TFileListModel::SetEstimate(int row, const QString& text, const QString& tip) {
  if (row < 0 || row >= Count()) return;
  TFileRow& r = rows_[static_cast<size_t>(row)];
  if (r.Estimate == text && r.EstimateTip == tip) return;
  r.Estimate = text;
  r.EstimateTip = tip;
  ChangedRow(row, colEstimate, colEstimate);
}
