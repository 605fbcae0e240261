#include "platform/ui/ForeignWindow.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace qb::platform {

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
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (!setup) return 0;
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  return screens.rem > 0 ? screens.data->root : 0;
}

}  // namespace qb::platform
