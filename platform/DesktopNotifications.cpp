#include "platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

namespace {

QString IconName(TDesktopNotifications::TIcon icon) {
  switch (icon) {
    case TDesktopNotifications::TIcon::Information: return QStringLiteral("dialog-information");
    case TDesktopNotifications::TIcon::Warning: return QStringLiteral("dialog-warning");
    case TDesktopNotifications::TIcon::Error: return QStringLiteral("dialog-error");
    case TDesktopNotifications::TIcon::None: break;
  }
  return {};
}

// The reason of NotificationClosed for a close that the program asked for.
constexpr uint kClosedByCall = 3;
// How long the program's end waits for the server to take its notification down.
constexpr int kLastCloseMs = 1000;

}  // namespace

TDesktopNotifications::TDesktopNotifications(QString appName, QDBusConnection bus)
    : AppName(std::move(appName)), Bus(std::move(bus)) {
  if (!Bus.isConnected()) return;
  // Signals of the server only: the bus tells us who owns its name now.
  Bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("ActionInvoked"),
              this, SLOT(ActionInvoked(uint, QString)));
  Bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
              QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
  // A server that ends takes its notifications and its ids along: a new one may give the same
  // numbers to other programs' notifications, which ours must not replace.
  auto* watcher = new QDBusServiceWatcher(QLatin1String(kService), Bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
    Id = 0;
    OnScreen = false;
    ShownVersion = 0;
  });
}

TDesktopNotifications::~TDesktopNotifications() {
  if (Bus.isConnected() && OnScreen) {
    // The program ends: its notification goes with it, also one that stays until closed. The
    // server is asked and answered before the connection goes; a silent one is not waited for
    // long.
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("CloseNotification"));
    call << Id;
    call.setAutoStartService(false);  // a server that ended took the notification along
    Bus.call(call, QDBus::Block, kLastCloseMs);
  }
  if (Bus.isConnected()) {
    Bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                   QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    Bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                   QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
  }
}

QString TDesktopNotifications::EscapedText(const QString& text) { return text.toHtmlEscaped(); }

void TDesktopNotifications::Show(const QString& title, const QString& text, TIcon icon, int timeoutMs,
                                 bool clickable) {
  Wanted = true;
  Clickable = clickable;
  Title = title;
  Text = text;
  Icon = icon;
  TimeoutMs = timeoutMs < 0 ? 0 : timeoutMs;
  ++WantedVersion;
  Sync();
}

void TDesktopNotifications::Close() {
  Wanted = false;
  Sync();
}

void TDesktopNotifications::Sync() {
  if (InFlight != 0 || !Bus.isConnected()) return;
  if (Wanted && ShownVersion != WantedVersion) {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("orvex-monitor"));
    const QStringList actions =
        Clickable ? QStringList{QStringLiteral("default"), QStringLiteral("Открыть")} : QStringList();
    call << AppName << Id << IconName(Icon) << Title << EscapedText(Text) << actions << hints << TimeoutMs;
    InFlight = WantedVersion;
    auto* watcher = new QDBusPendingCallWatcher(Bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &TDesktopNotifications::NotifyAnswered);
    return;
  }
  if (!Wanted && OnScreen) {
    OnScreen = false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("CloseNotification"));
    call << Id;
    call.setAutoStartService(false);
    Bus.asyncCall(call);
  }
}

void TDesktopNotifications::NotifyAnswered(QDBusPendingCallWatcher* watcher) {
  watcher->deleteLater();
  const QDBusPendingReply<uint> reply = *watcher;
  ShownVersion = InFlight;
  InFlight = 0;
  if (reply.isValid() && reply.value() != 0) {
    Id = reply.value();
    OnScreen = true;
  } else {
    OnScreen = false;  // no server, or one that refused: the balloon is not seen
  }
  Sync();
}

void TDesktopNotifications::ActionInvoked(uint id, const QString& actionKey) {
  if (id == 0 || id != Id || !OnScreen || !Wanted || !Clickable || actionKey != QLatin1String("default")) return;
  // A clicked notification closes; one that the server keeps is taken down here.
  Wanted = false;
  Sync();
  if (ClickHandler) ClickHandler();
}

void TDesktopNotifications::NotificationClosed(uint id, uint reason) {
  if (id == 0 || id != Id || !OnScreen) return;
  OnScreen = false;
  // While a replacement is on its way the server's close concerns the old text only.
  if (reason == kClosedByCall || InFlight != 0 || !Wanted) return;
  Wanted = false;
  if (ClosedHandler) ClosedHandler();
}
