#include "X11Stacking.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

#include "X11Connection.h"
#include "X11Properties.h"

namespace platform::x11 {

namespace {

// _NET_WM_STATE's actions.
constexpr long kRemove = 0, kAdd = 1;

}  // namespace

StripStacking::StripStacking(Connection& connection, Window strip)
    : fConnection(connection), fStrip(strip) {}

void StripStacking::Start() {
  ::Display* dpy = fConnection.dpy();
  fFullScreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
  fConnection.SelectOnRoot(PropertyChangeMask);
}

bool StripStacking::Event(const XEvent& event, BRect monitor, bool mapped) {
  const Atoms& a = fConnection.atoms();
  if (event.xany.window == fConnection.root()) {
    if (event.type != PropertyNotify || event.xproperty.atom != a.net_active_window) return false;
    Check(monitor, mapped);
    return true;
  }
  if (!fActive || event.xany.window != fActive) return false;
  // A window manager may leave the active window named after it is gone.
  if ((event.type == PropertyNotify && event.xproperty.atom == a.net_wm_state) ||
      event.type == UnmapNotify || event.type == DestroyNotify)
    Check(monitor, mapped);
  return true;
}

void StripStacking::Check(BRect monitor, bool mapped) {
  ::Display* dpy = fConnection.dpy();
  const Window active = ActiveWindow();
  if (active != fActive) {
    if (fActive) XSelectInput(dpy, fActive, NoEventMask);
    // The strip's own mask is the window's business.
    fActive = active == fStrip ? 0 : active;
    if (fActive) XSelectInput(dpy, fActive, PropertyChangeMask | StructureNotifyMask);
    fConnection.WatchProperties(fActive);
  }
  const bool full_screen = fActive && FullScreenOver(fActive, monitor);
  fConnection.Pump();
  Ask(!full_screen, mapped);
}

Window StripStacking::ActiveWindow() {
  const std::vector<unsigned long> active =
      PropertyLongs(fConnection.dpy(), fConnection.root(), fConnection.atoms().net_active_window, XA_WINDOW);
  return active.empty() ? 0 : static_cast<Window>(active.front());
}

bool StripStacking::FullScreenOver(Window window, BRect monitor) {
  ::Display* dpy = fConnection.dpy();
  const std::vector<unsigned long> state =
      PropertyLongs(dpy, window, fConnection.atoms().net_wm_state, XA_ATOM);
  if (std::find(state.begin(), state.end(), fFullScreen) == state.end()) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, window, &a) || a.map_state != IsViewable) return false;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, window, fConnection.root(), 0, 0, &x, &y, &child);
  // On the strip's monitor: one full screen elsewhere leaves it alone.
  return x <= monitor.right && x + a.width - 1 >= monitor.left && y <= monitor.bottom &&
         y + a.height - 1 >= monitor.top;
}

void StripStacking::Ask(bool above, bool mapped) {
  if (above == fAbove) return;
  fAbove = above;
  ::Display* dpy = fConnection.dpy();
  const Atoms& a = fConnection.atoms();
  if (!mapped) {
    // Before the window manager manages it, the property is the request.
    std::vector<unsigned long> state = PropertyLongs(dpy, fStrip, a.net_wm_state, XA_ATOM);
    std::erase(state, a.state_above);
    if (above) state.push_back(a.state_above);
    XChangeProperty(dpy, fStrip, a.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state.data()),
                    static_cast<int>(state.size()));
  } else {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = fStrip;
    message.xclient.message_type = a.net_wm_state;
    message.xclient.format = 32;
    message.xclient.data.l[0] = above ? kAdd : kRemove;
    message.xclient.data.l[1] = static_cast<long>(a.state_above);
    message.xclient.data.l[2] = 0;
    message.xclient.data.l[3] = 1;  // from an application
    XSendEvent(dpy, fConnection.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
  }
  XFlush(dpy);
  fConnection.Pump();
}

}  // namespace platform::x11
