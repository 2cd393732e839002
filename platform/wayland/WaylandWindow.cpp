// NativeWindow on Wayland. A window's role objects are made at Show and go
// at Hide; content goes up only once the compositor has configured the
// role, so a Present before that is kept and committed at the configure.
#include "WaylandWindow.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "WaylandStop.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

constexpr const char kNamespace[] = "zentavo";
// Longest wait for the compositor to release a buffer before drawing over
// one it may still read (a hung compositor costs a torn frame, not a hang).
constexpr int64_t kReleaseWaitNs = 1'000'000'000;

int Pixels(float length) { return std::max(1, static_cast<int>(std::lround(length)) + 1); }

bool FixedSize(const WindowSpec& params) {
  return params.role == WindowRole::Dialog || (params.flags & B_NOT_RESIZABLE) != 0;
}

std::mutex gStripsLock;
std::vector<WaylandWindow*> gStrips;

}  // namespace

WaylandWindow* StripDrivenByThisThread() {
  const pid_t self = gettid();
  std::lock_guard<std::mutex> hold(gStripsLock);
  for (WaylandWindow* w : gStrips)
    if (w->driver() == self) return w;
  return nullptr;
}

struct WindowListeners {
  static WaylandWindow* Of(void* data) { return static_cast<WaylandWindow*>(data); }
  static const zwlr_layer_surface_v1_listener layer;
  static const xdg_surface_listener xdg;
  static const xdg_toplevel_listener toplevel;
  static const xdg_popup_listener popup;
  static const wl_callback_listener frame;
};

const zwlr_layer_surface_v1_listener WindowListeners::layer = {
    .configure = [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t,
                    uint32_t) {
      zwlr_layer_surface_v1_ack_configure(layer, serial);
      Of(data)->Configured();
    },
    .closed = [](void* data, zwlr_layer_surface_v1* layer) {
      // The compositor took the strip off its output (the output is going):
      // it goes up again on the next choice, not on that output.
      WaylandWindow* w = Of(data);
      if (layer != w->fLayer) return;
      const bool shown = w->fShown;
      const uint32_t closedOn = w->fLayerOutput;
      w->DestroySurface();
      w->MakeSurface();
      w->fShown = shown;
      w->fLayerOutput = 0;
      w->fClosedOn = closedOn;
      w->PlaceOnOutput();
    },
};

const xdg_surface_listener WindowListeners::xdg = {
    .configure = [](void* data, xdg_surface* surface, uint32_t serial) {
      xdg_surface_ack_configure(surface, serial);
      Of(data)->Configured();
    },
};

const xdg_toplevel_listener WindowListeners::toplevel = {
    .configure = [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
      Of(data)->fProposedWidth = width;
      Of(data)->fProposedHeight = height;
    },
    .close = [](void* data, xdg_toplevel*) {
      Event e;
      e.type = EventType::CloseRequest;
      Of(data)->Deliver(e);
    },
    .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const xdg_popup_listener WindowListeners::popup = {
    .configure = [](void* data, xdg_popup*, int32_t x, int32_t y, int32_t, int32_t) {
      Of(data)->fPopupX = x;
      Of(data)->fPopupY = y;
      Of(data)->fPopupPlaced = true;
    },
    .popup_done = [](void* data, xdg_popup*) {
      WaylandWindow* w = Of(data);
      if (w->fConnection->grabber() == w) w->fConnection->SetGrabber(nullptr);
      Event e;
      e.type = EventType::CloseRequest;
      w->Deliver(e);
    },
    .repositioned = [](void*, xdg_popup*, uint32_t) {},
};

const wl_callback_listener WindowListeners::frame = {
    .done = [](void* data, wl_callback* callback, uint32_t) {
      WaylandWindow* w = Of(data);
      if (w->fFrameCallback == callback) w->fFrameCallback = nullptr;
      wl_callback_destroy(callback);
    },
};

std::unique_ptr<WaylandWindow> WaylandWindow::Create(std::shared_ptr<Connection> connection,
                                                     const WindowSpec& params,
                                                     WaylandWindow* parent, std::string* error) {
  std::unique_ptr<WaylandWindow> w(new WaylandWindow(std::move(connection), params, parent));
  if (!w->Init(error)) return nullptr;
  return w;
}

WaylandWindow::WaylandWindow(std::shared_ptr<Connection> connection, const WindowSpec& params,
                             WaylandWindow* parent)
    : fConnection(std::move(connection)), fSpec(params), fParent(parent) {}

bool WaylandWindow::Init(std::string* error) {
  fX = static_cast<int>(std::lround(fSpec.frame.left));
  fY = static_cast<int>(std::lround(fSpec.frame.top));
  fWidth = Pixels(fSpec.frame.right - fSpec.frame.left);
  fHeight = Pixels(fSpec.frame.bottom - fSpec.frame.top);
  if (fSpec.role == WindowRole::Strip && !fConnection->layer_shell()) {
    if (error) *error = "the Wayland compositor offers no layer-shell for the strip";
    return false;
  }
  if (fSpec.role != WindowRole::Strip && !fConnection->wm_base() &&
      !(IsPopup() && fConnection->layer_shell())) {
    if (error) *error = "the Wayland compositor offers no xdg-shell for windows";
    return false;
  }
  fEpoll = epoll_create1(EPOLL_CLOEXEC);
  fWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fEpoll < 0 || fWake < 0) {
    if (error) *error = "cannot make the window's event fds";
    return false;
  }
  for (int fd : {fConnection->fd(), fWake, fConnection->repeat_fd()}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(fEpoll, EPOLL_CTL_ADD, fd, &ev);
  }
  MakeSurface();
  if (IsStrip()) {
    std::lock_guard<std::mutex> hold(gStripsLock);
    gStrips.push_back(this);
  }
  fConnection->Flush();
  return true;
}

