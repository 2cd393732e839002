// BWindow: a looper whose loop also waits on its native window's input, an
// invalidation wake-up and a pulse timer; the back buffer its views draw
// into; and presenting (with the kit's own border for the strip look).
//
// One loop turn, with the window locked: posted messages, native input,
// the scale under the window, the pulse, a pending FrameResized, then one
// Draw per invalidated view and a present of what changed.
//
// The scale is taken once a turn (NativeWindow::FollowScale), so that all of
// a frame is drawn at one scale and shown at it; BScreen::Scale answers the
// turn's scale on the window's thread. When it changes, nothing drawn at the
// old one stays: the frame is cleared and goes up with every view drawn
// again, even a view that draws nothing then (a parked strip).
//
// A window that cannot be seen (its backend says so) is neither drawn nor
// presented: its views stay marked, an invalidation wakes nobody, and the
// turn that hears it can be seen again draws every view at once. A view
// whose drawing stands still (SetDrawingStill) is likewise only marked,
// and drawn at the next turn that something else wakes. A screen change
// is drawn for all the same (and not presented): a view follows the
// screen from its Draw (the strip re-docks beside a panel that came over
// it).
#include "Window.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>

#include "BitmapPrivate.h"
#include "ModalWatch.h"
#include "Screen.h"
#include "ViewPrivate.h"
#include "WindowPrivate.h"

using platform::PixelRect;
using platform::Surface;
using platform::kit::Access;

namespace {
// The strip look's border, in pixels.
int BorderWidth() { return std::max(1, int(ScaledLength(1))); }
}  // namespace

namespace platform::kit {

struct WindowState {
  std::string title;
  window_look look = B_TITLED_WINDOW_LOOK;
  std::unique_ptr<NativeWindow> native;
  BRect frame;  // used only without a native window
  std::vector<uint32_t> back;    // the frame, unless the native side keeps it
  Surface nativeBack;            // the native window's own frame buffer, if any
  bool nativeBackBusy = false;   // presented since the last wait for the screen
  int width = 0, height = 0;
  std::vector<BView*> views;
  // What to present. One rectangle, even where a line of text leaves gaps
  // in it: a region of many costs the X server more than copying the gaps.
  PixelRect dirty;
  // The buffer the screen shows: the one presented last, which the kit
  // draws into again or has left for another. Null while the screen shows
  // nothing known of this frame (none presented since it was made).
  const uint32_t* onScreen = nullptr;
  int invalidateFd = -1;
  std::atomic<bool> invalidatePending{false};
  std::atomic<uint64_t> loopTurns{0};
  uint64_t presents = 0;  // frames put on the screen
  int pulseFd = -1;
  bigtime_t pulseRate = 500000;
  bigtime_t pulseDue = 0;  // system_time of the next pulse; its timer fires then
  bool shown = false;
  // Whether the native side can show anything of the window now. Written
  // by the window's thread; read by any that invalidates.
  std::atomic<bool> seen{true};
  bool drawUnseen = false;  // a screen change: the next turn draws, seen or not
  bool resizedPending = false;
  bool presentedOnce = false;
  float scale = 1;  // this turn's (NativeWindow::FollowScale), on the window's thread
  bool borderShown = false;  // the border has reached the screen since the frame was made
  // The last bitmap copied into the frame, while nothing else has written
  // where it went: the frame there holds that bitmap's pixels as they were
  // then (under the border), so that the next copy of it to the same place
  // need only copy what was drawn in the bitmap then or since.
  struct Copy {
    uint64_t bitmap = 0;  // serial; 0: none
    int x = 0, y = 0;
    PixelRect full;       // where it went, in the frame
    platform::DrawnArea drawn;  // the bitmap's drawn part then, in its own coordinates
  } lastCopy;
  platform::DrawnArea changed;  // CopyBitmap's own, kept so that frames reuse its storage
  // Where the window system has several buffers for the frame (the screen
  // reads one while the kit draws the next in another), each holds the
  // frame as it was when it was last drawn into. Nothing is copied when the
  // kit moves to another: what it lacks is brought from the one just left
  // (which holds the frame as presented) only where this frame's drawing
  // does not cover it anyway, and a bitmap copied again to the same place
  // need only bring what was drawn in the bitmap at that buffer's last copy
  // or since. Empty while the frame stays in one buffer.
  struct Buffer {
    const uint32_t* pixels = nullptr;
    Copy copy;                  // the last copy into this buffer (lastCopy is into the frame)
    platform::DrawnArea lacks;  // written into the others since it was left
  };
  std::vector<Buffer> buffers;
  size_t current = 0;           // in buffers
  platform::DrawnArea pending;  // what the buffer drawn into still lacks of `left`
  Surface left;                 // the buffer the kit moved from
  // Native events that came while a menu or an alert waited on this thread,
  // coalesced and bounded (Defer).
  std::deque<Event> deferred;
  size_t deferredExposes = 0;

