// The protocol listeners of a window's surface and roles. Each entry only
// casts its data back to the window and calls the window's handle_* member
// of the same name, where the logic is.
#pragma once

struct wl_callback_listener;
struct xdg_popup_listener;
struct xdg_surface_listener;
struct xdg_toplevel_listener;
struct zwlr_layer_surface_v1_listener;

namespace platform::wayland {

struct WindowListeners {
  static const zwlr_layer_surface_v1_listener layer;
  static const xdg_surface_listener xdg;
  static const xdg_toplevel_listener toplevel;
  static const xdg_popup_listener popup;
  static const wl_callback_listener frame;
};

}  // namespace platform::wayland
