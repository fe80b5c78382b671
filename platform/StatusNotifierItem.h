#pragma once
// The program's icon in a panel that hosts StatusNotifierItems (Xfce, LXQt, KDE Plasma, GNOME
// with its AppIndicator extension): an org.kde.StatusNotifierItem object with its menu
// (platform/DBusMenu.h), on a bus connection of its own, made known to the panel's
// org.kde.StatusNotifierWatcher. The item always shows the picture and tip it was given, with
// the status "Active": it never asks for attention and never takes an icon of the desktop's
// theme. A left click does nothing; the menu opens on a right click, by the panel from the
// served menu, or, on a panel that asks the item to show it, as the QMenu at the given place.

#include "platform/DBusMenu.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QMenu;

// One picture of the icon: "(iiay)", ARGB32 pixels in network byte order.
struct TIconPixmap {
  int Width = 0;
  int Height = 0;
  QByteArray Pixels;
};
using TIconPixmapList = QList<TIconPixmap>;

// The tip: "(sa(iiay)ss)": a theme icon name, pictures, title, text.
struct TToolTip {
  QString IconName;
  TIconPixmapList Image;
  QString Title;
  QString Description;
};

QDBusArgument& operator<<(QDBusArgument& argument, const TIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, TIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const TToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, TToolTip& tip);

Q_DECLARE_METATYPE(TIconPixmap)
Q_DECLARE_METATYPE(TToolTip)

class TStatusNotifierItem : public QObject {
  Q_OBJECT

public:
  static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
  static constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

  // `title` is the program's name as the panel lists it. Nothing is on the bus until Show.
  explicit TStatusNotifierItem(QString title);
  ~TStatusNotifierItem() override;
  TStatusNotifierItem(const TStatusNotifierItem&) = delete;
  TStatusNotifierItem& operator=(const TStatusNotifierItem&) = delete;

  // The menu of a right click (borrowed; null for none).
  void SetMenu(QMenu* menu);
  // The picture and the tip; the panel is told when either changed.
  void SetLook(const QIcon& icon, const QString& tip);
  // Puts the item on the session bus, when it is not yet, and registers it with the watcher
  // that runs now: call it again whenever a watcher appears (a panel that restarted knows no
  // item). False when there is no session bus; the watcher's answer comes later.
  bool Show();
  // Takes the item off the bus: the panel drops its icon.
  void Hide();
  bool IsShown() const { return Shown; }
  // The item's bus name ("org.kde.StatusNotifierItem-<pid>-<n>"); empty while not shown.
  QString ServiceName() const { return Shown ? Service : QString(); }

  // What the item serves.
  const QString& Title() const { return ItemTitle; }
  const QString& Tip() const { return TipText; }
  const TIconPixmapList& Pixmaps() const { return IconPixmaps; }
  TToolTip ToolTip() const;
  TDBusMenu& Menu() { return ServedMenu; }
  // The right click of a panel that does not read the served menu.
  void ContextMenu(int x, int y);

  // The pictures of an icon at the sizes panels use, as the protocol carries them.
  static TIconPixmapList PixmapsOf(const QIcon& icon);

signals:
  void NewIcon();
  void NewToolTip();

private:
  QString ItemTitle;
  QString Service;
  QString ConnectionName;
  std::unique_ptr<QDBusConnection> Bus;
  TDBusMenu ServedMenu;
  QPointer<QMenu> PopupMenu;
  TIconPixmapList IconPixmaps;
  QString TipText;
  bool Shown = false;
};