WaylandWindow::~WaylandWindow() {
  if (fYieldedBy || fYieldFrom) Hide();
  if (IsStrip()) {
    std::lock_guard<std::mutex> hold(gStripsLock);
    gStrips.erase(std::remove(gStrips.begin(), gStrips.end(), this), gStrips.end());
  }
  DestroySurface();
  fShownFrames = nullptr;
  fKitFrames.reset();
  fCopyFrames.reset();
  fConnection->Flush();
  for (int fd : {fEpoll, fWake})
    if (fd >= 0) close(fd);
}

void WaylandWindow::MakeSurface() {
  fSurface = wl_compositor_create_surface(fConnection->compositor());
  fConnection->Add(fSurface, this);
}

void WaylandWindow::DestroySurface() {
  if (fConnection->grabber() == this) fConnection->SetGrabber(nullptr);
  if (fFrameCallback) {
    wl_callback_destroy(fFrameCallback);
    fFrameCallback = nullptr;
  }
  if (fPopup) xdg_popup_destroy(fPopup);
  if (fToplevel) xdg_toplevel_destroy(fToplevel);
  if (fXdgSurface) xdg_surface_destroy(fXdgSurface);
  if (fLayer) zwlr_layer_surface_v1_destroy(fLayer);
  fPopup = nullptr;
  fToplevel = nullptr;
  fXdgSurface = nullptr;
  fLayer = nullptr;
  if (fSurface) {
    fConnection->Remove(fSurface);
    wl_surface_destroy(fSurface);
    fSurface = nullptr;
  }
  fConfigured = false;
  fShown = false;
  fMapped = false;
  fPlacementSent = false;
  fPopupPlaced = false;
  fKeyboardExclusive = false;
}

// --- roles ---

