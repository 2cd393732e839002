// One running copy of an application per X display and user: the claim is
// the ownership of a selection named for the signature and the user id,
// held by a window on a connection of its own. The X server gives it up
// when that connection closes, so a copy that crashed or was killed leaves
// nothing behind.
#pragma once
#include <string>

// Xlib's display, declared only: the kit's tests include this header
// beside the kit's, whose names Xlib's macros would clash with.
struct _XDisplay;

namespace platform::x11 {

// The selection's name: "_ZENTAVO_CLAIM_", the signature with every
// character but letters and digits as '_', and "_U" and the user id.
std::string ClaimSelectionName(const std::string& signature, unsigned uid);

class DisplayClaim {
 public:
  DisplayClaim() = default;
  ~DisplayClaim();
  DisplayClaim(const DisplayClaim&) = delete;
  DisplayClaim& operator=(const DisplayClaim&) = delete;

  // Opens a connection to display_name and takes the selection unless
  // another client owns it; the check and the taking happen with the
  // server grabbed, so of two copies started at once exactly one wins.
  // True when held (also when the display cannot be opened: then nothing
  // can be shared with another copy either).
  bool Claim(const std::string& display_name, const std::string& signature);

 private:
  _XDisplay* fDisplay = nullptr;
};

}  // namespace platform::x11
