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
// Window managers differ in how they treat the strip (a dock):
// - most place a dock where it asks to be (XMoveWindow);
// - i3 keeps docks in dock areas at the top or bottom of their output,
//   chosen by the strut, and ignores moves; it does honour a dock's
//   height. There a strip that runs off the monitor's bottom edge (parked)
//   is shown as a dock of just its rows that stay on the monitor, while the
//   kit still sees the whole strip.
// - i3 also gives the focus back to its own window after every change of
//   a dock's geometry; a strip that had the keyboard takes it back.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <deque>
#include <memory>


namespace platform::x11 {

class Connection;
class ImagePresenter;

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
  void WaitFrameBuffer() override;
  bool PresentAtNextRetrace() override;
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
  bool Translate(const XEvent& xevent, Event* event);
  void SetFrameFromServer(int x, int y, int width, int height);
  // The kit's frame in root coordinates.
  BRect RootFrame() const;
  // Looks at the primary monitor again; a window that is not a pop-up
  // moves by as much as the monitor's corner did. True when the monitor's
  // frame changed.
  bool FollowMonitor();
  // Where the window manager places docks itself (i3).
  bool DocksPlacedByWindowManager();
  // The height the X window is given: the kit's, or for a strip under a
  // window manager that places docks itself, the rows of it that stay on
  // the monitor.
  int ShownHeight() const;
  // After our own move or resize of a strip that has the keyboard.
  void KeepFocus();
  void RetakeFocusIfLostToTheWindowManager();
  void UpdateStrut();
  void UpdateSizeHints();
  void RequestFocus(Time time, long source);
  void CheckFocusTimer();
  void Grab();
  void Ungrab();
  void ClearWake();

  std::shared_ptr<Connection> fConnection;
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
  std::chrono::steady_clock::time_point fKeepFocusUntil;
  std::unique_ptr<ImagePresenter> fPresenter;
  std::deque<XEvent> fQueue;
  int fEpoll = -1, fWake = -1, fTimer = -1;
  bool fWakeRaised = false;
  bool fMapped = false;
  bool fHasFocus = false;
  bool fGrabbing = false;
  Time fFocusTime = CurrentTime;
  bool fFocusTimerArmed = false;  // fTimer may expire: worth reading
  std::array<long, 12> fStrut{};
  bool fStrutSet = false;
};

}  // namespace platform::x11
