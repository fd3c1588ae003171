// The "Ok" and "Cancel" buttons the editing dialogs and the folder chooser
// share: named btnOk and btnCancel, Ok the default.
#pragma once

class QPushButton;
class QWidget;

struct TOkCancel {
  QPushButton* Ok;
  QPushButton* Cancel;
};

TOkCancel MakeOkCancel(QWidget* parent);
