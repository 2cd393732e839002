// The display claim through a selection.
#include "X11Claim.h"

#include "X11Seam.h"
#include <X11/Xlib.h>

#include <unistd.h>

#include <cctype>

namespace platform::x11 {

std::string ClaimSelectionName(const std::string& signature, unsigned uid) {
  std::string name = "_ZENTAVO_CLAIM_";
  // The unsigned char keeps isalnum's argument in its valid range. Signature "a/b-c" and uid 1000
  // give "_ZENTAVO_CLAIM_a_b_c_U1000".
  for (unsigned char c : signature) name += std::isalnum(c) ? static_cast<char>(c) : '_';
  return name + "_U" + std::to_string(uid);
}

DisplayClaim::~DisplayClaim() {
  if (fDisplay) XCloseDisplay(fDisplay);
}

bool DisplayClaim::Claim(const std::string& display_name, const std::string& signature) {
  if (fDisplay) return true;
  ::Display* dpy = XOpenDisplay(display_name.c_str());
  if (!dpy) return true;
  const Atom selection =
      XInternAtom(dpy, ClaimSelectionName(signature, static_cast<unsigned>(getuid())).c_str(), False);
  // Never mapped: the window exists only to own the selection.
  const Window owner =
      XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                    nullptr);
  XGrabServer(dpy);
  const bool free = XGetSelectionOwner(dpy, selection) == None;
  if (free) XSetSelectionOwner(dpy, selection, owner, CurrentTime);
  XUngrabServer(dpy);
  // Asking again confirms that the server accepted the new owner; a selection already taken fails
  // without a second query.
  const bool held = free && XGetSelectionOwner(dpy, selection) == owner;
  if (!held) {
    XCloseDisplay(dpy);
    return false;
  }
  // The connection stays open for the object's lifetime, since closing it would give the selection
  // up.
  fDisplay = dpy;
  return true;
}

}  // namespace platform::x11
