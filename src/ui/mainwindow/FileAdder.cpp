#include "ui/mainwindow/FileAdder.h"

#include <algorithm>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

#include "jobs/JobBuilder.h"
#include "jobs/PoolTask.h"
#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/SettingsStore.h"
#include "jobs/settings/ProfileStore.h"
#include "media/common/MainThread.h"
#include "media/loader/FFmpegLoader.h"
#include "ui/app/Services.h"
#include "ui/models/FileListModel.h"

TFileAdder::TFileAdder(TFileListModel& model, TGlobalObject& global, TSettingsStore& settings, QWidget* window)
    : model_(model), global_(global), settings_(settings), window_(window) {
  pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
  flush_.setSingleShot(true);
  flush_.setInterval(kListEveryMs);
  connect(&flush_, &QTimer::timeout, this, &TFileAdder::Flush);
}

TFileAdder::~TFileAdder() {
  pool_.clear();
  // A checking thread may be handing a log line to this thread and waiting.
  while (!pool_.waitForDone(20)) ProcessPendingMessages();
}

bool TFileAdder::Add(const QStringList& paths) {
  if (!AreLoaded(EngineLibraries)) {
    SetLibraryPath((QCoreApplication::applicationDirPath() + "/LibAV").toStdString());
    if (!LoadLibrarySet(EngineLibraries)) {
      Services().Messages->Show(window_, QApplication::applicationDisplayName(),
                                tr("The media libraries cannot be loaded, so no file can be added:\n%1")
                                    .arg(QString::fromStdString(GetLastErrMsg())),
                                TMsgIcon::Error);
      return false;
    }
  }
  // The settings files are read once per Add, not once per file.
  const int code = settings_.FormatCode();
  const QString tail = "." + TProfileStore(global_.ProfileFile()).FileExt(code);
  const QString zoom = settings_.SavedZoom(code);
  for (const TScanItem& item : ExpandPaths(paths)) {
    // Exact duplicates are skipped quietly, as they are already there.
    if (model_.Contains(item.Path)) continue;
    if (pendingPaths_.contains(item.Path)) continue;
    pendingPaths_.insert(item.Path);
    TPending pending;
    pending.Id = nextId_++;
    pending.Item = item;
    pending.Tail = tail;
    pending.Zoom = zoom;
    pending_.push_back(pending);
    ++unchecked_;
    const uint64_t id = pending.Id;
    const QString path = item.Path;
    StartOnPool(pool_, [this, id, path] {
      TMediaCheck result = CheckMediaFile(path);
      QMetaObject::invokeMethod(this, [this, id, result] { Checked(id, result); }, Qt::QueuedConnection);
    });
  }
  if (pending_.empty()) emit Finished(std::exchange(added_, 0));
  return true;
}

void TFileAdder::Checked(uint64_t id, const TMediaCheck& result) {
  // Ids are given in order and leave from the front: the file's place is known.
  if (pending_.empty() || id < pending_.front().Id || id - pending_.front().Id >= pending_.size()) return;
  TPending& p = pending_[static_cast<size_t>(id - pending_.front().Id)];
  if (p.Checked) return;
  p.Checked = true;
  p.Result = result;
  --unchecked_;
  // The last file is listed at once; the others wait a moment for company.
  if (unchecked_ == 0)
    Flush();
  else if (!flush_.isActive())
    flush_.start();
}

void TFileAdder::Flush() {
  // Rows appear in the order the paths were given.
  flush_.stop();
  const QString folder = settings_.OutPutDir();
  std::vector<TFileRow> rows;
  QSet<QString> listed;  // in this batch, not yet in the model
  while (!pending_.empty() && pending_.front().Checked) {
    TPending p = std::move(pending_.front());
    pending_.pop_front();
    pendingPaths_.remove(p.Item.Path);
    if (!p.Result.Ok) {
      if (!p.Item.FromFolder) failures_ << QFileInfo(p.Item.Path).fileName() + ": " + p.Result.Reason;
      continue;
    }
    if (model_.Contains(p.Item.Path) || listed.contains(p.Item.Path)) continue;
    listed.insert(p.Item.Path);
    TFileRow row;
    row.Record.AddIndex = added_;
    row.Record.SourceFile = p.Item.Path;
    row.Record.Duration = p.Result.DurationUs > 0 ? static_cast<int32_t>(p.Result.DurationUs / 1000000) : 0;
    row.Record.Zoom = p.Zoom;
    row.Record.DestFile = NextFreeOutputName(folder, p.Item.Path, p.Tail);
    row.Destination = QFileInfo(row.Record.DestFile).fileName();
    rows.push_back(std::move(row));
    ++added_;
  }
  model_.AddRows(std::move(rows));
  if (!pending_.empty()) return;
  // The list is complete (and selectable) before the message waits for OK.
  emit Finished(std::exchange(added_, 0));
  if (!failures_.isEmpty()) {
    QString text = (failures_.size() == 1 ? tr("This file could not be added:\n%1")
                                          : tr("These files could not be added:\n%1"))
                       .arg(failures_.join("\n"));
    failures_.clear();
    Services().Messages->Show(window_, QApplication::applicationDisplayName(), text, TMsgIcon::Warning);
  }
}
