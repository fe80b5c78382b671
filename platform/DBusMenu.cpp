/*
 * Serves a QMenu's actions over D-Bus as a flat menu tree in the dbusmenu protocol. The streaming
 * operators marshal the protocol's structures. A private adaptor turns each bus call into a call
 * on TDBusMenu (Layout, ItemProperties, Click, Revision). SetMenu and every watched action's
 * change raise the revision and emit LayoutUpdated, which the adaptor passes on as its own bus
 * signal. RegisterTypes must run before any of these types crosses the bus; the constructor runs
 * it, and Register then exports the adaptor.
 */
#include "platform/DBusMenu.h"

#include <QAction>
#include <QDBusAbstractAdaptor>
#include <QDBusMetaType>
#include <QMenu>
#include <QTimer>

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItem& item) {
  argument.beginStructure();
  argument << item.Id << item.Properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItem& item) {
  argument.beginStructure();
  argument >> item.Id >> item.Properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItemKeys& keys) {
  argument.beginStructure();
  argument << keys.Id << keys.Properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItemKeys& keys) {
  argument.beginStructure();
  argument >> keys.Id >> keys.Properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuLayoutItem& item) {
  argument.beginStructure();
  argument << item.Id << item.Properties;
  // Each child goes out as a variant holding a whole layout item, as "av" requires; the recursion
  // works only once the type is registered as a metatype.
  argument.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const TDBusMenuLayoutItem& child : item.Children) argument << QDBusVariant(QVariant::fromValue(child));
  argument.endArray();
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuLayoutItem& item) {
  argument.beginStructure();
  argument >> item.Id >> item.Properties;
  // Cleared first so that an item read into twice does not keep children from the earlier read.
  item.Children.clear();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    const QVariant value = child.variant();
    // A child read from the bus is still a marshalled QDBusArgument, while a locally built one
    // already holds the struct; a variant of any other kind adds no child.
    if (value.canConvert<QDBusArgument>())
      item.Children.push_back(qdbus_cast<TDBusMenuLayoutItem>(value.value<QDBusArgument>()));
    else if (value.canConvert<TDBusMenuLayoutItem>())
      item.Children.push_back(value.value<TDBusMenuLayoutItem>());
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuEvent& event) {
  argument.beginStructure();
  // An empty variant cannot be written: it carries an empty text instead.
  const QDBusVariant data = event.Data.variant().isValid() ? event.Data : QDBusVariant(QString());
  argument << event.Id << event.EventId << data << event.Timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuEvent& event) {
  argument.beginStructure();
  argument >> event.Id >> event.EventId >> event.Data >> event.Timestamp;
  argument.endStructure();
  return argument;
}

namespace {

// The protocol's face of a TDBusMenu on the bus; Qt's D-Bus calls these slots.
class TDBusMenuAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version)
  Q_PROPERTY(QString TextDirection READ TextDirection)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

public:
  // The adaptor's parent is the menu object, so it lives exactly as long as that object;
  // LayoutUpdated is relayed signal to signal.
  explicit TDBusMenuAdaptor(TDBusMenu* menu) : QDBusAbstractAdaptor(menu), Menu(menu) {
    connect(menu, &TDBusMenu::LayoutUpdated, this, &TDBusMenuAdaptor::LayoutUpdated);
  }

  uint Version() const { return 3; }
  QString TextDirection() const { return QStringLiteral("ltr"); }
  QString Status() const { return QStringLiteral("normal"); }
  QStringList IconThemePath() const { return {}; }

public slots:
  // Qt's D-Bus turns the non-const reference into a second output, so the reply carries the
  // revision first and then the layout.
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, TDBusMenuLayoutItem& layout) {
    layout = Menu->Layout(parentId, recursionDepth, propertyNames);
    return Menu->Revision();
  }

  TDBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    TDBusMenuItemList items;
    for (int id : ids) {
      TDBusMenuItem item{id, Menu->ItemProperties(id)};
      // An empty name list keeps all properties; otherwise every key not listed is erased, so
      // asking for {"label"} on a checkable action leaves only its label.
      if (!propertyNames.isEmpty())
        for (auto it = item.Properties.begin(); it != item.Properties.end();)
          it = propertyNames.contains(it.key()) ? std::next(it) : item.Properties.erase(it);
      items.push_back(item);
    }
    return items;
  }

  QDBusVariant GetProperty(int id, const QString& name) { return QDBusVariant(Menu->ItemProperties(id).value(name)); }

  // Only "clicked" acts; the data and timestamp arguments are ignored.
  void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (eventId == QLatin1String("clicked")) Menu->Click(id);
  }

  // Parameters are written as the lists they are: Qt's D-Bus finds a slot's types by name, and
  // knows no alias.
  QList<int> EventGroup(const QList<TDBusMenuEvent>& events) {
    QList<int> unknown;
    for (const TDBusMenuEvent& event : events) {
      // An id counts as unknown when it has no properties; id 0, the root, has properties, so it
      // is known, and clicking it does nothing.
      if (Menu->ItemProperties(event.Id).isEmpty())
        unknown.push_back(event.Id);
      else if (event.EventId == QLatin1String("clicked"))
        Menu->Click(event.Id);
    }
    return unknown;
  }

  // The items are always current: nothing to update before the menu shows.
  bool AboutToShow(int) { return false; }

  // Unknown ids go to idErrors; the returned list of items needing an update stays empty.
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    for (int id : ids)
      if (Menu->ItemProperties(id).isEmpty()) idErrors.push_back(id);
    return {};
  }

