// The test control API of the headless backend (see HeadlessControl.h).
#include "HeadlessControl.h"

#include <chrono>
#include <thread>

#include "KitRegistry.h"
#include "HeadlessScreen.h"
#include "HeadlessWindow.h"

namespace platform::headless {

namespace {

using Clock = std::chrono::steady_clock;

WindowInfo InfoOf(const WindowRecord& r) {
  return {r.id, r.params.title, r.frame, r.params.role, r.visible, r.presents, r.presentedScale,
          r.damage};
}

// Waits on the screen's changes until pred holds or the time is up.
template <typename Pred>
bool WaitScreen(int timeout_ms, Pred pred) {
  Screen& screen = Screen::Get();
  std::unique_lock<std::mutex> hold(screen.lock);
  return screen.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), pred);
}

// Polls (for state kept outside the screen: alerts and menus).
template <typename Pred>
bool Poll(int timeout_ms, Pred pred) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int IdOf(NativeWindow* window) {
  auto* headless = dynamic_cast<HeadlessWindow*>(window);
  return headless ? headless->Id() : 0;
}

BPoint Center(const BRect& r) { return BPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Runs f(screen, window) with the screen locked, when the window is there.
template <typename F>
bool WithWindow(int id, F f) {
  if (!Active()) return false;
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  auto target = screen.FindLocked(id);
  if (!target) return false;
  f(screen, target);
  return true;
}

// Queues an event of `type` for the window.
bool Push(int id, EventType type) {
  return WithWindow(id, [&](Screen& screen, const std::shared_ptr<WindowRecord>& target) {
    Event e;
    e.type = type;
    screen.PushLocked(*target, e);
  });
}

// Delivers pointer input to the window, or to the pop-up holding the grab.
bool Pointer(int id, EventType type, BPoint where, uint32 buttons) {
  return WithWindow(id, [&](Screen& screen, std::shared_ptr<WindowRecord> target) {
    Event e;
    e.type = type;
    e.screen_where = BPoint(target->frame.left + where.x, target->frame.top + where.y);
    e.buttons = buttons;
    if (auto grab = screen.GrabLocked()) target = grab;
    e.where = BPoint(e.screen_where.x - target->frame.left, e.screen_where.y - target->frame.top);
    screen.PushLocked(*target, e);
  });
}

// Tells every window but the pop-ups of the screen's size and scale as
// they are now (with the screen locked).
void TellScreenChangedLocked(Screen& screen) {
  Event e;
  e.type = EventType::ScreenChanged;
  e.frame = screen.frame;
  for (auto& w : screen.windows)
    if (w->params.role != WindowRole::PopupMenu) screen.PushLocked(*w, e);
  screen.changed.notify_all();
}

}  // namespace

bool Active() { return IsHeadless(OpenDisplay(nullptr)); }

std::vector<WindowInfo> Windows() {
  std::vector<WindowInfo> out;
  if (!Active()) return out;
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  for (auto& w : screen.windows) out.push_back(InfoOf(*w));
  return out;
}

std::optional<WindowInfo> Window(int id) {
  if (!Active()) return std::nullopt;
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  auto w = screen.FindLocked(id);
  if (!w) return std::nullopt;
  return InfoOf(*w);
}

namespace {
// Waits for a shown window whose parameters match.
template <typename Match>
std::optional<WindowInfo> WaitForShown(int timeout_ms, Match match) {
  if (!Active()) return std::nullopt;
  std::optional<WindowInfo> found;
  WaitScreen(timeout_ms, [&] {
    for (auto& w : Screen::Get().windows) {
      if (w->visible && match(w->params)) {
        found = InfoOf(*w);
        return true;
      }
    }
    return false;
  });
  return found;
}
}  // namespace

std::optional<WindowInfo> WaitForWindow(const std::string& title, int timeout_ms) {
  return WaitForShown(timeout_ms, [&](const WindowSpec& p) { return p.title == title; });
}

std::optional<WindowInfo> WaitForRole(WindowRole role, int timeout_ms) {
  return WaitForShown(timeout_ms, [&](const WindowSpec& p) { return p.role == role; });
}

bool WaitForWindowGone(int id, int timeout_ms) {
  if (!Active()) return false;
  return WaitScreen(timeout_ms, [&] {
    auto w = Screen::Get().FindLocked(id);
    return !w || !w->visible;
  });
}

bool WaitForPresent(int id, uint64_t after, int timeout_ms) {
  if (!Active()) return false;
  return WaitScreen(timeout_ms, [&] {
    auto w = Screen::Get().FindLocked(id);
    return w && w->presents > after;
  });
}

BRect ScreenFrame() {
  if (!Active()) return BRect();
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  return screen.frame;
}

