/*
 * Gives the X server's first RandR output a mode of the wanted size over a connection of its own,
 * adding nothing when the screen already lists that size.
 */
#include "ScreenModes.h"

#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace qb::test {

bool AddScreenMode(unsigned Width, unsigned Height) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  XRRScreenResources* res = XRRGetScreenResources(d, root);
  bool ok = res && res->noutput > 0;
  bool there = false;
  // Only the size counts: a listed mode with another refresh rate also prevents the adding.
  for (int i = 0; ok && i < res->nmode; ++i)
    there = there || (res->modes[i].width == Width && res->modes[i].height == Height);
  if (ok && !there) {
    XRRModeInfo info{};
    std::string name = std::to_string(Width) + "x" + std::to_string(Height);
    info.width = Width;
    info.height = Height;
    info.hTotal = Width;
    info.vTotal = Height;
    // Without blanking the totals equal the visible size, so this clock means 60 Hz: 640 x 480 x
    // 60 = 18,432,000.
    info.dotClock = static_cast<unsigned long>(Width) * Height * 60;
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    XRRAddOutputMode(d, res->outputs[0], XRRCreateMode(d, root, &info));
    // XRRAddOutputMode only queues its request; this sends it and waits until the server has
    // processed it.
    XSync(d, False);
  }
  if (res) XRRFreeScreenResources(res);
  XCloseDisplay(d);
  return ok;
}

}  // namespace qb::test