  Surface surface() {
    return nativeBack.pixels ? nativeBack : Surface{back.data(), width, height, width};
  }
  // The frame, to draw into: the screen may still be reading the native
  // buffer from the last present.
  Surface writable() {
    const Surface s = overwritable();
    FillPending();
    return s;
  }
  // The frame, for a write that covers whatever it lacks where it goes
  // (CopyBitmap deals with `pending` itself).
  Surface overwritable() {
    if (nativeBackBusy) {
      nativeBackBusy = false;
      const Surface next = native->WaitFrameBuffer();
      if (next.pixels && next.pixels != nativeBack.pixels) MoveToBuffer(next);
    }
    return surface();
  }
  Copy& heldCopy() { return buffers.empty() ? lastCopy : buffers[current].copy; }
  void MoveToBuffer(const Surface& next) {
    FillPending();
    if (buffers.empty()) buffers.push_back({nativeBack.pixels, lastCopy, platform::DrawnArea(width)});
    size_t i = 0;
    while (i < buffers.size() && buffers[i].pixels != next.pixels) ++i;
    if (i == buffers.size()) {
      // New to the frame: it lacks all of it.
      buffers.push_back({next.pixels, {}, platform::DrawnArea(width)});
      buffers.back().lacks.Add(platform::Whole(next));
    }
    std::swap(pending, buffers[i].lacks);
    buffers[i].lacks.Clear();
    left = nativeBack;
    current = i;
    nativeBack = next;
  }
  // Brings what the buffer lacks from the one left, which holds the frame
  // as presented.
  void FillPending() {
    if (pending.Empty()) return;
    const Surface to = surface();
    Copy& held = heldCopy();
    pending.ForEachRect([&](const PixelRect& r) {
      platform::CopyPixels(to, 0, 0, left, r);
      if (!r.Intersect(held.full).Empty()) held.bitmap = 0;
    });
    pending.Clear();
  }
  // r was written into the buffer drawn into: the others lack it.
  void Wrote(const PixelRect& r) {
    for (size_t i = 0; i < buffers.size(); ++i)
      if (i != current) buffers[i].lacks.Add(r);
  }
  // The frame less the kit's border, for the look that has one.
  PixelRect Inside() const {
    if (look != B_BORDERED_WINDOW_LOOK) return {0, 0, width, height};
    const int b = BorderWidth();
    return {b, b, width - b, height - b};
  }
  // A frame of this size: the native buffer where there is one, else ours.
  void MakeFrame(int pw, int ph) {
    width = pw;
    height = ph;
    nativeBackBusy = false;
    borderShown = false;
    onScreen = nullptr;
    lastCopy = {};
    buffers.clear();
    pending = platform::DrawnArea(pw);
    left = {};
    nativeBack = native ? native->FrameBuffer(pw, ph) : Surface{};
    if (nativeBack.pixels) {
      std::vector<uint32_t>().swap(back);
    } else {
      nativeBack = {};
      back.assign(size_t(pw) * ph, 0u);
    }
  }
};

}  // namespace platform::kit

struct BWindow::Impl : platform::kit::WindowState {};

