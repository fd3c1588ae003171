/*
 * Runs a body; std::exceptions go to TApplication::ShowException, other throws propagate.
 */
#include "ui/app/SlotGuard.h"

#include "ui/app/Application.h"

void RunGuarded(QWidget* parent, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    TApplication::ShowException(error, parent);
  }
}
