// A fixture for end-to-end tests of the strip on a desktop: one of the two
// programs (the test's parameter) against our quote server's fixed quotes,
// its strip found, and the user's ways with it (keys, clicks, the menu).
// Geometry is in root coordinates, as xwininfo gives it.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Harness.h"

namespace e2e {

class StripTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override;

  // Starts the program with a symbol file of fixed quotes beside it and
  // waits for its strip to be shown; env adds to the program's environment.
  void Launch(std::map<std::string, std::string> env = {});

  // Polls the strip's geometry until pred holds (the window manager and our
  // next draw take a moment); the last geometry seen.
  template <typename Pred>
  Geometry WaitGeometry(Pred pred, int timeout_ms = 3000) {
    Geometry g;
    for (int waited = 0; waited <= timeout_ms; waited += 25) {
      if (auto now = window_geometry(id_)) {
        g = *now;
        if (pred(g)) return g;
      }
      sleep_ms(25);
    }
    return g;
  }
  Geometry WaitAt(int x, int y, int height = 51, int timeout_ms = 3000) {
    return WaitGeometry([&](const Geometry& g) { return g.x == x && g.y == y && g.height == height; },
                        timeout_ms);
  }

  void Key(const std::string& keys);
  // A click of this button at a root point.
  void Click(int x, int y, int button);
  // The middle button gives the strip the keyboard and opens no menu;
  // waits (5 s at most) until it has it.
  void FocusStrip(const Geometry& strip);
  // The window that has the keyboard, as xdotool names windows.
  std::string FocusedWindow();
  // The strip's cardinal property, values in order.
  std::vector<long> Cardinals(const std::string& property);

  Geometry root_;
  std::unique_ptr<QuoteServer> server_;
  std::unique_ptr<TickerInstall> install_;
  std::unique_ptr<Child> ticker_;
  std::string id_;
};

// Test names for the two programs: Thread and Pulse.
inline std::string ProgramName(const ::testing::TestParamInfo<const char*>& info) {
  return std::string(info.param) == "zentavo" ? "Thread" : "Pulse";
}

}  // namespace e2e
