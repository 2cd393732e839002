// Window-manager properties.
#include "X11Properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <vector>

#include "AppIcon.h"
#include "X11Connection.h"

namespace platform::x11 {

namespace {

void SetCardinals(Connection& c, Window w, Atom property, Atom type, const long* values, int n) {
  XChangeProperty(c.dpy(), w, property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values), n);
}

}  // namespace

void SetIdentity(Connection& c, Window w, const std::string& title) {
  ::Display* dpy = c.dpy();
  const Atoms& a = c.atoms();
  char res_name[] = "zentavo", res_class[] = "Zentavo";
  XClassHint hint{res_name, res_class};
  XSetClassHint(dpy, w, &hint);

  XStoreName(dpy, w, title.c_str());
  XChangeProperty(dpy, w, a.net_wm_name, a.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));

  // A pid means something only together with the host it runs on.
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
    XTextProperty text;
    char* list[] = {host};
    if (XStringListToTextProperty(list, 1, &text)) {
      XSetWMClientMachine(dpy, w, &text);
      XFree(text.value);
    }
  }
  const long pid = getpid();
  SetCardinals(c, w, a.net_wm_pid, XA_CARDINAL, &pid, 1);

  const std::vector<long>& icon = WindowIconProperty();
  SetCardinals(c, w, a.net_wm_icon, XA_CARDINAL, icon.data(), static_cast<int>(icon.size()));

  Atom protocols[] = {a.wm_delete_window};
  XSetWMProtocols(dpy, w, protocols, 1);
}

void SetWindowType(Connection& c, Window w, Atom type) {
  const long value = static_cast<long>(type);
  SetCardinals(c, w, c.atoms().net_wm_window_type, XA_ATOM, &value, 1);
}

void SetInputHint(Connection& c, Window w, bool input) {
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = input ? True : False;
  hints.initial_state = NormalState;
  XSetWMHints(c.dpy(), w, &hints);
}

void SetSizeHints(Connection& c, Window w, int x, int y, int width, int height, bool fixed) {
  XSizeHints hints{};
  hints.flags = USPosition | PPosition | USSize | PSize | PWinGravity;
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  // Static gravity: the position names the client area, not the frame.
  hints.win_gravity = StaticGravity;
  if (fixed) {
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
  }
  XSetWMNormalHints(c.dpy(), w, &hints);
}

void SetNoDecorations(Connection& c, Window w) {
  // flags = decorations given; functions, decorations, input mode, status
  const long motif[5] = {2, 0, 0, 0, 0};
  const Atom type = c.atoms().motif_wm_hints;
  SetCardinals(c, w, type, type, motif, 5);
}

void SetStripState(Connection& c, Window w, bool all_desktops) {
  const Atoms& a = c.atoms();
  std::vector<long> states = {static_cast<long>(a.state_above),
                              static_cast<long>(a.state_skip_taskbar),
                              static_cast<long>(a.state_skip_pager)};
  if (all_desktops) states.push_back(static_cast<long>(a.state_sticky));
  SetCardinals(c, w, a.net_wm_state, XA_ATOM, states.data(), static_cast<int>(states.size()));
  if (all_desktops) SetAllDesktops(c, w);
}

void SetAllDesktops(Connection& c, Window w) {
  const long all = 0xFFFFFFFFL;
  SetCardinals(c, w, c.atoms().net_wm_desktop, XA_CARDINAL, &all, 1);
}

void SetStrut(Connection& c, Window w, const std::array<long, 12>& strut) {
  const Atoms& a = c.atoms();
  SetCardinals(c, w, a.net_wm_strut_partial, XA_CARDINAL, strut.data(), 12);
  SetCardinals(c, w, a.net_wm_strut, XA_CARDINAL, strut.data(), 4);
}

std::vector<unsigned long> PropertyLongs(::Display* dpy, Window w, Atom property, Atom type, long most) {
  Atom actual;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(dpy, w, property, 0, most, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      actual == type && format == 32 && data) {
    const auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

const std::vector<long>& WindowIconProperty() {
  static const std::vector<long> property = [] {
    std::vector<long> v;
    for (int size : {32, 16}) {
      v.push_back(size);
      v.push_back(size);
      for (unsigned long px : art::DrawIcon(size)) v.push_back(static_cast<long>(px));
    }
    return v;
  }();
  return property;
}

}  // namespace platform::x11
