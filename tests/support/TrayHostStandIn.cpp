#include "support/TrayHostStandIn.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kServerName = QStringLiteral("org.freedesktop.Notifications");
const QString kServerPath = QStringLiteral("/org/freedesktop/Notifications");

// A connection of its own that owns `name` and serves `object` at `path`.
std::unique_ptr<QDBusConnection> Serve(const QString& connectionName, const QString& name, const QString& path,
                                       QObject* object) {
  auto bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName));
  // Null comes back either when the bus cannot be reached or when another connection already owns
  // the name.
  if (!bus->isConnected()) return nullptr;
  bus->registerObject(path, object, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
  if (bus->interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                        QDBusConnectionInterface::DontAllowReplacement) !=
      QDBusConnectionInterface::ServiceRegistered)
    return nullptr;
  return bus;
}

void EndServing(std::unique_ptr<QDBusConnection>& bus, const QString& connectionName, const QString& name) {
  if (!bus) return;
  bus->interface()->unregisterService(name);
  // The handle is dropped first, and then the named connection itself is closed by its name.
  bus.reset();
  QDBusConnection::disconnectFromBus(connectionName);
}

}  // namespace

TWatcherStandIn::TWatcherStandIn() = default;

TWatcherStandIn::~TWatcherStandIn() { Stop(); }

bool TWatcherStandIn::Start() {
  Stop();
  ConnectionName = QStringLiteral("test-watcher-%1").arg(++Starts);
  Bus = Serve(ConnectionName, kWatcherName, QStringLiteral("/StatusNotifierWatcher"), this);
  return Bus != nullptr;
}

void TWatcherStandIn::Stop() { EndServing(Bus, ConnectionName, kWatcherName); }

void TWatcherStandIn::RegisterStatusNotifierItem(const QString& service) { Registered.push_back(service); }

TNotificationServerStandIn::TNotificationServerStandIn() = default;

TNotificationServerStandIn::~TNotificationServerStandIn() { Stop(); }

bool TNotificationServerStandIn::Start() {
  Stop();
  ConnectionName = QStringLiteral("test-notifications-%1").arg(++Starts);
  Bus = Serve(ConnectionName, kServerName, kServerPath, this);
  return Bus != nullptr;
}

void TNotificationServerStandIn::Stop() {
  EndServing(Bus, ConnectionName, kServerName);
  Open.clear();
}

uint TNotificationServerStandIn::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                        const QString& summary, const QString& body, const QStringList& actions,
                                        const QVariantMap& hints, int expireTimeout) {
  // A replaced notification keeps its id; one that is gone is replaced by a new one.
  const uint32_t id = replacesId != 0 && Open.count(replacesId) ? replacesId : NextId++;
  Open.insert(id);
  Notifies.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
  return id;
}

void TNotificationServerStandIn::CloseNotification(uint id) {
  CloseCalls.push_back(id);
  // Every call is recorded, but only an id still open sends NotificationClosed, with reason 3:
  // closed by a call to CloseNotification.
  if (Open.erase(id)) Closed(id, 3);
}

void TNotificationServerStandIn::InvokeAction(uint32_t id, const QString& actionKey) {
  if (!Bus) return;
  QDBusMessage signal = QDBusMessage::createSignal(kServerPath, kServerName, QStringLiteral("ActionInvoked"));
  signal << id << actionKey;
  Bus->send(signal);
}

void TNotificationServerStandIn::Closed(uint32_t id, uint32_t reason) {
  if (!Bus) return;
  Open.erase(id);
  QDBusMessage signal = QDBusMessage::createSignal(kServerPath, kServerName, QStringLiteral("NotificationClosed"));
  signal << id << reason;
  Bus->send(signal);
}