signals:
  void ItemsPropertiesUpdated(const QList<TDBusMenuItem>& updatedProps, const QList<TDBusMenuItemKeys>& removedProps);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

private:
  TDBusMenu* Menu;
};

}  // namespace

void TDBusMenu::RegisterTypes() {
  qDBusRegisterMetaType<TDBusMenuItem>();
  qDBusRegisterMetaType<TDBusMenuItemList>();
  qDBusRegisterMetaType<TDBusMenuItemKeys>();
  qDBusRegisterMetaType<TDBusMenuItemKeysList>();
  qDBusRegisterMetaType<TDBusMenuLayoutItem>();
  qDBusRegisterMetaType<TDBusMenuEvent>();
  qDBusRegisterMetaType<TDBusMenuEventList>();
}

TDBusMenu::TDBusMenu() {
  RegisterTypes();
  // Register exports adaptors only, so the adaptor has to exist before that call.
  new TDBusMenuAdaptor(this);
}

TDBusMenu::~TDBusMenu() = default;

void TDBusMenu::SetMenu(QMenu* menu) {
  Menu = menu;
  WatchActions();
  // Parent 0 tells the panel to reread the whole tree.
  emit LayoutUpdated(++LayoutRevision, 0);
}

bool TDBusMenu::Register(const QDBusConnection& bus, const QString& path) {
  QDBusConnection connection(bus);
  // registerObject is non-const, hence the copy of the const connection.
  return connection.registerObject(path, this, QDBusConnection::ExportAdaptors);
}

void TDBusMenu::WatchActions() {
  // Actions of the previous menu stop raising the revision; the QPointer skips any that were
  // already deleted.
  for (const QPointer<QAction>& action : Watched)
    if (action) disconnect(action, nullptr, this, nullptr);
  Watched.clear();
  if (!Menu) return;
  // Only actions present at this call are watched; a later SetMenu watches the list anew.
  for (QAction* action : Menu->actions()) {
    Watched.push_back(action);
    connect(action, &QAction::changed, this, [this] { emit LayoutUpdated(++LayoutRevision, 0); });
  }
}

QAction* TDBusMenu::ActionOf(int id) const {
  if (!Menu || id < 1) return nullptr;
  const QList<QAction*> actions = Menu->actions();
  // Item n is action n-1: with three actions, ids 1 to 3 resolve and id 4 gives null.
  return id <= actions.size() ? actions[id - 1] : nullptr;
}

// "&Save_as" becomes "_Save__as", "A&&B" becomes "A&B", and a final lone "&" is kept as it is.
QString TDBusMenu::Label(const QString& menuText) {
  QString label;
  for (qsizetype i = 0; i < menuText.size(); ++i) {
    const QChar c = menuText[i];
    if (c == u'_') {
      label += QLatin1String("__");
    } else if (c == u'&' && i + 1 < menuText.size()) {
      ++i;
      label += menuText[i] == u'&' ? QStringLiteral("&") : QStringLiteral("_") + menuText[i];
    } else {
      label += c;
    }
  }
  return label;
}

QVariantMap TDBusMenu::ItemProperties(int id) const {
  QVariantMap properties;
  // The root's properties do not depend on Menu, so the root exists even when no menu is set.
  if (id == 0) {
    properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    return properties;
  }
  const QAction* action = ActionOf(id);
  if (!action) return properties;
  if (action->isSeparator()) {
    properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
  } else {
    properties.insert(QStringLiteral("label"), Label(action->text()));
    if (action->isCheckable()) {
      properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
      // The protocol's toggle state is an integer, 1 for checked and 0 for unchecked.
      properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
  }
  // Separators carry enabled and visible as well.
  properties.insert(QStringLiteral("enabled"), action->isEnabled());
  properties.insert(QStringLiteral("visible"), action->isVisible());
  return properties;
}

TDBusMenuLayoutItem TDBusMenu::Layout(int parentId, int depth, const QStringList& names) const {
  auto filtered = [&names](QVariantMap properties) {
    if (names.isEmpty()) return properties;
    for (auto it = properties.begin(); it != properties.end();)
      it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    return properties;
  };
  TDBusMenuLayoutItem layout;
  // An action's id yields that item alone; any other id, including 0 and unknown ones, yields the
  // root.
  if (ActionOf(parentId) != nullptr) {
    // An action has no children.
    layout.Id = parentId;
    layout.Properties = filtered(ItemProperties(parentId));
    return layout;
  }
  layout.Id = 0;
  layout.Properties = filtered(ItemProperties(0));
  // Depth 0 gives the root alone; any other depth, -1 included, gives the one level a flat menu
  // has.
  if (depth == 0 || !Menu) return layout;
  const int count = static_cast<int>(Menu->actions().size());
  // Ids are numbered the way ActionOf resolves them, so each child's properties match its action.
  for (int id = 1; id <= count; ++id) layout.Children.push_back({id, filtered(ItemProperties(id)), {}});
  return layout;
}

bool TDBusMenu::Click(int id) {
  QAction* action = ActionOf(id);
  // A separator or a disabled action is refused before anything is queued.
  if (!action || action->isSeparator() || !action->isEnabled()) return false;
  // The bus call is answered first; what the action opens (a window, a question) comes after.
  QTimer::singleShot(0, action, [action] {
    if (action->isEnabled()) action->trigger();
  });
  return true;
}

#include "DBusMenu.moc"
