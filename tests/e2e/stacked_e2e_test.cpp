// Stacked monitors: the primary one (1920 x 1080) at the root's top, a
// second (1280 x 720) below it. A strut counts from the root's edge, so a
// strip at the primary monitor's bottom cannot reserve its rows without
// reserving the whole lower monitor too: it reserves nothing there, and
// the lower monitor stays whole. Runs in the "stacked" session (see
// tests/CMakeLists.txt).
#include "StripTest.h"

using namespace e2e;

namespace {

class StackedE2E : public StripTest {};

TEST_P(StackedE2E, NoStrutReservesTheLowerMonitor) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  Geometry strip = WaitAt(0, 1080 - 51);
  EXPECT_EQ(strip.y, 1080 - 51);
  EXPECT_EQ(strip.width, 1920);
  const std::vector<long> none(12, 0);
  EXPECT_EQ(Cardinals("_NET_WM_STRUT_PARTIAL"), none);
  // Openbox's work area keeps the lower monitor's rows.
  const std::string area = sh("xprop -root _NET_WORKAREA");
  EXPECT_NE(area.find("= 0, 0, 1920, 1800"), std::string::npos) << area;

  // At the top edge the strut reserves the strip's rows, which lie on the
  // primary monitor alone.
  FocusStrip(strip);
  Key("Up");
  strip = WaitAt(0, 0);
  EXPECT_EQ(strip.y, 0);
  std::vector<long> strut;
  for (int waited = 0; waited < 3000; waited += 50) {
    strut = Cardinals("_NET_WM_STRUT_PARTIAL");
    if (strut.size() == 12 && strut[2] == 51) break;
    sleep_ms(50);
  }
  EXPECT_EQ(strut, (std::vector<long>{0, 0, 51, 0, 0, 0, 0, 0, 0, 1919, 0, 0}));
  Key("Down");
  EXPECT_EQ(WaitAt(0, 1080 - 51).y, 1080 - 51);
}

INSTANTIATE_TEST_SUITE_P(Programs, StackedE2E, ::testing::Values("zentavo", "zentavo-pulse"), ProgramName);

}  // namespace
