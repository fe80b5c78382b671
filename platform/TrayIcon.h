#pragma once
// The program's one icon in the notification area, with its tip, its balloon and its menu.
//
// The icon is chosen by number: 104 the grey telephone (modem closed, the program's own icon),
// 105 the red one (unread messages wait), 106 the green one (modem open). Texts come in as code
// page 1251 and are cut as the tray record of the other OS holds them, in bytes: the tip to
// 127, the balloon text to 255, the balloon title to 63; then they are converted for display.
//
// Two ways to the screen, chosen by what the desktop offers now (platform/TrayWatch.h) and
// changed whenever that changes:
// - where a StatusNotifierWatcher runs, the icon is a StatusNotifierItem of the program's own
//   (platform/StatusNotifierItem.h) with the menu served over the bus, and a balloon is a
//   desktop notification (platform/DesktopNotifications.h) whose click counts as the click on
//   the balloon;
// - otherwise Qt's tray icon, which docks into an XEmbed tray whenever one is there, with Qt's
//   own balloon over it.
// The first is set up only while a watcher runs and Qt's icon is made only while none does:
// Qt's icon takes the bus way itself for good when it finds a watcher as it is made.
//
// The object keeps what it shows also where no notification area exists (a bare session, the
// offscreen platform of the tests, a program started without a QApplication), so the program
// runs the same and its state can be read. A balloon counts as shown until HideTrayBalloon,
// a click on it, or the desktop's word that a notification was closed: the caller runs the
// balloon timer. This unit is the only one in platform/ that uses widgets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QSystemTrayIcon>

class QIcon;
class QMenu;
class TDesktopNotifications;
class TStatusNotifierItem;
class TTrayWatch;

class TTrayIcon {
public:
  static constexpr int kIconModemClosed = 104;
  static constexpr int kIconUnread = 105;
  static constexpr int kIconModemOpen = 106;

  static constexpr size_t kTipLength = 127;
  static constexpr size_t kBalloonTextLength = 255;
  static constexpr size_t kBalloonTitleLength = 63;

  // Balloon icons ("info flags"): anything else shows no icon.
  static constexpr uint32_t kBalloonInfo = 1;
  static constexpr uint32_t kBalloonWarning = 2;
  static constexpr uint32_t kBalloonError = 3;

  struct TBalloon {
    std::string Title;  // code page 1251, already cut
    std::string Text;   // code page 1251, already cut
    uint32_t TimeoutMs = 0;
    uint32_t InfoFlags = 0;
  };

  TTrayIcon();
  ~TTrayIcon();
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  // Shows the icon with the given look; answers true.
  bool AddTrayIcon(int iconNumber, const std::string& tip);
  // Changes icon and tip. A balloon on screen stays. An unknown icon number keeps the icon.
  void SetTrayIcon(int iconNumber, const std::string& tip);
  // Takes the icon (and any balloon) off the screen.
  void RemoveTrayIcon();
  // Shows a balloon over the icon in place of the one shown; `timeoutMs` is also passed to the
  // desktop, which may take the balloon down by itself at that time. A desktop notification
  // with `timeoutMs` 0 stays until it is replaced or hidden; one that is not `clickable` offers
  // the user nothing to click (a balloon over the icon can always be clicked).
  void ShowTrayBalloon(const std::string& title, const std::string& text, uint32_t timeoutMs, uint32_t infoFlags,
                       bool clickable = true);
  void HideTrayBalloon();

  // The menu that a right click on the icon opens (borrowed; null for none).
  void SetPopupMenu(QMenu* menu);
  // Run when the user clicks the balloon while it is shown.
  void SetBalloonClickHandler(std::function<void()> handler);
  // What the desktop's balloon-clicked notice leads to; a click on a balloon that was taken
  // down already (a desktop notice that outlived it) is ignored.
  void BalloonClicked();
  // Run when the desktop took a notification down by itself (its time-out, the user's close).
  void SetBalloonClosedHandler(std::function<void()> handler);

  // What the icon shows.
  bool IsAdded() const { return Added; }
  int IconNumber() const { return CurrentIcon; }
  const std::string& Tip() const { return CurrentTip; }
  bool IsBalloonShown() const { return BalloonShown; }
  const TBalloon& LastBalloon() const { return Balloon; }
  QMenu* PopupMenu() const { return Menu; }
  // True when a notification area of the desktop shows the icon.
  bool HasSystemTray() const;
  // True while the icon is a StatusNotifierItem and balloons are desktop notifications: they
  // stay in the desktop's list of notifications until they are closed.
  bool ShowsAsItem() const { return Item != nullptr && AsItem; }

  // The Qt icon that shows all this on the XEmbed way; null while that way was never taken or
  // where no widget application runs.
  QSystemTrayIcon* SystemTrayIcon() const { return Tray.get(); }
  // The item and the notifications of the other way; null until that way was first taken.
  TStatusNotifierItem* StatusNotifierItem() const { return Item.get(); }
  TDesktopNotifications* Notifications() const { return Notices.get(); }

  // The image of an icon number; a null icon for a number without one.
  static QIcon IconImage(int iconNumber);
  // The desktop's balloon icon for the info flags.
  static QSystemTrayIcon::MessageIcon BalloonMessageIcon(uint32_t infoFlags);

private:
  void ShowLook();
  // Puts the icon where a tray is now.
  void FollowHosts();
  void ShowQtIcon();
  void BalloonClosed();

  std::unique_ptr<TTrayWatch> Watch;
  std::unique_ptr<TStatusNotifierItem> Item;
  std::unique_ptr<TDesktopNotifications> Notices;
  std::unique_ptr<QSystemTrayIcon> Tray;
  bool AsItem = false;
  // The watcher the item was last registered with (TTrayWatch::WatcherNumber).
  int ItemWatcher = 0;
  QMenu* Menu = nullptr;
  std::function<void()> BalloonClickHandler;
  std::function<void()> BalloonClosedHandler;
  bool Added = false;
  int CurrentIcon = 0;
  std::string CurrentTip;
  bool BalloonShown = false;
  TBalloon Balloon;
};
