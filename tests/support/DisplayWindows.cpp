/*
 * Lists the top-level windows an X display's window manager manages and asks one of them to close,
 * each call over its own xcb connection to the display's default screen. ManagedWindows reads the
 * root window's _NET_CLIENT_LIST as packed 32-bit window ids, then each window's _NET_WM_PID and
 * _NET_WM_NAME; FindWindow filters that list, and AskWindowToClose sends the WM_PROTOCOLS client
 * message carrying WM_DELETE_WINDOW.
 */
#include "support/DisplayWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The connection is closed on every return path, including the early null return in Connect after
// a failed connect.
struct TConnectionEnd {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using TConnection = std::unique_ptr<xcb_connection_t, TConnectionEnd>;

TConnection Connect(const std::string& display, xcb_window_t* root) {
  int screenNumber = 0;
  TConnection connection(xcb_connect(display.c_str(), &screenNumber));
  if (xcb_connection_has_error(connection.get())) return nullptr;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  // screenNumber is the screen named by the display string, so the iterator walks to that screen's
  // root.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  *root = screens.data->root;
  return connection;
}

// only_if_exists is 0, so the server creates the atom if it is missing; a failed reply gives 0.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{0};
  std::free(reply);
  return atom;
}

// The bytes of a window property, whatever its type.
std::string Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
  // The length counts 32-bit units, so at most 256 KiB of the property is read; a failed reply
  // gives an empty string.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
  if (!reply) return {};
  std::string bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  return bytes;
}

}  // namespace

std::vector<TDisplayWindow> ManagedWindows(const std::string& display) {
  std::vector<TDisplayWindow> windows;
  xcb_window_t root = 0;
  TConnection connection = Connect(display, &root);
  if (!connection) return windows;
  xcb_connection_t* c = connection.get();
  const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST");
  const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
  const xcb_atom_t nameAtom = Atom(c, "_NET_WM_NAME");
  const std::string list = Property(c, root, clientList);
  // Each entry is one 4-byte window id and a trailing partial entry is skipped: 12 bytes give 3
  // windows.
  for (size_t at = 0; at + 4 <= list.size(); at += 4) {
    TDisplayWindow window;
    std::memcpy(&window.Id, list.data() + at, 4);
    const std::string pid = Property(c, window.Id, pidAtom);
    // With no _NET_WM_PID the window keeps Pid 0.
    if (pid.size() >= 4) {
      uint32_t value = 0;
      std::memcpy(&value, pid.data(), 4);
      window.Pid = static_cast<pid_t>(value);
    }
    window.Title = Property(c, window.Id, nameAtom);
    windows.push_back(window);
  }
  return windows;
}

TDisplayWindow FindWindow(const std::string& display, pid_t pid, const std::string& title) {
  // The first match in client-list order wins.
  for (const TDisplayWindow& window : ManagedWindows(display))
    if (window.Pid == pid && window.Title == title) return window;
  return {};
}

bool AskWindowToClose(const std::string& display, uint32_t window) {
  xcb_window_t root = 0;
  TConnection connection = Connect(display, &root);
  if (!connection) return false;
  xcb_connection_t* c = connection.get();
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(c, "WM_PROTOCOLS");
  event.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Propagation is off and the event mask is empty, so the event goes to the client that selected
  // the window's structure events, as a window manager's own close does.
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  // A round trip before the connection ends: the server has then handled the request. A
  // connection closed right after its last request may lose that request on a busy server.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return true;
}
