// The ticker view's frame composition: the loading text, the coloured
// columns, the copies end to end, the wrap, parking, re-docking.
#include <cmath>

#include "Updater.h"

#include "ViewFixture.h"

namespace {

constexpr uint32_t kAmber = 0xffc800;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kRed = 0xff0000;

using ViewTest = ViewFixture;

TEST_F(ViewTest, LoadingTextBeforeTheFirstSnapshot) {
  DrawOnce();
  float text = viewB->StringWidth(kLoadingText);
  ASSERT_GT(text, 300);
  EXPECT_GT(Count(0, static_cast<int>(text), kAmber), 500);
  EXPECT_EQ(Lit(static_cast<int>(text) + 2, kScreenWidth), 0) << "nothing right of the text";
  EXPECT_EQ(Count(0, kScreenWidth, kGreen) + Count(0, kScreenWidth, kRed), 0);
  // The baseline at 11 + font_size: glyphs sit above row 35, the 'g' and
  // 'q' descenders reach below it; nothing touches the top rows.
  EXPECT_EQ(Lit(0, kScreenWidth) > 0, true);
  int above = 0, below = 0;
  for (int x = 0; x < static_cast<int>(text); ++x) {
    for (int y = 0; y < 8; ++y) above += Pixel(x, y) != 0;
    for (int y = 36; y < 51; ++y) below += Pixel(x, y) != 0;
  }
  EXPECT_EQ(above, 0);
  EXPECT_GT(below, 0);
  EXPECT_LT(below, Count(0, static_cast<int>(text), kAmber));
  // Cleared pixels are fully transparent black.
  EXPECT_EQ(Pixel(kScreenWidth - 1, 2), 0u);
  EXPECT_EQ(Alpha(kScreenWidth - 1, 2), 0);
  // A negative xpos is wrapped back at every draw while loading.
  xpos.store(-7);
  DrawOnce();
  EXPECT_EQ(xpos.load(), 0.0f);
}

// Column c (0-based cell index) of the first copy.
struct Cells {
  float advance;
  int x0(int cell) const { return static_cast<int>(std::lround(cell * advance)); }
  int x1(int cell) const { return static_cast<int>(std::lround((cell + 1) * advance)); }
};

TEST_F(ViewTest, TwoQuotesInTheirColumnsAndColours) {
  Publish({{"IBM", "41 1/4", "+5/8", "1,234,500"}, {"ZZZZ", "7.25", "-0.50", "900"}});
  for (float x : {0.0f, -100.0f}) {
    xpos.store(x);
    DrawOnce();
    Cells cells{Advance()};
    int shift = static_cast<int>(x);
    auto span = [&](int from, int to) { return std::pair{cells.x0(from) + shift, cells.x1(to - 1) + shift}; };
    // First quote: symbol cells 0-2, price 7-12, change 17-20, volume 26-34.
    auto [s0, s1] = span(0, 3);
    auto [p0, p1] = span(7, 13);
    auto [c0, c1] = span(17, 21);
    auto [v0, v1] = span(26, 35);
    auto [f0, f1] = span(35, 49);  // the volume's filler
    if (x == 0) {
      EXPECT_GT(Count(s0, s1, kAmber), 50);
    }
    EXPECT_GT(Count(p0, p1, kAmber), 50);
    EXPECT_GT(Count(c0, c1, kGreen), 30);
    EXPECT_EQ(Count(c0, c1, kRed), 0);
    EXPECT_EQ(Count(p0, p1, kGreen), 0);
    EXPECT_GT(Count(v0, v1, kAmber), 50);
    EXPECT_EQ(Lit(f0 + 1, f1 - 1), 0);
    // Second quote starts at cell 49; its change (cells 66-70) is red.
    auto [d0, d1] = span(49 + 17, 49 + 22);
    EXPECT_GT(Count(d0, d1, kRed), 30);
    EXPECT_EQ(Count(d0, d1, kGreen), 0);
    auto [g0, g1] = span(49 + 4, 49 + 7);  // the symbol's filler
    EXPECT_EQ(Lit(g0 + 1, g1 - 1), 0);
  }
}

TEST_F(ViewTest, ChangeColourByFirstCharacter) {
  struct Case {
    const char* chg;
    uint32_t colour;
  };
  for (const Case& c : {Case{"+1", kGreen}, Case{"-1", kRed}, Case{"", kRed}, Case{"*1", kRed}, Case{"1+", kRed}}) {
    Publish({{"A", "1", c.chg, "1"}});
    xpos.store(0);
    DrawOnce();
    Cells cells{Advance()};
    uint32_t other = c.colour == kGreen ? kRed : kGreen;
    if (*c.chg) {
      EXPECT_GT(Count(cells.x0(17), cells.x1(18), c.colour), 10) << c.chg;
    }
    EXPECT_EQ(Count(cells.x0(17), cells.x1(25), other), 0) << c.chg;
  }
}

// Copies follow end to end: the picture repeats with the measured width.
TEST_F(ViewTest, CopiesRepeatAtTheMeasuredWidthAcrossTheStrip) {
  // An over-long price pushes the rest of the quote right; the measured
  // line and the drawn columns must still agree.
  Publish({{"LONGSYMB", "123456789012", "+1", "5"}});
  font_size.store(12);  // small cells: several copies across the strip
  old_font_size = 12;
  xpos.store(-3);
  DrawOnce();
  float width = viewB->StringWidth(ticker_line2.c_str());
  ASSERT_NEAR(width, (8 + 12 + 9 + 23) * Advance(), 0.01);
  int period = static_cast<int>(std::lround(width));
  ASSERT_LT(2 * period, kScreenWidth);
  int differing = 0, compared = 0;
  for (int y = 0; y < 51; ++y) {
    for (int x = 0; x + period < kScreenWidth; ++x) {
      differing += Pixel(x, y) != Pixel(x + period, y);
      ++compared;
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared;
  EXPECT_GT(Lit(kScreenWidth - period, kScreenWidth), 0) << "the last copy reaches the right edge";
  font_size.store(24);
}

TEST_F(ViewTest, WrapsOnlyPastTheWholeWidth) {
  Publish({{"IBM", "1", "+1", "1"}});
  DrawOnce();
  float width = viewB->StringWidth(ticker_line2.c_str());
  xpos.store(-width);
  DrawOnce();
  EXPECT_EQ(xpos.load(), -width) << "exactly -width is not reset";
  xpos.store(-width - 3);
  DrawOnce();
  EXPECT_EQ(xpos.load(), 0.0f);
}

TEST_F(ViewTest, ParkedStripDrawsNothing) {
  Publish({{"IBM", "1", "+1", "1"}});
  xpos.store(0);
  DrawOnce();
  set_sleeping(0);
  std::vector<uint32_t> before;
  for (int x = 0; x < kScreenWidth; ++x) before.push_back(Pixel(x, 30));

  hidden.store(true);
  set_sleeping(1);
  list[0].val = "999999";
  ticker_line.clear();
  append_segment(ticker_line, list[0]);
  xpos.store(-5000);
  swi = 100;  // a width change must not re-dock either
  font_size.store(20);
  BRect frame = window_->Frame();
  DrawOnce();
  EXPECT_EQ(xpos.load(), -5000.0f);
  EXPECT_EQ(list2[0].val, "1") << "no snapshot while parked";
  EXPECT_EQ(window_->Frame(), frame);
  for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(Pixel(x, 30), before[x]) << x;
  hidden.store(false);
  font_size.store(24);
}

TEST_F(ViewTest, ScreenWidthChangeDocksByTheHalfScreenThreshold) {
  // Screen bottom 767: a top above 383.5 belongs to the bottom edge.
  struct Case {
    float top;
    float expected_top;
  };
  for (const Case& c : {Case{383, 0}, Case{384, 767 - 50}, Case{100, 0}, Case{700, 717}}) {
    window_->MoveTo(0, c.top);
    swi = 500;
    DrawOnce();
    BRect frame = window_->Frame();
    EXPECT_EQ(frame.top, c.expected_top) << c.top;
    EXPECT_EQ(frame.Width(), kScreenWidth - 1) << c.top;
    EXPECT_EQ(frame.Height(), 50);
    EXPECT_EQ(swi, kScreenWidth - 1);
  }
}

TEST_F(ViewTest, FontSizeChangeResizesAndRedocksOnlyInTheLowerHalf) {
  window_->MoveTo(0, 717);
  font_size.store(25);
  DrawOnce();
  EXPECT_EQ(window_->Frame().Height(), 51);
  EXPECT_EQ(window_->Frame().top, 767 - 51);
  EXPECT_EQ(old_font_size, 25);

  window_->MoveTo(0, 0);
  font_size.store(12);
  DrawOnce();
  EXPECT_EQ(window_->Frame().Height(), 38);
  EXPECT_EQ(window_->Frame().top, 0);
  // The frame bitmap keeps its first size: a taller strip is not painted
  // below it, and nothing is written outside it.
  font_size.store(26);
  DrawOnce();
  EXPECT_EQ(window_->Frame().Height(), 52);
  EXPECT_EQ(bitmapA->Bounds().Height(), 50);
  font_size.store(24);
}

}  // namespace
