#include "X11Visibility.h"

#include <X11/Xatom.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <string>

#include "X11Connection.h"
#include "X11Properties.h"

namespace platform::x11 {

namespace {

constexpr unsigned long kOpaque = 0xffffffffUL;

}  // namespace

Visibility::Visibility(Connection& connection, Window window)
    : fConnection(connection), fWindow(window) {}

void Visibility::Start() {
  ::Display* dpy = fConnection.dpy();
  const std::string compositor = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
  const char* names[] = {"_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_OPACITY",
                         compositor.c_str()};
  Atom atoms[4];
  XInternAtoms(dpy, const_cast<char**>(names), 4, False, atoms);
  fState = atoms[0];
  fHidden = atoms[1];
  fOpacity = atoms[2];
  fCompositor = atoms[3];
  // Maps, unmaps, moves, resizes and restacks of the root's children (the
  // window manager's frames, override-redirect windows) come as the root's
  // substructure events.
  fConnection.SelectOnRoot(SubstructureNotifyMask);
  int base = 0, error = 0;
  if (XScreenSaverQueryExtension(dpy, &base, &error)) {
    fSaverEvent = base + ScreenSaverNotify;
    // It names the saver's window, not the root.
    fConnection.WatchEventType(fSaverEvent);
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
  if (event.xany.window != fConnection.root() || event.type >= LASTEvent) return false;
  switch (event.type) {
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case DestroyNotify:
    case ReparentNotify:
    case CirculateNotify:
    case GravityNotify:
      fStackDirty = true;
      return true;
    default:
      // The root's other core events (client messages to the window
      // manager, say) say nothing of us.
      return true;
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
  Box window;
  const bool known = WindowsAbove(&window, &above);
  fConnection.Pump();
  if (!known) return false;
  ::Display* dpy = fConnection.dpy();
  const int screen = DefaultScreen(dpy);
  const Box root{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
  return Covered(window, root, above);
}

bool Visibility::WindowsAbove(Box* self, std::vector<Box>* above) {
  ::Display* dpy = fConnection.dpy();
  const Window root = fConnection.root();
  // Our top-level window: ours, or the window manager's frame around it.
  Window top = fWindow;
  for (;;) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, top, &r, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, fWindow, &a)) return false;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, fWindow, root, 0, 0, &x, &y, &child);
  *self = {x, y, x + a.width, y + a.height};

  const bool composited = XGetSelectionOwner(dpy, fCompositor) != 0;
  Window r = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &r, &parent, &children, &count)) return false;
  // Bottom first: what follows ours is stacked above it.
  const Window* end = children + count;
  const Window* mine = std::find(static_cast<const Window*>(children), end, top);
  for (const Window* it = mine == end ? end : mine + 1; it != end; ++it) {
    // Gone meanwhile (an error we ignore), unmapped (another desktop,
    // minimized, hidden), input only (the window manager's own): covers
    // nothing.
    if (!XGetWindowAttributes(dpy, *it, &a) || a.map_state != IsViewable || a.c_class != InputOutput)
      continue;
    // With an alpha channel it may let the strip show, but only where a
    // compositing manager blends it: without one the server shows its
    // pixels as they are (awesome's frames are such windows).
    if (a.depth == 32 && composited) continue;
    const std::vector<unsigned long> opacity = PropertyLongs(dpy, *it, fOpacity, XA_CARDINAL, 1);
    if (!opacity.empty() && opacity.front() < kOpaque) continue;
    const std::vector<unsigned long> state = PropertyLongs(dpy, *it, fState, XA_ATOM);
    if (std::find(state.begin(), state.end(), fHidden) != state.end()) continue;
    const int b = a.border_width;
    above->push_back({a.x, a.y, a.x + a.width + 2 * b, a.y + a.height + 2 * b});
  }
  const bool found = mine != end;
  if (children) XFree(children);
  return found;
}

}  // namespace platform::x11
