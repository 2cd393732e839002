// A window's roles: the strip as a layer surface placed by edges, alerts
// and ordinary windows as xdg toplevels, menus as xdg popups of their
// parent (or overlay layer surfaces where there is none to hang on).
#include <wayland-client.h>

#include <algorithm>

#include "WaylandWindow.h"
#include "WaylandWindowListeners.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

constexpr const char kNamespace[] = "zentavo";

}  // namespace

void WaylandWindow::MakeStripRole() {
  Output* output = fConnection->ScreenOutput();
  if (!output) return;  // up when an output comes
  fLayerOutput = output->info.global;
  fLayer = zwlr_layer_shell_v1_get_layer_surface(fConnection->layer_shell(), fSurface,
                                                 output->output,
                                                 ZWLR_LAYER_SHELL_V1_LAYER_TOP, kNamespace);
  zwlr_layer_surface_v1_add_listener(fLayer, &WindowListeners::layer, this);
  // No keyboard until a click on the strip (WaylandWindowKeyboard.cpp).
  fAsked = WantedInteractivity();
  zwlr_layer_surface_v1_set_keyboard_interactivity(fLayer, fAsked);
  fPlacementSent = false;
  ApplyPlacement(true);
  wl_surface_commit(fSurface);
  fPlacementSent = true;
}

void WaylandWindow::MakeToplevelRole() {
  fXdgSurface = xdg_wm_base_get_xdg_surface(fConnection->wm_base(), fSurface);
  xdg_surface_add_listener(fXdgSurface, &WindowListeners::xdg, this);
  fToplevel = xdg_surface_get_toplevel(fXdgSurface);
  xdg_toplevel_add_listener(fToplevel, &WindowListeners::toplevel, this);
  xdg_toplevel_set_title(fToplevel, fSpec.title.c_str());
  xdg_toplevel_set_app_id(fToplevel, kNamespace);
  if (FixedSize()) {
    xdg_toplevel_set_min_size(fToplevel, Units(fWidth), Units(fHeight));
    xdg_toplevel_set_max_size(fToplevel, Units(fWidth), Units(fHeight));
  }
  wl_surface_commit(fSurface);
}

