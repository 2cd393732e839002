// Beside the desktop's own panel: the strip docks next to it, never over
// it, and reserves its rows together with the panel's. The same tests run
// under fluxbox (a toolbar with no strut, seen only in the work area),
// IceWM (a task bar with a plain _NET_WM_STRUT) and openbox with tint2
// (_NET_WM_STRUT_PARTIAL); see tests/CMakeLists.txt for the sessions.
#include <signal.h>

#include <cstdlib>
#include <sstream>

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

INSTANTIATE_TEST_SUITE_P(Programs, PanelsE2E, ::testing::Values("zentavo", "zentavo-pulse"), ProgramName);

}  // namespace
