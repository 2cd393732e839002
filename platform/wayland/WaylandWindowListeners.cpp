#include "WaylandWindowListeners.h"

#include <wayland-client.h>

#include "WaylandWindow.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

WaylandWindow* Of(void* data) { return static_cast<WaylandWindow*>(data); }

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t,
                    uint32_t) {
  Of(data)->handle_layer_configure(layer, serial);
}

void LayerClosed(void* data, zwlr_layer_surface_v1* layer) { Of(data)->handle_layer_closed(layer); }

void XdgConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  Of(data)->handle_xdg_configure(surface, serial);
}

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  Of(data)->handle_toplevel_configure(width, height);
}

void ToplevelClose(void* data, xdg_toplevel*) { Of(data)->handle_toplevel_close(); }

void PopupConfigure(void* data, xdg_popup*, int32_t x, int32_t y, int32_t, int32_t) {
  Of(data)->handle_popup_configure(x, y);
}

void PopupDone(void* data, xdg_popup*) { Of(data)->handle_popup_done(); }

void FrameDone(void* data, wl_callback* callback, uint32_t) {
  Of(data)->handle_frame_done(callback);
}

// Events the window has no use for.
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
void PopupRepositioned(void*, xdg_popup*, uint32_t) {}

}  // namespace

const zwlr_layer_surface_v1_listener WindowListeners::layer = {
    .configure = LayerConfigure,
    .closed = LayerClosed,
};

const xdg_surface_listener WindowListeners::xdg = {
    .configure = XdgConfigure,
};

const xdg_toplevel_listener WindowListeners::toplevel = {
    .configure = ToplevelConfigure,
    .close = ToplevelClose,
    .configure_bounds = ToplevelBounds,
    .wm_capabilities = ToplevelCapabilities,
};

const xdg_popup_listener WindowListeners::popup = {
    .configure = PopupConfigure,
    .popup_done = PopupDone,
    .repositioned = PopupRepositioned,
};

const wl_callback_listener WindowListeners::frame = {
    .done = FrameDone,
};

}  // namespace platform::wayland