void WaylandWindow::MakePopupRole() {
  const bool parentStrip = fParent && fParent->fLayer;
  const bool parentToplevel = fParent && fParent->fXdgSurface;
  if (!fConnection->wm_base() || !(parentStrip || parentToplevel)) {
    MakeOverlayRole();
    return;
  }
  // Placed where the kit put it, relative to the parent's surface: an
  // anchor point inside the parent (as the protocol asks) and an offset
  // from it.
  const BPoint origin = fParent->SurfaceOrigin();
  const int rx = fX - int(origin.x), ry = fY - int(origin.y);
  int parentWidth = fParent->fWidth, parentHeight = fParent->fHeight;
  if (parentStrip) parentHeight = fParent->fPlaced.rows;
  const int ax = std::clamp(rx, 0, std::max(0, parentWidth - 1));
  const int ay = std::clamp(ry, 0, std::max(0, parentHeight - 1));
  xdg_positioner* positioner = xdg_wm_base_create_positioner(fConnection->wm_base());
  // In surface units: the kit's pixels over the screen's scale.
  xdg_positioner_set_size(positioner, Units(fWidth), Units(fHeight));
  xdg_positioner_set_anchor_rect(positioner, UnitsAt(ax), UnitsAt(ay), 1, 1);
  xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
  xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
  xdg_positioner_set_offset(positioner, UnitsAt(rx) - UnitsAt(ax), UnitsAt(ry) - UnitsAt(ay));
  xdg_positioner_set_constraint_adjustment(
      positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                      XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
  fXdgSurface = xdg_wm_base_get_xdg_surface(fConnection->wm_base(), fSurface);
  xdg_surface_add_listener(fXdgSurface, &WindowListeners::xdg, this);
  fPopup = xdg_surface_get_popup(fXdgSurface, parentToplevel ? fParent->fXdgSurface : nullptr,
                                 positioner);
  xdg_positioner_destroy(positioner);
  xdg_popup_add_listener(fPopup, &WindowListeners::popup, this);
  if (parentStrip) zwlr_layer_surface_v1_get_popup(fParent->fLayer, fPopup);
  // The grab: clicks elsewhere close the menu, and keys come to it.
  if (fConnection->seat() && fConnection->last_press_serial())
    xdg_popup_grab(fPopup, fConnection->seat(), fConnection->last_press_serial());
  fConnection->SetGrabber(this);
  wl_surface_commit(fSurface);
}

void WaylandWindow::MakeOverlayRole() {
  Output* output = fConnection->ScreenOutput();
  if (!fConnection->layer_shell()) return;
  fLayer = zwlr_layer_shell_v1_get_layer_surface(fConnection->layer_shell(), fSurface,
                                                 output ? output->output : nullptr,
                                                 ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, kNamespace);
  zwlr_layer_surface_v1_add_listener(fLayer, &WindowListeners::layer, this);
  zwlr_layer_surface_v1_set_size(fLayer, uint32_t(Units(fWidth)), uint32_t(Units(fHeight)));
  zwlr_layer_surface_v1_set_anchor(fLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                               ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
  zwlr_layer_surface_v1_set_exclusive_zone(fLayer, -1);  // at its place, whatever is reserved
  zwlr_layer_surface_v1_set_margin(fLayer, UnitsAt(std::max(0, fY)), 0, 0, UnitsAt(std::max(0, fX)));
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      fLayer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  fConnection->SetGrabber(this);
  wl_surface_commit(fSurface);
}

bool WaylandWindow::ApplyPlacement(bool first) {
  if (!IsStrip() || !fLayer) return false;
  // The output's scale is not yet the one the kit draws at: the kit's next
  // turn places the strip (FollowScale). A new role is placed at once.
  if (!first && fConnection->Scale() != fScale) return false;
  const BRect screen = fConnection->ScreenFrame();
  const StripPlacement p = wayland::PlaceStrip(fX, fY, fWidth, fHeight, Pixels(screen.right - screen.left),
                                      Pixels(screen.bottom - screen.top));
  if (fPlacementSent && p == fPlaced && fPlacedScale == fScale) return false;
  const bool rowsChanged = p.firstRow != fPlaced.firstRow || p.rows != fPlaced.rows;
  fPlaced = p;
  fPlacedScale = fScale;
  // The placement is in the kit's pixels; layer-shell counts surface units.
  zwlr_layer_surface_v1_set_size(fLayer, uint32_t(Units(p.width)), uint32_t(Units(p.rows)));
  zwlr_layer_surface_v1_set_anchor(
      fLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT |
                  (p.bottom ? ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM : ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP));
  zwlr_layer_surface_v1_set_exclusive_zone(fLayer, Units(p.exclusive));
  const int margin = UnitsAt(p.margin);
  zwlr_layer_surface_v1_set_margin(fLayer, p.bottom ? 0 : margin, 0, p.bottom ? margin : 0, 0);
  if (rowsChanged) fDirtyAll = true;
  fPlacementSent = false;
  // The strip's own move may leave it away from the pointer, or bring it
  // back under it.
  WatchPointer();
  return true;
}

void WaylandWindow::Configured() {
  fConfigured = true;
  if (fToplevel && !FixedSize() && fProposedWidth > 0 && fProposedHeight > 0 &&
      (fProposedWidth != fWidth || fProposedHeight != fHeight)) {
    // The compositor sized the window (a tiling layout): the kit follows.
    fWidth = fProposedWidth;
    fHeight = fProposedHeight;
    Event e;
    e.type = EventType::Configure;
    e.frame = Frame();
    Deliver(e);
  }
  if (fHasContent) {
    fDirtyAll = true;
    Commit();
  } else {
    Event e;
    e.type = EventType::Expose;
    Deliver(e);
  }
}

void WaylandWindow::handle_layer_configure(zwlr_layer_surface_v1* layer, uint32_t serial) {
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  Configured();
}

void WaylandWindow::handle_layer_closed(zwlr_layer_surface_v1* layer) {
  // The compositor took the strip off its output (the output is going or
  // disabled, which it may go on advertising): the strip goes to the next
  // one, and that output is passed over until it says more of itself.
  if (layer != fLayer) return;
  const bool shown = fShown;
  fConnection->PassOver(fLayerOutput);
  DestroySurface();
  MakeSurface();
  fShown = shown;
  fLayerOutput = 0;
  PlaceOnOutput();
}

void WaylandWindow::handle_xdg_configure(xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  Configured();
}

void WaylandWindow::handle_toplevel_configure(int32_t width, int32_t height) {
  fProposedWidth = width * fScale;
  fProposedHeight = height * fScale;
}

void WaylandWindow::handle_popup_configure(int32_t x, int32_t y) {
  fPopupX = x * fScale;
  fPopupY = y * fScale;
  fPopupPlaced = true;
}

void WaylandWindow::PlaceOnOutput() {
  // While the output's scale is not the one the kit draws at, the kit's
  // next turn places the strip, with a frame drawn at the new scale.
  if (IsStrip() && fShown && fConnection->Scale() == fScale) PlaceStrip(true);
  Event e;
  e.type = EventType::ScreenChanged;
  Deliver(e);
}

void WaylandWindow::PlaceStrip(bool commit) {
  Output* output = fConnection->ScreenOutput();
  const uint32_t chosen = output ? output->info.global : 0;
  if (fLayer && chosen != fLayerOutput) {
    // The strip's screen is another output now: a layer surface stays on
    // the output it was made for, so the strip is made anew.
    DestroySurface();
    MakeSurface();
    fShown = true;
  }
  if (!fLayer && output) MakeStripRole();
  else if (ApplyPlacement() && commit && fConfigured && fHasContent) Commit();
}

}  // namespace platform::wayland
