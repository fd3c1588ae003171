// The file list's view: check boxes, whole-row selection, the rows drawn in
// the program's colours, a hint while empty, and files or folders dropped on
// it from a file manager.
#pragma once

#include <QStringList>
#include <QTreeView>

class TFileListView : public QTreeView {
  Q_OBJECT
 public:
  explicit TFileListView(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;

 signals:
  void PathsDropped(const QStringList& paths);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void UpdateHeader();
};
