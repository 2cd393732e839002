// A window over the whole X screen for the strip benchmark's covered case:
// by default a managed one in the full-screen state (as a video player's
// is), with --override one the window manager does not manage (as a
// game's or a locker's is: xfwm4 keeps a dock that asks to be above over
// managed full-screen windows). Says "shown" on standard output once the
// server shows it, and stays until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool override_redirect = argc > 1 && std::strcmp(argv[1], "--override") == 0;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "x11_cover: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes a{};
  a.background_pixel = 0x204060;
  a.override_redirect = override_redirect ? True : False;
  a.event_mask = StructureNotifyMask;
  const Window w = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, DisplayWidth(dpy, screen),
                                 DisplayHeight(dpy, screen), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
  XStoreName(dpy, w, "x11_cover");
  if (!override_redirect) {
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(dpy, w, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullscreen), 1);
  }
  XMapRaised(dpy, w);
  XFlush(dpy);
  bool said = false;
  for (;;) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == MapNotify && !said) {
        std::printf("shown\n");
        std::fflush(stdout);
        said = true;
      }
    }
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    if (poll(&fd, 1, -1) < 0 || (fd.revents & (POLLERR | POLLHUP))) break;
  }
  XCloseDisplay(dpy);
  return 0;
}
