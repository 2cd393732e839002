// Xft.dpi through Xlib's resource manager, and the watch on the root's
// RESOURCE_MANAGER property.
#include "X11Scale.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::x11 {

float ScaleFromResources(const char* resources) {
  if (!resources || !*resources) return 1.0f;
  static std::once_flag once;
  std::call_once(once, XrmInitialize);
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 1.0f;
  float scale = 1.0f;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    const std::string text(value.addr, value.size ? strnlen(value.addr, value.size) : 0);
    char* end = nullptr;
    const double dpi = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && dpi > 0) scale = std::clamp(static_cast<float>(dpi / 96.0), 0.5f, 4.0f);
  }
  XrmDestroyDatabase(db);
  return scale;
}

ResourceScale::ResourceScale(::Display* dpy)
    : fDisplay(dpy), fResourceManager(XInternAtom(dpy, "RESOURCE_MANAGER", False)) {
  // Selected before the first read: a change made in between is heard.
  XSelectInput(fDisplay, DefaultRootWindow(fDisplay), PropertyChangeMask);
  fScale = Read();
  fLooked = std::chrono::steady_clock::now();
}

ResourceScale::~ResourceScale() { XCloseDisplay(fDisplay); }

float ResourceScale::Read() {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The whole string: desktops keep it to a few kilobytes, a megabyte is
  // far more than any.
  if (XGetWindowProperty(fDisplay, DefaultRootWindow(fDisplay), fResourceManager, 0, 1L << 18,
                         False, XA_STRING, &type, &format, &items, &after, &data) != Success)
    return 1.0f;
  std::string text;
  if (data && type == XA_STRING && format == 8) text.assign(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  return ScaleFromResources(text.c_str());
}

float ResourceScale::Scale() {
  std::lock_guard<std::mutex> hold(fLock);
  const auto now = std::chrono::steady_clock::now();
  if (now - fLooked < kLookEvery && XEventsQueued(fDisplay, QueuedAlready) == 0) return fScale;
  fLooked = now;
  bool changed = false;
  for (;;) {
    if (XEventsQueued(fDisplay, QueuedAlready) == 0) {
      pollfd fd{ConnectionNumber(fDisplay), POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0 || XEventsQueued(fDisplay, QueuedAfterReading) == 0) break;
    }
    XEvent event;
    XNextEvent(fDisplay, &event);
    if (event.type == PropertyNotify && event.xproperty.atom == fResourceManager) changed = true;
  }
  if (changed) fScale = Read();
  return fScale;
}

}  // namespace platform::x11
