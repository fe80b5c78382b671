/*
 * Tells its owner, through the one callback given at construction, whenever a
 * StatusNotifierWatcher comes or goes on the bus or the owner of the XEmbed tray selection
 * changes. Start must run before anything is watched: it asks the bus once with a bounded wait and
 * subscribes to owner changes, then, on an X11 display, interns the two atoms, installs itself as
 * native event filter and reads the present owner. A MANAGER announcement and the owner's destroy
 * notice both lead back to LookForXEmbedTray, the one place that sets XEmbedOwner from the
 * display.
 */
#include "platform/TrayWatch.h"

#include "platform/DBusCall.h"
#include "platform/StatusNotifierItem.h"

#include <QAbstractEventDispatcher>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {

// The bus answers a question about a name at once; a bus that does not is not waited for long.
constexpr int kBusQuestionMs = 2000;

// Null without a QGuiApplication or off X11, as on the offscreen platform; the X side then stays
// unwatched.
xcb_connection_t* X11Connection() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!application) return nullptr;
  auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Waits for the server's answer; a failed request gives 0, which LookForXEmbedTray takes as no
// selection to read.
uint32_t Atom(xcb_connection_t* connection, const std::string& name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (!reply) return 0;
  const uint32_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

TTrayWatch::TTrayWatch(std::function<void()> changed, QDBusConnection bus)
    : Changed(std::move(changed)), Bus(std::move(bus)) {}

TTrayWatch::~TTrayWatch() {
  if (OnX11 && QAbstractEventDispatcher::instance()) QAbstractEventDispatcher::instance()->removeNativeEventFilter(this);
}

void TTrayWatch::Start() {
  // A second call does nothing, so the bus watcher and the event filter are never installed twice.
  if (Started) return;
  Started = true;
  if (Bus.isConnected()) {
    const QString name = QLatin1String(TStatusNotifierItem::kWatcherService);
    auto* watcher = new QDBusServiceWatcher(name, Bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { WatcherOwnerChanged(newOwner); });
    // A watcher present at start is counted as the first one.
    Watcher = NameHasOwner(Bus, name, kBusQuestionMs);
    if (Watcher) ++WatcherCount;
  }
  xcb_connection_t* connection = X11Connection();
  if (connection && QAbstractEventDispatcher::instance()) {
    OnX11 = true;
    char* host = nullptr;
    int display = 0, screen = 0;
    // With a null name the DISPLAY variable is parsed: ":0.1" gives screen 1 and so
    // "_NET_SYSTEM_TRAY_S1"; a failed parse falls back to screen 0.
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
    std::free(host);
    SelectionAtom = Atom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    ManagerAtom = Atom(connection, "MANAGER");
    // A tray that comes announces itself to the root window, whose structure events the
    // display connection of the application already receives.
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    LookForXEmbedTray();
  }
}

void TTrayWatch::WatcherOwnerChanged(const QString& newOwner) {
  // An empty owner means the watcher left; any new owner, even one replacing another, raises the
  // count.
  Watcher = !newOwner.isEmpty();
  if (Watcher) ++WatcherCount;
  if (Changed) Changed();
}

void TTrayWatch::LookForXEmbedTray() {
  xcb_connection_t* connection = X11Connection();
  if (!connection || SelectionAtom == 0) return;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, SelectionAtom), nullptr);
  const uint32_t owner = reply ? reply->owner : 0;
  std::free(reply);
  // Structure events are asked for only on a newly seen owner, so that its DestroyNotify reaches
  // the filter.
  if (owner != 0 && owner != XEmbedOwner) {
    // The tray's window ends with the tray.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, owner, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
  }
  // A repeated announcement by the same tray changes nothing and calls nobody.
  const bool changed = owner != XEmbedOwner;
  XEmbedOwner = owner;
  if (changed && Changed) Changed();
}

bool TTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // Clearing the high bit lets events delivered through SendEvent, as a MANAGER announcement is,
  // match their type.
  switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
      const auto* client = static_cast<const xcb_client_message_event_t*>(message);
      // The second word names the selection taken, so announcements for other screens' trays are
      // ignored.
      if (client->type == ManagerAtom && client->format == 32 && client->data.data32[1] == SelectionAtom)
        LookForXEmbedTray();
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
      if (XEmbedOwner != 0 && destroyed->window == XEmbedOwner) {
        // The owner is reported gone first; a tray that took over is then reported by a second
        // call.
        XEmbedOwner = 0;
        if (Changed) Changed();
        LookForXEmbedTray();  // a tray that took over at once
      }
      break;
    }
    default: break;
  }
  return false;  // the application sees every event as before
}
