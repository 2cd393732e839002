// NativeWindow on Xlib. Creation sets every property the window manager
// reads before the window is first mapped; NextEvent hands the window's X
// events to Translate (X11WindowEvents.cpp), which turns them into the
// kit's events (in the kit's coordinates, those of the primary monitor);
// the pop-up's grab lives here too.
#include "X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "X11Connection.h"
#include "X11Docks.h"
#include "X11Image.h"
#include "X11Keys.h"
#include "X11MonitorWatch.h"
#include "X11Properties.h"
#include "X11Screen.h"
#include "X11Stacking.h"
#include "X11Stop.h"
#include "X11Strut.h"
#include "X11Visibility.h"

namespace platform::x11 {

namespace {

constexpr long kEventMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | ExposureMask |
                            StructureNotifyMask | FocusChangeMask | VisibilityChangeMask;
// Pointer motion only for what follows the pointer, the pop-up menu's
// highlight: a strip or a dialog told of every move would wake for nothing,
// and keep them all while an alert or a menu waits on its thread.
long EventMaskFor(const WindowSpec& params) {
  return params.role == WindowRole::PopupMenu ? kEventMask | PointerMotionMask : kEventMask;
}
// How long after it is first shown a window checks that the window
// manager put it where it asked.
constexpr std::chrono::milliseconds kPlacementWatchedFor{2000};
// How often a window looks whether the primary monitor has moved.
constexpr std::chrono::milliseconds kMonitorCheckEvery{100};
// Grab attempts for a pop-up, 1 ms apart: another client may hold a grab
// for a moment (a window manager's key binding, the end of a drag).
constexpr int kGrabAttempts = 1000;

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
    : fConnection(std::move(connection)), fFocus(*fConnection), fSpec(params) {}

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
  attributes.event_mask = EventMaskFor(fSpec);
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
      // Before its strut: never counted as another client's.
      c.monitor().SetStrip(fWindow, fHeight);
      fMonitorWatch = std::make_unique<MonitorWatch>(c.monitor());
      SetWindowType(c, fWindow, a.type_dock);
      SetNoDecorations(c, fWindow);
      SetStripState(c, fWindow, fSpec.workspaces == B_ALL_WORKSPACES);
      UpdateStrut();
      UpdateClip();
      c.ListenForCloseRequests();
      fVisibility = std::make_unique<Visibility>(c, fWindow);
      fStacking = std::make_unique<StripStacking>(c, fWindow);
      c.WatchRoot(this);
      fVisibility->Start();
      fStacking->Start();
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
  const bool wake = fWake.Open();
  const bool timer = fFocus.Init(fWindow);
  const bool watch = !fMonitorWatch || fMonitorWatch->Init();
  if (fEpoll < 0 || !wake || !timer || !watch) {
    if (error) *error = "cannot make the window's event fds";
    return false;
  }
  std::vector<int> fds = {c.fd(), fWake.fd(), fFocus.TimerFd()};
  if (fMonitorWatch) {
    fds.push_back(fMonitorWatch->MonitorFd());
    fds.push_back(fMonitorWatch->TimerFd());
  }
  for (int fd : fds) {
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
    if (fSpec.role == WindowRole::Strip) fConnection->monitor().ForgetStrip(fWindow);
    fConnection->Remove(fWindow);
    XDestroyWindow(fConnection->dpy(), fWindow);
    XFlush(fConnection->dpy());
  }
  if (fEpoll >= 0) close(fEpoll);
}

void X11Window::UpdateSizeHints() {
  SetSizeHints(*fConnection, fWindow, fX, fY, fWidth, fShownHeight, FixedSize(fSpec));
}

void X11Window::UpdateStrut() {
  if (fSpec.role != WindowRole::Strip) return;
  ::Display* dpy = fConnection->dpy();
  const int screen = DefaultScreen(dpy);
  const auto strut = StripStrut(RootFrame(), fMonitor, DisplayWidth(dpy, screen),
                                DisplayHeight(dpy, screen), fConnection->monitor().OtherMonitors());
  if (fStrutSet && strut == fStrut) return;
  SetStrut(*fConnection, fWindow, strut);
  fStrut = strut;
  fStrutSet = true;
}

void X11Window::UpdateClip() {
  if (fSpec.role != WindowRole::Strip) return;
  ::Display* dpy = fConnection->dpy();
  const RowSpan rows = RowsWithin(fMonitor, fY, fShownHeight);
  const bool whole = rows.first == 0 && rows.count == fShownHeight;
  if (whole ? !fClipped : fClipped && rows == fClip) return;
  int event_base, error_base;
  if (!XShapeQueryExtension(dpy, &event_base, &error_base)) return;
  if (whole) {
    XShapeCombineMask(dpy, fWindow, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    XRectangle shown{0, static_cast<short>(rows.first), static_cast<unsigned short>(fWidth),
                     static_cast<unsigned short>(rows.count)};
    XShapeCombineRectangles(dpy, fWindow, ShapeBounding, 0, 0, &shown, rows.count > 0 ? 1 : 0,
                            ShapeSet, Unsorted);
  }
  fClipped = !whole;
  fClip = rows;
}

void X11Window::Show() {
  ::Display* dpy = fConnection->dpy();
  if (fSpec.role == WindowRole::Strip)
    fDocksPlacedByWm = PlacesDocksItself(fConnection->WindowManagerName());
  if ((fSpec.role == WindowRole::Strip && !fDocksPlacedByWm) || fSpec.role == WindowRole::Dialog) {
    fPlacementWatched = true;
    fPlacementUntil = std::chrono::steady_clock::now() + kPlacementWatchedFor;
    fAskedX = fX;
    fAskedY = fY;
  }
  XMapRaised(dpy, fWindow);
  if (fSpec.role == WindowRole::PopupMenu) {
    Grab();
  }
  XFlush(dpy);
}

void X11Window::CheckPlacement() {
  if (!fPlacementWatched || !fMapped) return;
  if (std::chrono::steady_clock::now() > fPlacementUntil) {
    fPlacementWatched = false;
    return;
  }
  if (fX == fAskedX && fY == fAskedY) return;
  Connection& c = *fConnection;
  long extents[4] = {0, 0, 0, 0};
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.dpy(), fWindow, c.atoms().net_frame_extents, 0, 4, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data && format == 32 && count == 4)
    for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<long*>(data)[i];
  if (data) XFree(data);
  c.Pump();
  if (PlacedAsAsked(fX, fY, fAskedX, fAskedY, extents)) return;
  // Once: a window manager that insists keeps its place.
  fPlacementWatched = false;
  XMoveWindow(c.dpy(), fWindow, fAskedX, fAskedY);
  XFlush(c.dpy());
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
  fAskedX = x;
  fAskedY = y;
  if (x == fX && y == fY) return;
  fX = x;
  fY = y;
  ::Display* dpy = fConnection->dpy();
  if (fSpec.role == WindowRole::Strip) {
    fDocksPlacedByWm = PlacesDocksItself(fConnection->WindowManagerName());
    fFocus.KeepAfterOwnChange();
  }
  const int shown = ShownHeight();
  const bool resize = shown != fShownHeight;
  fShownHeight = shown;
  // A window manager that reads the strut to place the strip must see the
  // new edge before the strip arrives there, and a panel must not see the
  // rows that will lie over it.
  UpdateStrut();
  UpdateClip();
  if (resize) {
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
    fDocksPlacedByWm = PlacesDocksItself(fConnection->WindowManagerName());
    fFocus.KeepAfterOwnChange();
  }
  fShownHeight = ShownHeight();
  if (fSpec.role == WindowRole::Strip) fConnection->monitor().SetStrip(fWindow, fHeight);
  // Fixed-size windows: the window manager must allow the new size first.
  if (fSpec.role != WindowRole::PopupMenu) UpdateSizeHints();
  XResizeWindow(fConnection->dpy(), fWindow, fWidth, fShownHeight);
  UpdateStrut();
  UpdateClip();
  XFlush(fConnection->dpy());
}

BRect X11Window::RootFrame() const {
  return BRect(fX, fY, fX + fWidth - 1, fY + fHeight - 1);
}

BRect X11Window::Frame() const {
  const int x = fX - fOriginX, y = fY - fOriginY;
  return BRect(x, y, x + fWidth - 1, y + fHeight - 1);
}

bool X11Window::FollowMonitor(bool now) {
  fMonitorChecked = std::chrono::steady_clock::now();
  const BRect monitor = now ? fConnection->monitor().FrameNow() : fConnection->monitor().Frame();
  if (fMonitorWatch) fMonitorWatch->Looked();
  if (monitor == fMonitor) return false;
  fMonitor = monitor;
  const int dx = static_cast<int>(std::lround(monitor.left)) - fOriginX;
  const int dy = static_cast<int>(std::lround(monitor.top)) - fOriginY;
  fOriginX += dx;
  fOriginY += dy;
  if (dx || dy) {
    fX += dx;
    fY += dy;
    fAskedX = fX;
    fAskedY = fY;
    if (fSpec.role == WindowRole::Strip) fFocus.KeepAfterOwnChange();
    UpdateSizeHints();
    XMoveWindow(fConnection->dpy(), fWindow, fX, fY);
  }
  // The strut counts from the root's edges: a new monitor frame may change
  // it even where the strip stays.
  UpdateStrut();
  UpdateClip();
  if (fStacking) fStacking->Check(fMonitor, fMapped);
  XFlush(fConnection->dpy());
  return true;
}

int X11Window::ShownHeight() const {
  if (fSpec.role != WindowRole::Strip || !fDocksPlacedByWm) return fHeight;
  return ShownDockHeight(fMonitor, fY, fHeight);
}

void X11Window::Receive(const XEvent& event) {
  fQueue.push_back(event);
  fWake.Raise();
}

bool X11Window::NextEvent(Event* event) {
  fFocus.CheckTimer(fQueue, fMapped);
  const bool due = fMonitorWatch && fMonitorWatch->Due();
  if (fSpec.role != WindowRole::PopupMenu &&
      (due || std::chrono::steady_clock::now() - fMonitorChecked >= kMonitorCheckEvery) &&
      FollowMonitor(due))
    fScreenChangePending = true;
  if (fScreenChangePending) {
    fScreenChangePending = false;
    *event = Event();
    event->type = EventType::ScreenChanged;
    return true;
  }
  for (;;) {
    if (fQueue.empty()) fConnection->Pump();
    if (fQueue.empty()) {
      // Once the events so far are handled: one look for all of them.
      bool seen = true;
      if (fVisibility && fVisibility->TakeChange(&seen)) {
        *event = Event();
        event->type = EventType::Visibility;
        event->seen = seen;
        return true;
      }
      // A window was mapped: a panel the monitor has not heard of may be
      // among them.
      if (fMonitorWatch && fMonitorWatch->TakeHint() && FollowMonitor(true)) {
        *event = Event();
        event->type = EventType::ScreenChanged;
        return true;
      }
      if (fQueue.empty()) break;
      continue;
    }
    const XEvent xevent = fQueue.front();
    fQueue.pop_front();
    if (Translate(xevent, event)) {
      if (fQueue.empty()) fWake.Clear();
      return true;
    }
  }
  fWake.Clear();
  return false;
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

Surface X11Window::WaitFrameBuffer() {
  fPresenter->WaitUntilIdle();
  return {};
}

bool X11Window::PresentAtNextRetrace() { return fPresenter->TimeNextPresent(); }

float X11Window::FollowScale() {
  platform::Display* display = CurrentDisplay();
  return display ? display->Scale() : 1.0f;
}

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
