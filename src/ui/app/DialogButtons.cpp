#include "ui/app/DialogButtons.h"

#include <QPushButton>

TOkCancel MakeOkCancel(QWidget* parent) {
  auto* ok = new QPushButton("Ok", parent);
  ok->setObjectName("btnOk");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", parent);
  cancel->setObjectName("btnCancel");
  return {ok, cancel};
}
