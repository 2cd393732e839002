// The X11 backend on two monitors in one X screen: the primary one (1280 x
// 720) on the right of a larger one, at root (1920, 0). The kit's
// coordinates are the primary monitor's, so every window, click and strut
// lands on it, and windows follow it when it moves. Runs in the
// "twomonitors" session (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Backend.h"
#include "View.h"
#include "XTools.h"

namespace {

using platform::Event;
using platform::EventType;
using platform::NativeWindow;
using platform::WindowRole;
using platform::WindowSpec;

constexpr int kLeft = 1920;  // the primary monitor's corner in the root
constexpr int kWidth = 1280, kHeight = 720;

class X11MonitorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xtools::HaveDisplay()) GTEST_SKIP() << "DISPLAY is not set; run under scripts/xsession.sh";
    std::string error;
    display_ = platform::CreateX11Display(&error);
    ASSERT_TRUE(display_) << error;
    ASSERT_EQ(display_->ScreenFrame(), BRect(0, 0, kWidth - 1, kHeight - 1))
        << "not the two-monitor session: " << xtools::Run("xrandr --listmonitors");
  }

  std::unique_ptr<NativeWindow> MakeStrip(int y) {
    return display_->CreateWindow(xtools::StripSpec("Zentavo", y, kWidth));
  }

  // Pumps the window's events until the server has it at root (x, y).
  bool WaitPlaced(NativeWindow& window, unsigned long id, int x, int y,
                  std::vector<Event>* seen = nullptr) {
    for (int i = 0; i < 60; ++i) {
      xtools::PumpFor(window, 50, seen);
      const xtools::Geometry g = xtools::WindowGeometry(id);
      if (g.x == x && g.y == y) return true;
    }
    return false;
  }

  std::unique_ptr<platform::Display> display_;
};

TEST_F(X11MonitorsTest, StripSitsAndReservesOnThePrimaryMonitorAtEveryEdge) {
  auto strip = MakeStrip(669);
  ASSERT_TRUE(strip);
  const unsigned long id = xtools::ShowAndFind(*strip, "Zentavo");
  ASSERT_NE(id, 0u);
  EXPECT_NE(xtools::Property(id, "WM_NORMAL_HINTS").find("user specified location: 1920, 669"),
            std::string::npos);
  struct Step {
    int y;                       // in the kit's coordinates
    std::vector<long> partial;   // _NET_WM_STRUT_PARTIAL there (root coordinates)
  };
  // A bottom strut counts from the root's bottom (1080), below the monitor too.
  const Step steps[] = {
      {669, {0, 0, 0, 411, 0, 0, 0, 0, 0, 0, 1920, 3199}},
      {0, {0, 0, 51, 0, 0, 0, 0, 0, 1920, 3199, 0, 0}},
      {714, {0, 0, 0, 366, 0, 0, 0, 0, 0, 0, 1920, 3199}},  // parked: 6 rows on the monitor
      {669, {0, 0, 0, 411, 0, 0, 0, 0, 0, 0, 1920, 3199}},
  };
  for (const Step& step : steps) {
    strip->MoveTo(0, step.y);
    EXPECT_EQ(strip->Frame(), BRect(0, step.y, kWidth - 1, step.y + 50)) << step.y;
    EXPECT_TRUE(WaitPlaced(*strip, id, kLeft, step.y)) << step.y << ": at "
                                                       << xtools::WindowGeometry(id).x << ", "
                                                       << xtools::WindowGeometry(id).y;
    EXPECT_EQ(xtools::WindowGeometry(id).width, kWidth);
    EXPECT_EQ(xtools::Cardinals(id, "_NET_WM_STRUT_PARTIAL"), step.partial) << step.y;
  }
}

TEST_F(X11MonitorsTest, ClicksAndThePointerComeInTheMonitorsCoordinates) {
  auto strip = MakeStrip(669);
  ASSERT_TRUE(strip);
  ASSERT_NE(xtools::ShowAndFind(*strip, "Zentavo"), 0u);
  xtools::Run("xdotool mousemove 2000 700 click 1");
  std::vector<Event> seen;
  ASSERT_TRUE(xtools::WaitForEvent(
      *strip, [](const Event& e) { return e.type == EventType::MouseDown; }, 3000, &seen));
  EXPECT_EQ(seen.back().where, BPoint(80, 31));
  EXPECT_EQ(seen.back().screen_where, BPoint(80, 700));
  BPoint where;
  uint32 buttons = 0;
  xtools::Run("xdotool mousemove 2321 17");
  strip->QueryPointer(&where, &buttons);
  EXPECT_EQ(where, BPoint(401, 17));
  xtools::Run("xdotool mousemove 100 100");
  strip->QueryPointer(&where, &buttons);
  EXPECT_EQ(where, BPoint(100 - kLeft, 100)) << "left of the primary monitor";
}

