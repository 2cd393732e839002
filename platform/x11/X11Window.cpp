// NativeWindow on Xlib. Creation sets every property the window manager
// reads before the window is first mapped; NextEvent turns X events into
// the kit's events (in the kit's coordinates, those of the primary
// monitor); the strip's focus-on-click, its ways with window managers that
// place docks themselves, and the pop-up's grab live here too.
#include "X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "X11Connection.h"
#include "X11Image.h"
#include "X11Keys.h"
#include "X11Properties.h"
#include "X11Screen.h"
#include "X11Stop.h"
#include "X11Strut.h"

namespace platform::x11 {

namespace {

constexpr long kEventMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | ExposureMask | StructureNotifyMask |
                            FocusChangeMask;
// How long the window manager gets to focus a clicked strip before we do.
constexpr long kFocusFallbackNs = 100'000'000;
// How long after its own move or resize a strip takes the keyboard back
// from the window manager's own window.
constexpr std::chrono::milliseconds kKeepFocusFor{1000};
// How often a window looks whether the primary monitor has moved.
constexpr std::chrono::milliseconds kMonitorCheckEvery{100};
// Grab attempts for a pop-up, 1 ms apart: another client may hold a grab
// for a moment (a window manager's key binding, the end of a drag).
constexpr int kGrabAttempts = 1000;
// _NET_ACTIVE_WINDOW sources: a program's own wish, or the user's explicit
// act (a click on the strip, which window managers do not act on by
// themselves for docks).
constexpr long kApplicationRequest = 1;
constexpr long kUserRequest = 2;

int Pixels(float length) { return std::max(1, static_cast<int>(std::lround(length)) + 1); }

bool FixedSize(const WindowSpec& params) {
  return params.role == WindowRole::Strip || params.role == WindowRole::Dialog ||
         (params.flags & B_NOT_RESIZABLE) != 0;
}

}  // namespace

std::unique_ptr<X11Window> X11Window::Create(std::shared_ptr<Connection> connection,
                                             const WindowSpec& params, std::string* error) {
  std::unique_ptr<X11Window> window(new X11Window(std::move(connection), params));
  if (!window->Init(error)) return nullptr;
  return window;
}

X11Window::X11Window(std::shared_ptr<Connection> connection, const WindowSpec& params)
    : fConnection(std::move(connection)), fSpec(params) {}

bool X11Window::Init(std::string* error) {
  Connection& c = *fConnection;
  ::Display* dpy = c.dpy();
  fMonitor = c.monitor().Frame();
  fMonitorChecked = std::chrono::steady_clock::now();
  fOriginX = static_cast<int>(std::lround(fMonitor.left));
  fOriginY = static_cast<int>(std::lround(fMonitor.top));
  fX = static_cast<int>(std::lround(fSpec.frame.left)) + fOriginX;
  fY = static_cast<int>(std::lround(fSpec.frame.top)) + fOriginY;
  fWidth = Pixels(fSpec.frame.right - fSpec.frame.left);
  fHeight = fShownHeight = Pixels(fSpec.frame.bottom - fSpec.frame.top);
  const bool popup = fSpec.role == WindowRole::PopupMenu;
  if (fSpec.role == WindowRole::Dialog) {
    fX = fOriginX + (Pixels(fMonitor.right - fMonitor.left) - fWidth) / 2;
    fY = fOriginY + (Pixels(fMonitor.bottom - fMonitor.top) - fHeight) / 2;
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // never erased by the server: every pixel is ours
  attributes.border_pixel = 0;
  attributes.colormap = c.colormap();
  attributes.bit_gravity = NorthWestGravity;
  attributes.event_mask = kEventMask;
  attributes.override_redirect = popup ? True : False;
  attributes.save_under = popup ? True : False;
  fWindow = XCreateWindow(dpy, c.root(), fX, fY, fWidth, fHeight, 0, c.depth(), InputOutput,
                          c.visual(),
                          CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask |
                              CWOverrideRedirect | CWSaveUnder,
                          &attributes);
  if (!fWindow) {
    if (error) *error = "cannot create an X window";
    return false;
  }
  fParent = c.root();
  c.Add(fWindow, this);

  const Atoms& a = c.atoms();
  SetIdentity(c, fWindow, fSpec.title);
  switch (fSpec.role) {
    case WindowRole::Strip:
      SetWindowType(c, fWindow, a.type_dock);
      SetNoDecorations(c, fWindow);
      SetStripState(c, fWindow, fSpec.workspaces == B_ALL_WORKSPACES);
      UpdateStrut();
      c.ListenForCloseRequests();
      break;
    case WindowRole::Dialog:
      SetWindowType(c, fWindow, a.type_dialog);
      break;
    case WindowRole::PopupMenu:
      SetWindowType(c, fWindow, a.type_popup_menu);
      break;
    case WindowRole::Normal:
      SetWindowType(c, fWindow, a.type_normal);
      if (fSpec.look == B_NO_BORDER_WINDOW_LOOK || fSpec.look == B_BORDERED_WINDOW_LOOK)
        SetNoDecorations(c, fWindow);
      if (fSpec.workspaces == B_ALL_WORKSPACES) SetAllDesktops(c, fWindow);
      break;
  }
  if (!popup) {
    SetInputHint(c, fWindow, (fSpec.flags & B_AVOID_FOCUS) == 0);
    UpdateSizeHints();
  }
  fPresenter = std::make_unique<ImagePresenter>(c, fWindow);

  fEpoll = epoll_create1(EPOLL_CLOEXEC);
  fWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  fTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fEpoll < 0 || fWake < 0 || fTimer < 0) {
    if (error) *error = "cannot make the window's event fds";
    return false;
  }
  for (int fd : {c.fd(), fWake, fTimer}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(fEpoll, EPOLL_CTL_ADD, fd, &ev);
  }
  XFlush(dpy);
  return true;
}

X11Window::~X11Window() {
  if (fWindow) {
    if (fGrabbing) Ungrab();
    fPresenter.reset();
    fConnection->Remove(fWindow);
    XDestroyWindow(fConnection->dpy(), fWindow);
    XFlush(fConnection->dpy());
  }
  for (int fd : {fEpoll, fWake, fTimer})
    if (fd >= 0) close(fd);
}

void X11Window::UpdateSizeHints() {
  SetSizeHints(*fConnection, fWindow, fX, fY, fWidth, fShownHeight, FixedSize(fSpec));
}

void X11Window::UpdateStrut() {
  if (fSpec.role != WindowRole::Strip) return;
  ::Display* dpy = fConnection->dpy();
  const int screen = DefaultScreen(dpy);
  const auto strut =
      StripStrut(RootFrame(), fMonitor, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
  if (fStrutSet && strut == fStrut) return;
  SetStrut(*fConnection, fWindow, strut);
  fStrut = strut;
  fStrutSet = true;
}

void X11Window::Show() {
  ::Display* dpy = fConnection->dpy();
  XMapRaised(dpy, fWindow);
  if (fSpec.role == WindowRole::PopupMenu) {
    Grab();
  }
  XFlush(dpy);
}

void X11Window::Hide() {
  if (fGrabbing) Ungrab();
  XUnmapWindow(fConnection->dpy(), fWindow);
  XFlush(fConnection->dpy());
}

void X11Window::Grab() {
  ::Display* dpy = fConnection->dpy();
  // The map must reach the server first: only a viewable window can grab.
  XSync(dpy, False);
  bool pointer = false, keyboard = false;
  for (int attempt = 0; attempt < kGrabAttempts && !(pointer && keyboard); ++attempt) {
    if (attempt > 0) {
      CheckStop();
      usleep(1000);
    }
    if (!pointer)
      pointer = XGrabPointer(dpy, fWindow, True,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (!keyboard)
      keyboard = XGrabKeyboard(dpy, fWindow, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                 GrabSuccess;
  }
  fGrabbing = true;
  fConnection->SetGrabber(this);
  fConnection->Pump();
}

void X11Window::Ungrab() {
  ::Display* dpy = fConnection->dpy();
  XUngrabPointer(dpy, CurrentTime);
  XUngrabKeyboard(dpy, CurrentTime);
  if (fConnection->grabber() == this) fConnection->SetGrabber(nullptr);
  fGrabbing = false;
  XFlush(dpy);
}

void X11Window::MoveTo(int x, int y) {
  const bool popup = fSpec.role == WindowRole::PopupMenu;
  if (!popup && FollowMonitor()) fScreenChangePending = true;
  x += fOriginX;
  y += fOriginY;
  if (x == fX && y == fY) return;
  fX = x;
  fY = y;
  ::Display* dpy = fConnection->dpy();
  if (fSpec.role == WindowRole::Strip) {
    fDocksPlacedByWm = DocksPlacedByWindowManager();
    KeepFocus();
  }
  const int shown = ShownHeight();
  // A window manager that reads the strut to place the strip must see the
  // new edge before the strip arrives there.
  UpdateStrut();
  if (shown != fShownHeight) {
    fShownHeight = shown;
    UpdateSizeHints();
    XMoveResizeWindow(dpy, fWindow, x, y, fWidth, fShownHeight);
  } else {
    if (!popup) UpdateSizeHints();
    XMoveWindow(dpy, fWindow, x, y);
  }
  XFlush(dpy);
}

void X11Window::ResizeTo(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (width == fWidth && height == fHeight) return;
  fWidth = width;
  fHeight = height;
  if (fSpec.role == WindowRole::Strip) {
    fDocksPlacedByWm = DocksPlacedByWindowManager();
    KeepFocus();
  }
  fShownHeight = ShownHeight();
  // Fixed-size windows: the window manager must allow the new size first.
  if (fSpec.role != WindowRole::PopupMenu) UpdateSizeHints();
  XResizeWindow(fConnection->dpy(), fWindow, fWidth, fShownHeight);
  UpdateStrut();
  XFlush(fConnection->dpy());
}

BRect X11Window::RootFrame() const {
  return BRect(fX, fY, fX + fWidth - 1, fY + fHeight - 1);
}

BRect X11Window::Frame() const {
  const int x = fX - fOriginX, y = fY - fOriginY;
  return BRect(x, y, x + fWidth - 1, y + fHeight - 1);
}

bool X11Window::FollowMonitor() {
  fMonitorChecked = std::chrono::steady_clock::now();
  const BRect monitor = fConnection->monitor().Frame();
  if (monitor == fMonitor) return false;
  fMonitor = monitor;
  const int dx = static_cast<int>(std::lround(monitor.left)) - fOriginX;
  const int dy = static_cast<int>(std::lround(monitor.top)) - fOriginY;
  fOriginX += dx;
  fOriginY += dy;
  if (dx || dy) {
    fX += dx;
    fY += dy;
    if (fSpec.role == WindowRole::Strip) KeepFocus();
    UpdateSizeHints();
    XMoveWindow(fConnection->dpy(), fWindow, fX, fY);
  }
  // The strut counts from the root's edges: a new monitor frame may change
  // it even where the strip stays.
  UpdateStrut();
  XFlush(fConnection->dpy());
  return true;
}

bool X11Window::DocksPlacedByWindowManager() {
  return fConnection->WindowManagerName() == "i3";
}

int X11Window::ShownHeight() const {
  if (fSpec.role != WindowRole::Strip || !fDocksPlacedByWm) return fHeight;
  const int visible = static_cast<int>(std::lround(fMonitor.bottom)) - fY + 1;
  return std::clamp(visible, 1, fHeight);
}

void X11Window::KeepFocus() {
  if (fHasFocus) fKeepFocusUntil = std::chrono::steady_clock::now() + kKeepFocusFor;
}

void X11Window::RetakeFocusIfLostToTheWindowManager() {
  if (std::chrono::steady_clock::now() >= fKeepFocusUntil || !fMapped) return;
  Connection& c = *fConnection;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(c.dpy(), &focus, &revert);
  c.Pump();
  // Only from the window manager's own window or from nobody: a window of
  // another program got the keyboard for a reason of its own.
  const bool nobody = focus == None || focus == PointerRoot || focus == c.root();
  if (!nobody && focus != c.WindowManagerCheck()) return;
  XSetInputFocus(c.dpy(), fWindow, RevertToParent, CurrentTime);
  XFlush(c.dpy());
}

void X11Window::Receive(const XEvent& event) {
  fQueue.push_back(event);
  if (!fWakeRaised) {
    const uint64_t one = 1;
    if (write(fWake, &one, sizeof one) == sizeof one) fWakeRaised = true;
  }
}

void X11Window::ClearWake() {
  if (!fWakeRaised) return;
  uint64_t count;
  while (read(fWake, &count, sizeof count) == sizeof count) {
  }
  fWakeRaised = false;
}

bool X11Window::NextEvent(Event* event) {
  CheckFocusTimer();
  if (fSpec.role != WindowRole::PopupMenu &&
      std::chrono::steady_clock::now() - fMonitorChecked >= kMonitorCheckEvery && FollowMonitor())
    fScreenChangePending = true;
  if (fScreenChangePending) {
    fScreenChangePending = false;
    *event = Event();
    event->type = EventType::ScreenChanged;
    return true;
  }
  for (;;) {
    if (fQueue.empty()) fConnection->Pump();
    if (fQueue.empty()) break;
    const XEvent xevent = fQueue.front();
    fQueue.pop_front();
    if (Translate(xevent, event)) {
      if (fQueue.empty()) ClearWake();
      return true;
    }
  }
  ClearWake();
  return false;
}

void X11Window::SetFrameFromServer(int x, int y, int width, int height) {
  fX = x;
  fY = y;
  fWidth = width;
  fHeight = height;
}

bool X11Window::Translate(const XEvent& x, Event* event) {
  Connection& c = *fConnection;
  const Atoms& a = c.atoms();
  *event = Event();
  auto place = [&](Window w, int wx, int wy, int rx, int ry) {
    // Under a pop-up's grab the event may name another of our windows.
    event->where = w == fWindow ? BPoint(wx, wy) : BPoint(rx - fX, ry - fY);
    event->screen_where = BPoint(rx - fOriginX, ry - fOriginY);
  };
  switch (x.type) {
    case KeyPress: {
      XKeyEvent key = x.xkey;
      const int32 raw = RawCharForKeysym(XLookupKeysym(&key, 0));
      if (raw < 0) return false;
      event->type = EventType::KeyDown;
      event->raw_char = raw;
      event->time = static_cast<uint32>(x.xkey.time);
      return true;
    }
    case ButtonPress:
    case ButtonRelease: {
      const uint32 bit = ButtonBit(x.xbutton.button);
      if (!bit) return false;
      const uint32 held = ButtonsInState(x.xbutton.state);
      const bool press = x.type == ButtonPress;
      event->type = press ? EventType::MouseDown : EventType::MouseUp;
      event->buttons = press ? (held | bit) : (held & ~bit);
      event->time = static_cast<uint32>(x.xbutton.time);
      place(x.xbutton.window, x.xbutton.x, x.xbutton.y, x.xbutton.x_root, x.xbutton.y_root);
      if (press && fSpec.role == WindowRole::Strip) RequestFocus(x.xbutton.time, kUserRequest);
      return true;
    }
    case MotionNotify: {
      // Only the latest position matters.
      if (!fQueue.empty() && fQueue.front().type == MotionNotify) return false;
      event->type = EventType::MouseMoved;
      event->buttons = ButtonsInState(x.xmotion.state);
      event->time = static_cast<uint32>(x.xmotion.time);
      place(x.xmotion.window, x.xmotion.x, x.xmotion.y, x.xmotion.x_root, x.xmotion.y_root);
      return true;
    }
    case Expose:
      if (x.xexpose.count > 0) return false;
      event->type = kExposeEvent;
      return true;
    case ConfigureNotify: {
      if (x.xconfigure.window != fWindow) return false;
      int rx = x.xconfigure.x, ry = x.xconfigure.y;
      // Real events of a reparented window are relative to the frame; the
      // window manager's synthetic ones are in root coordinates.
      if (!x.xconfigure.send_event && fParent != c.root()) {
        Window child;
        XTranslateCoordinates(c.dpy(), fWindow, c.root(), 0, 0, &rx, &ry, &child);
      }
      const BRect before = Frame();
      // A strip shown as the sliver of itself that stays on the monitor is
      // still the whole strip to the kit.
      int height = x.xconfigure.height;
      if (fShownHeight != fHeight && height == fShownHeight) height = fHeight;
      SetFrameFromServer(rx, ry, x.xconfigure.width, height);
      if (Frame() == before) return false;
      event->type = EventType::Configure;
      event->frame = Frame();
      return true;
    }
    case ReparentNotify:
      if (x.xreparent.window == fWindow) fParent = x.xreparent.parent;
      return false;
    case MapNotify:
      fMapped = true;
      // An alert must have the keyboard (Enter presses its last button),
      // also where a window manager holds focus back from new windows.
      if (fSpec.role == WindowRole::Dialog) RequestFocus(c.last_time(), kApplicationRequest);
      return false;
    case UnmapNotify:
      fMapped = false;
      return false;
    case FocusIn:
      if (x.xfocus.mode == NotifyGrab || x.xfocus.mode == NotifyUngrab ||
          x.xfocus.detail == NotifyPointer)
        return false;
      fHasFocus = true;
      {
        itimerspec off{};
        timerfd_settime(fTimer, 0, &off, nullptr);
        fFocusTimerArmed = false;
      }
      return false;
    case FocusOut:
      if (x.xfocus.mode == NotifyGrab || x.xfocus.mode == NotifyUngrab ||
          x.xfocus.detail == NotifyPointer || x.xfocus.detail == NotifyInferior)
        return false;
      fHasFocus = false;
      RetakeFocusIfLostToTheWindowManager();
      return false;
    case ClientMessage:
      if ((x.xclient.message_type == a.wm_protocols && x.xclient.format == 32 &&
           static_cast<Atom>(x.xclient.data.l[0]) == a.wm_delete_window) ||
          (x.xclient.message_type == a.net_close_window && fSpec.role == WindowRole::Strip)) {
        event->type = EventType::CloseRequest;
        return true;
      }
      return false;
    default:
      if (WantsScreenChanges() && x.type != GenericEvent && x.xany.window == c.root()) {
        // RandR: several events per change; one report is enough.
        while (!fQueue.empty() && fQueue.front().xany.window == c.root()) fQueue.pop_front();
        FollowMonitor();
        fScreenChangePending = false;
        event->type = EventType::ScreenChanged;
        return true;
      }
      return false;
  }
}

void X11Window::RequestFocus(Time time, long source) {
  if (fHasFocus) return;
  Connection& c = *fConnection;
  fFocusTime = time;
  if (!c.WindowManagerRunning()) {
    XSetInputFocus(c.dpy(), fWindow, RevertToParent, time);
    XFlush(c.dpy());
    return;
  }
  // Ask the window manager first, and take focus ourselves if it does not
  // give it soon.
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = fWindow;
  message.xclient.message_type = c.atoms().net_active_window;
  message.xclient.format = 32;
  message.xclient.data.l[0] = source;
  message.xclient.data.l[1] = static_cast<long>(time);
  message.xclient.data.l[2] = 0;
  XSendEvent(c.dpy(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &message);
  XFlush(c.dpy());
  itimerspec once{};
  once.it_value.tv_nsec = kFocusFallbackNs;
  timerfd_settime(fTimer, 0, &once, nullptr);
  fFocusTimerArmed = true;
}

void X11Window::CheckFocusTimer() {
  if (!fFocusTimerArmed) return;
  uint64_t expirations = 0;
  if (read(fTimer, &expirations, sizeof expirations) != sizeof expirations || !expirations) return;
  fFocusTimerArmed = false;  // it fires once
  // A FocusIn may be on its way to us already.
  fConnection->Pump();
  for (const XEvent& queued : fQueue)
    if (queued.type == FocusIn && queued.xfocus.mode != NotifyGrab &&
        queued.xfocus.mode != NotifyUngrab && queued.xfocus.detail != NotifyPointer)
      return;
  if (fHasFocus || !fMapped) return;
  XSetInputFocus(fConnection->dpy(), fWindow, RevertToParent, fFocusTime);
  XFlush(fConnection->dpy());
}

void X11Window::Present(const Surface& frame, BRect dirty) {
  const int width = std::min(frame.width, fWidth), height = std::min(frame.height, fHeight);
  int x0 = std::max(0, static_cast<int>(std::floor(dirty.left)));
  int y0 = std::max(0, static_cast<int>(std::floor(dirty.top)));
  int x1 = std::min(width - 1, static_cast<int>(std::ceil(dirty.right)));
  int y1 = std::min(height - 1, static_cast<int>(std::ceil(dirty.bottom)));
  if (x0 > x1 || y0 > y1) return;
  fPresenter->Present(frame, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

Surface X11Window::FrameBuffer(int width, int height) {
  return fPresenter->Buffer(width, height);
}

void X11Window::WaitFrameBuffer() { fPresenter->WaitUntilIdle(); }

bool X11Window::PresentAtNextRetrace() { return fPresenter->TimeNextPresent(); }

void X11Window::QueryPointer(BPoint* screen_where, uint32* buttons) {
  Window root, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned int mask = 0;
  XQueryPointer(fConnection->dpy(), fConnection->root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
  fConnection->Pump();
  if (screen_where) *screen_where = BPoint(rx - fOriginX, ry - fOriginY);
  if (buttons) *buttons = ButtonsInState(mask);
}

std::unique_ptr<NativeWindow> X11Window::CreatePopup(const WindowSpec& params) {
  WindowSpec popup = params;
  popup.role = WindowRole::PopupMenu;
  std::string error;
  return Create(fConnection, popup, &error);
}

}  // namespace platform::x11
