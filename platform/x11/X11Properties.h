// The window-manager properties of our windows (ICCCM and EWMH), and
// reading those of any window.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <array>
#include <string>
#include <vector>

namespace platform::x11 {

class Connection;

// WM_CLASS, WM_NAME and _NET_WM_NAME, _NET_WM_PID with WM_CLIENT_MACHINE,
// the icon, and WM_DELETE_WINDOW in WM_PROTOCOLS.
void SetIdentity(Connection& c, Window w, const std::string& title);
void SetWindowType(Connection& c, Window w, Atom type);
// WM_HINTS: takes focus or not, starts normal (not iconic).
void SetInputHint(Connection& c, Window w, bool input);
// WM_NORMAL_HINTS: the position is the user's (placed where asked, the
// client area at x, y) and, when fixed, min = max = the size.
void SetSizeHints(Connection& c, Window w, int x, int y, int width, int height, bool fixed);
// _MOTIF_WM_HINTS asking for no decorations at all.
void SetNoDecorations(Connection& c, Window w);
// _NET_WM_STATE before mapping (what a strip needs: above, out of task
// bars and pagers, and sticky when on every desktop) and _NET_WM_DESKTOP.
void SetStripState(Connection& c, Window w, bool all_desktops);
void SetAllDesktops(Connection& c, Window w);
void SetStrut(Connection& c, Window w, const std::array<long, 12>& strut);

// A window's property of 32-bit items of `type` (Xlib hands them as longs),
// at most `most` of them; empty where it has none.
std::vector<unsigned long> PropertyLongs(::Display* dpy, Window w, Atom property, Atom type, long most = 4096);

// The value of _NET_WM_ICON: the program's icon at 32 x 32 and 16 x 16,
// each as width, height and rows of 0xAARRGGBB pixels (one long each, as
// Xlib wants format 32 properties).
const std::vector<long>& WindowIconProperty();

}  // namespace platform::x11
