// Xlib apart from the program's headers, whose names its macros would clash with.
#include <X11/Xlib.h>

void CloseXWindow(unsigned long Window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = Window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, Window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}
