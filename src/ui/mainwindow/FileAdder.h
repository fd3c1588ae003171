// Adding files to the list: the paths a user chose, dropped or named on the
// command line are expanded (folders searched), checked on worker threads
// (at most one per core) and listed in the order given. Files that cannot be
// added are named, with the reason, in one message at the end.
#pragma once

#include <cstdint>
#include <deque>

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include "jobs/MediaScan.h"

class QWidget;
class TFileListModel;
class TGlobalObject;
class TSettingsStore;

class TFileAdder : public QObject {
  Q_OBJECT
 public:
  TFileAdder(TFileListModel& model, TGlobalObject& global, TSettingsStore& settings, QWidget* window);
  ~TFileAdder() override;

  // Returns at once; rows appear as their files are checked. False (with a
  // message naming the loader's reason) when the media libraries cannot be
  // loaded.
  bool Add(const QStringList& paths);
  bool Busy() const { return !pending_.empty(); }
  // Checked files are listed together this often at most: one insertion,
  // one estimate refresh and one list write for many rows.
  static constexpr int kListEveryMs = 50;

 signals:
  // Every path of the Adds so far is listed or refused.
  void Finished(int rowsAdded);

 private:
  struct TPending {
    uint64_t Id = 0;
    TScanItem Item;
    bool Checked = false;
    TMediaCheck Result;
    QString Tail, Zoom;  // of the format chosen when the file was given
  };
  void Checked(uint64_t id, const TMediaCheck& result);
  void Flush();

  TFileListModel& model_;
  TGlobalObject& global_;
  TSettingsStore& settings_;
  QWidget* window_;
  QThreadPool pool_;
  std::deque<TPending> pending_;
  QSet<QString> pendingPaths_;
  size_t unchecked_ = 0;  // pending files whose check has not come back
  QTimer flush_;
  uint64_t nextId_ = 0;
  QStringList failures_;
  int added_ = 0;
};
