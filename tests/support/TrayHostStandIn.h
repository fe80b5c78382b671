#pragma once
// A panel and a notification server as the monitor meets them on the session bus: a
// StatusNotifierWatcher that records the items registered with it and can end and come back
// (a panel restart), and an org.freedesktop.Notifications server that records what it is asked
// to show and close, and sends the clicks and closes a user would. Each is a bus connection of
// its own in the test's process, answered from the test's event loop.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class TWatcherStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  // A panel's watcher has its host registered: programs look at that before they show an item.
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
  TWatcherStandIn();
  ~TWatcherStandIn() override;

  // Takes the watcher's name on a new connection (so a restart is a new owner); false when
  // the name could not be had.
  bool Start();
  // Gives the name up and closes the connection, as a panel that ends.
  void Stop();

  // The item names registered so far, in order, each registration once per entry.
  QStringList Registered;

  bool IsStatusNotifierHostRegistered() const { return true; }
  QStringList RegisteredStatusNotifierItems() const { return Registered; }
  int ProtocolVersion() const { return 0; }

public slots:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString&) {}

private:
  std::unique_ptr<QDBusConnection> Bus;
  QString ConnectionName;
  int Starts = 0;
};

class TNotificationServerStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
  struct TNotify {
    QString AppName;
    uint32_t ReplacesId = 0;
    QString Icon;
    QString Summary;
    QString Body;
    QStringList Actions;
    QVariantMap Hints;
    int32_t TimeoutMs = 0;
    uint32_t Id = 0;  // the id answered
  };

  TNotificationServerStandIn();
  ~TNotificationServerStandIn() override;
  bool Start();
  void Stop();

  std::vector<TNotify> Notifies;
  std::vector<uint32_t> CloseCalls;
  // The ids on screen now.
  std::set<uint32_t> Open;

  // What the server sends to everyone on the bus, as xfce4-notifyd does: a click on an action
  // of a notification, and a notification that went.
  void InvokeAction(uint32_t id, const QString& actionKey);
  void Closed(uint32_t id, uint32_t reason);

public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
  void CloseNotification(uint id);
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")}; }

private:
  std::unique_ptr<QDBusConnection> Bus;
  QString ConnectionName;
  int Starts = 0;
  uint32_t NextId = 41;  // not 1: a test's foreign ids and ours differ
};
