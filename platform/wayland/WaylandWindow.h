// NativeWindow on Wayland: a strip (a layer surface), an alert or ordinary
// window (an xdg toplevel) or a pop-up menu (an xdg popup of its parent).
//
// EventFd is an epoll set of the connection and a wake-up fd raised while
// events wait in this window's own queue (events for a window may be read
// while another wait of its thread dispatches the connection), so a poll
// on it never misses one. For a while after the strip commits a frame it
// is a set without the connection but with a timer at the end of that
// while: what the compositor answers a frame (the last buffer's release,
// the frame callback) then waits for the next frame's own reads instead
// of waking the thread once more a frame, and input waits at most that
// long.
//
// The class is written in files by concern: WaylandWindow.cpp (life,
// showing, geometry, the event queue), WaylandWindowRoles.cpp (the roles
// and the strip's placement), WaylandWindowFrames.cpp (buffers, commits,
// frame callbacks), WaylandWindowKeyboard.cpp (when the strip holds the
// keyboard) and WaylandWindowListeners.cpp (the protocol listeners).
#pragma once
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include "WakeFlag.h"
#include "WaylandBuffers.h"
#include "WaylandConnection.h"
#include "WaylandPlacement.h"
#include "WaylandPointerWatch.h"
#include "WaylandStrips.h"

struct wl_callback;
struct wl_surface;
struct xdg_popup;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_surface_v1;

namespace platform::wayland {

class WaylandWindow final : public NativeWindow, public InputTarget {
 public:
  // parent: the window a pop-up belongs to (null for others). Null with
  // *error set when the window cannot be made.
  static std::unique_ptr<WaylandWindow> Create(std::shared_ptr<Connection> connection,
                                               const WindowSpec& params, WaylandWindow* parent,
                                               std::string* error);
  ~WaylandWindow() override;

  void Show() override;
  void Hide() override;
  void MoveTo(int x, int y) override;
  void ResizeTo(int width, int height) override;
  BRect Frame() const override;
  int EventFd() const override;
  bool NextEvent(Event* event) override;
  void Present(const Surface& frame, BRect dirty) override;
  Surface FrameBuffer(int width, int height) override;
  Surface WaitFrameBuffer() override;
  float FollowScale() override;
  void QueryPointer(BPoint* screen_where, uint32* buttons) override;
  std::unique_ptr<NativeWindow> CreatePopup(const WindowSpec& params) override;

  // InputTarget
  BPoint SurfaceOrigin() const override;
  BPoint WindowOrigin() const override;
  void Deliver(const Event& event) override;
  void Pressed(uint32_t serial) override;
  void PointerLeft() override;
  void KeyboardLeft() override;
  void OutputsChanged() override;
  bool IsPopup() const override { return fSpec.role == WindowRole::PopupMenu; }

  // For the retrace: the thread that drives this window, and a wait (on
  // that thread) until the compositor shows the last frame presented, for
  // at most period_ns times a few while the compositor answers, else one.
  pid_t driver() const { return fDriver.load(std::memory_order_relaxed); }
  bool IsStrip() const { return fSpec.role == WindowRole::Strip; }
  void WaitForFrame(int64_t period_ns);

  // An alert opened on the strip's thread must have the keyboard, which
  // a compositor leaves with a strip that has it on demand: the strip lets
  // it go while the alert is up.
  void YieldKeyboard();
  void TakeKeyboardBack();

  // What the compositor was last asked to do with the strip (for tests).
  const StripPlacement& placement() const { return fPlaced; }

  // The compositor's events on this window's roles and frame callback
  // (WaylandWindowListeners.cpp routes them here).
  void handle_layer_configure(zwlr_layer_surface_v1* layer, uint32_t serial);
  void handle_layer_closed(zwlr_layer_surface_v1* layer);
  void handle_xdg_configure(xdg_surface* surface, uint32_t serial);
  void handle_toplevel_configure(int32_t width, int32_t height);
  void handle_toplevel_close();
  void handle_popup_configure(int32_t x, int32_t y);
  void handle_popup_done();
  void handle_frame_done(wl_callback* callback);

 private:
  // Longest wait for the compositor to release a buffer before drawing over
  // one it may still read (a hung compositor costs a torn frame, not a hang).
  static constexpr int64_t kReleaseWaitNs = 1'000'000'000;
  static int Pixels(float length);
  // The kit's pixels in surface units at the scale the kit draws at: a
  // length rounded up, a place rounded down.
  int Units(int pixels) const;
  int UnitsAt(int pixels) const;
  // What the kit draws at (FollowScale): the scale frames are shown at and
  // the strip is placed at, whatever the connection has heard since.
  int fScale = 1;
  int fBufferScale = 1;  // what the surface was last told
  bool FixedSize() const;

