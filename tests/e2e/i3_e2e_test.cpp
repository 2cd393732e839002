// Under i3, which keeps docks in dock areas of its own: every key works as
// under openbox. The strip keeps the keyboard after its moves and resizes,
// and park leaves the strip's top 6 rows on screen. Runs in the "i3"
// session (see tests/CMakeLists.txt).
#include <signal.h>

#include "StripTest.h"

using namespace e2e;

namespace {

constexpr uint32_t kBorder = 0x606060;  // the strip's one-pixel frame

class I3E2E : public StripTest {};

TEST_P(I3E2E, KeysKeepTheKeyboardAndParkLeavesASliver) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const int bottom = root_.height - 1;
  Geometry strip = WaitAt(0, bottom - 50);
  ASSERT_EQ(strip.y, bottom - 50);
  FocusStrip(strip);
  ASSERT_EQ(FocusedWindow(), id_) << "the click did not give the strip the keyboard";

  struct Step {
    const char* key;
    int y, height;  // of the X window afterwards
  };
  const Step steps[] = {
      {"Up", 0, 51},
      {"Left", 0, 52},           // one row taller, still at the top
      {"Down", bottom - 51, 52},
      {"Right", bottom - 5, 6},  // parked: only the top 6 rows are shown
      {"Up", 0, 52},             // and any key brings it back
  };
  for (const Step& step : steps) {
    Key(step.key);
    strip = WaitAt(0, step.y, step.height);
    EXPECT_EQ(strip.y, step.y) << step.key;
    EXPECT_EQ(strip.height, step.height) << step.key;
    EXPECT_EQ(strip.width, root_.width) << step.key;
    sleep_ms(300);  // time for i3 to take the keyboard, were it to
    EXPECT_EQ(FocusedWindow(), id_) << "the keyboard went elsewhere after " << step.key;

    if (step.height == 6) {
      EXPECT_EQ(Cardinals("_NET_WM_STRUT_PARTIAL"),
                (std::vector<long>{0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, root_.width - 1}));
      // The strip's top row (its frame) lies on the screen's sixth row from
      // the bottom; nothing of it above.
      const Image shot = screenshot();
      ASSERT_GT(shot.width, 0);
      EXPECT_GT(count_colour(shot, {0, bottom - 5, root_.width, 1}, kBorder, 8), root_.width - 10);
      EXPECT_EQ(count_colour(shot, {0, bottom - 60, root_.width, 55}, kBorder, 8), 0);
    }
  }
}

// Whatever the order of moves, parks and font changes, the strip's height
// is its font's (or the 6 parked rows) and its strut is what shows: i3
// answers each request late, and an answer to an earlier one must not
// stand for the strip's size.
TEST_P(I3E2E, HeightAndStrutFollowAnySequenceOfKeys) {
  const int bottom = root_.height - 1;
  struct Step {
    const char* key;
    int y, height;
    long strut_top, strut_bottom;
  };
  struct Sequence {
    const char* what;
    std::vector<Step> steps;
  };
  const Sequence sequences[] = {
      {"park, top, bottom",
       {{"Right", bottom - 5, 6, 0, 6}, {"Up", 0, 51, 51, 0}, {"Down", bottom - 50, 51, 0, 51}}},
      {"larger, park, bottom",
       {{"Left", bottom - 51, 52, 0, 52}, {"Right", bottom - 5, 6, 0, 6}, {"Down", bottom - 51, 52, 0, 52}}},
      {"larger, top", {{"Left", bottom - 51, 52, 0, 52}, {"Up", 0, 52, 52, 0}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    ASSERT_NO_FATAL_FAILURE(Launch());
    Geometry strip = WaitAt(0, bottom - 50);
    ASSERT_EQ(strip.y, bottom - 50);
    FocusStrip(strip);
    for (const Step& step : sequence.steps) {
      // i3 takes the keyboard after each of the strip's changes and the
      // strip takes it back (the test above): wait for that on a slow run.
      for (int i = 0; i < 80 && FocusedWindow() != id_; ++i) sleep_ms(25);
      Key(step.key);
      strip = WaitAt(0, step.y, step.height);
      EXPECT_EQ(strip.y, step.y) << step.key;
      EXPECT_EQ(strip.height, step.height) << step.key;
      std::vector<long> strut;
      for (int waited = 0; waited < 3000; waited += 50) {
        strut = Cardinals("_NET_WM_STRUT_PARTIAL");
        if (strut.size() == 12 && strut[2] == step.strut_top && strut[3] == step.strut_bottom) break;
        sleep_ms(50);
      }
      ASSERT_EQ(strut.size(), 12u) << step.key;
      EXPECT_EQ(strut[2], step.strut_top) << step.key;
      EXPECT_EQ(strut[3], step.strut_bottom) << step.key;
    }
    ticker_->Signal(SIGTERM);
    EXPECT_EQ(ticker_->Wait(5000).value_or(-1), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, I3E2E, ::testing::Values("zentavo", "zentavo-pulse"), ProgramName);

}  // namespace
