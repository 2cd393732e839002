// NativeWindow on Xlib: a strip, dialog, ordinary window or pop-up menu.
//
// Each top-level window has an X connection of its own, driven by the
// window's thread; pop-up menus share their parent's. EventFd is an epoll
// set of the connection, a wake-up fd raised while events wait in this
// window's own queue (Xlib may read them off the socket during any request),
// and a timer for the focus fallback, so a poll on it never misses one.
// A window and its pop-ups are driven by one thread at a time: their event
// queues and the connection's routing take no locks.
//
// Coordinates: the kit's are the primary monitor's (origin at its top-left
// corner); the window keeps its place in root coordinates and converts at
// the seam. When the monitor moves, the window moves with it and keeps its
// place on the monitor.
//
// The strip's keyboard focus is X11Focus's; what window managers do
// differently with a strip is X11Docks's. Translate hands each X event to a
// handler of its type (X11WindowEvents.cpp).
#pragma once
#include "X11Docks.h"
#include "X11Focus.h"
#include "WakeFlag.h"
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <deque>
#include <memory>


namespace platform::x11 {

class Connection;
class ImagePresenter;
class MonitorWatch;
class StripStacking;
class Visibility;

class X11Window final : public NativeWindow {
 public:
  // Null with *error set when the window cannot be made.
  static std::unique_ptr<X11Window> Create(std::shared_ptr<Connection> connection,
                                           const WindowSpec& params, std::string* error);
  ~X11Window() override;

  void Show() override;
  void Hide() override;
  void MoveTo(int x, int y) override;
  void ResizeTo(int width, int height) override;
  BRect Frame() const override;
  int EventFd() const override { return fEpoll; }
  bool NextEvent(Event* event) override;
  void Present(const Surface& frame, BRect dirty) override;
  Surface FrameBuffer(int width, int height) override;
  Surface WaitFrameBuffer() override;
  bool PresentAtNextRetrace() override;
  // The X screen has one scale, the display's (Xft.dpi): nothing of the
  // window's own depends on it.
  float FollowScale() override;
  void QueryPointer(BPoint* screen_where, uint32* buttons) override;
  std::unique_ptr<NativeWindow> CreatePopup(const WindowSpec& params) override;

  // For the connection.
  void Receive(const XEvent& event);
  bool WantsScreenChanges() const { return fSpec.role != WindowRole::PopupMenu; }
  Window xid() const { return fWindow; }
  ImagePresenter* presenter() const { return fPresenter.get(); }

 private:
  X11Window(std::shared_ptr<Connection> connection, const WindowSpec& params);
  bool Init(std::string* error);
  // True when the X event made a kit event.
  bool Translate(const XEvent& xevent, Event* event);
  bool OnKeyPress(const XKeyEvent& x, Event* event);
  bool OnButton(const XButtonEvent& x, Event* event);
  bool OnMotion(const XMotionEvent& x, Event* event);
  bool OnExpose(const XExposeEvent& x, Event* event);
  bool OnConfigure(const XConfigureEvent& x, Event* event);
  bool OnReparent(const XReparentEvent& x);
  bool OnMap();
  bool OnUnmap();
  bool OnFocusIn(const XFocusChangeEvent& x);
  bool OnFocusOut(const XFocusChangeEvent& x);
  bool OnClientMessage(const XClientMessageEvent& x, Event* event);
  bool OnVisibility(const XVisibilityEvent& x);
  // RandR's events, which name the root.
  bool OnOther(const XEvent& x, Event* event);
  // The event's place in the window's and the kit's coordinates.
  void Place(Event* event, Window w, int wx, int wy, int rx, int ry) const;
  // The kit's frame in root coordinates.
  BRect RootFrame() const;
  // Looks at the primary monitor again (reading its connection at once
  // when `now`); a window that is not a pop-up moves by as much as the
  // monitor's corner did. True when the monitor's frame changed.
  bool FollowMonitor(bool now = false);
  // The height the X window is given: the kit's, or for a strip under a
  // window manager that places docks itself, the rows of it that stay on
  // the monitor.
  int ShownHeight() const;
  void UpdateStrut();
  void UpdateSizeHints();
  // A strip shows only its rows within the kit's frame (RowsWithin).
  void UpdateClip();
  // Asks again for the place asked for, once, where the window manager
  // put the new window elsewhere (PlacedAsAsked).
  void CheckPlacement();
  void Grab();
  void Ungrab();

  std::shared_ptr<Connection> fConnection;
  FocusPolicy fFocus;
  WindowSpec fSpec;
  Window fWindow = 0;
  Window fParent = 0;  // the X parent: the root, or a window manager frame
  int fX = 0, fY = 0, fWidth = 1, fHeight = 1;  // root coordinates, the kit's size
  int fShownHeight = 1;                           // the X window's height
  int fOriginX = 0, fOriginY = 0;                 // the monitor's corner in root coordinates
  BRect fMonitor;                                 // the primary monitor, as last seen
  std::chrono::steady_clock::time_point fMonitorChecked;
  bool fScreenChangePending = false;
  bool fDocksPlacedByWm = false;
  std::unique_ptr<ImagePresenter> fPresenter;
  // Whether the strip can be seen; none for other windows.
  std::unique_ptr<Visibility> fVisibility;
  // What wakes a strip to follow the monitor; none for other windows.
  std::unique_ptr<MonitorWatch> fMonitorWatch;
  // Whether a strip asks to be above; none for other windows.
  std::unique_ptr<StripStacking> fStacking;
  std::deque<XEvent> fQueue;
  int fEpoll = -1;
  WakeFlag fWake;
  bool fMapped = false;
  bool fGrabbing = false;
  std::array<long, 12> fStrut{};
  bool fStrutSet = false;
  RowSpan fClip;  // the rows shown, while a shape cuts off others
  bool fClipped = false;
  // Where a strip or dialog asked to be, root coordinates, watched for a
  // while after it is first shown.
  bool fPlacementWatched = false;
  std::chrono::steady_clock::time_point fPlacementUntil;
  int fAskedX = 0, fAskedY = 0;
};

}  // namespace platform::x11
