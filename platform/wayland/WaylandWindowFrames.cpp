// A window's frames: the kit draws into shared-memory buffers (or its own
// memory, copied into one), and a commit puts the last one up with its
// damage and asks for a frame callback that paces the strip.
#include <sys/timerfd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "WaylandStop.h"
#include "WaylandWindow.h"
#include "WaylandWindowListeners.h"

namespace platform::wayland {

namespace {
// How long after a frame the strip's thread does not wake for what the
// compositor says: longer than a scroll step (35 ms), short enough for keys.
// It is set again only once less than kQuietRenewNs is left, which while
// frames come every 35 ms is at every other one (50 ms left after one, 15
// after two); so the quiet lasts 40 to 85 ms after the last frame.
constexpr int64_t kQuietNs = 85'000'000;
constexpr int64_t kQuietRenewNs = 40'000'000;
}  // namespace

Surface WaylandWindow::FrameBuffer(int width, int height) {
  if (fShownFrames == fKitFrames.get()) fShownFrames = nullptr;
  fKitFrames.reset();
  std::string error;
  fKitFrames = ShmFrames::Create(fConnection->shm(), fConnection->retired(), width, height, 2, &error);
  if (!fKitFrames) return {};
  return Surface{fKitFrames->Slot(fKitFrames->current()), width, height, fKitFrames->stride()};
}

Surface WaylandWindow::WaitFrameBuffer() {
  if (!fKitFrames) return {};
  Drive();
  const int current = fKitFrames->current();
  // The slot just presented is held until the compositor has the next one
  // (it says so with the release that comes with the frame callback): the
  // other, free, takes the next frame without a look at the connection.
  int free = fKitFrames->FreeSlot(current);
  if (free == current) return {};
  if (free < 0) {
    fConnection->WaitUntil([&] { return fKitFrames->FreeSlot(current) >= 0; },
                           NowNs() + kReleaseWaitNs);
    free = fKitFrames->FreeSlot(current);
  }
  // None free in time (a hung compositor): drawn over the one it holds.
  if (free < 0 || free == current) return {};
  fKitFrames->MakeCurrent(free);
  return Surface{fKitFrames->Slot(free), fKitFrames->width(), fKitFrames->height(),
                 fKitFrames->stride()};
}

void WaylandWindow::Present(const Surface& frame, BRect dirty) {
  Drive();
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  int x0 = std::max(0, static_cast<int>(std::floor(dirty.left)));
  int y0 = std::max(0, static_cast<int>(std::floor(dirty.top)));
  int x1 = std::min(frame.width - 1, static_cast<int>(std::ceil(dirty.right)));
  int y1 = std::min(frame.height - 1, static_cast<int>(std::ceil(dirty.bottom)));
  if (x0 > x1 || y0 > y1) return;
  if (fKitFrames && fKitFrames->SlotOf(frame.pixels) >= 0) {
    fShownFrames = fKitFrames.get();
    fShownSlot = fKitFrames->SlotOf(frame.pixels);
  } else {
    // The kit's own memory: copied into a buffer the compositor is done with.
    // A buffer drawn at a scale must be a whole number of surface units:
    // the kit's frame goes into one a little larger where it is not.
    const int scale = fScale;
    const int width = Units(frame.width) * scale, height = Units(frame.height) * scale;
    if (!fCopyFrames || fCopyFrames->width() != width || fCopyFrames->height() != height) {
      if (fShownFrames == fCopyFrames.get()) fShownFrames = nullptr;
      std::string error;
      fCopyFrames = ShmFrames::Create(fConnection->shm(), fConnection->retired(), width, height, 2,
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
  // Drawn at the output's scale: the compositor shows it pixel for pixel.
  const int scale = fScale;
  if (scale != fBufferScale && fShownFrames->width() % scale == 0 && rows % scale == 0) {
    wl_surface_set_buffer_scale(fSurface, scale);
    fBufferScale = scale;
  }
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
  if (const int64_t now = NowNs(); IsStrip() && fQuietUntil - now < kQuietRenewNs) {
    // The scroll driver asks for the next frame well within this.
    fQuietUntil = now + kQuietNs;
    itimerspec at{};
    at.it_value.tv_sec = fQuietUntil / 1'000'000'000;
    at.it_value.tv_nsec = fQuietUntil % 1'000'000'000;
    timerfd_settime(fQuietTimer, TFD_TIMER_ABSTIME, &at, nullptr);
  }
}

void WaylandWindow::WaitForFrame(int64_t period_ns) {
  Drive();
  if (!fFrameCallback) return;
  // While the compositor answers, its frame paces the ticker. A strip it
  // does not answer for is one it does not show: the kit hears that it
  // cannot be seen and draws nothing until the answer comes. Other windows
  // are paced by the clock meanwhile.
  const int64_t wait = fFrameTimeouts >= 3 ? period_ns : 4 * period_ns;
  if (fConnection->WaitUntil([&] { return fFrameCallback == nullptr; }, NowNs() + wait)) {
    fFrameTimeouts = 0;
    return;
  }
  ++fFrameTimeouts;
  if (IsStrip()) SetUnseen(true);
}

void WaylandWindow::SetUnseen(bool unseen) {
  if (unseen == fUnseen) return;
  fUnseen = unseen;
  Event e;
  e.type = EventType::Visibility;
  e.seen = !unseen;
  Deliver(e);
}

void WaylandWindow::handle_frame_done(wl_callback* callback) {
  if (fFrameCallback == callback) {
    fFrameCallback = nullptr;
    fFrameTimeouts = 0;
    SetUnseen(false);
  }
  wl_callback_destroy(callback);
}

}  // namespace platform::wayland
