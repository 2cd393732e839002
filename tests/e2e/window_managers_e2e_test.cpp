// Window managers that place new windows by rules of their own: awesome
// puts a new dock below its bar, herbstluftwm a floating dialog at the top
// left. The strip is at its edge and the About box in the middle of the
// monitor all the same. Each test runs in its window manager's session
// (see tests/CMakeLists.txt) and skips in others.
#include <cstdlib>

#include "SessionPanels.h"
#include "StripTest.h"

using namespace e2e;

namespace {

bool Session(const char* wm) {
  const char* session = std::getenv("ZENTAVO_XSESSION_WM");
  return session && std::string(session) == wm;
}

class WindowManagersE2E : public StripTest {};

TEST_P(WindowManagersE2E, AwesomeStripIsAtItsEdgeFromTheStart) {
  if (!Session("awesome")) GTEST_SKIP() << "for awesome's session";
  // Beside whatever the session keeps at the bottom (nothing, as awesome
  // starts here).
  ASSERT_NO_FATAL_FAILURE(Launch());
  const int bottom = root_.height - reserved_rows(id_).bottom - 51;
  // Every look from the strip's appearance on: at the bottom, or (for the
  // moment awesome takes to place it) not yet shown at all elsewhere.
  Geometry first;
  for (int waited = 0; waited < 3000; waited += 20) {
    if (auto g = window_geometry(id_)) {
      first = *g;
      if (first.y == bottom) break;
    }
    sleep_ms(20);
  }
  EXPECT_EQ(first.x, 0);
  EXPECT_EQ(first.y, bottom);
  EXPECT_EQ(first.width, root_.width);
  sleep_ms(1500);  // and it stays there: awesome does not move it again
  const Geometry later = window_geometry(id_).value_or(Geometry{});
  EXPECT_EQ(later.y, bottom);
  EXPECT_EQ(later.x, 0);
  EXPECT_EQ(Cardinals("_NET_WM_STRUT_PARTIAL"),
            (std::vector<long>{0, 0, 0, root_.height - bottom, 0, 0, 0, 0, 0, 0, 0, root_.width - 1}));

  // At the top it docks below awesome's bar, reserving the bar's rows and
  // its own.
  FocusStrip(later);
  Key("Up");
  std::vector<long> strut;
  Geometry top;
  for (int waited = 0; waited < 3000; waited += 50) {
    strut = Cardinals("_NET_WM_STRUT_PARTIAL");
    top = window_geometry(id_).value_or(Geometry{});
    if (strut.size() == 12 && strut[2] > 51 && top.y > 0 && strut[2] == top.y + 51) break;
    sleep_ms(50);
  }
  EXPECT_GT(top.y, 0) << "over awesome's bar";
  ASSERT_EQ(strut.size(), 12u);
  EXPECT_EQ(strut[2], top.y + 51);
}

TEST_P(WindowManagersE2E, HerbstluftwmAboutBoxIsCentred) {
  if (!Session("herbstluftwm")) GTEST_SKIP() << "for herbstluftwm's session";
  // The box is centred on what other clients' panels leave of the monitor
  // (the session starts none; a machine's own may, at any moment).
  ASSERT_NO_FATAL_FAILURE(Launch());
  const Geometry strip = WaitGeometry([&](const Geometry& g) {
    return g.x == 0 && g.y == root_.height - reserved_rows(id_).bottom - 51;
  });
  ASSERT_EQ(strip.y, root_.height - reserved_rows(id_).bottom - 51);
  Click(strip.x + 300, strip.y + 25, 1);
  ASSERT_TRUE(find_window("^fPopUp$", 3000).has_value()) << "no menu";
  sh("xdotool mousemove 900 300");
  sleep_ms(150);
  Key("Down Down Return");  // About
  auto about = find_window("^HI$", 3000);
  ASSERT_TRUE(about.has_value()) << "no About box";
  Geometry a;
  int centre_y = 0;
  for (int waited = 0; waited < 3000; waited += 50) {
    a = window_geometry(*about).value_or(Geometry{});
    const EdgeRows panels = reserved_rows(id_);
    centre_y = panels.top + (root_.height - panels.top - panels.bottom) / 2;
    if (std::abs(a.x + a.width / 2 - root_.width / 2) <= 2 &&
        std::abs(a.y + a.height / 2 - centre_y) <= 2)
      break;
    sleep_ms(50);
  }
  EXPECT_NEAR(a.x + a.width / 2, root_.width / 2, 2) << a.x << "," << a.y;
  EXPECT_NEAR(a.y + a.height / 2, centre_y, 2) << a.x << "," << a.y;
  sh("xdotool windowactivate --sync " + *about + " key Return");
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowManagersE2E, ::testing::Values("zentavo", "zentavo-pulse"),
                         ProgramName);

}  // namespace
