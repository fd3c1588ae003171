/*
 * Builds the shared dialog buttons and the players' tool buttons, each as a child of parent, which
 * then owns and deletes it.
 */
#include "ui/app/DialogButtons.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QToolButton>

TOkCancel MakeOkCancel(QWidget* parent) {
  auto* ok = new QPushButton(QCoreApplication::translate("DialogButtons", "Ok"), parent);
  ok->setObjectName("btnOk");
  // As the default button, Ok is pressed by Enter.
  ok->setDefault(true);
  auto* cancel = new QPushButton(QCoreApplication::translate("DialogButtons", "Cancel"), parent);
  cancel->setObjectName("btnCancel");
  return {ok, cancel};
}

QToolButton* MakePlayerButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setAccessibleName(hint);
  // parent must not be null: its style supplies the icon.
  b->setIcon(parent->style()->standardIcon(icon));
  b->setAutoRaise(true);
  b->setIconSize(QSize(20, 20));
  return b;
}