  WaylandWindow(std::shared_ptr<Connection> connection, const WindowSpec& params,
                WaylandWindow* parent);
  bool Init(std::string* error);
  void MakeSurface();
  void DestroySurface();
  void MakeStripRole();
  void MakeToplevelRole();
  void MakePopupRole();
  void MakeOverlayRole();  // a pop-up without a parent to hang on
  void Configured();
  bool ApplyPlacement(bool first = false);
  // The strip on the chosen output (made anew when that is another one),
  // and the window told that the screen changed.
  void PlaceOnOutput();
  // The strip's surface on the chosen output and its place there, committed
  // at once with the last frame or (commit false) with the next.
  void PlaceStrip(bool commit);
  void Commit();
  // Tells the kit (once per change) whether the strip can be seen.
  void SetUnseen(bool unseen);
  void Drive() { fDriver.store(ThisThread(), std::memory_order_relaxed); }
  void YieldDue();
  // The strip's keyboard (WaylandWindowKeyboard.cpp).
  uint32_t WantedInteractivity() const;
  void AskForKeyboard();
  bool PointerOnStrip() const;
  // The claim that rests on the strip's own move away from the pointer:
  // a watch for the pointer's next move and a deadline after the last key,
  // up while that holds (called whenever it may have changed).
  void WatchPointer();
  // Ends that claim once the pointer moved or the deadline passed.
  void ClaimDue();
  // A key came: the deadline starts again.
  void KeyForStrip();
  void SetClaimDeadline(int64_t at_ns);
  void MenuClosed();
  void ReleaseGrab();

  std::shared_ptr<Connection> fConnection;
  WindowSpec fSpec;
  WaylandWindow* fParent;
  int fX = 0, fY = 0, fWidth = 1, fHeight = 1;

  wl_surface* fSurface = nullptr;
  zwlr_layer_surface_v1* fLayer = nullptr;
  xdg_surface* fXdgSurface = nullptr;
  xdg_toplevel* fToplevel = nullptr;
  xdg_popup* fPopup = nullptr;
  uint32_t fLayerOutput = 0;  // registry name of the strip's output
  bool fShown = false;
  bool fConfigured = false;
  int fProposedWidth = 0, fProposedHeight = 0;  // a toplevel's configure
  int fPopupX = 0, fPopupY = 0;                  // from the parent's surface
  bool fPopupPlaced = false;
  bool fKeyboardHeld = false;  // the strip was clicked and has not let the keyboard go
  uint32_t fAsked = 0;         // the interactivity the layer surface was last told
  int fKeyboardYields = 0;          // alerts up that the strip let the keyboard go to
  WaylandWindow* fYieldFrom = nullptr;  // an alert: the strip to take the keyboard from
  WaylandWindow* fYieldedBy = nullptr;  // an alert: the strip that let it go
  std::unique_ptr<PointerWatch> fWatch;  // see WatchPointer
  int64_t fClaimUntil = 0;               // NowNs; 0 while there is no watch
  int fClaimTimer = -1;                  // fires at fClaimUntil
  bool fMapped = false;                 // content went up since the role was made

  StripPlacement fPlaced;
  int fPlacedScale = 0;  // the scale fPlaced went out at
  bool fPlacementSent = false;  // fPlaced went out with a commit

  std::unique_ptr<ShmFrames> fKitFrames;   // the kit's frame buffer
  std::unique_ptr<ShmFrames> fCopyFrames;  // for frames in the kit's own memory
  ShmFrames* fShownFrames = nullptr;       // what the last present put up
  int fShownSlot = 0;
  bool fHasContent = false;
  bool fDirtyAll = true;
  int fDirtyX0 = 0, fDirtyY0 = 0, fDirtyX1 = -1, fDirtyY1 = -1;  // frame coordinates

  wl_callback* fFrameCallback = nullptr;
  int fFrameTimeouts = 0;  // waits in a row the compositor did not answer
  // The strip was said to be unseen: the compositor stopped answering its
  // frame callback (it hides the surface, or its output is off). The next
  // answer shows it again.
  bool fUnseen = false;

  std::deque<Event> fQueue;
  int fEpoll = -1;
  int fQuietEpoll = -1;  // the wake-up fd, key repeats and fQuietTimer
  int fQuietTimer = -1;  // fires when fQuietUntil comes
  int64_t fQuietUntil = 0;
  WakeFlag fWake;
  bool fBrokenReported = false;
  std::atomic<pid_t> fDriver{0};
};

}  // namespace platform::wayland
