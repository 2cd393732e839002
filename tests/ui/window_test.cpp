// The strip's keyboard commands.
#include "MyWindow.h"
#include "ViewFixture.h"

namespace {

using KeyTest = ViewFixture;

constexpr float kBottom = kScreenHeight - 1;

TEST_F(KeyTest, ArrowsDockAndPark) {
  struct Case {
    int32 key;
    float expected_top;
    bool hidden_after;
  };
  const Case cases[] = {
      {30, 0, false},                    // up
      {30, 0, false},                    // up again: stays
      {31, kBottom - 50, false},         // down
      {29, kBottom - 5, true},           // right parks
      {'a', kBottom - 5, false},         // any key shows it again in place
      {29, kBottom - 5, true},
      {'+', kBottom - 5, false},         // "+" clears hidden, strip stays parked
      {31, kBottom - 50, false},
  };
  for (const Case& c : cases) {
    apply_key_command(window_, c.key);
    EXPECT_EQ(window_->Frame().top, c.expected_top) << c.key;
    EXPECT_EQ(window_->Frame().left, 0) << c.key;
    EXPECT_EQ(hidden.load(), c.hidden_after) << c.key;
  }
  speed.store(3);
}

TEST_F(KeyTest, FontSizeCyclesAndDownFollowsIt) {
  struct Case {
    float from, to;
  };
  for (const Case& c : {Case{24, 25}, Case{25, 26}, Case{26, 12}, Case{12, 13}}) {
    font_size.store(c.from);
    apply_key_command(window_, 28);
    EXPECT_EQ(font_size.load(), c.to) << c.from;
  }
  font_size.store(20);
  apply_key_command(window_, 31);
  EXPECT_EQ(window_->Frame().top, kBottom - 46);
  font_size.store(24);
}

TEST_F(KeyTest, SpeedStaysWithinZeroAndFifty) {
  struct Case {
    float from;
    int32 key;
    float to;
  };
  const Case cases[] = {{3, '+', 4}, {49, '+', 50}, {50, '+', 50}, {3, '-', 2},
                        {1, '-', 0}, {0, '-', 0},   {0, '+', 1},   {7, 'x', 7}};
  for (const Case& c : cases) {
    speed.store(c.from);
    apply_key_command(window_, c.key);
    EXPECT_EQ(speed.load(), c.to) << c.from << " " << char(c.key);
  }
  speed.store(3);
}

}  // namespace
