// zentavo's scroll thread: a step every 35 ms, each moving xpos by speed;
// the view's pulse does nothing in this program.
#include <cmath>

#include "Kernel.h"
#include "MyWindow.h"
#include "ScrollDriver.h"
#include "ViewFixture.h"
#include "WindowPrivate.h"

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

// Parked, the view draws nothing, and the scroll thread's steps wake only
// the scroll thread: the window's thread wakes for its pulses, about one
// in three steps, where each step woke it before.
TEST_F(ThreadDriverTest, ParkedStepsLeaveTheWindowThreadToItsPulses) {
  window_->SetPulseRate(kPulseRate);
  window_->Show();
  speed.store(1);
  start_scroll_driver(viewA);
  ASSERT_GT(scrollTID, 0);
  ASSERT_TRUE(window_->Lock());
  apply_key_command(window_, 29);  // park
  window_->Unlock();
  snooze(100000);
  const uint64_t turns = platform::kit::LoopTurns(window_);
  const float from = xpos.load();
  snooze(1000000);
  const double steps = from - xpos.load();  // a pixel each, never wrapped while parked
  const double perStep = double(platform::kit::LoopTurns(window_) - turns) / steps;
  ASSERT_EQ(kill_thread(scrollTID), B_OK);
  scrollTID = 0;
  speed.store(3);
  ASSERT_GE(steps, 5);
  EXPECT_LT(perStep, 0.75) << steps << " steps";
}

// Window-thread turns in the second after a key, the scroll thread running.
uint64_t turns_in_a_second_after(BWindow* window, int32 key) {
  EXPECT_TRUE(window->Lock());
  apply_key_command(window, key);
  window->Unlock();
  snooze(100000);
  const uint64_t turns = platform::kit::LoopTurns(window);
  snooze(1000000);
  return platform::kit::LoopTurns(window) - turns;
}

// At speed 0, or with no symbols at all (the loading text stands), a step
// moves nothing either: the window's thread keeps to its pulses (10 a
// second); a moving line wakes it at every step (28 a second). The symbol
// count is fixed before the window runs, as the program reads its file.
class StandingLineTest : public ViewFixture, public testing::WithParamInterface<bool> {};

TEST_P(StandingLineTest, LeavesTheWindowThreadToItsPulses) {
  const bool symbols = GetParam();
  if (symbols) Publish({{"IBM", "212.49", "1.75", "70,122"}});
  window_->SetPulseRate(kPulseRate);
  window_->Show();
  speed.store(1);
  start_scroll_driver(viewA);
  ASSERT_GT(scrollTID, 0);
  const uint64_t at_one = turns_in_a_second_after(window_, 'x');
  const uint64_t standing = turns_in_a_second_after(window_, '-');
  EXPECT_EQ(speed.load(), 0);
  ASSERT_EQ(kill_thread(scrollTID), B_OK);
  scrollTID = 0;
  speed.store(3);
  EXPECT_LT(standing, 20u);
  if (symbols) {
    EXPECT_GT(at_one, 20u) << "a moving line";
  } else {
    EXPECT_LT(at_one, 20u) << "the loading text";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, StandingLineTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "OneSymbol" : "NoSymbols"; });

TEST_F(ThreadDriverTest, PulseDoesNothing) {
  xpos.store(-10);
  viewA->Pulse();
  EXPECT_EQ(xpos.load(), -10.0f);
}

}  // namespace
