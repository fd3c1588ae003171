// The file list's "Est. Size" column: the expected output size of each
// checked file for the chosen format, "…" while it is estimated, estimated
// again when the format, the file's edits or the format's choices change.
// The estimating itself lives in jobs/SizeEstimate.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "jobs/SizeEstimate.h"

class TFileListModel;
class TGlobalObject;
class TSettingsStore;

class TSizeColumn : public QObject {
  Q_OBJECT
 public:
  TSizeColumn(TFileListModel& model, TGlobalObject& global, TSettingsStore& settings, QObject* parent);
  ~TSizeColumn() override;

  TSizeEstimator& Estimator() { return *estimator_; }

  // Estimates the checked rows again soon (after the changes of this moment).
  void Refresh();
  // Stops estimating and blanks the column while a conversion runs; Refresh
  // starts again.
  void Pause();

  // For the output settings dialog: the expected size of row converted with
  // choice (its Code is the format), which need not be saved. It comes ahead
  // of the list's estimates, as Estimated with the key returned here, always
  // after this returns. Empty when there is no such row.
  QString EstimateChoice(int row, const TFormatChoice& choice);

  // The text the column shows for an estimate.
  static QString EstimateText(const TSizeEstimate& estimate);
  static QString EstimateTip(const TSizeEstimate& estimate);

 signals:
  // Every estimate that ended: the list's and the dialog's. bytes is -1
  // when it failed, with error saying why.
  void Estimated(const QString& key, qint64 bytes, const QString& error);

 private:
  void RefreshNow();
  void Show(const QString& key, const TSizeEstimate& estimate);

  TFileListModel& model_;
  TSettingsStore& settings_;
  std::unique_ptr<TSizeEstimator> estimator_;
  // Each row's estimate key, kept in step with the rows; empty for none.
  std::vector<QString> rowKeys_;
  QString choiceKey_;  // the dialog's latest question
  QTimer refresh_;
  bool paused_ = false;
  bool full_ = true;  // every row's key is made again, not only new rows'
};
