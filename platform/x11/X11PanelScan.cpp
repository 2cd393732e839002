// The panel scan through xcb, on the Xlib connection's own xcb connection.
#include "X11PanelScan.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::x11 {

namespace {

struct PanelAtoms {
  xcb_atom_t strut_partial, strut, workarea, current_desktop, client_list, type, dock;
};

PanelAtoms InternAtoms(::Display* dpy) {
  const char* names[] = {"_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT",        "_NET_WORKAREA",
                         "_NET_CURRENT_DESKTOP",  "_NET_CLIENT_LIST",     "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_DOCK"};
  Atom atoms[7];
  XInternAtoms(dpy, const_cast<char**>(names), 7, False, atoms);
  return {static_cast<xcb_atom_t>(atoms[0]), static_cast<xcb_atom_t>(atoms[1]),
          static_cast<xcb_atom_t>(atoms[2]), static_cast<xcb_atom_t>(atoms[3]),
          static_cast<xcb_atom_t>(atoms[4]), static_cast<xcb_atom_t>(atoms[5]),
          static_cast<xcb_atom_t>(atoms[6])};
}

xcb_get_property_cookie_t AskCardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                       xcb_atom_t type, uint32_t count) {
  return xcb_get_property(c, 0, w, property, type, 0, count);
}

// The 32-bit values of a property reply (none when missing or of another
// form); frees the reply.
std::vector<long> Values(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  std::vector<long> out;
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
  std::free(error);
  if (!reply) return out;
  if (reply->format == 32) {
    const int n = xcb_get_property_value_length(reply) / 4;
    const uint32_t* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    out.assign(v, v + n);
  }
  std::free(reply);
  return out;
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_query_tree_cookie_t cookie) {
  std::vector<xcb_window_t> out;
  xcb_generic_error_t* error = nullptr;
  xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, cookie, &error);
  std::free(error);
  if (!reply) return out;
  const xcb_window_t* w = xcb_query_tree_children(reply);
  out.assign(w, w + xcb_query_tree_children_length(reply));
  std::free(reply);
  return out;
}

struct Asked {
  xcb_window_t window;
  xcb_get_property_cookie_t partial, strut, type;
};

Asked AskStrut(xcb_connection_t* c, const PanelAtoms& a, xcb_window_t w) {
  return {w, AskCardinals(c, w, a.strut_partial, XCB_ATOM_CARDINAL, 12),
          AskCardinals(c, w, a.strut, XCB_ATOM_CARDINAL, 4),
          AskCardinals(c, w, a.type, XCB_ATOM_ATOM, 8)};
}

}  // namespace

PanelScan ScanPanels(::Display* dpy, const std::vector<Window>& own) {
  const PanelAtoms atoms = InternAtoms(dpy);
  PanelScan scan;
  xcb_connection_t* c = XGetXCBConnection(dpy);
  const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(dpy));

  const auto tree = xcb_query_tree(c, root);
  const auto clients = AskCardinals(c, root, atoms.client_list, XCB_ATOM_WINDOW, 4096);
  const auto desktop = AskCardinals(c, root, atoms.current_desktop, XCB_ATOM_CARDINAL, 1);
  const auto area = AskCardinals(c, root, atoms.workarea, XCB_ATOM_CARDINAL, 4 * 64);

  const std::vector<xcb_window_t> top_level = Children(c, tree);
  std::vector<xcb_window_t> candidates = top_level;
  for (long w : Values(c, clients)) candidates.push_back(static_cast<xcb_window_t>(w));
  // Panels that the window manager reparents sit inside their frames, one
  // level down or two (IceWM 3.3's task bar).
  std::vector<xcb_window_t> level = top_level;
  for (int depth = 0; depth < 2; ++depth) {
    std::vector<xcb_query_tree_cookie_t> frames;
    frames.reserve(level.size());
    for (xcb_window_t w : level) frames.push_back(xcb_query_tree(c, w));
    std::vector<xcb_window_t> inner;
    for (const auto& cookie : frames)
      for (xcb_window_t w : Children(c, cookie)) inner.push_back(w);
    candidates.insert(candidates.end(), inner.begin(), inner.end());
    level.swap(inner);
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::vector<Asked> asked;
  asked.reserve(candidates.size());
  for (xcb_window_t w : candidates) asked.push_back(AskStrut(c, atoms, w));

  struct Found {
    xcb_window_t window;
    AnnouncedStrut strut;
    bool ours;
    xcb_get_window_attributes_cookie_t attributes;
  };
  std::vector<Found> found;
  for (const Asked& a : asked) {
    const std::vector<long> partial = Values(c, a.partial);
    const std::vector<long> strut = Values(c, a.strut);
    const std::vector<long> type = Values(c, a.type);
    // A dock may announce its strut only after it is shown: hear it then.
    if (std::find(type.begin(), type.end(), static_cast<long>(atoms.dock)) != type.end())
      scan.watched.push_back(a.window);
    AnnouncedStrut s;
    if (partial.size() == 12) {
      std::copy(partial.begin(), partial.end(), s.values.begin());
      s.partial = true;
    } else if (strut.size() == 4) {
      std::copy(strut.begin(), strut.end(), s.values.begin());
    } else {
      continue;
    }
    if (s.values[2] <= 0 && s.values[3] <= 0) continue;
    scan.watched.push_back(a.window);
    const bool ours = std::find(own.begin(), own.end(), static_cast<Window>(a.window)) != own.end();
    found.push_back({a.window, s, ours, xcb_get_window_attributes(c, a.window)});
  }
  for (const Found& f : found) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, f.attributes, &error);
    std::free(error);
    if (!reply) continue;
    const bool viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    // A panel that hides (unmapped) reserves nothing. Our strips count
    // from the start: a window manager may count a strip's strut in the
    // work area before it shows the strip's window (inside its frame),
    // and that must not pass for a bar of its own.
    if (!viewable && !f.ours) continue;
    (f.ours ? scan.ours : scan.foreign).push_back(f.strut);
  }
  std::sort(scan.watched.begin(), scan.watched.end());
  scan.watched.erase(std::unique(scan.watched.begin(), scan.watched.end()), scan.watched.end());

  const std::vector<long> desktops = Values(c, desktop);
  const std::vector<long> areas = Values(c, area);
  const size_t index = desktops.size() == 1 ? static_cast<size_t>(desktops[0]) : 0;
  if (areas.size() >= 4 * (index + 1)) {
    const long* a = &areas[4 * index];
    // Within the root: IceWM's, beside a strut taller than the screen, is
    // billions of rows high.
    const long root_width = DisplayWidth(dpy, DefaultScreen(dpy));
    const long root_height = DisplayHeight(dpy, DefaultScreen(dpy));
    const long x0 = std::clamp(a[0], 0L, root_width), y0 = std::clamp(a[1], 0L, root_height);
    const long x1 = std::clamp(a[0] + a[2], x0, root_width);
    const long y1 = std::clamp(a[1] + a[3], y0, root_height);
    if (x1 > x0 && y1 > y0)
      scan.workarea = BRect(static_cast<float>(x0), static_cast<float>(y0),
                            static_cast<float>(x1 - 1), static_cast<float>(y1 - 1));
  }
  return scan;
}

}  // namespace platform::x11
