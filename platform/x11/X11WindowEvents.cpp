// X11Window's X events, one handler per event type: each turns its event
// into a kit event (true) or only into the window's own state (false).
#include "X11Window.h"

#include <X11/Xutil.h>

#include "X11Connection.h"
#include "X11Docks.h"
#include "X11Keys.h"
#include "X11MonitorWatch.h"
#include "X11Stacking.h"
#include "X11Visibility.h"

namespace platform::x11 {

bool X11Window::Translate(const XEvent& x, Event* event) {
  *event = Event();
  // The root's (under a window manager that reparents, also its frames'
  // moves and maps) are what says whether the strip is covered.
  // The root's active window and that window's own events say whether a
  // full-screen window should cover the strip.
  if (fStacking && fStacking->Event(x, fMonitor, fMapped)) return false;
  if (fMonitorWatch && x.type == MapNotify && x.xany.window == fConnection->root())
    fMonitorWatch->Hint();
  if (fVisibility && fVisibility->RootEvent(x)) return false;
  switch (x.type) {
    case KeyPress: return OnKeyPress(x.xkey, event);
    case ButtonPress:
    case ButtonRelease: return OnButton(x.xbutton, event);
    case MotionNotify: return OnMotion(x.xmotion, event);
    case Expose: return OnExpose(x.xexpose, event);
    case ConfigureNotify: return OnConfigure(x.xconfigure, event);
    case ReparentNotify: return OnReparent(x.xreparent);
    case MapNotify: return OnMap();
    case UnmapNotify: return OnUnmap();
    case FocusIn: return OnFocusIn(x.xfocus);
    case FocusOut: return OnFocusOut(x.xfocus);
    case ClientMessage: return OnClientMessage(x.xclient, event);
    case VisibilityNotify: return OnVisibility(x.xvisibility);
    default: return OnOther(x, event);
  }
}

void X11Window::Place(Event* event, Window w, int wx, int wy, int rx, int ry) const {
  // Under a pop-up's grab the event may name another of our windows.
  event->where = w == fWindow ? BPoint(wx, wy) : BPoint(rx - fX, ry - fY);
  event->screen_where = BPoint(rx - fOriginX, ry - fOriginY);
}

bool X11Window::OnKeyPress(const XKeyEvent& x, Event* event) {
  XKeyEvent key = x;  // XLookupKeysym takes a mutable event
  const int32 raw = RawCharForKeysym(XLookupKeysym(&key, 0));
  if (raw < 0) return false;
  event->type = EventType::KeyDown;
  event->raw_char = raw;
  event->time = static_cast<uint32>(x.time);
  return true;
}

bool X11Window::OnButton(const XButtonEvent& x, Event* event) {
  const uint32 bit = ButtonBit(x.button);
  if (!bit) return false;
  const uint32 held = ButtonsInState(x.state);
  const bool press = x.type == ButtonPress;
  event->type = press ? EventType::MouseDown : EventType::MouseUp;
  event->buttons = press ? (held | bit) : (held & ~bit);
  event->time = static_cast<uint32>(x.time);
  Place(event, x.window, x.x, x.y, x.x_root, x.y_root);
  if (press && fSpec.role == WindowRole::Strip) fFocus.Request(x.time, kUserRequest);
  return true;
}

bool X11Window::OnMotion(const XMotionEvent& x, Event* event) {
  // Only the latest position matters.
  if (!fQueue.empty() && fQueue.front().type == MotionNotify) return false;
  event->type = EventType::MouseMoved;
  event->buttons = ButtonsInState(x.state);
  event->time = static_cast<uint32>(x.time);
  Place(event, x.window, x.x, x.y, x.x_root, x.y_root);
  return true;
}

bool X11Window::OnExpose(const XExposeEvent& x, Event* event) {
  if (x.count > 0) return false;
  event->type = kExposeEvent;
  return true;
}

bool X11Window::OnConfigure(const XConfigureEvent& x, Event* event) {
  if (x.window != fWindow) return false;
  Connection& c = *fConnection;
  int rx = x.x, ry = x.y;
  // Real events of a reparented window are relative to the frame; the
  // window manager's synthetic ones are in root coordinates.
  if (!x.send_event && fParent != c.root()) {
    Window child;
    XTranslateCoordinates(c.dpy(), fWindow, c.root(), 0, 0, &rx, &ry, &child);
  }
  const BRect before = Frame();
  fX = rx;
  fY = ry;
  fWidth = x.width;
  fHeight = KitDockHeight(x.height, fHeight, fSpec.role == WindowRole::Strip && fDocksPlacedByWm);
  if (fVisibility) fVisibility->Moved();
  UpdateClip();
  CheckPlacement();
  if (Frame() == before) return false;
  event->type = EventType::Configure;
  event->frame = Frame();
  return true;
}

bool X11Window::OnReparent(const XReparentEvent& x) {
  if (x.window == fWindow) fParent = x.parent;
  return false;
}

bool X11Window::OnMap() {
  fMapped = true;
  CheckPlacement();
  if (fVisibility) fVisibility->Mapped(true);
  if (fStacking) fStacking->Check(fMonitor, true);
  // An alert must have the keyboard (Enter presses its last button),
  // also where a window manager holds focus back from new windows.
  if (fSpec.role == WindowRole::Dialog) fFocus.Request(fConnection->last_time(), kApplicationRequest);
  return false;
}

bool X11Window::OnUnmap() {
  fMapped = false;
  if (fVisibility) fVisibility->Mapped(false);
  return false;
}

bool X11Window::OnFocusIn(const XFocusChangeEvent& x) {
  fFocus.Gained(x);
  return false;
}

bool X11Window::OnFocusOut(const XFocusChangeEvent& x) {
  fFocus.Lost(x, fMapped);
  return false;
}

bool X11Window::OnClientMessage(const XClientMessageEvent& x, Event* event) {
  const Atoms& a = fConnection->atoms();
  if ((x.message_type == a.wm_protocols && x.format == 32 &&
       static_cast<Atom>(x.data.l[0]) == a.wm_delete_window) ||
      (x.message_type == a.net_close_window && fSpec.role == WindowRole::Strip)) {
    event->type = EventType::CloseRequest;
    return true;
  }
  return false;
}

bool X11Window::OnVisibility(const XVisibilityEvent& x) {
  if (fVisibility && x.window == fWindow) fVisibility->Obscured(x.state == VisibilityFullyObscured);
  return false;
}

bool X11Window::OnOther(const XEvent& x, Event* event) {
  const Window root = fConnection->root();
  if (!WantsScreenChanges() || x.type == GenericEvent || x.xany.window != root) return false;
  // RandR: several events per change; one report is enough.
  while (!fQueue.empty() && fQueue.front().xany.window == root) fQueue.pop_front();
  FollowMonitor();
  fScreenChangePending = false;
  event->type = EventType::ScreenChanged;
  return true;
}

}  // namespace platform::x11