namespace {

thread_local BWindow* tCurrentWindow = nullptr;

constexpr uint32_t kBorderColor = platform::PackColor({96, 96, 96, 255});

int Round(float v) { return platform::RoundPixel(v); }

bool Transparent(rgb_color c) { return c == B_TRANSPARENT_COLOR; }

// A pulse may run up to this part of its period early, on a loop turn that
// something else woke (a frame, say): the thread then wakes once for both.
// Pulses keep their rate, since the next one is due a period after the
// last one's due time, not after when it ran.
constexpr bigtime_t kPulseEarlyDivisor = 4;

// Sets the pulse timer to fire once, at due (system_time's clock, which is
// CLOCK_MONOTONIC); setting it also drops an expiry not yet read.
void ArmPulseAt(int fd, bigtime_t due) {
  itimerspec timer{};
  timer.it_value.tv_sec = due / 1000000;
  timer.it_value.tv_nsec = (due % 1000000) * 1000;
  timerfd_settime(fd, TFD_TIMER_ABSTIME, &timer, nullptr);
}

void ArmPulse(platform::kit::WindowState& w) {
  if (w.pulseRate <= 0) {
    const itimerspec off{};
    timerfd_settime(w.pulseFd, 0, &off, nullptr);
    return;
  }
  w.pulseDue = system_time() + w.pulseRate;
  ArmPulseAt(w.pulseFd, w.pulseDue);
}

// Whether this loop turn runs the pulse; if so, the timer is set for the
// next one.
bool TakePulse(platform::kit::WindowState& w, bool timerFired) {
  if (w.pulseRate <= 0 || !w.shown) return false;
  const bigtime_t now = system_time();
  if (!timerFired && now < w.pulseDue - w.pulseRate / kPulseEarlyDivisor) return false;
  w.pulseDue += w.pulseRate;
  // Periods missed (a long draw, a stopped process) make one pulse, as a
  // periodic timer's expirations do.
  if (w.pulseDue <= now) w.pulseDue = now + w.pulseRate;
  ArmPulseAt(w.pulseFd, w.pulseDue);
  return true;
}

// An eventfd's one read takes its whole count.
void Drain(int fd) {
  uint64_t count;
  (void)!read(fd, &count, sizeof count);
}

}  // namespace

platform::kit::WindowState& platform::kit::Access::Of(const BWindow* window) {
  return *window->fImpl;
}

void platform::kit::Access::WakeAfterUnlock(BWindow* window, int fd) { window->WakeAfterUnlock(fd); }

