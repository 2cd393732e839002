// When the strip holds the keyboard. It asks for it on demand; before
// layer-shell 4 it takes it exclusively at a click and lets it go when the
// pointer leaves; and it lets it go while an alert opened on its thread is
// up, which a compositor would otherwise leave without the keyboard.
#include <wayland-client.h>

#include "WaylandStop.h"
#include "WaylandStrips.h"
#include "WaylandWindow.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace platform::wayland {

void WaylandWindow::YieldDue() {
  if (!fYieldFrom || fYieldedBy || !fMapped) return;
  // The compositor must have mapped the alert first: a strip that lets the
  // keyboard go then hands it to the window focused behind it, the alert.
  fConnection->Roundtrip(NowNs() + kReleaseWaitNs);
  if (!StripStillThere(fYieldFrom)) return;
  fYieldedBy = fYieldFrom;
  fYieldedBy->YieldKeyboard();
}

void WaylandWindow::YieldKeyboard() {
  if (fKeyboardYields++ > 0 || !fLayer) return;
  zwlr_layer_surface_v1_set_keyboard_interactivity(fLayer,
                                                   ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  wl_surface_commit(fSurface);
  fConnection->Flush();
}

void WaylandWindow::TakeKeyboardBack() {
  if (fKeyboardYields == 0 || --fKeyboardYields > 0 || !fLayer) return;
  // On demand again: the strip has the keyboard at its next click.
  if (fConnection->layer_shell_version() >= 4)
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        fLayer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND);
  fKeyboardExclusive = false;
  wl_surface_commit(fSurface);
  fConnection->Flush();
}

void WaylandWindow::Pressed(uint32_t) {
  if (!IsStrip() || !fLayer || fConnection->layer_shell_version() >= 4 || fKeyboardExclusive ||
      fKeyboardYields > 0)
    return;
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      fLayer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  wl_surface_commit(fSurface);
  fKeyboardExclusive = true;
}

void WaylandWindow::PointerLeft() {
  if (!fKeyboardExclusive || !fLayer) return;
  zwlr_layer_surface_v1_set_keyboard_interactivity(fLayer,
                                                   ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  wl_surface_commit(fSurface);
  fKeyboardExclusive = false;
}

}  // namespace platform::wayland
