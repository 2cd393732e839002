#include "X11Visibility.h"

#include <X11/Xatom.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>

#include "X11Connection.h"

namespace platform::x11 {

namespace {

constexpr unsigned long kOpaque = 0xffffffffUL;

// A window property of 32-bit items (Xlib hands them as longs).
std::vector<unsigned long> Longs(::Display* dpy, Window w, Atom property, Atom type,
                                 long most = 4096) {
  Atom actual;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(dpy, w, property, 0, most, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      actual == type && format == 32 && data) {
    const auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// Adds mask to what this connection selects on the root.
void SelectOnRoot(::Display* dpy, Window root, long mask) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(dpy, root, &attributes)) mask |= attributes.your_event_mask;
  XSelectInput(dpy, root, mask);
}

}  // namespace

Visibility::Visibility(Connection& connection, Window window)
    : fConnection(connection), fWindow(window) {}

void Visibility::Start() {
  ::Display* dpy = fConnection.dpy();
  const char* names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                         "_NET_WM_WINDOW_OPACITY"};
  Atom atoms[4];
  XInternAtoms(dpy, const_cast<char**>(names), 4, False, atoms);
  fStacking = atoms[0];
  fState = atoms[1];
  fHidden = atoms[2];
  fOpacity = atoms[3];
  // The stacking list changes on every restack, map and unmap; moves and
  // resizes of the windows above come as the root's substructure events.
  SelectOnRoot(dpy, fConnection.root(), PropertyChangeMask | SubstructureNotifyMask);
  int base = 0, error = 0;
  if (XScreenSaverQueryExtension(dpy, &base, &error)) {
    fSaverEvent = base + ScreenSaverNotify;
    XScreenSaverSelectInput(dpy, fConnection.root(), ScreenSaverNotifyMask);
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
      if (XScreenSaverQueryInfo(dpy, fConnection.root(), info)) fSaverOn = info->state == ScreenSaverOn;
      XFree(info);
    }
  }
  fConnection.Pump();
}

void Visibility::Mapped(bool mapped) {
  fMapped = mapped;
  fStackDirty = true;
}

void Visibility::Obscured(bool fully) { fObscured = fully; }

bool Visibility::RootEvent(const XEvent& event) {
  if (event.type == fSaverEvent) {
    // On, or cycling between savers: the screen shows the saver either way.
    fSaverOn = reinterpret_cast<const XScreenSaverNotifyEvent&>(event).state != ScreenSaverOff;
    return true;
  }
  switch (event.type) {
    case PropertyNotify:
      if (event.xproperty.atom == fStacking) fStackDirty = true;
      return true;
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case DestroyNotify:
    case ReparentNotify:
    case CirculateNotify:
    case GravityNotify:
      fStackDirty = true;
      return true;
    case CreateNotify:
      return true;
    default:
      return false;
  }
}

bool Visibility::TakeChange(bool* seen) {
  if (fStackDirty) {
    fStackDirty = false;
    // Looked at only while the rest says the window can be seen: a
    // blanked screen or an unmapped window needs no round trips.
    if (fMapped && !fSaverOn && !fObscured) fCovered = CoveredByStacking();
    else fStackDirty = true;
  }
  const bool now = Seen();
  if (now == fReported) return false;
  fReported = now;
  *seen = now;
  return true;
}

bool Visibility::CoveredByStacking() {
  std::vector<Box> above;
  const bool known = ClientsAbove(&above);
  fConnection.Pump();
  if (!known) return false;
  ::Display* dpy = fConnection.dpy();
  const int screen = DefaultScreen(dpy);
  XWindowAttributes self;
  if (!XGetWindowAttributes(dpy, fWindow, &self)) return false;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, fWindow, fConnection.root(), 0, 0, &x, &y, &child);
  fConnection.Pump();
  const Box window{x, y, x + self.width, y + self.height};
  const Box root{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
  return Covered(window, root, above);
}

bool Visibility::ClientsAbove(std::vector<Box>* above) {
  ::Display* dpy = fConnection.dpy();
  const std::vector<unsigned long> stacking =
      Longs(dpy, fConnection.root(), fStacking, XA_WINDOW);
  const auto self = std::find(stacking.begin(), stacking.end(), fWindow);
  if (self == stacking.end()) return false;
  for (auto it = self + 1; it != stacking.end(); ++it) {
    const Window w = *it;
    XWindowAttributes a;
    // Gone meanwhile (an error we ignore), on another desktop, minimized:
    // not viewable.
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.c_class != InputOutput)
      continue;
    // With an alpha channel it may let the strip through.
    if (a.depth == 32) continue;
    const std::vector<unsigned long> opacity = Longs(dpy, w, fOpacity, XA_CARDINAL, 1);
    if (!opacity.empty() && opacity.front() < kOpaque) continue;
    const std::vector<unsigned long> state = Longs(dpy, w, fState, XA_ATOM);
    if (std::find(state.begin(), state.end(), fHidden) != state.end()) continue;
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(dpy, w, fConnection.root(), 0, 0, &x, &y, &child)) continue;
    above->push_back({x, y, x + a.width, y + a.height});
  }
  return true;
}

}  // namespace platform::x11
