// Helpers for the X11 backend tests: running the X command-line tools
// (xdotool, xprop, xwininfo, xrandr, wmctrl) with a time limit, and pumping
// a native window's events until one of interest arrives.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Backend.h"

namespace xtools {

// True when DISPLAY is set (the tests skip otherwise).
bool HaveDisplay();
// True when a window manager has announced itself on the root window.
bool WindowManagerRunning();

// Runs a shell command (killed after `seconds`), returns its standard output.
std::string Run(const std::string& command, int seconds = 10, int* status = nullptr);

// The id of the window whose name is exactly `title`, waiting for it to be
// viewable; 0 when it does not come within a few seconds.
unsigned long FindWindow(const std::string& title);

// Map state and position of every window named `title`, for failure notes.
std::string DescribeWindows(const std::string& title);

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
// Absolute position and size, from xwininfo.
Geometry WindowGeometry(unsigned long id);
// xprop's line for one property of a window ("" when unset).
std::string Property(unsigned long id, const std::string& name);
// The integers of a CARDINAL property, in order.
std::vector<long> Cardinals(unsigned long id, const std::string& name);
// The window that has the input focus now (xdotool getwindowfocus).
unsigned long FocusedWindow();
// The pixels of a window as 0xRRGGBB, row by row, read back from the
// server (empty when the read fails).
std::vector<unsigned> WindowPixels(unsigned long id, int width, int height);

// Collects the window's events until `want` accepts one or the time runs
// out (bounded); every event seen is appended to `seen` when given.
bool WaitForEvent(platform::NativeWindow& window,
                  const std::function<bool(const platform::Event&)>& want, int timeout_ms,
                  std::vector<platform::Event>* seen = nullptr);
// Handles the window's events for a while (the focus fallback needs it).
void PumpFor(platform::NativeWindow& window, int ms, std::vector<platform::Event>* seen = nullptr);

// What the ticker asks for its strip: `width` pixels wide, 51 rows, at (0, y).
platform::WindowSpec StripSpec(const std::string& title, int y, int width = 1920);
// Shows the window and waits until the server has it mapped and named; its
// id, or 0 (with a test failure) when it never is.
unsigned long ShowAndFind(platform::NativeWindow& window, const std::string& title);

}  // namespace xtools
