// Opening a window's connection and routing its events.
#include "X11Connection.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <vector>

#include "X11Errors.h"
#include "X11Image.h"
#include "X11Screen.h"
#include "X11Window.h"

namespace platform::x11 {

namespace {

// Crossing and focus events don't count as input, so during a pop-up's grab they still reach the
// window they name.
bool IsInput(int type) {
  return type == KeyPress || type == KeyRelease || type == ButtonPress || type == ButtonRelease ||
         type == MotionNotify;
}

// The kit's frames are 32-bit BGRA words: a TrueColor visual with the
// usual masks at 24 or 32 bits depth.
bool FrameVisual(::Display* dpy, int screen, Visual** visual, int* depth) {
  Visual* def = DefaultVisual(dpy, screen);
  auto fits = [](const Visual* v) {
    return v->c_class == TrueColor && v->red_mask == 0xff0000 && v->green_mask == 0xff00 &&
           v->blue_mask == 0xff;
  };
  // The default visual is preferred because it can use the screen's default colormap; Open creates
  // one for any other visual.
  if (fits(def) && DefaultDepth(dpy, screen) >= 24) {
    *visual = def;
    *depth = DefaultDepth(dpy, screen);
    return true;
  }
  XVisualInfo info;
  // XMatchVisualInfo compares just depth and class, so the masks are tested again: a visual with
  // red and blue swapped would match here too. On failure visual and depth stay untouched.
  if (XMatchVisualInfo(dpy, screen, 24, TrueColor, &info) && fits(info.visual)) {
    *visual = info.visual;
    *depth = 24;
    return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<Connection> Connection::Open(
    const std::string& display_name, std::shared_ptr<PrimaryMonitor> monitor,
    std::string* error) {
  ::Display* dpy = XOpenDisplay(display_name.c_str());
  if (!dpy) {
    if (error) *error = "cannot open X display \"" + display_name + "\"";
    return nullptr;
  }
  std::shared_ptr<Connection> c(new Connection);
  // Stored at once, so that each early return below closes the display through the destructor.
  c->fDisplay = dpy;
  if (!monitor) {
    ::Display* own = XOpenDisplay(display_name.c_str());
    if (!own) {
      if (error) *error = "cannot open X display \"" + display_name + "\"";
      return nullptr;
    }
    monitor = std::make_shared<PrimaryMonitor>(own);
  }
  c->fMonitor = std::move(monitor);
  const int screen = DefaultScreen(dpy);
  c->fRoot = RootWindow(dpy, screen);
  if (!FrameVisual(dpy, screen, &c->fVisual, &c->fDepth)) {
    if (error) *error = "the X server offers no 24-bit TrueColor visual";
    return nullptr;
  }
  // A window's colormap must belong to the same visual, or the server refuses to create the window
  // with BadMatch. The flag lets the destructor free a colormap made here and leave the screen's
  // default alone.
  if (c->fVisual == DefaultVisual(dpy, screen)) {
    c->fColormap = DefaultColormap(dpy, screen);
  } else {
    c->fColormap = XCreateColormap(dpy, c->fRoot, c->fVisual, AllocNone);
    c->fOwnColormap = true;
  }

  const char* names[] = {
      "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE",
      "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID", "_NET_WM_ICON",
      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DOCK",
      "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
      "_NET_WM_STATE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE",
      "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
      "_NET_WM_DESKTOP", "_NET_WM_STRUT", "_NET_WM_STRUT_PARTIAL", "_MOTIF_WM_HINTS",
      "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK", "_NET_CLOSE_WINDOW", "_NET_FRAME_EXTENTS",
  };
  constexpr int kCount = sizeof names / sizeof names[0];
  // XInternAtoms fills the struct as if it were an array, so names must follow the order of the
  // members of Atoms. The assertion catches a missing or extra name, not two that are swapped.
  static_assert(sizeof(Atoms) == kCount * sizeof(Atom), "one name per atom");
  XInternAtoms(dpy, const_cast<char**>(names), kCount, False, reinterpret_cast<Atom*>(&c->fAtoms));

  c->fRandrBase = SelectScreenChanges(dpy);
  // Layout changes (setxkbmap) come as XKB events, not as MappingNotify.
  int xkb_opcode, xkb_error, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
  if (XkbQueryExtension(dpy, &xkb_opcode, &c->fXkbBase, &xkb_error, &xkb_major, &xkb_minor)) {
    const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, mask, mask);
  }
  int major, minor;
  Bool pixmaps;
  // Extension event numbers are assigned by the server at run time. Without the extension the
  // field stays -1, which equals no event's type.
  if (XShmQueryVersion(dpy, &major, &minor, &pixmaps))
    c->fShmCompletion = XShmGetEventBase(dpy) + ShmCompletion;
  return c;
}

Connection::~Connection() {
  if (!fDisplay) return;
  if (fOwnColormap) XFreeColormap(fDisplay, fColormap);
  XCloseDisplay(fDisplay);
}

// The map doesn't own its receivers: a window has to be removed before its X11Window dies. Adding
// the same window again replaces the receiver.
void Connection::Add(Window window, X11Window* receiver) { fReceivers[window] = receiver; }

void Connection::Remove(Window window) {
  auto it = fReceivers.find(window);
  if (it == fReceivers.end()) return;
  // The same object may also be grabber or root watcher; both pointers are cleared so that Route
  // can't call into it afterwards.
  if (fGrabber == it->second) fGrabber = nullptr;
  if (fRootWatcher == it->second) fRootWatcher = nullptr;
  fReceivers.erase(it);
}

void Connection::Pump() {
  // XPending also flushes the requests written so far, and it is asked again after each event, so
  // events that arrive while a receiver runs are handled in the same call.
  while (XPending(fDisplay)) {
    XEvent event;
    XNextEvent(fDisplay, &event);
    Route(event);
  }
}

// The first test that matches decides, so their order matters: screen changes, image completions
// and close requests are settled before the grab is looked at, and reach their receivers even
// while a pop-up is open.
void Connection::Route(XEvent& event) {
  switch (event.type) {
    case KeyPress: case KeyRelease: fLastTime = event.xkey.time; break;
    case ButtonPress: case ButtonRelease: fLastTime = event.xbutton.time; break;
    case MotionNotify: fLastTime = event.xmotion.time; break;
    default: break;
  }
  if (event.type == MappingNotify || (fXkbBase >= 0 && event.type == fXkbBase)) {
    // A new keyboard layout: index 0 of each key may have changed. Xlib
    // reloads its key map from either kind of event.
    XRefreshKeyboardMapping(&event.xmapping);
    return;
  }
  if (IsScreenChange(fRandrBase, &event)) {
    // The monitor is told first, so a receiver that consults it while handling the event finds it
    // already notified. Receivers must not add or remove windows here, since that can invalidate
    // the loop's iterator.
    fMonitor->Changed();
    for (auto& [window, receiver] : fReceivers)
      if (receiver->WantsScreenChanges()) receiver->Receive(event);
    return;
  }
  if (event.type == fShmCompletion) {
    auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
    auto it = fReceivers.find(done.drawable);
    // A completion can arrive after its window was removed; it is then dropped.
    if (it != fReceivers.end() && it->second->presenter())
      it->second->presenter()->Completed(done.serial);
    return;
  }
  if (event.type == ClientMessage && event.xclient.message_type == fAtoms.net_close_window) {
    // Sent to the root, for the window it names.
    auto it = fReceivers.find(event.xclient.window);
    if (it != fReceivers.end()) it->second->Receive(event);
    return;
  }
  if (fGrabber && IsInput(event.type)) {
    fGrabber->Receive(event);
    return;
  }
  // A GenericEvent has no window field: other data lies where xany.window is read and could equal
  // the root's id by chance.
  if ((event.xany.window == fRoot && event.type != GenericEvent) || event.type == fWatchedType ||
      (fWatchedWindow && event.xany.window == fWatchedWindow)) {
    if (fRootWatcher) fRootWatcher->Receive(event);
    return;
  }
  auto it = fReceivers.find(event.xany.window);
  if (it != fReceivers.end()) it->second->Receive(event);
}

void Connection::ListenForCloseRequests() {
  if (fListeningForClose) return;
  // The message goes to the clients that select substructure events on the
  // root; the notifications that come with it name windows we do not know
  // and are dropped.
  SelectOnRoot(SubstructureNotifyMask);
  fListeningForClose = true;
}

void Connection::SelectOnRoot(long mask) {
  XWindowAttributes attributes;
  // XSelectInput replaces this client's whole mask on the window, so the bits already selected are
  // merged in. With PropertyChangeMask set, adding SubstructureNotifyMask keeps both.
  if (XGetWindowAttributes(fDisplay, fRoot, &attributes)) mask |= attributes.your_event_mask;
  XSelectInput(fDisplay, fRoot, mask);
}

bool Connection::WindowManagerRunning() { return WindowManagerCheck() != 0; }

Window Connection::WindowManagerCheck() {
  auto check_of = [this](Window w, Window* out) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    // A missing property also returns Success, but with type None, which the type test rejects.
    // Xlib delivers format 32 items as longs, even where a long has 64 bits, hence the cast.
    if (XGetWindowProperty(fDisplay, w, fAtoms.net_supporting_wm_check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1) {
      *out = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
      found = true;
    }
    if (data) XFree(data);
    return found;
  };
  Window child = 0, again = 0;
  // The child names itself only while its window manager lives; a stale
  // root property names a window that is gone (an error we ignore).
  bool running = check_of(fRoot, &child) && check_of(child, &again) && again == child;
  // Waiting for the replies may have moved events from the socket into Xlib's queue, where a poll
  // on fd() wouldn't notice them. Receivers can therefore run inside this call.
  Pump();
  return running ? child : 0;
}

std::string Connection::WindowManagerName() {
  const Window check = WindowManagerCheck();
  if (!check) return {};
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  // The length counts 32-bit units, so 64 allows 256 bytes and a longer name is cut there; count
  // is in bytes, as the format is 8.
  if (XGetWindowProperty(fDisplay, check, fAtoms.net_wm_name, 0, 64, False, fAtoms.utf8_string,
                         &type, &format, &count, &after, &data) == Success &&
      type == fAtoms.utf8_string && format == 8 && data)
    name.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  Pump();
  return name;
}

}  // namespace platform::x11
