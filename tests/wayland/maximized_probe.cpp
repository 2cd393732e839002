// Asks the compositor for a maximised toplevel and prints the size it
// offers ("W H"): the space that layer surfaces' exclusive zones leave to
// windows. For compositors that have no other way to show it to a test.
// Exits 1 when no size came within 5 s.
#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

struct Probe {
  wl_compositor* compositor = nullptr;
  xdg_wm_base* wm_base = nullptr;
  int width = 0, height = 0;
  bool configured = false;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* p = static_cast<Probe*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    p->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
    p->wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {Ping};

void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Probe*>(data)->configured = true;
}
const xdg_surface_listener kSurface = {SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  auto* p = static_cast<Probe*>(data);
  p->width = width;
  p->height = height;
}
void ToplevelClose(void*, xdg_toplevel*) {}
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                         ToplevelCapabilities};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return 1;
  Probe p;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &p);
  wl_display_roundtrip(display);
  if (!p.compositor || !p.wm_base) {
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 1;
  }
  xdg_wm_base_add_listener(p.wm_base, &kWmBase, &p);
  wl_surface* surface = wl_compositor_create_surface(p.compositor);
  xdg_surface* xdg = xdg_wm_base_get_xdg_surface(p.wm_base, surface);
  xdg_surface_add_listener(xdg, &kSurface, &p);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
  xdg_toplevel_add_listener(toplevel, &kToplevel, &p);
  xdg_toplevel_set_maximized(toplevel);
  wl_surface_commit(surface);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(p.configured && p.width > 0 && p.height > 0) && std::chrono::steady_clock::now() < deadline) {
    wl_display_flush(display);
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&fd, 1, 100) > 0 && wl_display_dispatch(display) < 0) break;
    wl_display_dispatch_pending(display);
  }
  const bool sized = p.width > 0 && p.height > 0;
  if (sized) std::printf("%d %d\n", p.width, p.height);
  xdg_toplevel_destroy(toplevel);
  xdg_surface_destroy(xdg);
  wl_surface_destroy(surface);
  xdg_wm_base_destroy(p.wm_base);
  wl_compositor_destroy(p.compositor);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return sized ? 0 : 1;
}
