// zentavo's scroll thread: a step every 35 ms, each moving xpos by speed;
// the view's pulse does nothing in this program.
#include <cmath>

#include "Kernel.h"
#include "ScrollDriver.h"
#include "ViewFixture.h"

namespace {

using ThreadDriverTest = ViewFixture;

TEST_F(ThreadDriverTest, ScrollThreadStepsBySpeed) {
  ASSERT_FALSE(pulse_scrolling());
  speed.store(7);
  xpos.store(0);
  start_scroll_driver(viewA);
  ASSERT_GT(scrollTID, 0);
  snooze(300000);
  ASSERT_EQ(kill_thread(scrollTID), B_OK);
  float moved = -xpos.load();
  EXPECT_GE(moved, 7.0f * 3);
  EXPECT_EQ(std::fmod(moved, 7.0f), 0.0f) << moved;
  float after = xpos.load();
  snooze(100000);
  EXPECT_EQ(xpos.load(), after) << "no step after the kill";
  scrollTID = 0;
  speed.store(3);
}

TEST_F(ThreadDriverTest, PulseDoesNothing) {
  xpos.store(-10);
  viewA->Pulse();
  EXPECT_EQ(xpos.load(), -10.0f);
}

}  // namespace
