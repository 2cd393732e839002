// Whether anything of a top-level window can be seen, from what the X
// server and the window manager say:
// - the window is mapped;
// - VisibilityNotify has not said it is fully obscured (exact where nobody
//   composites; a compositing manager's redirected windows are always
//   "unobscured", however covered);
// - the windows stacked above it do not together cover it: those that are
//   viewable, not hidden (_NET_WM_STATE_HIDDEN) and opaque (no alpha
//   channel where a compositing manager runs, no _NET_WM_WINDOW_OPACITY
//   below full), at their place on the root. This is what tells under a compositing manager (xfwm4, mutter,
//   kwin). The order is the server's (the root's children, bottom first)
//   rather than the window manager's _NET_CLIENT_LIST_STACKING, which
//   leaves out override-redirect windows (a game's, a locker's) and, with
//   some window managers, docks;
// - the screen saver (MIT-SCREEN-SAVER) is not on.
//
// Driven by its window's thread: the window hands it its own map, unmap
// and visibility events and the root's events (RootEvent), then asks
// TakeChange once its queue is empty, so that a burst of events costs one
// look at the stacking order.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <vector>

#include "X11Cover.h"

namespace platform::x11 {

class Connection;

class Visibility {
 public:
  Visibility(Connection& connection, Window window);
  // Selects the root's events it needs and reads the screen saver's state.
  void Start();

  void Mapped(bool mapped);
  void Obscured(bool fully);  // from VisibilityNotify
  // The window's place changed (our move, the window manager's).
  void Moved() { fStackDirty = true; }
  // True for the screen saver's events and the root's core events: the
  // caller has nothing more to do with those. Extension events on the root
  // (RandR's) are the caller's.
  bool RootEvent(const XEvent& event);

  // True, with *seen, when whether the window can be seen changed since
  // the last call.
  bool TakeChange(bool* seen);

 private:
  bool CoveredByStacking();
  // Our window's box and those of the windows the server stacks above
  // ours (the root's children after ours or its frame), in root
  // coordinates; false when that cannot be told.
  bool WindowsAbove(Box* self, std::vector<Box>* above);
  bool Seen() const { return fMapped && !fObscured && !fSaverOn && !fCovered; }

  Connection& fConnection;
  Window fWindow;
  Atom fState = 0, fHidden = 0, fOpacity = 0;
  Atom fCompositor = 0;  // the selection a compositing manager owns
  int fSaverEvent = -1;  // the screen saver's event type, or -1 without it
  bool fMapped = false;
  bool fObscured = false;
  bool fSaverOn = false;
  bool fCovered = false;
  bool fStackDirty = true;
  bool fReported = true;  // what TakeChange said last (the kit starts at seen)
};

}  // namespace platform::x11
