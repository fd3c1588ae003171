#include "ui/platform/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>


namespace {

QUrl AddressToUrl(const QString& address) {
  QUrl url(address);
  if (url.scheme().isEmpty() || QFileInfo::exists(address)) return QUrl::fromLocalFile(address);
  return url;
}

class TSystemDesktop : public IDesktop {
 public:
  bool OpenUrl(const QString& address) override {
    if (address.isEmpty()) return false;
    return QDesktopServices::openUrl(AddressToUrl(address));
  }
  void ShowFile(const QString& file) override {
    QDBusInterface manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", QDBusConnection::sessionBus());
    if (manager.isValid()) {
      QDBusMessage reply =
          manager.call("ShowItems", QStringList{QUrl::fromLocalFile(file).toString()}, QString());
      if (reply.type() != QDBusMessage::ErrorMessage) return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
  }
};

class TLogindPowerOff : public IPowerOff {
 public:
  bool PowerOff(QString* why) override {
    QDBusInterface logind("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                          QDBusConnection::systemBus());
    if (!logind.isValid()) {
      if (why) *why = "The system's login manager cannot be reached: " + logind.lastError().message();
      return false;
    }
    // Not interactive: other programs keep their chance to refuse, and
    // nothing is forced.
    QDBusMessage reply = logind.call("PowerOff", false);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      if (why) *why = reply.errorMessage();
      return false;
    }
    return true;
  }
};

class TStorageDiscCheck : public IDiscCheck {
 public:
  bool IsOnOpticalDisc(const QString& folder) override {
    QStorageInfo storage(folder);
    if (!storage.isValid()) return false;
    return IsOpticalMount(storage.fileSystemType(), storage.device());
  }
};

}  // namespace

bool IsOpticalMount(const QByteArray& fileSystemType, const QByteArray& device) {
  QByteArray type = fileSystemType.toLower();
  return type == "iso9660" || type == "udf" || device.startsWith("/dev/sr");
}

IDesktop& SystemDesktop() {
  static TSystemDesktop desktop;
  return desktop;
}

IPowerOff& SystemPowerOff() {
  static TLogindPowerOff power;
  return power;
}

IDiscCheck& SystemDiscCheck() {
  static TStorageDiscCheck disc;
  return disc;
}
