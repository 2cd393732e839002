// Quote records and the snapshot hand-over between updater and view.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "State.h"

namespace {

TEST(Quote, CopiesShareTheSymbolAndNeverFreeIt) {
  char* symbol = new char[kSymbolBufferSize];
  std::strcpy(symbol, "ABCD");
  QUOTE original;
  original.quote = symbol;
  original.val = "12.5";
  original.chg = "+0.25";
  original.volume = "1,000";
  {
    QUOTE copy(original);
    EXPECT_EQ(copy.quote, symbol);
    EXPECT_EQ(copy.val, "12.5");
    QUOTE assigned;
    assigned = original;
    EXPECT_EQ(assigned.quote, symbol);
    EXPECT_EQ(assigned.volume, "1,000");
    copy.val = "99";
    EXPECT_EQ(original.val, "12.5");
  }
  // Under ASan a free by a copy would make this read fail.
  EXPECT_STREQ(original.quote, "ABCD");

  QUOTE& self = original;
  original = self;
  EXPECT_EQ(original.quote, symbol);
  EXPECT_EQ(original.val, "12.5");
  EXPECT_EQ(original.chg, "+0.25");
  EXPECT_EQ(original.volume, "1,000");
  delete[] symbol;
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(fSymbol, "IBM");
    QUOTE q;
    q.quote = fSymbol;
    q.val = "41 1/4";
    q.chg = "-5/8";
    q.volume = "1,234,500";
    list = {q};
    ticker_line = "IBM    41 1/4    -5/8     1,234,500              ";
    list2.clear();
    ticker_line2.clear();
  }
  void TearDown() override {
    list.clear();
    list2.clear();
    ticker_line.clear();
    ticker_line2.clear();
    isSleeping.store(0);
  }
  char fSymbol[kSymbolBufferSize];
};

TEST_F(SnapshotTest, CopiesOnlyWhileTheUpdaterSleeps) {
  isSleeping.store(0);
  EXPECT_FALSE(take_snapshot());
  EXPECT_TRUE(list2.empty());
  EXPECT_TRUE(ticker_line2.empty());

  set_sleeping(1);
  EXPECT_TRUE(take_snapshot());
  ASSERT_EQ(list2.size(), 1u);
  EXPECT_EQ(list2[0].quote, fSymbol);
  EXPECT_EQ(list2[0].val, "41 1/4");
  EXPECT_EQ(ticker_line2, ticker_line);
  // Later draws of the same sleep find nothing new to copy.
  list2[0].volume = "drawn";
  EXPECT_FALSE(take_snapshot());
  EXPECT_EQ(list2[0].volume, "drawn");

  // Once the flag falls, the updater's writes leave the snapshot alone.
  set_sleeping(0);
  list[0].val = "42";
  list[0].chg.assign(1000, 'x');
  ticker_line.assign("changed");
  EXPECT_FALSE(take_snapshot());
  EXPECT_EQ(list2[0].val, "41 1/4");
  EXPECT_EQ(list2[0].chg, "-5/8");
  EXPECT_EQ(ticker_line2.substr(0, 3), "IBM");
}

// The snapshot is a copy: the updater keeps its values (a failed fetch
// leaves them on the line), and what it writes next, however it writes it,
// leaves the view's copy as it was taken.
TEST_F(SnapshotTest, BothSidesKeepTheirOwnValues) {
  set_sleeping(1);
  ASSERT_TRUE(take_snapshot());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].val, "41 1/4");
  EXPECT_EQ(list[0].volume, "1,234,500");
  EXPECT_EQ(ticker_line.substr(0, 13), "IBM    41 1/4");

  set_sleeping(0);
  list[0].val.assign(500, '9');  // grown: the old storage is given back
  list[0].chg.clear();
  ticker_line.assign(1000, 'x');
  list.clear();
  ASSERT_EQ(list2.size(), 1u);
  EXPECT_EQ(list2[0].val, "41 1/4");
  EXPECT_EQ(list2[0].chg, "-5/8");
  EXPECT_EQ(ticker_line2, "IBM    41 1/4    -5/8     1,234,500              ");
}

// The flag alone decides, whatever the count of sleeps says: a sleep with
// no draw in it leaves a copy owed, and once the flag has fallen the
// updater writes, so the copy waits for the next sleep.
TEST_F(SnapshotTest, NoCopyOnceTheFlagHasFallenEvenWhenTheSleepHadNone) {
  set_sleeping(1);
  set_sleeping(0);
  list[0].val = "42";
  EXPECT_FALSE(take_snapshot());
  EXPECT_TRUE(list2.empty());
  EXPECT_TRUE(ticker_line2.empty());

  set_sleeping(1);
  EXPECT_TRUE(take_snapshot());
  ASSERT_EQ(list2.size(), 1u);
  EXPECT_EQ(list2[0].val, "42");
}

TEST(State, StartValues) {
  EXPECT_EQ(sleep_time, 35);
  EXPECT_EQ(font_size.load(), 24.0f);
  EXPECT_EQ(old_font_size, 24.0f);
  EXPECT_EQ(speed.load(), 3.0f);
  EXPECT_EQ(std::strlen(spacer), 59u);
  EXPECT_EQ(std::string(spacer).find_first_not_of(' '), std::string::npos);
  EXPECT_STREQ(stock_table[0], "Last Sale:");
  EXPECT_STREQ(stock_table[1], "Net Change:");
  EXPECT_STREQ(stock_table[2], "Volume:");
  EXPECT_STREQ(stock_table[3], "xxxxxxx");
}

}  // namespace
