// The format box: a read-only box with the chosen format's caption (edt1), a
// drop button (imgbtn1) and the foldable list of the catalogue (lst1) that
// pops up above or below the box. The main window and the output settings
// dialog each have one.
#pragma once

#include <array>

#include <QListWidget>
#include <QWidget>

#include "jobs/settings/FormatCatalogue.h"

class QLineEdit;
class QToolButton;

// The list itself: owner-drawn lines of a TFormatListModel.
class TFormatList : public QListWidget {
  Q_OBJECT
 public:
  explicit TFormatList(QWidget* parent);
  TFormatListModel& Model() { return model_; }
  // Shows the model's lines; the model's selected line becomes current.
  void Reload();

 signals:
  void EntryChosen(int code, const QString& caption);
  void Dismissed();
  // A group was folded or unfolded: the list's height may change.
  void LinesChanged();

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void Toggle(int line);
  void Choose(int line);
  TFormatListModel model_;
};

class TFormatBox : public QWidget {
  Q_OBJECT
 public:
  // upward: the main window's list opens above the box, the dialog's below.
  TFormatBox(QWidget* parent, bool upward);

  // Builds the list from folding states and shows caption in the box; the
  // line with that caption is selected.
  void Build(const std::array<bool, kFormatGroupCount>& folded, const QString& caption);
  void SetCaption(const QString& caption);
  QString Caption() const;
  std::array<bool, kFormatGroupCount> FoldingState() const;
  TFormatList* List() const { return list_; }
  bool ListVisible() const;
  // Opens the list when hidden, hides it when shown.
  void ToggleList();
  void HideList();

 signals:
  void EntryChosen(int code, const QString& caption);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void OpenList();
  // Sizes and places the list for its lines, above or below the box.
  void PlaceList();

  QLineEdit* edt1;
  QToolButton* imgbtn1;
  TFormatList* lst1;
  TFormatList* list_;
  bool upward_;
};
