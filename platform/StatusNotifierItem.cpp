/*
 * Puts one tray item on the session bus and serves its properties through an adaptor, which reads
 * the title, pictures and tip from the item and relays its NewIcon and NewToolTip signals to the
 * panel. PixmapsOf turns an icon into the pictures the protocol carries, and SetLook stores them
 * with the tip and emits a signal only for what changed. Show opens a named connection of the
 * item's own, registers the objects and then the bus name, and tells the watcher without waiting
 * for it. Hide takes the name and objects off the bus again; the destructor also closes the
 * connection.
 */
#include "platform/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QtEndian>

#include <atomic>

// The fields go out as one structure in the order width, height, bytes, matching "(iiay)"; the
// reading operator below must keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const TIconPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.Width << pixmap.Height << pixmap.Pixels;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TIconPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.Width >> pixmap.Height >> pixmap.Pixels;
  argument.endStructure();
  return argument;
}

// Written in the order icon name, pictures, title, description, which is the "(sa(iiay)ss)" layout
// of the tip.
QDBusArgument& operator<<(QDBusArgument& argument, const TToolTip& tip) {
  argument.beginStructure();
  argument << tip.IconName << tip.Image << tip.Title << tip.Description;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TToolTip& tip) {
  argument.beginStructure();
  argument >> tip.IconName >> tip.Image >> tip.Title >> tip.Description;
  argument.endStructure();
  return argument;
}

namespace {

// The item's face on the bus; the panel reads these properties and calls these slots.
class TItemAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(QString Title READ Title)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(int WindowId READ WindowId)
  Q_PROPERTY(QString IconThemePath READ Empty)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
  Q_PROPERTY(QString IconName READ Empty)
  Q_PROPERTY(TIconPixmapList IconPixmap READ IconPixmap)
  Q_PROPERTY(QString OverlayIconName READ Empty)
  Q_PROPERTY(TIconPixmapList OverlayIconPixmap READ NoPixmaps)
  Q_PROPERTY(QString AttentionIconName READ Empty)
  Q_PROPERTY(TIconPixmapList AttentionIconPixmap READ NoPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ Empty)
  Q_PROPERTY(TToolTip ToolTip READ ToolTip)

public:
  // The adaptor is a QObject child of the item and is deleted with it. Connecting the item's
  // signals to the adaptor's signals of the same names is what puts NewIcon and NewToolTip on the
  // bus; the adaptor's other signals are declared for the interface but never emitted in this
  // file.
  explicit TItemAdaptor(TStatusNotifierItem* item) : QDBusAbstractAdaptor(item), Item(item) {
    connect(item, &TStatusNotifierItem::NewIcon, this, &TItemAdaptor::NewIcon);
    connect(item, &TStatusNotifierItem::NewToolTip, this, &TItemAdaptor::NewToolTip);
  }

  QString Category() const { return QStringLiteral("Communications"); }
  QString Id() const { return QCoreApplication::applicationName(); }
  QString Title() const { return Item->Title(); }
  QString Status() const { return QStringLiteral("Active"); }
  int WindowId() const { return 0; }
  QString Empty() const { return {}; }
  QDBusObjectPath Menu() const { return QDBusObjectPath(QLatin1String(TStatusNotifierItem::kMenuPath)); }
  bool ItemIsMenu() const { return false; }
  TIconPixmapList IconPixmap() const { return Item->Pixmaps(); }
  TIconPixmapList NoPixmaps() const { return {}; }
  TToolTip ToolTip() const { return Item->ToolTip(); }

public slots:
  void ContextMenu(int x, int y) { Item->ContextMenu(x, y); }
  // A left click, a middle click and the wheel do nothing.
  void Activate(int, int) {}
  void SecondaryActivate(int, int) {}
  void Scroll(int, const QString&) {}

signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

private:
  TStatusNotifierItem* Item;
};

// Items of one process are told apart by a counter.
std::atomic<int> ItemCount{0};

}  // namespace

TStatusNotifierItem::TStatusNotifierItem(QString title) : ItemTitle(std::move(title)) {
  qDBusRegisterMetaType<TIconPixmap>();
  qDBusRegisterMetaType<TIconPixmapList>();
  qDBusRegisterMetaType<TToolTip>();
  // The counter gives each item its own bus name and connection name: the second item of process
  // 4242 is "org.kde.StatusNotifierItem-4242-2" on connection "orvex-tray-item-2".
  const int number = ++ItemCount;
  Service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(number);
  ConnectionName = QStringLiteral("orvex-tray-item-%1").arg(number);
  new TItemAdaptor(this);
}

