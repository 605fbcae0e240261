/*
 * Asks the X server about windows that other programs own: their size, their titles and whether
 * they still exist. The free functions borrow Qt's X11 connection, while the probe opens and
 * closes one of its own; both share a single existence check. Questions about a window block until
 * the server's reply arrives, and the replies, allocated by xcb, are freed here.
 */
#include "platform/ui/ForeignWindow.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace qb::platform {

// Width and Height are written only on success, so after false the caller's values are unchanged.
bool ForeignWindowSize(uint64_t WindowId, int& Width, int& Height) {
  if (!qGuiApp || !WindowId) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  xcb_get_geometry_reply_t* reply =
      xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_drawable_t>(WindowId)), nullptr);
  if (!reply) return false;
  Width = reply->width;
  Height = reply->height;
  std::free(reply);
  return true;
}

uint64_t RootWindowId() {
  if (!qGuiApp) return 0;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return 0;
  // The setup data arrived when the connection was opened and belongs to it, so nothing is
  // requested or freed here.
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (!setup) return 0;
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  return screens.rem > 0 ? screens.data->root : 0;
}

namespace {

xcb_connection_t* Connection() {
  if (!qGuiApp) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The 1 asks for the atom only if it already exists: a name no program has used yields
// XCB_ATOM_NONE, which Property turns into an empty string.
xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 1, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

// A property's bytes (at most 64 KiB).
std::string Property(xcb_connection_t* C, xcb_window_t W, xcb_atom_t Name, xcb_atom_t Type) {
  if (Name == XCB_ATOM_NONE) return {};
  // The length counts 4-byte units: 16384 * 4 = 65536 bytes. A property of another type than Type
  // comes back without value bytes, so it reads as empty, like a missing one.
  xcb_get_property_reply_t* r = xcb_get_property_reply(C, xcb_get_property(C, 0, W, Name, Type, 0, 16384), nullptr);
  if (!r) return {};
  std::string value(static_cast<const char*>(xcb_get_property_value(r)),
                    static_cast<std::size_t>(xcb_get_property_value_length(r)));
  std::free(r);
  return value;
}

}  // namespace

// The match is case-sensitive, and an empty Part matches the first window that has a title at all.
bool TopLevelWindowWithTitleExists(const std::string& Part) {
  xcb_connection_t* c = Connection();
  const xcb_window_t root = static_cast<xcb_window_t>(RootWindowId());
  if (!c || !root) return false;
  std::vector<xcb_window_t> windows;
  const std::string list = Property(c, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
  if (!list.empty()) {
    // The property is an array of 4-byte window ids, so 12 bytes give 3 windows.
    windows.resize(list.size() / sizeof(xcb_window_t));
    std::memcpy(windows.data(), list.data(), windows.size() * sizeof(xcb_window_t));
  } else if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    windows.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
  }
  const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
  for (xcb_window_t w : windows) {
    std::string title = Property(c, w, netName, utf8);
    if (title.empty()) title = Property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (!title.empty() && title.find(Part) != std::string::npos) return true;
  }
  return false;
}

namespace {

// Doubt counts as existing: only a BadWindow error answers false. A broken connection yields
// neither reply nor error and so answers true.
bool WindowExistsOn(xcb_connection_t* c, uint64_t WindowId) {
  if (!c || !WindowId) return true;
  // One round trip: the reply of a window that is gone is an error (BadWindow), handed back here
  // rather than to the connection's event queue.
  xcb_generic_error_t* error = nullptr;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(WindowId)), &error);
  const bool gone = !reply && error && error->error_code == XCB_WINDOW;
  std::free(reply);
  std::free(error);
  return !gone;
}

}  // namespace

bool ForeignWindowExists(uint64_t WindowId) { return WindowExistsOn(Connection(), WindowId); }

TForeignWindowProbe::TForeignWindowProbe() {
  // xcb_connect reports failure through the connection's error state, and even a failed connection
  // must be disconnected to free it. FConnection then stays null and Exists answers true.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (c && xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    c = nullptr;
  }
  FConnection = c;
}

TForeignWindowProbe::~TForeignWindowProbe() {
  if (FConnection) xcb_disconnect(static_cast<xcb_connection_t*>(FConnection));
}

bool TForeignWindowProbe::Exists(uint64_t WindowId) {
  return WindowExistsOn(static_cast<xcb_connection_t*>(FConnection), WindowId);
}

}  // namespace qb::platform
