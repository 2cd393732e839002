// Test control of the headless backend (ZENTAVO_BACKEND=headless): the
// windows on the in-memory screen, input injected the way a user would give
// it, the pixels each window presented last, and the open alerts and menus.
//
// Every call is safe from any thread. When the process's display is not the
// headless one, Active() is false and the calls do nothing (tests that need
// this API skip themselves then).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Backend.h"

namespace platform::headless {

bool Active();

struct WindowInfo {
  int id = 0;
  std::string title;
  BRect frame;
  WindowRole role = WindowRole::Normal;
  bool visible = false;
  uint64_t presents = 0;  // how many frames it has presented
  float presentedScale = 0;  // the scale its last present was shown at
  BRect damage;              // what the last of them said had changed
};

std::vector<WindowInfo> Windows();
std::optional<WindowInfo> Window(int id);
// Waits (at most timeout_ms) for a shown window with this title.
std::optional<WindowInfo> WaitForWindow(const std::string& title, int timeout_ms);
// Waits for a shown window of this role (pop-up menus have no title).
std::optional<WindowInfo> WaitForRole(WindowRole role, int timeout_ms);
// Waits until the window is hidden or destroyed.
bool WaitForWindowGone(int id, int timeout_ms);
// Waits until the window has presented more than `after` frames.
bool WaitForPresent(int id, uint64_t after, int timeout_ms);

BRect ScreenFrame();
// Changes the screen's size; every window hears of it.
void SetScreenSize(int width, int height);
// Changes the screen's scale (device pixels per 96-dpi pixel), as a new
// Xft.dpi or output scale would; every window hears of it.
void SetScale(float scale);

// Input. Points are in the window's coordinates. While a pop-up menu is
// shown it holds the grab: keys and pointer input go to it (and points
// outside it mean a click outside). False for an unknown window.
bool SendKey(int id, int32 raw_char);
bool MouseDown(int id, BPoint where, uint32 buttons = 1);
bool MouseUp(int id, BPoint where, uint32 buttons_after = 0);
bool MouseMove(int id, BPoint where, uint32 buttons = 0);
bool Click(int id, BPoint where, uint32 buttons = 1);  // down, then up
// The window manager's close button.
bool RequestClose(int id);
// The window manager moving or resizing the window.
bool MoveResize(int id, BRect frame);
// The window system asking the window for its pixels again.
bool Expose(int id);
// Waits until the window has taken all the input sent to it so far.
bool WaitForInputTaken(int id, int timeout_ms);

// Whether any of the window can be seen (covered by another program's
// window, say), as a window system reports it.
bool SetSeen(int id, bool seen);
// Events given to the window that it has not taken yet (a window takes
// them with its lock held, so once this is 0 the lock's next holder comes
// after their handling).
size_t PendingEvents(int id);

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> data;  // bytes blue, green, red, alpha
  uint32_t Rgb(int x, int y) const { return data[size_t(y) * width + x] & 0xffffff; }
  uint8_t Alpha(int x, int y) const { return uint8_t(data[size_t(y) * width + x] >> 24); }
};
// The frame the window presented last (empty before its first present).
Pixels WindowPixels(int id);

// One present as the screen showed it: the how-manieth, at what scale and
// size.
struct Presented {
  uint64_t number = 0;
  float scale = 0;
  int width = 0, height = 0;
};
// The window's last presents (at most kPresentHistory), oldest first.
constexpr size_t kPresentHistory = 64;
std::vector<Presented> PresentHistory(int id);

struct AlertInfo {
  int window = 0;
  std::string title, text;
  std::vector<std::string> buttons;
};
std::vector<AlertInfo> Alerts();
std::optional<AlertInfo> WaitForAlert(int timeout_ms);
// A click on the alert's button.
bool PressAlertButton(int window, int index);

struct MenuInfo {
  int window = 0;
  std::vector<std::string> items;  // "" for a separator
  std::vector<BRect> frames;       // in the menu window's coordinates
};
std::optional<MenuInfo> WaitForMenu(int timeout_ms);
// A click on the item of the open menu.
bool ClickMenuItem(const MenuInfo& menu, int index);

}  // namespace platform::headless