namespace platform::kit {

BWindow* CurrentThreadWindow() { return tCurrentWindow; }

float TurnScale(BWindow* window) { return Access::Of(window).scale; }

Surface BackBuffer(BWindow* window) { return Access::Of(window).writable(); }

Surface BackBufferToOverwrite(BWindow* window) { return Access::Of(window).overwritable(); }

void MarkDirty(BWindow* window, const PixelRect& pixels) {
  WindowState& w = Access::Of(window);
  const PixelRect r = pixels.Intersect(Whole(w.surface()));
  if (r.Empty()) return;
  // Forgotten by its serial alone: the tiles' storage serves the next copy.
  if (w.lastCopy.bitmap && !r.Intersect(w.lastCopy.full).Empty()) w.lastCopy.bitmap = 0;
  for (WindowState::Buffer& b : w.buffers)
    if (b.copy.bitmap && !r.Intersect(b.copy.full).Empty()) b.copy.bitmap = 0;
  w.Wrote(r);
  w.dirty = w.dirty.Union(r);
}

namespace {

bool SameCopy(const WindowState::Copy& c, const BitmapState& bitmap, int x, int y,
              const PixelRect& full) {
  return bitmap.clean && c.bitmap == bitmap.serial && c.x == x && c.y == y && c.full == full;
}

void Remember(WindowState::Copy& c, const BitmapState& bitmap, int x, int y,
              const PixelRect& full) {
  c.bitmap = bitmap.clean ? bitmap.serial : 0;
  c.x = x;
  c.y = y;
  c.full = full;
  c.drawn = bitmap.drawn;  // copy-assigned: no allocation once sized
}

}  // namespace

void CopyBitmap(BWindow* window, const BitmapState& bitmap, int x, int y, const PixelRect& clip,
                const Surface& dst) {
  WindowState& w = Access::Of(window);
  // The kit's border goes over whatever lies under it at each present:
  // the bitmap's pixels there would never be seen, only make the frame
  // look changed.
  const PixelRect full = clip.Intersect(w.Inside());
  const Surface src{const_cast<uint32_t*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                    bitmap.width};
  WindowState::Copy& held = w.heldCopy();
  // What the buffer lacks within full comes with this copy. Anything else
  // it lacks is brought first, which forgets the held copy if it touches it.
  if (!w.pending.Empty()) {
    if (full.Intersect(w.pending.Bounds()) == w.pending.Bounds()) w.pending.Clear();
    else w.FillPending();
  }
  // Only pixels that change are written, and only those the screen does
  // not show already are presented: a frame that draws what is there
  // presents nothing. Where the screen shows this very buffer, what the
  // copy changes is what the screen lacks; before any frame of this size
  // is presented, the screen's pixels are unknown. The other buffers lack
  // all that is copied, changed here or not: they may hold older pixels.
  const bool shownHere = w.onScreen == dst.pixels;
  if (!w.onScreen) w.dirty = w.dirty.Union(full);
  auto copy = [&](const PixelRect& r) {
    if (r.Empty()) return;
    const PixelRect changed = CopyChangedPixels(dst, x, y, src, r);
    w.Wrote(r);
    if (shownHere) w.dirty = w.dirty.Union(changed);
  };
  auto moved = [&](const DrawnArea& a) {
    const PixelRect& b = a.Bounds();
    return PixelRect{b.x0 + x, b.y0 + y, b.x1 + x, b.y1 + y}.Intersect(full);
  };
  if (SameCopy(held, bitmap, x, y, full)) {
    // Outside what was drawn then and what is drawn now, both are 0.
    DrawnArea& changed = w.changed;
    changed = held.drawn;
    changed.Merge(bitmap.drawn);
    changed.ForEachRect([&](const PixelRect& d) {
      copy(PixelRect{d.x0 + x, d.y0 + y, d.x1 + x, d.y1 + y}.Intersect(full));
    });
  } else {
    copy(full);
  }
  if (&held != &w.lastCopy) {
    // The screen shows another buffer: what differs from it there, within
    // what can have changed since the last copy (which it shows, or which
    // drew what it shows), goes up.
    if (w.onScreen && !shownHere) {
      const PixelRect can = SameCopy(w.lastCopy, bitmap, x, y, full)
                                ? moved(w.lastCopy.drawn).Union(moved(bitmap.drawn))
                                : full;
      const Surface screen{const_cast<uint32_t*>(w.onScreen), dst.width, dst.height, dst.stride};
      w.dirty = w.dirty.Union(DifferingPixels(screen, x, y, src, can));
    }
    Remember(held, bitmap, x, y, full);
  }
  Remember(w.lastCopy, bitmap, x, y, full);
}

void Present(BWindow* window) {
  WindowState& w = Access::Of(window);
  // Unseen: what is dirty stays so, and goes with the first frame shown.
  if (w.dirty.Empty() || !w.native || !w.seen.load(std::memory_order_relaxed)) return;
  w.FillPending();
  Surface s = w.surface();
  if (w.look == B_BORDERED_WINDOW_LOOK) {
    // Drawn over whatever the frame got since; where nothing came, the
    // screen has it already.
    s = w.writable();
    const PixelRect all = Whole(s);
    const int border = BorderWidth();
    for (int e = 0; e < border; ++e)
      StrokePixels(s, {all.x0 + e, all.y0 + e, all.x1 - e, all.y1 - e}, all, kBorderColor);
    if (!w.borderShown) w.dirty = Whole(s);
    w.borderShown = true;
  }
  w.native->Present(s, ToRect(w.dirty));
  w.onScreen = s.pixels;
  ++w.presents;
  w.nativeBackBusy = w.nativeBack.pixels != nullptr;
  w.dirty = {};
  w.presentedOnce = true;
}

void Invalidate(BWindow* window, BView* view) {
  WindowState& w = Access::Of(window);
  Access::Of(view).invalid = true;
  // Marked only: the window's thread draws every view when it can be seen
  // again, so waking it now would be for nothing.
  if (!w.seen.load(std::memory_order_relaxed)) return;
  // Nor for a view whose drawing stands still: its Draw changes nothing
  // seen, and runs at the next turn something else wakes.
  if (Access::Of(view).still.load(std::memory_order_relaxed)) return;
  // A thread that invalidates with the window locked (the scroll thread)
  // wakes the window's thread as it unlocks, so that the woken thread does
  // not at once wait for the lock.
  if (!w.invalidatePending.exchange(true)) Access::WakeAfterUnlock(window, w.invalidateFd);
}

namespace {

// Keeps an event for the window's loop, as little of it as keeps its
// meaning: a motion right after a motion takes its place, an Expose while
// one waits adds nothing (one present of the last frame serves both), a
// Configure or a screen change right after its like takes its place. Past
// kMaxDeferred the oldest motion goes; keys, clicks and the rest are
// never dropped.
void Defer(WindowState& w, const Event& event) {
  std::deque<Event>& q = w.deferred;
  const bool same_as_last = !q.empty() && q.back().type == event.type;
  switch (event.type) {
    case EventType::MouseMoved:
    case EventType::Configure:
    case EventType::ScreenChanged:
      if (same_as_last) {
        q.back() = event;
        return;
      }
      break;
    case EventType::Expose:
      if (w.deferredExposes > 0) return;
      ++w.deferredExposes;
      break;
    default:
      break;
  }
  q.push_back(event);
  if (q.size() <= kMaxDeferred) return;
  const auto motion = std::find_if(q.begin(), q.end(), [](const Event& e) { return e.type == EventType::MouseMoved; });
  if (motion != q.end()) q.erase(motion);
}

}  // namespace

size_t DeferredEvents(BWindow* window) { return Access::Of(window).deferred.size(); }

uint64_t LoopTurns(BWindow* window) { return Access::Of(window).loopTurns.load(); }

ModalWatch::ModalWatch() : fWindow(CurrentThreadWindow()) {}

ModalWatch::~ModalWatch() {
  // The waits here consumed the loop's wake-ups; its next turn must look.
  if (fWindow) fWindow->Wake();
}

void ModalWatch::PollFds(pollfd* fds) const {
  WindowState* w = fWindow ? &Access::Of(fWindow) : nullptr;
  fds[0] = {fWindow ? fWindow->WakeFd() : -1, POLLIN, 0};
  fds[1] = {w && w->native ? w->native->EventFd() : -1, POLLIN, 0};
}

bool ModalWatch::QuitAsked() {
  if (!fWindow || fQuit) return fQuit;
  WindowState& w = Access::Of(fWindow);
  fWindow->ClearWake();
  Event event;
  while (w.native && w.native->NextEvent(&event)) {
    if (event.type == EventType::CloseRequest) fQuit = true;
    Defer(w, event);
  }
  if (fWindow->IsQueued(B_QUIT_REQUESTED) || fWindow->QuitPending()) fQuit = true;
  return fQuit;
}

}  // namespace platform::kit

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
                 uint32 workspaces)
    : BLooper(title), fImpl(std::make_unique<Impl>()) {
  Impl& w = *fImpl;
  w.title = title ? title : "";
  w.look = look;
  w.frame = frame;
  platform::WindowSpec params;
  params.frame = frame;
  params.title = w.title;
  params.look = look;
  params.feel = feel;
  params.flags = flags;
  params.workspaces = workspaces;
  params.scale = w.scale = BScreen().Scale();
  params.role = look == B_BORDERED_WINDOW_LOOK ? platform::WindowRole::Strip
                                             : platform::WindowRole::Normal;
  if (platform::Display* display = platform::OpenDisplay(nullptr)) w.native = display->CreateWindow(params);
  w.MakeFrame(std::max(1, frame.IntegerWidth() + 1), std::max(1, frame.IntegerHeight() + 1));
  w.invalidateFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  w.pulseFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

// The window owns its views; it goes with its native window.
BWindow::~BWindow() {
  for (BView* view : fImpl->views) {
    Access::Of(view).window = nullptr;
    delete view;
  }
  fImpl->views.clear();
  fImpl->native.reset();
  fImpl->nativeBack = {};
  if (fImpl->invalidateFd >= 0) close(fImpl->invalidateFd);
  if (fImpl->pulseFd >= 0) close(fImpl->pulseFd);
}

void BWindow::Show() {
  Impl& w = *fImpl;
  if (w.native) w.native->Show();
  if (w.shown) return;
  w.shown = true;
  for (BView* view : w.views) platform::kit::Invalidate(this, view);
  ArmPulse(w);
  Run();
}

void BWindow::MoveTo(float x, float y) {
  Impl& w = *fImpl;
  if (w.native) w.native->MoveTo(Round(x), Round(y));
  else w.frame.OffsetTo(float(Round(x)), float(Round(y)));
}

// ResizeTo(w, h) makes the window w + 1 by h + 1 pixels.
void BWindow::ResizeTo(float width, float height) {
  Impl& w = *fImpl;
  const int pw = std::max(1, Round(width) + 1), ph = std::max(1, Round(height) + 1);
  if (pw == w.width && ph == w.height) return;
  if (w.native) w.native->ResizeTo(pw, ph);
  else {
    w.frame.right = w.frame.left + float(pw - 1);
    w.frame.bottom = w.frame.top + float(ph - 1);
  }
  Resized(pw, ph);
}

void BWindow::Resized(int pw, int ph) {
  Impl& w = *fImpl;
  if (pw == w.width && ph == w.height) return;
  const int dw = pw - w.width, dh = ph - w.height;
  // What the old frame showed stays in the new one's top-left corner.
  const Surface old = w.writable();
  const int rows = std::min(ph, w.height), cols = std::min(pw, w.width);
  std::vector<uint32_t> kept(size_t(rows) * cols);
  for (int y = 0; y < rows; ++y)
    std::memcpy(kept.data() + size_t(y) * cols, old.pixels + size_t(y) * old.stride, size_t(cols) * 4);
  w.MakeFrame(pw, ph);
  const Surface fresh = w.surface();
  for (int y = 0; y < rows; ++y)
    std::memcpy(fresh.pixels + size_t(y) * fresh.stride, kept.data() + size_t(y) * cols, size_t(cols) * 4);
  w.dirty = {};
  for (BView* view : w.views) {
    platform::kit::ViewState& v = Access::Of(view);
    if (v.resizingMode == B_FOLLOW_ALL_SIDES) {
      v.frame.right += float(dw);
      v.frame.bottom += float(dh);
      view->FrameResized(v.frame.Width(), v.frame.Height());
    }
    platform::kit::Invalidate(this, view);
  }
  w.resizedPending = true;
}

BRect BWindow::Frame() const {
  return fImpl->native ? fImpl->native->Frame() : fImpl->frame;
}

BRect BWindow::Bounds() const {
  return BRect(0, 0, float(fImpl->width - 1), float(fImpl->height - 1));
}

const char* BWindow::Title() const { return fImpl->title.c_str(); }

void BWindow::AddChild(BView* view) {
  if (!view) return;
  platform::kit::ViewState& v = Access::Of(view);
  if (v.window || v.bitmap) return;
  v.window = this;
  fImpl->views.push_back(view);
  platform::kit::Invalidate(this, view);
}

void BWindow::SetPulseRate(bigtime_t rate) {
  fImpl->pulseRate = std::max<bigtime_t>(0, rate);
  if (fImpl->shown) ArmPulse(*fImpl);
}

bigtime_t BWindow::PulseRate() const { return fImpl->pulseRate; }

uint64 BWindow::FramesPresented() const { return fImpl->presents; }

void BWindow::Quit() { BLooper::Quit(); }

bool BWindow::QuitRequested() { return BLooper::QuitRequested(); }

void BWindow::MessageReceived(BMessage* message) { BLooper::MessageReceived(message); }

void BWindow::DispatchMessage(BMessage* message) { BLooper::DispatchMessage(message); }

void BWindow::FrameResized(float, float) {}

platform::NativeWindow* BWindow::Native() const { return fImpl->native.get(); }

bool BWindow::NextEvent(platform::Event* event) {
  Impl& w = *fImpl;
  if (!w.deferred.empty()) {
    *event = w.deferred.front();
    w.deferred.pop_front();
    if (event->type == platform::EventType::Expose) --w.deferredExposes;
    return true;
  }
  return w.native && w.native->NextEvent(event);
}

void BWindow::HandleEvent(const platform::Event& event) {
  Impl& w = *fImpl;
  switch (event.type) {
    case platform::EventType::KeyDown: {
      BMessage message(B_KEY_DOWN);
      message.AddInt32("raw_char", event.raw_char);
      DispatchMessage(&message);
      break;
    }
    case platform::EventType::MouseDown: {
      // The last view added lies on top.
      for (auto it = w.views.rbegin(); it != w.views.rend(); ++it) {
        const BRect frame = Access::Of(*it).frame;
        if (!frame.Contains(event.where)) continue;
        platform::kit::ViewState& view = Access::Of(*it);
        view.pressWhere = BPoint(event.where.x - frame.left, event.where.y - frame.top);
        view.pressButtons = event.buttons;
        view.inMouseDown = true;
        (*it)->MouseDown(view.pressWhere);
        view.inMouseDown = false;
        break;
      }
      break;
    }
    case platform::EventType::Expose:
      if (!w.seen.load(std::memory_order_relaxed)) break;  // drawn anew once seen
      if (w.presentedOnce) {
        w.dirty = platform::Whole(w.surface());
        platform::kit::Present(this);
      } else {
        for (BView* view : w.views) platform::kit::Invalidate(this, view);
      }
      break;
    case platform::EventType::Configure:
      Resized(std::max(1, event.frame.IntegerWidth() + 1), std::max(1, event.frame.IntegerHeight() + 1));
      break;
    case platform::EventType::CloseRequest:
      PostMessage(B_QUIT_REQUESTED);
      break;
    case platform::EventType::ScreenChanged:
      w.drawUnseen = true;
      for (BView* view : w.views) platform::kit::Invalidate(this, view);
      break;
    case platform::EventType::Visibility:
      if (event.seen == w.seen.load(std::memory_order_relaxed)) break;
      w.seen.store(event.seen);
      // What the screen shows now may be anything (a compositor drops what
      // it kept of a covered window): the whole frame goes up again.
      if (event.seen) {
        w.dirty = platform::Whole(w.surface());
        w.borderShown = false;
        for (BView* view : w.views) platform::kit::Invalidate(this, view);
      }
      break;
    case platform::EventType::MouseUp:
    case platform::EventType::MouseMoved:
      break;
  }
}

void BWindow::FollowScale() {
  Impl& w = *fImpl;
  platform::Display* display = w.native ? nullptr : platform::OpenDisplay(nullptr);
  float scale = w.native ? w.native->FollowScale() : display ? display->Scale() : 1.0f;
  if (!(scale > 0)) scale = 1;
  if (scale == w.scale) return;
  w.scale = scale;
  const Surface s = w.writable();
  platform::FillPixels(s, platform::Whole(s), platform::Whole(s), 0u);
  platform::kit::MarkDirty(this, platform::Whole(s));
  w.borderShown = false;
  for (BView* view : w.views) platform::kit::Invalidate(this, view);
}

void BWindow::DrawInvalid() {
  Impl& w = *fImpl;
  // Drained before the flag drops: a wake-up written after the drain is
  // one an Invalidate made after it, never one this draw already covers.
  Drain(w.invalidateFd);
  w.invalidatePending.store(false);
  const bool drawUnseen = std::exchange(w.drawUnseen, false);
  if (!w.seen.load(std::memory_order_relaxed) && !drawUnseen) return;
  for (size_t i = 0; i < w.views.size() && !QuitPending(); ++i) {
    BView* view = w.views[i];
    platform::kit::ViewState& v = Access::Of(view);
    if (!v.invalid.exchange(false)) continue;
    if (!Transparent(v.viewColor)) {
      const PixelRect r = platform::ToPixels(v.frame);
      const Surface s = w.writable();
      platform::FillPixels(s, r, platform::Whole(s), platform::PackColor(v.viewColor));
      platform::kit::MarkDirty(this, r);
    }
    view->Draw(view->Bounds());
    platform::kit::Present(this);
  }
}

void BWindow::Loop() {
  Impl& w = *fImpl;
  tCurrentWindow = this;
  while (!QuitPending()) {
    pollfd fds[4] = {{WakeFd(), POLLIN, 0},
                     {w.invalidateFd, POLLIN, 0},
                     {w.pulseFd, POLLIN, 0},
                     {w.native ? w.native->EventFd() : -1, POLLIN, 0}};
    if (interruptible_poll(fds, 4, -1) < 0 && errno != EINTR) break;
    w.loopTurns.fetch_add(1, std::memory_order_relaxed);
    if (!Lock()) break;
    // Fds the poll found idle are left unread: one written since wakes the
    // next poll at once.
    if (fds[0].revents) ClearWake();
    while (!QuitPending()) {
      std::unique_ptr<BMessage> message = NextMessage();
      if (!message) break;
      DispatchMessage(message.get());
    }
    // The native side is read only when its fd says there is something
    // (or events wait from a menu or an alert): no read per frame.
    platform::Event event;
    if (fds[3].revents || !w.deferred.empty())
      while (!QuitPending() && NextEvent(&event)) HandleEvent(event);
    if (!QuitPending()) FollowScale();
    if (!QuitPending() && TakePulse(w, fds[2].revents != 0)) {
      for (size_t i = 0; i < w.views.size() && !QuitPending(); ++i)
        if (w.views[i]->Flags() & B_PULSE_NEEDED) w.views[i]->Pulse();
    }
    if (!QuitPending() && w.resizedPending) {
      w.resizedPending = false;
      FrameResized(float(w.width - 1), float(w.height - 1));
    }
    if (!QuitPending()) DrawInvalid();
    Unlock();
  }
  if (w.native) w.native->Hide();
  tCurrentWindow = nullptr;
}
