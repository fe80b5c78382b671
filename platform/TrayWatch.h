#pragma once
// Which notification areas the desktop offers, watched for the whole run: a
// StatusNotifierWatcher on the session bus (the panels of Xfce, LXQt, KDE Plasma, GNOME with
// its AppIndicator extension) and an XEmbed tray on the X display (the owner of the selection
// _NET_SYSTEM_TRAY_S<screen>). A panel that starts after the program, ends, or restarts is
// reported each time, so that the icon can be put where a tray is now.

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <functional>

class TTrayWatch : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

public:
  // `changed` runs on every change: a watcher that came, went or was replaced by another
  // (which knows none of the items of the one before), an XEmbed tray that came or went.
  explicit TTrayWatch(std::function<void()> changed, QDBusConnection bus = QDBusConnection::sessionBus());
  ~TTrayWatch() override;
  TTrayWatch(const TTrayWatch&) = delete;
  TTrayWatch& operator=(const TTrayWatch&) = delete;

  // Asks the bus and the display what they have now (a short wait on the bus, bounded) and
  // watches both from then on.
  void Start();

  bool HasStatusNotifierWatcher() const { return Watcher; }
  // Counts the watchers seen: a new number is a watcher that knows no item of ours yet.
  int WatcherNumber() const { return WatcherCount; }
  bool HasXEmbedTray() const { return XEmbedOwner != 0; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
  void WatcherOwnerChanged(const QString& newOwner);
  // Reads the selection's owner and watches it for its end.
  void LookForXEmbedTray();

  std::function<void()> Changed;
  QDBusConnection Bus;
  bool Started = false;
  bool Watcher = false;
  int WatcherCount = 0;
  // The X side: the selection's atom, the atom of the tray's announcement, the owner's window.
  uint32_t SelectionAtom = 0;
  uint32_t ManagerAtom = 0;
  uint32_t XEmbedOwner = 0;
  bool OnX11 = false;
};
