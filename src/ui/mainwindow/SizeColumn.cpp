#include "ui/mainwindow/SizeColumn.h"

#include <set>
#include <utility>
#include <vector>

#include <QLocale>

#include "jobs/RunEstimate.h"
#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/SettingsStore.h"
#include "ui/models/FileListModel.h"

TSizeColumn::TSizeColumn(TFileListModel& model, TGlobalObject& global, TSettingsStore& settings, QObject* parent)
    : QObject(parent),
      model_(model),
      settings_(settings),
      estimator_(std::make_unique<TSizeEstimator>(settings, global.ProfileFile())) {
  rowKeys_.resize(static_cast<size_t>(model_.Count()));
  estimator_->OnEstimated = [this](const QString& key, const TSizeEstimate& estimate) { Show(key, estimate); };
  // Many changes at once (an Add of a folder) make one refresh.
  refresh_.setSingleShot(true);
  refresh_.setInterval(0);
  connect(&refresh_, &QTimer::timeout, this, &TSizeColumn::RefreshNow);

  // The keys follow the rows at once, so an estimate never lands on the row
  // that took a removed one's place.
  connect(&model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    rowKeys_.insert(rowKeys_.begin() + first, static_cast<size_t>(last - first + 1), QString());
    // New rows alone need keys: a folder is listed in many insertions.
    if (paused_)
      Refresh();
    else
      refresh_.start();
  });
  connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
    rowKeys_.erase(rowKeys_.begin() + first, rowKeys_.begin() + last + 1);
    Refresh();
  });
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    rowKeys_.assign(static_cast<size_t>(model_.Count()), QString());
    Refresh();
  });
  // A check box or a record's edits change the first column (with the
  // rest); progress, destination and this column change only their own.
  connect(&model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft) {
    if (topLeft.column() == TFileListModel::colSource) Refresh();
  });
}

TSizeColumn::~TSizeColumn() {
  estimator_->OnEstimated = nullptr;
  estimator_.reset();
}

void TSizeColumn::Refresh() {
  full_ = true;
  paused_ = false;
  refresh_.start();
}

void TSizeColumn::Pause() {
  paused_ = true;
  refresh_.stop();
  std::set<QString> keep;
  if (!choiceKey_.isEmpty()) keep.insert(choiceKey_);
  estimator_->KeepOnly(keep);
  for (int row = 0; row < model_.Count(); ++row) {
    rowKeys_[static_cast<size_t>(row)].clear();
    model_.SetEstimate(row, {});
  }
}

void TSizeColumn::RefreshNow() {
  if (paused_) return;
  const int code = settings_.FormatCode();
  // Read once for the whole list: a folder of files makes a long one.
  const QStringList choicePart = estimator_->ChoicePart(code);
  const bool full = std::exchange(full_, false);
  std::set<QString> keep;
  if (!choiceKey_.isEmpty()) keep.insert(choiceKey_);
  std::vector<int> asked;
  for (int row = 0; row < model_.Count(); ++row) {
    QString& key = rowKeys_[static_cast<size_t>(row)];
    const TFileRow& r = model_.Row(row);
    // Otherwise only rows without a key yet (just added) are looked at.
    if (!full && !key.isEmpty()) continue;
    if (!r.Checked) {
      key.clear();
      model_.SetEstimate(row, {});
      continue;
    }
    key = TSizeEstimator::Key(r.Record, choicePart);
    keep.insert(key);
    asked.push_back(row);
    if (const TSizeEstimate* known = estimator_->Find(key)) {
      model_.SetEstimate(row, EstimateText(*known), EstimateTip(*known));
      continue;
    }
    model_.SetEstimate(row, QString::fromUtf8("…"), tr("Being estimated from a few encoded samples"));
  }
  // What is no longer asked goes first, so the rows asked now start sooner.
  if (full) estimator_->KeepOnly(keep);
  for (int row : asked) {
    const QString& key = rowKeys_[static_cast<size_t>(row)];
    if (!estimator_->Find(key)) estimator_->Request(key, model_.Row(row).Record, code);
  }
}

QString TSizeColumn::EstimateChoice(int row, const TFormatChoice& choice) {
  if (row < 0 || row >= model_.Count()) return {};
  const TlvFilesRecord record = model_.Row(row).Record;
  const QString previous = choiceKey_;
  choiceKey_ = estimator_->Key(record, choice.Code, &choice);
  // The dialog's earlier question is not waited for, unless a row asks it too.
  if (!previous.isEmpty() && previous != choiceKey_) {
    std::set<QString> keep{choiceKey_};
    for (const QString& key : rowKeys_)
      if (!key.isEmpty()) keep.insert(key);
    estimator_->KeepOnly(keep);
  }
  if (const TSizeEstimate* known = estimator_->Find(choiceKey_)) {
    const TSizeEstimate answer = *known;
    const QString key = choiceKey_;
    QMetaObject::invokeMethod(
        this, [this, key, answer] { emit Estimated(key, answer.Bytes, answer.Error); }, Qt::QueuedConnection);
    return key;
  }
  const QString key = choiceKey_;
  // A failure is reported at once, inside Request: the dialog hears of it
  // after this returns all the same.
  QMetaObject::invokeMethod(this, [this, record, choice] { estimator_->Request(record, choice.Code, choice, true); },
                            Qt::QueuedConnection);
  return key;
}

QString TSizeColumn::EstimateText(const TSizeEstimate& estimate) {
  return estimate.Bytes >= 0 ? SizeText(estimate.Bytes) : QString("?");
}

QString TSizeColumn::EstimateTip(const TSizeEstimate& estimate) {
  if (estimate.Bytes < 0) return tr("No estimate: %1").arg(estimate.Error);
  return tr("About %1 bytes").arg(QLocale().toString(static_cast<qlonglong>(estimate.Bytes)));
}

void TSizeColumn::Show(const QString& key, const TSizeEstimate& estimate) {
  for (int row = 0; row < model_.Count() && row < static_cast<int>(rowKeys_.size()); ++row)
    if (rowKeys_[static_cast<size_t>(row)] == key) model_.SetEstimate(row, EstimateText(estimate), EstimateTip(estimate));
  emit Estimated(key, estimate.Bytes, estimate.Error);
}