// Hide runs while the connection is still up, so the name and objects are unregistered on a live
// bus before it is closed.
TStatusNotifierItem::~TStatusNotifierItem() {
  Hide();
  if (Bus) {
    Bus.reset();
    QDBusConnection::disconnectFromBus(ConnectionName);
  }
}

void TStatusNotifierItem::SetMenu(QMenu* menu) {
  PopupMenu = menu;
  ServedMenu.SetMenu(menu);
}

TIconPixmapList TStatusNotifierItem::PixmapsOf(const QIcon& icon) {
  TIconPixmapList pixmaps;
  for (int size : {16, 22, 24, 32, 48}) {
    // actualSize never exceeds the requested size and is empty when the icon has no picture, in
    // which case that size is skipped.
    const QSize actual = icon.actualSize(QSize(size, size));
    if (actual.isEmpty()) continue;
    // Larger sizes than the icon has are made by scaling, so that a large panel gets a full
    // picture; each size once.
    QImage image = icon.pixmap(actual).toImage();
    if (image.size() != QSize(size, size))
      image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // In ARGB32 each pixel is one native 32-bit value 0xAARRGGBB; writing it big-endian below
    // gives the bytes A, R, G, B, so opaque red 0xFFFF0000 becomes FF FF 00 00.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // KeepAspectRatio can give a non-square icon the same scaled size at two requested sizes; only
    // the first picture of each size is kept.
    bool known = false;
    for (const TIconPixmap& pixmap : pixmaps) known = known || (pixmap.Width == image.width() && pixmap.Height == image.height());
    if (known) continue;
    TIconPixmap pixmap{image.width(), image.height(), QByteArray()};
    pixmap.Pixels.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.Pixels.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x, out += 4) qToBigEndian<quint32>(line[x], out);
    }
    pixmaps.push_back(pixmap);
  }
  return pixmaps;
}

void TStatusNotifierItem::SetLook(const QIcon& icon, const QString& tip) {
  TIconPixmapList pixmaps = PixmapsOf(icon);
  // Both lists come from PixmapsOf in the same size order, so a different count, or different
  // bytes or width at any index, counts as a new icon.
  bool iconChanged = pixmaps.size() != IconPixmaps.size();
  for (qsizetype i = 0; !iconChanged && i < pixmaps.size(); ++i)
    iconChanged = pixmaps[i].Pixels != IconPixmaps[i].Pixels || pixmaps[i].Width != IconPixmaps[i].Width;
  const bool tipChanged = tip != TipText;
  IconPixmaps = std::move(pixmaps);
  TipText = tip;
  if (iconChanged) emit NewIcon();
  if (tipChanged) emit NewToolTip();
}

// The tip carries its text only as the title, with no icon name, pictures or description.
TToolTip TStatusNotifierItem::ToolTip() const { return {QString(), {}, TipText, QString()}; }

bool TStatusNotifierItem::Show() {
  if (!Bus) {
    Bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName));
    // On failure the named connection is removed again, so a later Show can try the same name
    // afresh.
    if (!Bus->isConnected()) {
      Bus.reset();
      QDBusConnection::disconnectFromBus(ConnectionName);
      return false;
    }
  }
  // Registration happens once per showing, but the watcher call below is sent on every Show, so a
  // repeat call registers the item with a watcher that has just appeared.
  if (!Shown) {
    // The objects first, then the name: a panel that sees the name finds the item whole.
    Bus->registerObject(QLatin1String(kItemPath), this, QDBusConnection::ExportAdaptors);
    ServedMenu.Register(*Bus, QLatin1String(kMenuPath));
    // The reply of the name request is not checked; a name that is already taken is neither queued
    // nor replaced.
    Bus->interface()->registerService(Service, QDBusConnectionInterface::DontQueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
    Shown = true;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
                                                     QLatin1String(kWatcherInterface),
                                                     QStringLiteral("RegisterStatusNotifierItem"));
  call << Service;
  // The bus does not start a watcher just for this call; with no watcher running the call simply
  // fails.
  call.setAutoStartService(false);
  // Nothing waits for the watcher: a panel that does not answer leaves the program as it is.
  Bus->asyncCall(call);
  return true;
}

void TStatusNotifierItem::Hide() {
  if (!Shown || !Bus) return;
  Shown = false;
  // The name goes first, the reverse of Show, so the panel loses the item before its objects
  // vanish.
  Bus->interface()->unregisterService(Service);
  Bus->unregisterObject(QLatin1String(kMenuPath));
  Bus->unregisterObject(QLatin1String(kItemPath));
}

void TStatusNotifierItem::ContextMenu(int x, int y) {
  // PopupMenu is a QPointer, so a menu that has been deleted reads as null and nothing pops up.
  if (PopupMenu) PopupMenu->popup(QPoint(x, y));
}

#include "StatusNotifierItem.moc"