TEST_F(X11MonitorsTest, PopUpsAndDialogsOpenOnThePrimaryMonitor) {
  auto strip = MakeStrip(669);
  ASSERT_TRUE(strip);
  ASSERT_NE(xtools::ShowAndFind(*strip, "Zentavo"), 0u);
  WindowSpec menu_params;
  menu_params.title = "menu";
  menu_params.frame = BRect(100, 579, 219, 668);  // 120 x 90, above the strip
  auto menu = strip->CreatePopup(menu_params);
  ASSERT_TRUE(menu);
  const unsigned long menu_id = xtools::ShowAndFind(*menu, "menu");
  ASSERT_NE(menu_id, 0u);
  EXPECT_EQ(menu->Frame(), menu_params.frame);
  const xtools::Geometry m = xtools::WindowGeometry(menu_id);
  EXPECT_EQ(m.x, kLeft + 100);
  EXPECT_EQ(m.y, 579);
  menu.reset();

  WindowSpec params;
  params.frame = BRect(0, 0, 399, 149);
  params.title = "ERROR";
  params.role = WindowRole::Dialog;
  auto dialog = display_->CreateWindow(params);
  ASSERT_TRUE(dialog);
  const unsigned long id = xtools::ShowAndFind(*dialog, "ERROR");
  ASSERT_NE(id, 0u);
  const xtools::Geometry g = xtools::WindowGeometry(id);
  EXPECT_EQ(g.x, kLeft + (kWidth - 400) / 2);
  EXPECT_EQ(g.y, (kHeight - 150) / 2);
}

// Monitors set with xrandr --setmonitor change without any event: the
// windows find out within a second or so, and keep their place on it.
TEST_F(X11MonitorsTest, WindowsFollowThePrimaryMonitorWhenItMoves) {
  auto strip = MakeStrip(669);
  ASSERT_TRUE(strip);
  const unsigned long id = xtools::ShowAndFind(*strip, "Zentavo");
  ASSERT_NE(id, 0u);

  struct Step {
    const char* command;
    int x, y;                   // the strip's root corner afterwards
    BRect screen;               // the kit's screen
    std::vector<long> partial;  // and its strut
  };
  const Step steps[] = {
      {"xrandr --delmonitor R && xrandr --setmonitor '*R' 1280/339x720/190+2560+360 none", 2560,
       360 + 669, BRect(0, 0, 1279, 719), {0, 0, 0, 51, 0, 0, 0, 0, 0, 0, 2560, 3839}},
      // Another monitor becomes the primary one: a larger screen, the same
      // place on it (the ticker's view re-docks at its next draw).
      {"xrandr --delmonitor L && xrandr --setmonitor '*L' 1920/508x1080/286+0+0 none", 0, 669,
       BRect(0, 0, 1919, 1079), {0, 0, 0, 411, 0, 0, 0, 0, 0, 0, 0, 1279}},
  };
  for (const Step& step : steps) {
    int status = -1;
    xtools::Run(std::string("sh -c \"") + step.command + "\" >/dev/null 2>&1", 10, &status);
    ASSERT_EQ(status, 0) << step.command;
    std::vector<Event> seen;
    EXPECT_TRUE(WaitPlaced(*strip, id, step.x, step.y, &seen))
        << step.command << ": at " << xtools::WindowGeometry(id).x << ", "
        << xtools::WindowGeometry(id).y;
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const Event& e) { return e.type == EventType::ScreenChanged; }))
        << step.command;
    EXPECT_EQ(display_->ScreenFrame(), step.screen) << step.command;
    EXPECT_EQ(strip->Frame(), BRect(0, 669, 1279, 719)) << step.command;
    EXPECT_EQ(xtools::Cardinals(id, "_NET_WM_STRUT_PARTIAL"), step.partial) << step.command;
  }
}

}  // namespace
