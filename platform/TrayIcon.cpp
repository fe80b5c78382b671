#include "platform/TrayIcon.h"

#include "common/Text.h"
#include "platform/DesktopNotifications.h"
#include "platform/StatusNotifierItem.h"
#include "platform/TrayWatch.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>

namespace {

// The tray record of the other OS holds fixed-size, NUL-terminated texts: a text ends at its
// first NUL byte and is cut to the room of its field.
std::string CutText(const std::string& text, size_t room) {
  return text.substr(0, std::min(text.find('\0'), room));
}

// Balloon texts use "\r\n" line ends; the desktop wants "\n".
QString BalloonString(const std::string& text) {
  QString shown = QStringFromCp1251(text);
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

bool WidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

TDesktopNotifications::TIcon NotificationIcon(uint32_t infoFlags) {
  switch (infoFlags) {
    case TTrayIcon::kBalloonInfo: return TDesktopNotifications::TIcon::Information;
    case TTrayIcon::kBalloonWarning: return TDesktopNotifications::TIcon::Warning;
    case TTrayIcon::kBalloonError: return TDesktopNotifications::TIcon::Error;
    default: return TDesktopNotifications::TIcon::None;
  }
}

}  // namespace

// The icons live in a static library: naming the resource makes the linker keep it. (The
// macro declares a function and must stand outside any namespace.)
static void LoadTrayResources() { Q_INIT_RESOURCE(TrayIcons); }

QSystemTrayIcon::MessageIcon TTrayIcon::BalloonMessageIcon(uint32_t infoFlags) {
  switch (infoFlags) {
    case kBalloonInfo: return QSystemTrayIcon::Information;
    case kBalloonWarning: return QSystemTrayIcon::Warning;
    case kBalloonError: return QSystemTrayIcon::Critical;
    default: return QSystemTrayIcon::NoIcon;
  }
}

TTrayIcon::TTrayIcon() { LoadTrayResources(); }

TTrayIcon::~TTrayIcon() {
  if (Tray) Tray->hide();
}

QIcon TTrayIcon::IconImage(int iconNumber) {
  QIcon icon;
  switch (iconNumber) {
    case kIconModemClosed:
      icon.addFile(QStringLiteral(":/tray/icons/104-16.png"), QSize(16, 16));
      icon.addFile(QStringLiteral(":/tray/icons/104-32.png"), QSize(32, 32));
      icon.addFile(QStringLiteral(":/tray/icons/104-48.png"), QSize(48, 48));
      break;
    case kIconUnread: icon.addFile(QStringLiteral(":/tray/icons/105-32.png"), QSize(32, 32)); break;
    case kIconModemOpen: icon.addFile(QStringLiteral(":/tray/icons/106-32.png"), QSize(32, 32)); break;
    default: break;
  }
  return icon;
}

bool TTrayIcon::HasSystemTray() const {
  if (ShowsAsItem()) return Item->IsShown();
  return Tray && Tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

bool TTrayIcon::AddTrayIcon(int iconNumber, const std::string& tip) {
  // Without a widget application there is nothing to show the icon with; the state is kept.
  if (!Watch && WidgetApplication()) {
    Watch = std::make_unique<TTrayWatch>([this] { FollowHosts(); });
    Watch->Start();
  }
  Added = true;
  SetTrayIcon(iconNumber, tip);
  FollowHosts();
  return true;
}

void TTrayIcon::FollowHosts() {
  const bool asItem = Added && Watch && Watch->HasStatusNotifierWatcher();
  if (asItem != AsItem && BalloonShown) HideTrayBalloon();  // a balloon does not change its way
  AsItem = asItem;
  if (!Added) {
    if (Item) Item->Hide();
    ItemWatcher = 0;
    if (Tray) Tray->hide();
    return;
  }
  if (AsItem) {
    if (Tray) Tray->hide();
    if (!Item) {
      Item = std::make_unique<TStatusNotifierItem>(QStringLiteral("Orvex Monitor"));
      Item->SetMenu(Menu);
    }
    ShowLook();
    // A watcher that came (again) knows no item yet.
    if (ItemWatcher != Watch->WatcherNumber() || !Item->IsShown()) {
      ItemWatcher = Watch->WatcherNumber();
      Item->Show();
    }
    return;
  }
  if (Item) Item->Hide();
  ItemWatcher = 0;
  ShowQtIcon();
}

void TTrayIcon::ShowQtIcon() {
  if (!WidgetApplication()) return;
  if (!Tray) {
    Tray = std::make_unique<QSystemTrayIcon>();
    QObject::connect(Tray.get(), &QSystemTrayIcon::messageClicked, Tray.get(), [this] { BalloonClicked(); });
    Tray->setContextMenu(Menu);
  }
  ShowLook();
  // Shown anew, Qt's icon looks for the tray again: one that came since takes it in.
  Tray->hide();
  Tray->show();
}

void TTrayIcon::SetTrayIcon(int iconNumber, const std::string& tip) {
  if (!IconImage(iconNumber).isNull()) CurrentIcon = iconNumber;  // a failed load keeps the look
  CurrentTip = CutText(tip, kTipLength);
  ShowLook();
}

void TTrayIcon::ShowLook() {
  if (!Added) return;
  const QIcon icon = IconImage(CurrentIcon);
  if (Item) Item->SetLook(icon, QStringFromCp1251(CurrentTip));
  if (!Tray) return;
  if (!icon.isNull()) Tray->setIcon(icon);
  Tray->setToolTip(QStringFromCp1251(CurrentTip));
}

void TTrayIcon::RemoveTrayIcon() {
  HideTrayBalloon();
  Added = false;
  FollowHosts();
}

void TTrayIcon::ShowTrayBalloon(const std::string& title, const std::string& text, uint32_t timeoutMs,
                                uint32_t infoFlags, bool clickable) {
  Balloon.Title = CutText(title, kBalloonTitleLength);
  Balloon.Text = CutText(text, kBalloonTextLength);
  Balloon.TimeoutMs = timeoutMs;
  Balloon.InfoFlags = infoFlags;
  if (Balloon.Title.empty() && Balloon.Text.empty()) {
    HideTrayBalloon();  // a balloon without text is no balloon: the tray takes it as a hide
    return;
  }
  BalloonShown = Added;
  if (!Added) return;
  const int msecs = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
  if (ShowsAsItem()) {
    if (!Notices) {
      Notices = std::make_unique<TDesktopNotifications>(QStringLiteral("Orvex Monitor"));
      Notices->SetClickHandler([this] { BalloonClicked(); });
      Notices->SetClosedHandler([this] { BalloonClosed(); });
    }
    Notices->Show(BalloonString(Balloon.Title), BalloonString(Balloon.Text), NotificationIcon(infoFlags), msecs,
                  clickable);
  } else if (Tray) {
    Tray->showMessage(BalloonString(Balloon.Title), BalloonString(Balloon.Text), BalloonMessageIcon(infoFlags), msecs);
  }
}

void TTrayIcon::HideTrayBalloon() {
  BalloonShown = false;
  if (Notices) Notices->Close();
  // Where the balloon is a widget of our own process (a tray without a notification service)
  // it can be taken down here.
  if (!WidgetApplication()) return;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0) widget->hide();
}

void TTrayIcon::BalloonClosed() {
  if (!BalloonShown) return;
  BalloonShown = false;
  if (BalloonClosedHandler) BalloonClosedHandler();
}

void TTrayIcon::SetBalloonClosedHandler(std::function<void()> handler) { BalloonClosedHandler = std::move(handler); }

void TTrayIcon::SetPopupMenu(QMenu* menu) {
  Menu = menu;
  if (Tray) Tray->setContextMenu(menu);
  if (Item) Item->SetMenu(menu);
}

void TTrayIcon::SetBalloonClickHandler(std::function<void()> handler) { BalloonClickHandler = std::move(handler); }

void TTrayIcon::BalloonClicked() {
  if (!BalloonShown) return;
  BalloonShown = false;  // a clicked balloon closes
  if (BalloonClickHandler) BalloonClickHandler();
}
