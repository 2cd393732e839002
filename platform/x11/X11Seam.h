// The kit's backend seam, for the X11 files. Include it before any X
// header: Xlib's macros (Expose among them) would otherwise rewrite names
// of the seam.
#pragma once
#include "Backend.h"

namespace platform::x11 {

// EventType::Expose under a name that Xlib's Expose macro leaves alone.
inline constexpr EventType kExposeEvent = EventType::Expose;

}  // namespace platform::x11
