// One Xlib connection, driven by one thread, shared by a window and its
// pop-up menus. It reads what the server sends and hands each event to the
// window it concerns; while a pop-up holds the pointer and keyboard grab,
// every input event goes to the pop-up, and the other events stay queued
// for their windows.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

namespace platform::x11 {

class X11Window;
class PrimaryMonitor;

struct Atoms {
  Atom wm_protocols, wm_delete_window, wm_state;
  Atom net_wm_name, utf8_string, net_wm_pid, net_wm_icon;
  Atom net_wm_window_type, type_normal, type_dock, type_dialog, type_popup_menu;
  Atom net_wm_state, state_sticky, state_above, state_skip_taskbar, state_skip_pager;
  Atom net_wm_desktop, net_wm_strut, net_wm_strut_partial, motif_wm_hints;
  Atom net_active_window, net_supporting_wm_check, net_close_window, net_frame_extents;
};

class Connection {
 public:
  // The monitor hears of every RandR change this connection sees. Without
  // one the connection keeps a monitor of its own.
  static std::shared_ptr<Connection> Open(const std::string& display_name,
                                          std::shared_ptr<PrimaryMonitor> monitor,
                                          std::string* error);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ::Display* dpy() const { return fDisplay; }
  int fd() const { return ConnectionNumber(fDisplay); }
  Window root() const { return fRoot; }
  Visual* visual() const { return fVisual; }
  int depth() const { return fDepth; }
  Colormap colormap() const { return fColormap; }
  const Atoms& atoms() const { return fAtoms; }
  int shm_completion_type() const { return fShmCompletion; }
  PrimaryMonitor& monitor() const { return *fMonitor; }

  void Add(Window window, X11Window* receiver);
  void Remove(Window window);
  // The root's own events (property changes, its children's moves and
  // maps, the screen saver's) go to this window as well; those of no
  // watcher are dropped.
  void WatchRoot(X11Window* watcher) { fRootWatcher = watcher; }
  // Events of this type go to the root's watcher, whatever window they name.
  void WatchEventType(int type) { fWatchedType = type; }
  // The events of this window (another client's) go to the root's watcher
  // as well; 0 for none.
  void WatchProperties(Window other) { fWatchedWindow = other; }
  // Input goes to grabber while it is set (null: to the window it names).
  void SetGrabber(X11Window* grabber) { fGrabber = grabber; }
  X11Window* grabber() const { return fGrabber; }

  // Hands every event that Xlib holds or can read without blocking to its
  // window. Call after any request that waits for a reply, since Xlib
  // queues the events that arrive before the reply.
  void Pump();

  // Also hear the close requests that pagers and tools (wmctrl -c) send
  // the window manager for our windows: window managers will not close a
  // dock themselves.
  void ListenForCloseRequests();
  // Adds mask to the root's events this connection selects.
  void SelectOnRoot(long mask);

  // Whether an EWMH window manager runs now (one round trip or two).
  bool WindowManagerRunning();
  // The window that names the running EWMH window manager
  // (_NET_SUPPORTING_WM_CHECK), or 0 when none runs.
  Window WindowManagerCheck();
  // Its _NET_WM_NAME ("i3", "Openbox"), empty when none runs.
  std::string WindowManagerName();

  // The server time of the last input event seen, for grabs and focus.
  Time last_time() const { return fLastTime; }

 private:
  Connection() = default;
  void Route(XEvent& event);

  ::Display* fDisplay = nullptr;
  Window fRoot = 0;
  Visual* fVisual = nullptr;
  int fDepth = 0;
  Colormap fColormap = 0;
  bool fOwnColormap = false;
  bool fListeningForClose = false;
  Atoms fAtoms{};
  int fRandrBase = -1;
  int fXkbBase = -1;
  int fShmCompletion = -1;
  Time fLastTime = CurrentTime;
  std::unordered_map<Window, X11Window*> fReceivers;
  X11Window* fGrabber = nullptr;
  X11Window* fRootWatcher = nullptr;
  int fWatchedType = -1;
  Window fWatchedWindow = 0;
  std::shared_ptr<PrimaryMonitor> fMonitor;
};

}  // namespace platform::x11
