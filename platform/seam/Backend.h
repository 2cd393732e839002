// The seam between the kit and a window system. The kit (BWindow, BView,
// BAlert, BPopUpMenu, BScreen) is written against these classes only; the
// backends live in platform/x11/, platform/wayland/ and platform/headless/
// and are chosen at start (see Display.cpp).
//
// The rules every backend keeps (platform/README.md tells how the kit
// relies on them):
//
// Threads: a NativeWindow is used only by the thread that drives it (a
// window's own thread, or the thread waiting in BAlert::Go; a pop-up by its
// parent's); a Display may be called from any thread.
//
// Stops: a call that waits for the window system (WaitForRetrace,
// WaitFrameBuffer, a Present that waits for the last one) polls the calling
// thread's stop fd beside its own and throws thread_stopped as soon as that
// thread is killed (x11/X11Stop.h, wayland/WaylandStop.h); where the window
// system may never answer (a compositor that keeps a buffer) the wait has a
// bound. A single round trip to the X server (XSync) is the one wait left to
// the server. NextEvent never blocks: the kit polls EventFd with its own
// stop fd.
//
// Screen coordinates are those of the screen frame (Display::ScreenFrame):
// (0, 0) is its top-left corner, wherever the primary monitor lies among
// the window system's monitors. A backend converts them to its own, and
// keeps windows in place on the primary monitor when that moves.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Geometry.h"
#include "Window.h"