void SetScreenSize(int width, int height) {
  if (!Active()) return;
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  screen.frame = BRect(0, 0, float(width - 1), float(height - 1));
  TellScreenChangedLocked(screen);
}

void SetScale(float scale) {
  if (!Active() || scale <= 0) return;
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  screen.scale = scale;
  TellScreenChangedLocked(screen);
}

bool SendKey(int id, int32 raw_char) {
  return WithWindow(id, [&](Screen& screen, std::shared_ptr<WindowRecord> target) {
    if (auto grab = screen.GrabLocked()) target = grab;
    Event e;
    e.type = EventType::KeyDown;
    e.raw_char = raw_char;
    screen.PushLocked(*target, e);
  });
}

bool MouseDown(int id, BPoint where, uint32 buttons) {
  return Pointer(id, EventType::MouseDown, where, buttons);
}

bool MouseUp(int id, BPoint where, uint32 buttons_after) {
  return Pointer(id, EventType::MouseUp, where, buttons_after);
}

bool MouseMove(int id, BPoint where, uint32 buttons) {
  return Pointer(id, EventType::MouseMoved, where, buttons);
}

bool Click(int id, BPoint where, uint32 buttons) {
  return MouseDown(id, where, buttons) && MouseUp(id, where, 0);
}

bool RequestClose(int id) { return Push(id, EventType::CloseRequest); }

size_t PendingEvents(int id) {
  if (!Active()) return 0;
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  auto target = screen.FindLocked(id);
  return target ? target->queue.size() : 0;
}

bool SetSeen(int id, bool seen) {
  return WithWindow(id, [&](Screen& screen, const std::shared_ptr<WindowRecord>& target) {
    Event e;
    e.type = EventType::Visibility;
    e.seen = seen;
    screen.PushLocked(*target, e);
  });
}

bool MoveResize(int id, BRect frame) {
  return WithWindow(id, [&](Screen& screen, const std::shared_ptr<WindowRecord>& target) {
    target->frame = frame;
    Event e;
    e.type = EventType::Configure;
    e.frame = frame;
    screen.PushLocked(*target, e);
    screen.changed.notify_all();
  });
}

bool Expose(int id) { return Push(id, EventType::Expose); }

bool WaitForInputTaken(int id, int timeout_ms) {
  if (!Active()) return false;
  return WaitScreen(timeout_ms, [&] {
    auto w = Screen::Get().FindLocked(id);
    return !w || w->queue.empty();
  });
}

std::vector<Presented> PresentHistory(int id) {
  if (!Active()) return {};
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  auto w = screen.FindLocked(id);
  if (!w) return {};
  return std::vector<Presented>(w->history.begin(), w->history.end());
}

Pixels WindowPixels(int id) {
  Pixels p;
  if (!Active()) return p;
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  auto w = screen.FindLocked(id);
  if (!w) return p;
  p.width = w->presentedWidth;
  p.height = w->presentedHeight;
  p.data = w->presented;
  return p;
}

std::vector<AlertInfo> Alerts() {
  std::vector<AlertInfo> out;
  if (!Active()) return out;
  kit::WithOpenAlerts([&](const std::vector<kit::OpenAlert>& alerts) {
    for (const kit::OpenAlert& a : alerts) out.push_back({IdOf(a.window), a.title, a.text, a.buttons});
  });
  return out;
}

std::optional<AlertInfo> WaitForAlert(int timeout_ms) {
  std::optional<AlertInfo> found;
  if (!Active()) return found;
  Poll(timeout_ms, [&] {
    auto alerts = Alerts();
    if (alerts.empty()) return false;
    found = alerts.front();
    return true;
  });
  return found;
}

bool PressAlertButton(int window, int index) {
  if (!Active()) return false;
  std::optional<BPoint> button;
  kit::WithOpenAlerts([&](const std::vector<kit::OpenAlert>& alerts) {
    for (const kit::OpenAlert& a : alerts) {
      if (IdOf(a.window) != window) continue;
      if (index >= 0 && index < int(a.buttonFrames.size())) button = Center(a.buttonFrames[size_t(index)]);
      return;
    }
  });
  return button && Click(window, *button, 1);
}

std::optional<MenuInfo> WaitForMenu(int timeout_ms) {
  std::optional<MenuInfo> found;
  if (!Active()) return found;
  Poll(timeout_ms, [&] {
    kit::WithOpenMenus([&](const std::vector<kit::OpenMenu>& menus) {
      if (!menus.empty())
        found = MenuInfo{IdOf(menus.front().window), menus.front().labels, menus.front().itemFrames};
    });
    return found.has_value();
  });
  return found;
}

bool ClickMenuItem(const MenuInfo& menu, int index) {
  if (index < 0 || index >= int(menu.frames.size())) return false;
  return Click(menu.window, Center(menu.frames[size_t(index)]), 1);
}

}  // namespace platform::headless
