// NativeWindow on Xlib: a strip, dialog, ordinary window or pop-up menu.
//
// Each top-level window has an X connection of its own, driven by the
// window's thread; pop-up menus share their parent's. EventFd is an epoll
// set of the connection, a wake-up fd raised while events wait in this
// window's own queue (Xlib may read them off the socket during any request),
// and a timer for the focus fallback, so a poll on it never misses one.
// A window and its pop-ups are driven by one thread at a time: their event
// queues and the connection's routing take no locks.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <array>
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
  int fX = 0, fY = 0, fWidth = 1, fHeight = 1;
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