namespace platform {

// A BGRA32 pixel buffer (byte order blue, green, red, alpha).
struct Surface {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
};

// Strip, the role of a B_BORDERED_WINDOW_LOOK window (the ticker): a dock
// without decorations, above ordinary windows, out of task bars and pagers,
// on every workspace when asked for B_ALL_WORKSPACES. Its frame, as MoveTo
// and ResizeTo give it, says where it docks: a frame at the top of the
// screen frame docks at the top edge, one that touches or passes the bottom
// at the bottom edge, and of a frame that reaches past an edge only the rows
// on screen are shown (the parked strip keeps its top rows at the bottom).
// It reserves on its edge the rows it shows, so that other windows stay
// clear of them (X11: _NET_WM_STRUT_PARTIAL on the primary monitor only;
// Wayland: the layer surface's exclusive zone), and follows the primary
// monitor when that moves or changes size. It takes the keyboard when it
// is clicked, not when shown. Configure events report the frame it has,
// which a window manager that places docks itself (i3) may have chosen;
// CloseRequest, the window manager's request to close it.
enum class WindowRole {
  Normal,     // an ordinary managed window
  Strip,      // B_BORDERED_WINDOW_LOOK: undecorated dock reserving its edge (above)
  Dialog,     // an alert
  PopupMenu,  // override-redirect, grabs pointer and keyboard once shown
};

struct WindowSpec {
  BRect frame;  // screen coordinates, inclusive right and bottom
  std::string title;
  window_look look = B_TITLED_WINDOW_LOOK;
  window_feel feel = B_NORMAL_WINDOW_FEEL;
  uint32 flags = 0;
  uint32 workspaces = B_CURRENT_WORKSPACE;
  WindowRole role = WindowRole::Normal;
  // The scale the kit laid the window out at (Display::Scale on the thread
  // that made it); the backend shows its frames at it until FollowScale.
  float scale = 1.0f;
};

enum class EventType {
  KeyDown,       // raw_char
  MouseDown,     // where, screen_where, buttons (state including this press)
  MouseUp,       // where, screen_where, buttons (state after the release)
  MouseMoved,    // where, screen_where, buttons
  Expose,        // the window needs its last frame again
  Configure,     // frame: the window's new frame in screen coordinates
  CloseRequest,  // the window manager asked the window to close
  ScreenChanged, // the primary monitor's frame changed
  // seen: whether any of the window can be seen now. A window starts seen;
  // a backend that can tell when none of it can be seen (unmapped, covered,
  // the screen blanked, no frame asked for by the compositor) sends seen
  // false, and then seen true as soon as any of it can be seen again: the
  // kit neither draws nor presents in between, so a "seen" never sent
  // freezes the window. One that cannot tell sends none. X11 and Wayland
  // tell it for the strip.
  Visibility,
};

// raw_char: 28 left, 29 right, 30 up, 31 down, 10 Enter, 27 Escape, 8 BackSpace,
// 9 Tab, otherwise the key's character without modifiers (0 when none).
struct Event {
  EventType type = EventType::Expose;
  int32 raw_char = 0;
  BPoint where;         // window coordinates
  BPoint screen_where;  // screen coordinates
  uint32 buttons = 0;   // B_PRIMARY_MOUSE_BUTTON | ...
  BRect frame;
  uint32 time = 0;      // server time in ms, where known
  bool seen = true;     // Visibility
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void MoveTo(int x, int y) = 0;
  virtual void ResizeTo(int width, int height) = 0;  // in pixels
  virtual BRect Frame() const = 0;                   // screen coordinates
  // Readable whenever NextEvent may have something; poll it with others.
  virtual int EventFd() const = 0;
  // Takes the next event without blocking; false when there is none.
  virtual bool NextEvent(Event* event) = 0;
  // Copies the frame (at least the dirty part) to the screen: one of this
  // window's frame buffers, shown as it is, or the kit's own memory, copied
  // before Present returns. Not called while the window is unseen
  // (Visibility).
  virtual void Present(const Surface& frame, BRect dirty) = 0;
  // Frame buffers: memory of the window system's own that the kit keeps
  // its frames in, so that presenting one copies nothing. The backend owns
  // every buffer it hands out, here and from WaitFrameBuffer: the kit never
  // frees one, and each stays valid until FrameBuffer is called again (for
  // a new size: the old ones are then gone) or the window is deleted. The
  // kit writes only into the buffer it received last, and after presenting
  // it calls WaitFrameBuffer before it writes again; it may read the others
  // (to bring the one it got up to date).
  //
  // FrameBuffer: the first buffer for frames of width by height, zeroed;
  // an empty Surface when there are none (the kit then keeps its own).
  virtual Surface FrameBuffer(int /*width*/, int /*height*/) { return {}; }
  // Returns once the next frame may be drawn after a Present: the buffer
  // to draw it into. Either the same buffer once the screen has done
  // reading it (an empty Surface says so), or another of the window
  // system's that is free while the screen still reads the first; that one
  // holds what it held when it was last presented (zeroes if never), and
  // the kit brings it up to date, draws on there and presents that.
  virtual Surface WaitFrameBuffer() { return {}; }
  // Asks that the next Present reach the screen at the next vertical
  // blank, the window system keeping the time, so that the caller (which
  // holds its window's lock) need not wait for the retrace itself. False
  // where this window cannot: the caller then waits in
  // Display::WaitForRetrace.
  virtual bool PresentAtNextRetrace() { return false; }
  // The scale under the window now (Display::Scale's, for the output or
  // screen the window is on). The window's loop asks once a turn, before
  // it draws, and draws that turn's frames at the answer; the backend shows
  // frames at the scale it last answered (WindowSpec::scale before that),
  // so that a frame and the way it is shown always agree.
  virtual float FollowScale() = 0;
  // Pointer in screen coordinates and the buttons held now.
  virtual void QueryPointer(BPoint* screen_where, uint32* buttons) = 0;
  // A pop-up menu window on this window's own connection (so that the
  // implicit grab of the click that opened it carries over). Driven by the
  // same thread as this window; its events come through its own NextEvent.
  virtual std::unique_ptr<NativeWindow> CreatePopup(const WindowSpec& params) = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  // The screen frame, (0, 0, width - 1, height - 1) in device pixels: the
  // part of the primary monitor that the strip docks in. On X11 the monitor
  // less the rows that other clients' panels reserve at its top and bottom
  // (the strip docks beside them); on Wayland the whole output the strip
  // is on, since the compositor itself keeps layer surfaces clear of each
  // other.
  virtual BRect ScreenFrame() = 0;
  // Device pixels per pixel of a 96-dpi screen (1 there and on an output
  // of scale 1): what the kit and the programs scale their lengths by. It
  // follows the window system's changes (an output's new scale, Xft.dpi set
  // again); windows take it up at their next turn (FollowScale).
  virtual float Scale() { return 1.0f; }
  // Next vertical blank where known, else at once. Interruptible.
  virtual status_t WaitForRetrace() = 0;
  virtual std::unique_ptr<NativeWindow> CreateWindow(const WindowSpec& params) = 0;
  // Claims this display, for this user, for the one running copy of the
  // application with this signature; false when another process holds
  // the claim. It lasts until the process ends, however it ends. Backends
  // with a screen of their own (headless) always grant it.
  virtual bool ClaimExclusive(const std::string& /*signature*/) { return true; }
};

// The process's display, opened on first call; null with *error set when
// it cannot be opened (no DISPLAY, unreachable server).
Display* OpenDisplay(std::string* error);
// The display opened before; null if none.
Display* CurrentDisplay();

// Backend factories (each backend library defines its own).
std::unique_ptr<Display> CreateX11Display(std::string* error);
std::unique_ptr<Display> CreateWaylandDisplay(std::string* error);
std::unique_ptr<Display> CreateHeadlessDisplay(std::string* error);

}  // namespace platform
