/*
 * Provides the process-wide objects behind the application's desktop interfaces, each made on its
 * accessor's first call and reused after. Opening and showing files go through Qt's desktop
 * services and the freedesktop file manager interface. Power-off and the sleep lock go through
 * logind on the system bus; notifications go through the session bus's notification service. A
 * failed service call returns false with a reason, falls back, or does nothing.
 */
#include "ui/platform/DesktopServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QPointer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <map>


namespace {

QUrl AddressToUrl(const QString& address) {
  QUrl url(address);
  // An address with no scheme, or one naming an existing file, becomes a local file URL. The
  // existence check keeps a path whose start parses as a scheme, such as a drive letter, from
  // being taken for one.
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
      // ShowItems takes file URIs and a startup id, left empty here. When the call fails, the
      // folder holding the file is opened instead, without the file picked out.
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
      if (why) *why = QCoreApplication::translate("TLogindPowerOff", "The system's login manager cannot be reached: %1")
                 .arg(logind.lastError().message());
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

// Sleep inhibit through logind (the lock lives as long as the descriptor we
// hold) and notifications through the desktop's notification service.
class TDBusSession : public QObject, public ISession {
  Q_OBJECT
 public:
  bool InhibitSleep(const QString& reason, QString* why) override {
    // Dropping any earlier lock first keeps at most one inhibitor held.
    ReleaseSleep();
    QDBusInterface logind("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                          QDBusConnection::systemBus());
    if (!logind.isValid()) {
      if (why) *why = tr("the login manager cannot be reached");
      return false;
    }
    QDBusReply<QDBusUnixFileDescriptor> reply =
        logind.call("Inhibit", "sleep:idle", "Tolvane Video Converter", reason, "block");
    if (!reply.isValid()) {
      if (why) *why = reply.error().message();
      return false;
    }
    lock_ = reply.value();
    return true;
  }
  // Assigning an empty descriptor lets go of the held one, which ends the block.
  void ReleaseSleep() override { lock_ = QDBusUnixFileDescriptor(); }

  void Notify(const QString& title, const QString& body, const QString& openFolder) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusInterface notifications("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", bus);
    if (!notifications.isValid()) return;
    // connected_ turns true only when connecting succeeds, so a failed connect is tried again on
    // the next notification.
    if (!connected_) {
      connected_ = bus.connect("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "ActionInvoked", this,
                               SLOT(ActionInvoked(uint, QString)));
    }
    QStringList actions;
    if (!openFolder.isEmpty()) actions << "open" << tr("Open the output folder");
    // replaces_id 0 asks for a new notification, actions come as key and label pairs, and timeout
    // -1 leaves the expiry to the server.
    QDBusReply<uint> reply = notifications.call("Notify", "Tolvane Video Converter", uint(0),
                                                "org.tolvane.VideoConverter", title, body, actions,
                                                QVariantMap(), int(-1));
    // The returned id is what ActionInvoked later carries, so it maps back to the folder to open.
    if (reply.isValid() && !openFolder.isEmpty()) folders_[reply.value()] = openFolder;
  }

 private slots:
  void ActionInvoked(uint id, const QString& action) {
    auto it = folders_.find(id);
    // Ids not recorded here and actions other than "open" are ignored, so other notifications of
    // the same service do nothing.
    if (it == folders_.end() || action != "open") return;
    SystemDesktop().ShowFile(it->second);
  }

 private:
  QDBusUnixFileDescriptor lock_;
  bool connected_ = false;
  std::map<uint, QString> folders_;
};

}  // namespace

bool IsOpticalMount(const QByteArray& fileSystemType, const QByteArray& device) {
  // The type is compared in lower case; a device such as /dev/sr0 counts whatever its file system.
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

ISession& SystemSession() {
  static TDBusSession session;
  return session;
}

IDiscCheck& SystemDiscCheck() {
  static TStorageDiscCheck disc;
  return disc;
}

#include "DesktopServices.moc"