void WaylandWindow::MakeStripRole() {
  Output* output = fConnection->ScreenOutput();
  if (!output) return;  // up when an output comes
  fLayerOutput = output->info.global;
  fLayer = zwlr_layer_shell_v1_get_layer_surface(fConnection->layer_shell(), fSurface,
                                                 output->output,
                                                 ZWLR_LAYER_SHELL_V1_LAYER_TOP, kNamespace);
  zwlr_layer_surface_v1_add_listener(fLayer, &WindowListeners::layer, this);
  // Focus on demand: the compositor gives the strip the keyboard when it is
  // clicked. Before version 4 the strip takes it itself on a click.
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      fLayer, fConnection->layer_shell_version() >= 4 && fKeyboardYields == 0
                  ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                  : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  fPlacementSent = false;
  ApplyPlacement();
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
  if (FixedSize(fSpec)) {
    xdg_toplevel_set_min_size(fToplevel, fWidth, fHeight);
    xdg_toplevel_set_max_size(fToplevel, fWidth, fHeight);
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
  xdg_positioner_set_size(positioner, fWidth, fHeight);
  xdg_positioner_set_anchor_rect(positioner, ax, ay, 1, 1);
  xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
  xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
  xdg_positioner_set_offset(positioner, rx - ax, ry - ay);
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
  zwlr_layer_surface_v1_set_size(fLayer, uint32_t(fWidth), uint32_t(fHeight));
  zwlr_layer_surface_v1_set_anchor(fLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                               ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
  zwlr_layer_surface_v1_set_exclusive_zone(fLayer, -1);  // at its place, whatever is reserved
  zwlr_layer_surface_v1_set_margin(fLayer, std::max(0, fY), 0, 0, std::max(0, fX));
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      fLayer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  fConnection->SetGrabber(this);
  wl_surface_commit(fSurface);
}

bool WaylandWindow::ApplyPlacement() {
  if (!IsStrip() || !fLayer) return false;
  const BRect screen = fConnection->ScreenFrame();
  const StripPlacement p = PlaceStrip(fX, fY, fWidth, fHeight, Pixels(screen.right - screen.left),
                                      Pixels(screen.bottom - screen.top));
  if (fPlacementSent && p == fPlaced) return false;
  const bool rowsChanged = p.firstRow != fPlaced.firstRow || p.rows != fPlaced.rows;
  fPlaced = p;
  zwlr_layer_surface_v1_set_size(fLayer, uint32_t(p.width), uint32_t(p.rows));
  zwlr_layer_surface_v1_set_anchor(
      fLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT |
                  (p.bottom ? ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM : ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP));
  zwlr_layer_surface_v1_set_exclusive_zone(fLayer, p.exclusive);
  zwlr_layer_surface_v1_set_margin(fLayer, p.bottom ? 0 : p.margin, 0, p.bottom ? p.margin : 0, 0);
  if (rowsChanged) fDirtyAll = true;
  fPlacementSent = false;
  return true;
}

void WaylandWindow::Configured() {
  fConfigured = true;
  if (fToplevel && !FixedSize(fSpec) && fProposedWidth > 0 && fProposedHeight > 0 &&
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

// --- showing ---

void WaylandWindow::Show() {
  if (fShown) return;
  fShown = true;
  if (!fSurface) MakeSurface();
  switch (fSpec.role) {
    case WindowRole::Strip: MakeStripRole(); break;
    case WindowRole::PopupMenu: MakePopupRole(); break;
    case WindowRole::Normal:
    case WindowRole::Dialog: MakeToplevelRole(); break;
  }
  // An alert opened from the strip's thread takes the keyboard from the
  // strip once it is up (see YieldDue).
  if (fSpec.role == WindowRole::Dialog) fYieldFrom = StripDrivenByThisThread();
  fConnection->Flush();
}

bool WaylandWindow::StripStillThere(WaylandWindow* strip) {
  std::lock_guard<std::mutex> hold(gStripsLock);
  return std::find(gStrips.begin(), gStrips.end(), strip) != gStrips.end();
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

void WaylandWindow::Hide() {
  if (!fShown) return;
  if (fYieldedBy && StripStillThere(fYieldedBy)) fYieldedBy->TakeKeyboardBack();
  fYieldedBy = nullptr;
  fYieldFrom = nullptr;
  DestroySurface();
  fConnection->Flush();
}

void WaylandWindow::MoveTo(int x, int y) {
  if (x == fX && y == fY) return;
  fX = x;
  fY = y;
  // Layer-shell places by edges: the strip's frame maps onto an anchor,
  // a size and a margin, and the frame itself stays as the kit set it.
  if (ApplyPlacement() && fConfigured && fHasContent) Commit();
}

void WaylandWindow::ResizeTo(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (width == fWidth && height == fHeight) return;
  fWidth = width;
  fHeight = height;
  if (fToplevel && FixedSize(fSpec)) {
    xdg_toplevel_set_min_size(fToplevel, fWidth, fHeight);
    xdg_toplevel_set_max_size(fToplevel, fWidth, fHeight);
  }
  // The new place goes out with the next frame, which has the new size.
  ApplyPlacement();
}

BRect WaylandWindow::Frame() const {
  return BRect(float(fX), float(fY), float(fX + fWidth - 1), float(fY + fHeight - 1));
}

BPoint WaylandWindow::WindowOrigin() const {
  if (IsPopup()) return SurfaceOrigin();
  return BPoint(float(fX), float(fY));
}

BPoint WaylandWindow::SurfaceOrigin() const {
  if (IsStrip()) return BPoint(float(fX), float(fY + fPlaced.firstRow));
  if (IsPopup() && fPopupPlaced && fParent) {
    const BPoint parent = fParent->SurfaceOrigin();
    return BPoint(parent.x + float(fPopupX), parent.y + float(fPopupY));
  }
  return BPoint(float(fX), float(fY));
}

// --- frames ---

Surface WaylandWindow::FrameBuffer(int width, int height) {
  if (fShownFrames == fKitFrames.get()) fShownFrames = nullptr;
  fKitFrames.reset();
  std::string error;
  fKitFrames = ShmFrames::Create(fConnection->shm(), fConnection->retired(), width, height, 2, &error);
  uint32_t* view = fKitFrames ? fKitFrames->View() : nullptr;
  if (!view) {
    fKitFrames.reset();
    return {};
  }
  return Surface{view, width, height, fKitFrames->stride()};
}

void WaylandWindow::WaitFrameBuffer() {
  if (!fKitFrames) return;
  Drive();
  const int current = fKitFrames->current();
  if (!fKitFrames->Busy(current)) return;
  fConnection->Pump();  // a release may be waiting
  if (!fKitFrames->Busy(current)) return;
  int free = fKitFrames->FreeSlot(current);
  if (free < 0) {
    fConnection->WaitUntil([&] { return fKitFrames->FreeSlot(current) >= 0; },
                           NowNs() + kReleaseWaitNs);
    free = fKitFrames->FreeSlot(current);
  }
  if (free >= 0 && free != current) fKitFrames->MoveViewTo(free);
}

void WaylandWindow::Present(const Surface& frame, BRect dirty) {
  Drive();
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  int x0 = std::max(0, static_cast<int>(std::floor(dirty.left)));
  int y0 = std::max(0, static_cast<int>(std::floor(dirty.top)));
  int x1 = std::min(frame.width - 1, static_cast<int>(std::ceil(dirty.right)));
  int y1 = std::min(frame.height - 1, static_cast<int>(std::ceil(dirty.bottom)));
  if (x0 > x1 || y0 > y1) return;
  if (fKitFrames && frame.pixels == fKitFrames->View()) {
    fShownFrames = fKitFrames.get();
    fShownSlot = fKitFrames->current();
  } else {
    // The kit's own memory: copied into a buffer the compositor is done with.
    if (!fCopyFrames || fCopyFrames->width() != frame.width ||
        fCopyFrames->height() != frame.height) {
      if (fShownFrames == fCopyFrames.get()) fShownFrames = nullptr;
      std::string error;
      fCopyFrames = ShmFrames::Create(fConnection->shm(), fConnection->retired(), frame.width, frame.height, 2,
                                      &error);
      if (!fCopyFrames) return;
    }
    int slot = fCopyFrames->FreeSlot(fShownFrames == fCopyFrames.get() ? fShownSlot : 0);
    if (slot < 0) {
      fConnection->WaitUntil([&] { return fCopyFrames->FreeSlot(0) >= 0; },
                             NowNs() + kReleaseWaitNs);
      slot = std::max(0, fCopyFrames->FreeSlot(0));
    }
    uint32_t* to = fCopyFrames->Slot(slot);
    for (int y = 0; y < frame.height; ++y)
      std::memcpy(to + size_t(y) * fCopyFrames->stride(), frame.pixels + size_t(y) * frame.stride,
                  size_t(frame.width) * 4);
    fShownFrames = fCopyFrames.get();
    fShownSlot = slot;
    fDirtyAll = true;
  }
  if (fHasContent && !fDirtyAll && fDirtyX1 >= fDirtyX0) {
    x0 = std::min(x0, fDirtyX0);
    y0 = std::min(y0, fDirtyY0);
    x1 = std::max(x1, fDirtyX1);
    y1 = std::max(y1, fDirtyY1);
  }
  fDirtyX0 = x0;
  fDirtyY0 = y0;
  fDirtyX1 = x1;
  fDirtyY1 = y1;
  fHasContent = true;
  Commit();
  YieldDue();
}

void WaylandWindow::Commit() {
  if (!fSurface || !fShown || !fConfigured || !fHasContent || !fShownFrames) return;
  int first = 0, rows = fShownFrames->height();
  if (IsStrip()) {
    first = std::min(fPlaced.firstRow, fShownFrames->height() - 1);
    rows = std::min(fPlaced.rows, fShownFrames->height() - first);
  }
  wl_surface_attach(fSurface, fShownFrames->Attach(fShownSlot, first, rows), 0, 0);
  if (fDirtyAll) {
    wl_surface_damage_buffer(fSurface, 0, 0, fShownFrames->width(), rows);
  } else {
    wl_surface_damage_buffer(fSurface, fDirtyX0, fDirtyY0 - first, fDirtyX1 - fDirtyX0 + 1,
                             fDirtyY1 - fDirtyY0 + 1);
  }
  fDirtyAll = false;
  fDirtyX1 = -1;
  if (!fFrameCallback) {
    fFrameCallback = wl_surface_frame(fSurface);
    wl_callback_add_listener(fFrameCallback, &WindowListeners::frame, this);
  }
  wl_surface_commit(fSurface);
  fPlacementSent = true;
  fMapped = true;
  fConnection->Flush();
}

void WaylandWindow::WaitForFrame(int64_t period_ns) {
  Drive();
  if (!fFrameCallback) return;
  // While the compositor answers, its frame paces the ticker; a strip it
  // does not show (nor answer for) is paced by the clock meanwhile.
  const int64_t wait = fFrameTimeouts >= 3 ? period_ns : 4 * period_ns;
  if (fConnection->WaitUntil([&] { return fFrameCallback == nullptr; }, NowNs() + wait))
    fFrameTimeouts = 0;
  else
    ++fFrameTimeouts;
}

// --- input ---

void WaylandWindow::Deliver(const Event& event) {
  // Only the latest pointer position matters.
  if (event.type == EventType::MouseMoved && !fQueue.empty() &&
      fQueue.back().type == EventType::MouseMoved)
    fQueue.back() = event;
  else
    fQueue.push_back(event);
  RaiseWake();
}

void WaylandWindow::RaiseWake() {
  if (fWakeRaised) return;
  const uint64_t one = 1;
  if (write(fWake, &one, sizeof one) == sizeof one) fWakeRaised = true;
}

void WaylandWindow::ClearWake() {
  if (!fWakeRaised) return;
  uint64_t count;
  while (read(fWake, &count, sizeof count) == sizeof count) {
  }
  fWakeRaised = false;
}

bool WaylandWindow::NextEvent(Event* event) {
  Drive();
  if (fQueue.empty() && !fConnection->Pump() && !fBrokenReported) {
    // The compositor went away: the window is asked to close, once.
    fBrokenReported = true;
    std::fprintf(stderr, "zentavo: lost the connection to the Wayland compositor\n");
    Event e;
    e.type = EventType::CloseRequest;
    fQueue.push_back(e);
  }
  YieldDue();
  if (fQueue.empty()) {
    ClearWake();
    return false;
  }
  *event = fQueue.front();
  fQueue.pop_front();
  if (fQueue.empty()) ClearWake();
  return true;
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

void WaylandWindow::OutputsChanged() {
  fClosedOn = 0;  // the outputs changed since: any may be chosen
  PlaceOnOutput();
}

void WaylandWindow::PlaceOnOutput() {
  if (IsStrip() && fShown) {
    Output* output = fConnection->ScreenOutput();
    const uint32_t chosen = output ? output->info.global : 0;
    if (fLayer && chosen != fLayerOutput) {
      // The strip's screen is another output now: a layer surface stays on
      // the output it was made for, so the strip is made anew.
      DestroySurface();
      MakeSurface();
      fShown = true;
    }
    if (!fLayer && output && chosen != fClosedOn) MakeStripRole();
    else if (ApplyPlacement() && fConfigured && fHasContent) Commit();
  }
  Event e;
  e.type = EventType::ScreenChanged;
  Deliver(e);
}

void WaylandWindow::QueryPointer(BPoint* screen_where, uint32* buttons) {
  Drive();
  fConnection->Pump();
  if (screen_where) *screen_where = fConnection->pointer();
  if (buttons) *buttons = fConnection->buttons();
}

std::unique_ptr<NativeWindow> WaylandWindow::CreatePopup(const WindowSpec& params) {
  WindowSpec popup = params;
  popup.role = WindowRole::PopupMenu;
  std::string error;
  return Create(fConnection, popup, this, &error);
}

}  // namespace platform::wayland
