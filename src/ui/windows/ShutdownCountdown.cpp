/*
 * Counts seconds down in a dialog, then emits Expired and accepts once the count reaches zero, or
 * stops and rejects when Cancel is pressed. The constructor shows the starting count and starts a
 * one-second timer whose ticks go to Tick. "Shut down now" sets the count to zero and ticks at
 * once, so it takes the same path as the timer.
 */
#include "ui/windows/ShutdownCountdown.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TShutdownCountdown::TShutdownCountdown(QWidget* parent, int seconds) : QDialog(parent), left_(seconds) {
  setObjectName("frmShutdownCountdown");
  setWindowTitle(tr("Shut down"));
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName("lblCountdown");
  layout->addWidget(label_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* now = buttons->addButton(tr("Shut down &now"), QDialogButtonBox::AcceptRole);
  now->setObjectName("btnShutDownNow");
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName("btnCancel");
  // Cancel is the default button, so Enter stops the countdown rather than powering off.
  cancel->setDefault(true);
  layout->addWidget(buttons);
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &TShutdownCountdown::Tick);
  connect(now, &QPushButton::clicked, this, [this] {
    left_ = 0;
    Tick();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    timer_->stop();
    reject();
  });
  label_->setText(tr("The conversion is finished. The computer shuts down in %1 seconds.").arg(left_));
  timer_->start();
  // With zero or fewer seconds the first tick is queued at once, so the dialog expires as soon as
  // the event loop runs instead of a second later.
  if (left_ <= 0) QTimer::singleShot(0, this, &TShutdownCountdown::Tick);
}

void TShutdownCountdown::Tick() {
  // A count of 3 expires on the third timer tick. At zero the timer stops before Expired, so no
  // later tick emits it again.
  if (left_ > 0) --left_;
  label_->setText(tr("The conversion is finished. The computer shuts down in %1 seconds.").arg(left_));
  if (left_ > 0) return;
  timer_->stop();
  emit Expired();
  accept();
}
