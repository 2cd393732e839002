// Finding the primary monitor through RandR.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include "Geometry.h"

namespace platform::x11 {

// The primary monitor's rectangle in root coordinates (inclusive right and
// bottom): the monitor RandR marks primary, else the CRTC of the primary
// output, else the first monitor, else the whole root. Several round trips:
// callers cache it and ask again after a RandR change.
BRect QueryPrimaryMonitor(::Display* dpy);

// Asks for the RandR change events that can move the primary monitor on
// dpy's root window; returns the extension's event base, or -1 without
// RandR.
int SelectScreenChanges(::Display* dpy);

// True for the RandR events SelectScreenChanges asked for; also brings
// Xlib's idea of the screen size up to date.
bool IsScreenChange(int randr_event_base, XEvent* event);

}  // namespace platform::x11
