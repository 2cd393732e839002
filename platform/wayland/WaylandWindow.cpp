// NativeWindow on Wayland. A window's role objects are made at Show and go
// at Hide; content goes up only once the compositor has configured the
// role, so a Present before that is kept and committed at the configure.
#include "WaylandWindow.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "WaylandStop.h"
#include "WaylandStrips.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

int WaylandWindow::Pixels(float length) {
  return std::max(1, static_cast<int>(std::lround(length)) + 1);
}

int WaylandWindow::Units(int pixels) const {
  const int scale = fScale;
  return (pixels + scale - 1) / scale;
}

int WaylandWindow::UnitsAt(int pixels) const {
  const int scale = fScale;
  return pixels >= 0 ? pixels / scale : -((-pixels + scale - 1) / scale);
}

bool WaylandWindow::FixedSize() const {
  return fSpec.role == WindowRole::Dialog || (fSpec.flags & B_NOT_RESIZABLE) != 0;
}

std::unique_ptr<WaylandWindow> WaylandWindow::Create(std::shared_ptr<Connection> connection,
                                                     const WindowSpec& params,
                                                     WaylandWindow* parent, std::string* error) {
  std::unique_ptr<WaylandWindow> w(new WaylandWindow(std::move(connection), params, parent));
  if (!w->Init(error)) return nullptr;
  return w;
}

WaylandWindow::WaylandWindow(std::shared_ptr<Connection> connection, const WindowSpec& params,
                             WaylandWindow* parent)
    : fConnection(std::move(connection)), fSpec(params), fParent(parent) {
  // What the kit laid the window out at; a pop-up is its parent's.
  fScale = parent ? parent->fScale : std::max(1, int(std::lround(params.scale)));
}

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
  fQuietEpoll = epoll_create1(EPOLL_CLOEXEC);
  fQuietTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  fClaimTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  const bool wake = fWake.Open();
  if (fEpoll < 0 || fQuietEpoll < 0 || fQuietTimer < 0 || fClaimTimer < 0 || !wake) {
    if (error) *error = "cannot make the window's event fds";
    return false;
  }
  auto add = [](int epoll, int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
  };
  for (int fd : {fConnection->fd(), fWake.fd(), fConnection->repeat_fd(), fClaimTimer}) add(fEpoll, fd);
  for (int fd : {fWake.fd(), fConnection->repeat_fd(), fQuietTimer, fClaimTimer}) add(fQuietEpoll, fd);
  MakeSurface();
  if (IsStrip()) AddStrip(this);
  fConnection->Flush();
  return true;
}

WaylandWindow::~WaylandWindow() {
  if (fYieldedBy || fYieldFrom) Hide();
  if (IsStrip()) RemoveStrip(this);
  DestroySurface();
  fShownFrames = nullptr;
  fKitFrames.reset();
  fCopyFrames.reset();
  fConnection->Flush();
  for (int fd : {fEpoll, fQuietEpoll, fQuietTimer, fClaimTimer})
    if (fd >= 0) close(fd);
}

int WaylandWindow::EventFd() const {
  return fQuietUntil && !fUnseen && NowNs() < fQuietUntil ? fQuietEpoll : fEpoll;
}

void WaylandWindow::MakeSurface() {
  fSurface = wl_compositor_create_surface(fConnection->compositor());
  fBufferScale = 1;
  fConnection->Add(fSurface, this);
}

void WaylandWindow::DestroySurface() {
  ReleaseGrab();
  if (fFrameCallback) {
    wl_callback_destroy(fFrameCallback);
    fFrameCallback = nullptr;
  }
  // No answer will come for that surface: the next one's frames tell.
  SetUnseen(false);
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
  fKeyboardHeld = false;
  fAsked = 0;
  WatchPointer();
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

void WaylandWindow::handle_toplevel_close() {
  Event e;
  e.type = EventType::CloseRequest;
  Deliver(e);
}

void WaylandWindow::handle_popup_done() {
  ReleaseGrab();
  Event e;
  e.type = EventType::CloseRequest;
  Deliver(e);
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
  if (fToplevel && FixedSize()) {
    xdg_toplevel_set_min_size(fToplevel, Units(fWidth), Units(fHeight));
    xdg_toplevel_set_max_size(fToplevel, Units(fWidth), Units(fHeight));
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

// --- input ---

void WaylandWindow::Deliver(const Event& event) {
  if (event.type == EventType::KeyDown) KeyForStrip();
  // Only the latest pointer position matters.
  if (event.type == EventType::MouseMoved && !fQueue.empty() &&
      fQueue.back().type == EventType::MouseMoved)
    fQueue.back() = event;
  else
    fQueue.push_back(event);
  fWake.Raise();
}

bool WaylandWindow::NextEvent(Event* event) {
  Drive();
  if (fQuietUntil) {
    // The quiet while is over, or something else woke the thread first.
    uint64_t expirations;
    (void)!read(fQuietTimer, &expirations, sizeof expirations);
  }
  if (fQueue.empty() && !fConnection->Pump() && !fBrokenReported) {
    // The compositor went away: the window is asked to close, once.
    fBrokenReported = true;
    std::fprintf(stderr, "zentavo: lost the connection to the Wayland compositor\n");
    Event e;
    e.type = EventType::CloseRequest;
    fQueue.push_back(e);
  }
  YieldDue();
  ClaimDue();
  if (fQueue.empty()) {
    fWake.Clear();
    return false;
  }
  *event = fQueue.front();
  fQueue.pop_front();
  if (fQueue.empty()) fWake.Clear();
  return true;
}

void WaylandWindow::OutputsChanged() { PlaceOnOutput(); }

float WaylandWindow::FollowScale() {
  Drive();
  const int scale = fParent ? fParent->fScale : fConnection->Scale();
  if (scale != fScale) {
    fScale = scale;
    // The place at the new scale goes up with the frame the kit draws at it
    // next, not with the last one.
    if (IsStrip() && fShown) PlaceStrip(false);
  }
  return float(fScale);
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
