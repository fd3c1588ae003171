// The "Ok" and "Cancel" buttons the editing dialogs and the folder chooser
// share: named btnOk and btnCancel, Ok the default; and the players' tool
// buttons.
#pragma once

#include <QStyle>

class QPushButton;
class QString;
class QToolButton;
class QWidget;

struct TOkCancel {
  QPushButton* Ok;
  QPushButton* Cancel;
};

TOkCancel MakeOkCancel(QWidget* parent);

// A player's flat tool button (Play, Pause, Stop, …) with the style's icon;
// the hint is its tooltip and its name for screen readers.
QToolButton* MakePlayerButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon);
