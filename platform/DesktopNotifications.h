#pragma once
// The program's balloon as a desktop notification (org.freedesktop.Notifications on the
// session bus), where the panel hosts StatusNotifierItems and no balloon can stand over the
// icon. One notification at a time, as one balloon per icon: a new one replaces the one the
// program shows (its id as replaces_id), and the id is kept after the desktop took it down, so
// that the next one takes its place in the desktop's list instead of adding an entry.
//
// A notification whose click does something carries the "default" action, so that the click is
// reported (servers that show actions as buttons show it as "Открыть"), and only what the
// notification server says of the ids it gave this object counts: a click on another
// program's notification, or on one of ours that was replaced or closed, does nothing. Nothing
// waits for the server: an absent or silent one leaves the program as it is.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QDBusPendingCallWatcher;

class TDesktopNotifications : public QObject {
  Q_OBJECT

public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";

  // The picture beside the text, by the balloon's info flags.
  enum class TIcon { None, Information, Warning, Error };

  // `appName` is the program's name as the server lists it.
  explicit TDesktopNotifications(QString appName, QDBusConnection bus = QDBusConnection::sessionBus());
  ~TDesktopNotifications() override;

  // Shows the notification in place of the one shown now; `timeoutMs` 0 keeps it until it is
  // replaced or closed. Only a `clickable` one reports its click.
  void Show(const QString& title, const QString& text, TIcon icon, int timeoutMs, bool clickable = true);
  // Takes the shown notification down.
  void Close();
  // True from Show until Close, a click or the server's word that it was closed.
  bool IsShown() const { return Wanted; }
  // The id the server gave the notification that shows; 0 while none is known.
  uint32_t ShownId() const { return Id; }

  // Run for a click on the shown notification (the "default" action); it is closed by then.
  void SetClickHandler(std::function<void()> handler) { ClickHandler = std::move(handler); }
  // Run when the server took the shown notification down by itself (expired, dismissed).
  void SetClosedHandler(std::function<void()> handler) { ClosedHandler = std::move(handler); }

  // The text as the server's markup shows it literally.
  static QString EscapedText(const QString& text);

private slots:
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);

private:
  // Brings the server to what is wanted: one call at a time, the next once it is answered.
  void Sync();
  void NotifyAnswered(QDBusPendingCallWatcher* watcher);

  QString AppName;
  QDBusConnection Bus;
  std::function<void()> ClickHandler;
  std::function<void()> ClosedHandler;

  // What should show.
  bool Wanted = false;
  QString Title;
  QString Text;
  TIcon Icon = TIcon::None;
  int TimeoutMs = 0;
  bool Clickable = true;
  uint64_t WantedVersion = 0;

  // What the server shows: the id it gave, whether it is on screen, which version of the text.
  uint32_t Id = 0;
  bool OnScreen = false;
  uint64_t ShownVersion = 0;
  // The version a Notify call in flight carries; 0 when none is in flight.
  uint64_t InFlight = 0;
};
