// When the strip holds the keyboard. It asks for none until it is clicked,
// so that the user's windows keep their keys (some compositors give every
// key to a layer surface that asks for the keyboard at all, and keep it
// there). A click on the strip asks for it exclusively, which makes the
// click stick whether or not the compositor focuses a layer surface on a
// click itself; the strip asks for none again when the pointer leaves it or
// the compositor gives the keyboard to something else (a click elsewhere).
//
// A leave because the strip moved or shrank from under the pointer (a dock,
// park, a font size) is no leave of the user's: the keys go on working
// while the pointer stands. That claim ends at the pointer's next move,
// which a watch over the output hears (WaylandPointerWatch.h; the pointer
// over another client's window is heard of by no one else, and sway's
// focus_follows_mouse gives that window nothing while the strip claims the
// keyboard), or kClaimAfterKey after the last key, whichever comes first.
// The strip also lets the keyboard go while an alert opened on its thread is
// up, which a compositor would otherwise leave without it.
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include "WaylandStop.h"
#include "WaylandStrips.h"
#include "WaylandWindow.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {
constexpr int64_t kClaimAfterKeyNs = 3'000'000'000;
}  // namespace

uint32_t WaylandWindow::WantedInteractivity() const {
  // Exclusive rather than on demand: a compositor may drop the keyboard of
  // a layer surface that asks for it on demand at its next commit.
  return fKeyboardHeld && fKeyboardYields == 0
             ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
             : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
}

void WaylandWindow::AskForKeyboard() {
  const uint32_t wanted = WantedInteractivity();
  if (fLayer && IsStrip() && wanted != fAsked) {
    fAsked = wanted;
    zwlr_layer_surface_v1_set_keyboard_interactivity(fLayer, wanted);
    wl_surface_commit(fSurface);
    fConnection->Flush();
  }
  WatchPointer();
}

void WaylandWindow::WatchPointer() {
  const bool away = IsStrip() && fLayer && fKeyboardHeld && fKeyboardYields == 0 &&
                    !fConnection->grabber() && !PointerOnStrip();
  if (!away) {
    fWatch.reset();
    if (fClaimUntil) SetClaimDeadline(0);
    return;
  }
  if (fClaimUntil) return;
  Output* output = fConnection->ScreenOutput();
  fWatch = PointerWatch::Make(fConnection.get(), output ? output->output : nullptr,
                              [this] { fWake.Raise(); });
  SetClaimDeadline(NowNs() + kClaimAfterKeyNs);
}

void WaylandWindow::KeyForStrip() {
  if (fClaimUntil) SetClaimDeadline(NowNs() + kClaimAfterKeyNs);
}

void WaylandWindow::SetClaimDeadline(int64_t at_ns) {
  fClaimUntil = at_ns;
  itimerspec at{};
  at.it_value.tv_sec = at_ns / 1'000'000'000;
  at.it_value.tv_nsec = at_ns % 1'000'000'000;
  timerfd_settime(fClaimTimer, TFD_TIMER_ABSTIME, &at, nullptr);
}

void WaylandWindow::ClaimDue() {
  if (!fClaimUntil) return;
  uint64_t expirations;
  (void)!read(fClaimTimer, &expirations, sizeof expirations);
  if (!(fWatch && fWatch->moved()) && NowNs() < fClaimUntil) return;
  fKeyboardHeld = false;
  AskForKeyboard();
}

bool WaylandWindow::PointerOnStrip() const {
  // Where the pointer was last seen, against the rows the strip shows now
  // (a pixel of slack for the rounding of surface coordinates).
  const BPoint at = fConnection->pointer();
  const BPoint origin = SurfaceOrigin();
  const float x = at.x - origin.x, y = at.y - origin.y;
  return x > -1.f && y > -1.f && x < float(fPlaced.width) + 1.f && y < float(fPlaced.rows) + 1.f;
}

void WaylandWindow::Pressed(uint32_t) {
  if (!IsStrip()) return;
  fKeyboardHeld = true;
  AskForKeyboard();
}

void WaylandWindow::PointerLeft() {
  // Into the strip's own menu, which has the keyboard's grab while it is up.
  if (!IsStrip() || !fKeyboardHeld || fConnection->grabber()) return;
  // Last seen off the rows the strip shows now: the strip moved away from
  // the pointer, not the pointer from the strip.
  if (!PointerOnStrip()) return WatchPointer();
  fKeyboardHeld = false;
  AskForKeyboard();
}

void WaylandWindow::KeyboardLeft() {
  if (!IsStrip() || !fKeyboardHeld || fConnection->grabber()) return;
  fKeyboardHeld = false;
  AskForKeyboard();
}

void WaylandWindow::MenuClosed() {
  // The item chosen, or the click that closed the menu, was off the strip:
  // the user is elsewhere now.
  if (!fKeyboardHeld) return;
  if (!fConnection->pointer_surface() || !PointerOnStrip()) fKeyboardHeld = false;
  AskForKeyboard();
}

void WaylandWindow::ReleaseGrab() {
  if (fConnection->grabber() != this) return;
  fConnection->SetGrabber(nullptr);
  if (fParent && fParent->IsStrip()) fParent->MenuClosed();
}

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
  ++fKeyboardYields;
  AskForKeyboard();
}

void WaylandWindow::TakeKeyboardBack() {
  if (fKeyboardYields == 0 || --fKeyboardYields > 0) return;
  // The strip has the keyboard again at its next click.
  fKeyboardHeld = false;
  AskForKeyboard();
}

}  // namespace platform::wayland
