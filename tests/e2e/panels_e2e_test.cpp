// Beside the desktop's own panel: the strip docks next to it, never over
// it, and reserves its rows together with the panel's; parked, it leaves
// the panel whole. The same tests run under fluxbox (a toolbar
// with no strut, seen only in the work area), IceWM (a task bar with a
// plain _NET_WM_STRUT) and openbox with tint2 (_NET_WM_STRUT_PARTIAL); see
// tests/CMakeLists.txt for the sessions.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "SessionPanels.h"
#include "StripTest.h"

using namespace e2e;

namespace {

// The rows the work area leaves out at the root's bottom: the panel's, as
// the window manager sees them before the strip is there.
int ReservedAtTheBottom(const Geometry& root) {
  const std::string line = sh("xprop -root _NET_WORKAREA 2>/dev/null");
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return -1;
  std::istringstream in(line.substr(eq + 1));
  long v[4];
  char comma;
  in >> v[0] >> comma >> v[1] >> comma >> v[2] >> comma >> v[3];
  if (!in) return -1;
  return root.height - static_cast<int>(v[1] + v[3]);
}

class PanelsE2E : public StripTest {};

TEST_P(PanelsE2E, TheStripDocksAboveThePanelAndReservesBoth) {
  const int panel = ReservedAtTheBottom(root_);
  ASSERT_GT(panel, 0) << "the session has no panel at the bottom";
  ASSERT_LT(panel, 100);
  ASSERT_NO_FATAL_FAILURE(Launch());
  const int bottom = root_.height - panel - 1;  // the last row above the panel

  struct Step {
    const char* key;
    int y, height;
    long strut_top, strut_bottom;
  };
  const Step steps[] = {
      {nullptr, bottom - 50, 51, 0, panel + 51},  // as it starts
      {"Up", 0, 51, 51, 0},
      {"Right", bottom - 5, 51, 0, panel + 6},  // parked: 6 rows above the panel
      {"Down", bottom - 50, 51, 0, panel + 51},
  };
  for (const Step& step : steps) {
    const char* what = step.key ? step.key : "start";
    if (step.key) {
      if (step.key == std::string("Up")) FocusStrip(WaitAt(0, bottom - 50));
      Key(step.key);
    }
    const Geometry strip = WaitAt(0, step.y, step.height);
    EXPECT_EQ(strip.y, step.y) << what;
    EXPECT_EQ(strip.height, step.height) << what;
    EXPECT_EQ(strip.width, root_.width) << what;
    std::vector<long> strut;
    for (int waited = 0; waited < 3000; waited += 50) {
      strut = Cardinals("_NET_WM_STRUT_PARTIAL");
      if (strut.size() == 12 && strut[2] == step.strut_top && strut[3] == step.strut_bottom) break;
      sleep_ms(50);
    }
    ASSERT_EQ(strut.size(), 12u) << what;
    EXPECT_EQ(strut[2], step.strut_top) << what;
    EXPECT_EQ(strut[3], step.strut_bottom) << what;
  }
}

// tint2 ends: the frame follows, and the strip moves down to the edge.
TEST_P(PanelsE2E, TheStripFollowsThePanelAway) {
  const char* pid = std::getenv("ZENTAVO_PANEL_PID");
  if (!pid) GTEST_SKIP() << "the session's panel belongs to the window manager";
  const int panel = ReservedAtTheBottom(root_);
  ASSERT_GT(panel, 0);
  ASSERT_NO_FATAL_FAILURE(Launch());
  Geometry strip = WaitAt(0, root_.height - panel - 51);
  ASSERT_EQ(strip.y, root_.height - panel - 51);
  ASSERT_EQ(kill(std::atoi(pid), SIGTERM), 0);
  strip = WaitAt(0, root_.height - 51);
  EXPECT_EQ(strip.y, root_.height - 51) << "still above where the panel was";
  std::vector<long> strut;
  for (int waited = 0; waited < 3000; waited += 50) {
    strut = Cardinals("_NET_WM_STRUT_PARTIAL");
    if (strut.size() == 12 && strut[3] == 51) break;
    sleep_ms(50);
  }
  ASSERT_EQ(strut.size(), 12u);
  EXPECT_EQ(strut[3], 51);
}

// Parked beside the session's tint2 (a panel of its own colour with no
// clock): not one of the panel's pixels changes from what it showed before
// the ticker ran, and the strip's top rows sit just above it.
TEST_P(PanelsE2E, AParkedStripLeavesThePanelAsItWas) {
  if (!std::getenv("ZENTAVO_PANEL_PID")) GTEST_SKIP() << "for the session with tint2";
  const int panel = reserved_rows().bottom;
  ASSERT_GT(panel, 0);
  const int top = root_.height - panel;  // the panel's first row
  auto panel_pixels = [&](const Image& shot) {
    std::vector<uint32_t> pixels;
    for (int y = top; y < root_.height; ++y)
      for (int x = 0; x < root_.width; ++x) pixels.push_back(shot.At(x, y));
    return pixels;
  };
  // As the panel shows itself once it has drawn: anything but the empty
  // root's black, the same in two screenshots in a row.
  std::vector<uint32_t> before, again;
  for (int i = 0; i < 40; ++i) {
    again = panel_pixels(screenshot());
    const bool drawn = std::any_of(again.begin(), again.end(), [](uint32_t p) { return p != 0; });
    if (drawn && again == before) break;
    before = again;
    sleep_ms(250);
  }
  ASSERT_EQ(before, again) << "the panel did not settle";

  ASSERT_NO_FATAL_FAILURE(Launch());
  FocusStrip(WaitAt(0, top - 51));
  Key("Right");
  ASSERT_EQ(WaitAt(0, top - 6).y, top - 6) << "not parked beside the panel";
  sleep_ms(500);
  const Image shot = screenshot();
  const std::vector<uint32_t> parked = panel_pixels(shot);
  ASSERT_EQ(parked.size(), before.size());
  int changed = 0;
  for (size_t i = 0; i < parked.size(); ++i) changed += parked[i] != before[i];
  EXPECT_EQ(changed, 0) << "pixels of the panel changed while the strip was parked";
  // The row above the panel's: the strip's bottom sliver row, and its top
  // row is the strip's border.
  EXPECT_GT(count_colour(shot, Geometry{0, top - 6, root_.width, 1}, 0x606060, 8), root_.width / 2)
      << "the strip's top row is not where its parked rows begin";
}

INSTANTIATE_TEST_SUITE_P(Programs, PanelsE2E, ::testing::Values("zentavo", "zentavo-pulse"), ProgramName);

}  // namespace
