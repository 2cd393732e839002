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
  xcb_atom_t strut_partial, strut, workarea, current_desktop, client_list;
};

PanelAtoms InternAtoms(::Display* dpy) {
  const char* names[] = {"_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT", "_NET_WORKAREA",
                         "_NET_CURRENT_DESKTOP", "_NET_CLIENT_LIST"};
  Atom atoms[5];
  XInternAtoms(dpy, const_cast<char**>(names), 5, False, atoms);
  return {static_cast<xcb_atom_t>(atoms[0]), static_cast<xcb_atom_t>(atoms[1]),
          static_cast<xcb_atom_t>(atoms[2]), static_cast<xcb_atom_t>(atoms[3]),
          static_cast<xcb_atom_t>(atoms[4])};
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
  xcb_get_property_cookie_t partial, strut;
};

Asked AskStrut(xcb_connection_t* c, const PanelAtoms& a, xcb_window_t w) {
  return {w, AskCardinals(c, w, a.strut_partial, XCB_ATOM_CARDINAL, 12),
          AskCardinals(c, w, a.strut, XCB_ATOM_CARDINAL, 4)};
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
  // Panels that the window manager reparents (IceWM's task bar) sit one
  // level down, inside their frames.
  std::vector<xcb_query_tree_cookie_t> frames;
  frames.reserve(top_level.size());
  for (xcb_window_t w : top_level) frames.push_back(xcb_query_tree(c, w));
  std::vector<xcb_window_t> candidates = top_level;
  for (long w : Values(c, clients)) candidates.push_back(static_cast<xcb_window_t>(w));
  for (const auto& cookie : frames)
    for (xcb_window_t w : Children(c, cookie)) candidates.push_back(w);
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
    scan.strut_windows.push_back(f.window);
  }

  const std::vector<long> desktops = Values(c, desktop);
  const std::vector<long> areas = Values(c, area);
  const size_t index = desktops.size() == 1 ? static_cast<size_t>(desktops[0]) : 0;
  if (areas.size() >= 4 * (index + 1)) {
    const long* a = &areas[4 * index];
    if (a[2] > 0 && a[3] > 0)
      scan.workarea = BRect(static_cast<float>(a[0]), static_cast<float>(a[1]),
                            static_cast<float>(a[0] + a[2] - 1), static_cast<float>(a[1] + a[3] - 1));
  }
  return scan;
}

}  // namespace platform::x11
