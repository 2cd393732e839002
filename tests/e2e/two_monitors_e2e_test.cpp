// Two monitors in one X screen, the primary one (1280 x 720) on the right
// of a larger one, at root (1920, 0): the strip, its reserved edge, its
// menu and its alerts all belong on the primary monitor. Runs in the
// "twomonitors" session (see tests/CMakeLists.txt).
#include "StripTest.h"

using namespace e2e;

namespace {

constexpr int kLeft = 1920, kWidth = 1280, kHeight = 720;

class TwoMonitorsE2E : public StripTest {};

bool on_primary(const Geometry& g) {
  return g.x >= kLeft && g.x + g.width <= kLeft + kWidth && g.y >= 0 && g.y + g.height <= kHeight;
}

std::string describe(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
         std::to_string(g.y);
}

TEST_P(TwoMonitorsE2E, StripMenuAlertsAndKeysStayOnThePrimaryMonitor) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const int bottom = kHeight - 51;
  Geometry strip = WaitAt(kLeft, bottom);
  EXPECT_EQ(describe(strip), describe({kLeft, bottom, kWidth, 51}));
  // The strut counts from the root's bottom edge, 1080 rows down.
  EXPECT_EQ(Cardinals("_NET_WM_STRUT_PARTIAL"),
            (std::vector<long>{0, 0, 0, 1080 - bottom, 0, 0, 0, 0, 0, 0, kLeft, kLeft + kWidth - 1}));

  // The menu opens at the click, upwards since the strip is at the bottom.
  const int click_x = kLeft + 300, click_y = bottom + 25;
  Click(click_x, click_y, 1);
  auto menu = find_window("^fPopUp$", 3000);
  ASSERT_TRUE(menu.has_value()) << "no menu";
  const Geometry m = window_geometry(*menu).value_or(Geometry{});
  EXPECT_EQ(m.x, click_x) << describe(m);
  EXPECT_EQ(m.y + m.height - 1, click_y) << describe(m);
  EXPECT_TRUE(on_primary(m)) << describe(m);

  // About, from the menu: its alert is centred on the primary monitor.
  sh("xdotool mousemove " + std::to_string(kLeft + 900) + " 300");
  sleep_ms(150);
  Key("Down Down Return");
  auto about = find_window("^HI$", 3000);
  ASSERT_TRUE(about.has_value()) << "no About box";
  const Geometry a = window_geometry(*about).value_or(Geometry{});
  EXPECT_TRUE(on_primary(a)) << describe(a);
  EXPECT_NEAR(a.x + a.width / 2, kLeft + kWidth / 2, 2) << describe(a);
  sh("xdotool windowactivate --sync " + *about + " key Return");
  for (int i = 0; i < 100 && !find_windows("^HI$").empty(); ++i) sleep_ms(20);

  FocusStrip(strip);
  struct Step {
    const char* key;
    int y;
    std::vector<long> strut;
  };
  const Step steps[] = {
      {"Up", 0, {0, 0, 51, 0, 0, 0, 0, 0, kLeft, kLeft + kWidth - 1, 0, 0}},
      {"Right", kHeight - 6, {0, 0, 0, 1080 - (kHeight - 6), 0, 0, 0, 0, 0, 0, kLeft, kLeft + kWidth - 1}},
      {"Down", bottom, {0, 0, 0, 1080 - bottom, 0, 0, 0, 0, 0, 0, kLeft, kLeft + kWidth - 1}},
  };
  for (const Step& step : steps) {
    Key(step.key);
    strip = WaitAt(kLeft, step.y);
    EXPECT_EQ(describe(strip), describe({kLeft, step.y, kWidth, 51})) << step.key;
    EXPECT_EQ(Cardinals("_NET_WM_STRUT_PARTIAL"), step.strut) << step.key;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, TwoMonitorsE2E, ::testing::Values("zentavo", "zentavo-pulse"),
                         ProgramName);

}  // namespace
