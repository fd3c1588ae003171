// The desktop's services for the window benchmarks: messages go to standard
// error, questions are answered yes, and nothing else reaches the desktop.
#pragma once

#include <cstdio>

#include "ui/app/Services.h"

class TQuietServices : public IMessages, public IDesktop, public ISession {
 public:
  TQuietServices() {
    TServices services;
    services.Messages = this;
    services.Desktop = this;
    services.Session = this;
    InstallServices(services);
  }
  void Show(QWidget*, const QString&, const QString& text, TMsgIcon) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  }
  bool Ask(QWidget*, const QString&, const QString&, TMsgIcon) override { return true; }
  bool OpenUrl(const QString&) override { return true; }
  void ShowFile(const QString&) override {}
  bool InhibitSleep(const QString&, QString*) override { return true; }
  void ReleaseSleep() override {}
  void Notify(const QString&, const QString&, const QString&) override {}
};
