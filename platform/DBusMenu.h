#pragma once
// A QMenu served on the session bus as the desktop's menu protocol (com.canonical.dbusmenu,
// version 3), the way a StatusNotifierItem offers its menu to the panel: the panel reads the
// items (label, enabled, check mark, separators) and reports clicks, which trigger the menu's
// actions on the event loop. Every change of an action tells the panel that the layout changed.
//
// The menu is flat: submenus are not served. Item 0 is the root; the actions of the menu are
// items 1 to n in menu order.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;

// One item with its properties: "(ia{sv})".
struct TDBusMenuItem {
  int Id = 0;
  QVariantMap Properties;
};
using TDBusMenuItemList = QList<TDBusMenuItem>;

// One item with the names of properties it lost: "(ias)".
struct TDBusMenuItemKeys {
  int Id = 0;
  QStringList Properties;
};
using TDBusMenuItemKeysList = QList<TDBusMenuItemKeys>;

// An item and its children, each child a variant holding the same structure: "(ia{sv}av)".
struct TDBusMenuLayoutItem {
  int Id = 0;
  QVariantMap Properties;
  QList<TDBusMenuLayoutItem> Children;
};

// One event of a group: "(isvu)".
struct TDBusMenuEvent {
  int Id = 0;
  QString EventId;
  QDBusVariant Data;
  uint Timestamp = 0;
};
using TDBusMenuEventList = QList<TDBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuEvent& event);

Q_DECLARE_METATYPE(TDBusMenuItem)
Q_DECLARE_METATYPE(TDBusMenuItemKeys)
Q_DECLARE_METATYPE(TDBusMenuLayoutItem)
Q_DECLARE_METATYPE(TDBusMenuEvent)

class TDBusMenu : public QObject {
  Q_OBJECT

public:
  static constexpr const char* kInterface = "com.canonical.dbusmenu";

  // Serves nothing until Register.
  TDBusMenu();
  ~TDBusMenu() override;
  TDBusMenu(const TDBusMenu&) = delete;
  TDBusMenu& operator=(const TDBusMenu&) = delete;

  // The menu to serve (borrowed; null for an empty menu). Its actions are looked at anew for
  // every question of the panel.
  void SetMenu(QMenu* menu);
  // Puts the menu at `path` of `bus`; false when the path is taken.
  bool Register(const QDBusConnection& bus, const QString& path);

  // The protocol's layout of the menu from `parentId` down `depth` levels (-1: all), with the
  // named properties only (all for an empty list); the root for an unknown id.
  TDBusMenuLayoutItem Layout(int parentId, int depth, const QStringList& names) const;
  // The properties of one item; empty for an unknown id.
  QVariantMap ItemProperties(int id) const;
  // A click on an item: its action is triggered once the event loop runs. False for an id
  // that is no enabled action.
  bool Click(int id);
  // Counts every change of the menu that the panel was told of.
  uint Revision() const { return LayoutRevision; }

  // A menu label as the protocol writes it: "_" marks the mnemonic, "__" is an underscore.
  static QString Label(const QString& menuText);

  // Registers the protocol's types with Qt's D-Bus; done by the constructor, harmless twice.
  static void RegisterTypes();

signals:
  void LayoutUpdated(uint revision, int parent);

private:
  QAction* ActionOf(int id) const;
  void WatchActions();

  QPointer<QMenu> Menu;
  QList<QPointer<QAction>> Watched;
  uint LayoutRevision = 1;
};
