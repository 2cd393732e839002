// zentavo-pulse: the view's pulse is the scroll step; no scroll thread.
#include "ScrollDriver.h"
#include "ViewFixture.h"

namespace {

using PulseDriverTest = ViewFixture;

TEST_F(PulseDriverTest, EachPulseMovesBySpeed) {
  ASSERT_TRUE(pulse_scrolling());
  scrollTID = 0;
  start_scroll_driver(viewA);
  EXPECT_EQ(scrollTID, 0) << "no scroll thread in this program";
  xpos.store(0);
  for (float s : {3.0f, 0.0f, 50.0f}) {
    speed.store(s);
    float before = xpos.load();
    viewA->Pulse();
    EXPECT_EQ(xpos.load(), before - s);
  }
  speed.store(3);
}

}  // namespace
