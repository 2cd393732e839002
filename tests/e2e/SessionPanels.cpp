/*
 * Finds how many rows panels keep at the top and bottom of an X screen, and puts up a panel whose
 * claim a test can change. Reading opens a connection for each call, starts from the root's work
 * area when no window is left out, and raises each edge to the largest strut found. The panel
 * keeps one connection for its lifetime: the first Reserve creates its window, later ones move and
 * resize it, and a Reserve after Remove creates a new one. Each change is synced, so the server
 * has handled it before the call returns.
 */
#include "SessionPanels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Last: Xlib's macros (None, Status) would rewrite names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace {

// Returns up to `most` 32-bit values, or nothing when the property is absent, has another type or
// isn't in format 32.
std::vector<long> cardinals(Display* dpy, Window w, const char* name, long most) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, most, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      format == 32 && data) {
    // Xlib hands format 32 data over as an array of long, even where long has 64 bits. A value
    // written as -100 may arrive sign-extended; the cast through uint32_t makes it 4294967196.
    const long* v = reinterpret_cast<long*>(data);
    // The server's 32-bit values, as unsigned.
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<long>(static_cast<uint32_t>(v[i])));
  }
  if (data) XFree(data);
  return out;
}

// Raises the edges in rows to this window's strut and never lowers them, so the order in which
// windows are visited doesn't matter.
void add_struts(Display* dpy, Window w, Window except, int height, EdgeRows* rows) {
  if (w == except) return;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return;
  std::vector<long> strut = cardinals(dpy, w, "_NET_WM_STRUT_PARTIAL", 12);
  // The older property has four values in the order that begins the partial one: left, right, top,
  // bottom. Indexes 2 and 3 therefore serve both.
  if (strut.size() < 4) strut = cardinals(dpy, w, "_NET_WM_STRUT", 4);
  if (strut.size() < 4) return;
  // Capped at the screen's height: 4294967196 on a screen of 1080 rows counts as 1080, which also
  // fits the int.
  rows->top = std::max<long>(rows->top, std::min<long>(strut[2], height));
  rows->bottom = std::max<long>(rows->bottom, std::min<long>(strut[3], height));
}

}  // namespace

EdgeRows reserved_rows(const std::string& except) {
  EdgeRows rows;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return rows;
  const Window root = DefaultRootWindow(dpy);
  // The id must be a decimal number, since stoul throws on text it can't convert. 0 stands for no
  // window, as no real window has that id.
  const Window left_out = except.empty() ? 0 : std::stoul(except);
  const int height = DisplayHeight(dpy, DefaultScreen(dpy));
  // The work area counts every strut: it speaks only while none is left out.
  const std::vector<long> area = cardinals(dpy, root, "_NET_WORKAREA", 4);
  if (area.size() == 4 && !left_out) {
    rows.top = static_cast<int>(area[1]);
    // The work area is x, y, width, height. With 1080 rows, y 30 and height 1000, the bottom keeps
    // 1080 - 30 - 1000 = 50.
    rows.bottom = static_cast<int>(height - area[1] - area[3]);
  }
  // Top-level windows and those inside the window manager's frames.
  Window r, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, root, &r, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      add_struts(dpy, children[i], left_out, height, &rows);
      Window *inner = nullptr;
      unsigned n = 0;
      // A window manager that reparents puts the client, which carries the strut, inside its
      // frame, one level below the root's children.
      if (XQueryTree(dpy, children[i], &r, &parent, &inner, &n))
        for (unsigned j = 0; j < n; ++j) add_struts(dpy, inner[j], left_out, height, &rows);
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  XCloseDisplay(dpy);
  return rows;
}

struct StrutPanel::X {
  Display* dpy = nullptr;
  Window window = 0;
};

// Without a display the pointer stays null, and Reserve and Remove then do nothing.
StrutPanel::StrutPanel(Edge edge) : fX(new X), fEdge(edge) { fX->dpy = XOpenDisplay(nullptr); }

// The window goes first, while its connection is still open.
StrutPanel::~StrutPanel() {
  Remove();
  if (fX->dpy) XCloseDisplay(fX->dpy);
  delete fX;
}

void StrutPanel::Reserve(long strut, int rows) {
  Display* dpy = fX->dpy;
  if (!dpy) return;
  const int screen = DefaultScreen(dpy);
  const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
  // X refuses a window of height 0, hence at least 1. Only the window is held to the screen; the
  // strut is announced as given.
  rows = std::clamp(rows, 1, height);
  const int y = fEdge == Edge::Top ? 0 : height - rows;
  if (!fX->window) {
    XSetWindowAttributes a{};
    a.background_pixel = 0x3050a0;
    fX->window = XCreateWindow(dpy, RootWindow(dpy, screen), 0, y, width, rows, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel, &a);
    // Type, state and position hints are set before the window is mapped, since a window manager
    // reads them when it first takes the window on.
    const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy, fX->window, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // Above other windows, as panels ask to be: it covers the strip's rows
    // where the two meet.
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    XChangeProperty(dpy, fX->window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);
    XStoreName(dpy, fX->window, "test panel");
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = 0;
    hints.y = y;
    XSetWMNormalHints(dpy, fX->window, &hints);
    XMapWindow(dpy, fX->window);
    // Sends the buffered requests now; otherwise the map request could sit in Xlib's buffer
    // through the pause.
    XSync(dpy, False);
    // Shown a while before it says what it keeps, long enough for a strip
    // it covers to know it cannot be seen.
    sleep_ms(300);
  } else {
    XMoveResizeWindow(dpy, fX->window, 0, y, width, rows);
  }
  long values[12] = {};
  // Keeps the low 32 bits as unsigned: -100 becomes 4294967196.
  const long value = static_cast<long>(static_cast<uint32_t>(strut));
  // Items 8 and 9 are the first and last column of the top strut, 10 and 11 those of the bottom.
  // The last is inclusive, so a width of 1920 gives 0 to 1919.
  if (fEdge == Edge::Top) {
    values[2] = value;
    values[9] = width - 1;
  } else {
    values[3] = value;
    values[11] = width - 1;
  }
  XChangeProperty(dpy, fX->window, XInternAtom(dpy, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(values), 12);
  XSync(dpy, False);
}

void StrutPanel::Remove() {
  if (!fX->dpy || !fX->window) return;
  XDestroyWindow(fX->dpy, fX->window);
  XSync(fX->dpy, False);
  // Marks the panel as gone, so a second Remove does nothing and the next Reserve creates a
  // window.
  fX->window = 0;
}

}  // namespace e2e
