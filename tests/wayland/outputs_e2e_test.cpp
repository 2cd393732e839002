// Outputs that go away under the strip, in a sway nested in another
// (scripts/waysession.sh --nested 2): its outputs WL-1 and WL-2 are
// windows of the outer sway, and closing one there removes that output.
#include <signal.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "WaylandTools.h"

using namespace e2e;

namespace {

constexpr int kStrip = 51;

// Whether the output shows the strip docked at its bottom edge.
bool StripAtBottomOf(const std::string& output) {
  const Image shot = wl::grab(output);
  const auto rows = wl::strip_rows(shot);
  return shot.height > 0 && rows && rows->count() == kStrip && rows->top == shot.height - kStrip;
}

TEST(WaylandOutputsE2E, AnOutputRemovedMovesTheStripToTheRemainingOne) {
  const char* outer = std::getenv("ZENTAVO_OUTER_SWAYSOCK");
  if (!wl::have_sway() || !outer || !*outer)
    GTEST_SKIP() << "needs a nested sway session (scripts/waysession.sh --nested 2)";
  TickerInstall install("zentavo", "");  // the loading text, from the first frame
  Child ticker({install.Program()},
               {{"ZENTAVO_QUOTE_HOST", "127.0.0.1:9"},
                {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}},
               true);
  bool up = false;
  for (int i = 0; i < 150 && !up; ++i, sleep_ms(100)) up = StripAtBottomOf("WL-1");
  ASSERT_TRUE(up) << "no strip on WL-1, the oldest output; " << ticker.Drain();

  const long long removed = realtime_us();
  int status = -1;
  sh(std::string("SWAYSOCK='") + outer + "' swaymsg '[title=\"wlroots - WL-1\"] kill' >/dev/null", &status);
  ASSERT_EQ(status, 0) << "the outer sway did not close WL-1's window";
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i, sleep_ms(50))
    gone = sh("swaymsg -t get_outputs 2>/dev/null").find("WL-1") == std::string::npos;
  ASSERT_TRUE(gone) << "WL-1 is still there";
  // Generous: a loaded machine; the strip follows at its next frame.
  bool moved = false;
  for (int i = 0; i < 200 && !moved; ++i) {
    moved = StripAtBottomOf("WL-2");
    if (!moved) sleep_ms(50);
  }
  const long long took_ms = (realtime_us() - removed) / 1000;
  EXPECT_TRUE(moved) << "the strip is not on WL-2; " << ticker.Drain();
  std::printf("WL-1 removed: the strip docked on WL-2 %lld ms later\n", took_ms);
  EXPECT_TRUE(ticker.Running()) << ticker.Drain();
  ticker.Signal(SIGTERM);
  EXPECT_EQ(ticker.Wait(5000).value_or(-1), 0);
}

}  // namespace
