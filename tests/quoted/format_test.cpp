// Prices, volumes, request targets and HTML escapes.
#include <gtest/gtest.h>

#include "Price.h"
#include "QuotePage.h"
#include "Target.h"

using namespace quoted;

TEST(QuotedPriceFormat, DecimalsAndSixteenths) {
  struct Case {
    int64_t ticks;
    PriceStyle style;
    const char* text;
  } cases[] = {
      {4125, PriceStyle::kDecimal, "41.25"},  {4105, PriceStyle::kDecimal, "41.05"},
      {4100, PriceStyle::kDecimal, "41.00"},  {7, PriceStyle::kDecimal, "0.07"},
      {0, PriceStyle::kDecimal, "0.00"},      {-38, PriceStyle::kDecimal, "0.38"},
      {41 * 16 + 4, PriceStyle::kFraction, "41 1/4"}, {41 * 16 + 8, PriceStyle::kFraction, "41 1/2"},
      {41 * 16 + 6, PriceStyle::kFraction, "41 3/8"}, {41 * 16 + 1, PriceStyle::kFraction, "41 1/16"},
      {41 * 16, PriceStyle::kFraction, "41"},         {10, PriceStyle::kFraction, "5/8"},
      {0, PriceStyle::kFraction, "0"},                {-18, PriceStyle::kFraction, "1 1/8"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_price(c.ticks, c.style), c.text) << c.ticks;
}

TEST(QuotedPriceFormat, VolumeHasThousandsSeparators) {
  EXPECT_EQ(format_volume(0), "0");
  EXPECT_EQ(format_volume(999), "999");
  EXPECT_EQ(format_volume(1000), "1,000");
  EXPECT_EQ(format_volume(1234500), "1,234,500");
  EXPECT_EQ(format_volume(100000000), "100,000,000");
}

TEST(QuotedTarget, PercentDecoding) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"IBM", "IBM"},       {"%5EDJI", "^DJI"},   {"%5edji", "^dji"}, {"BRK+B", "BRK+B"},
      {"a%20b", "a b"},     {"%", std::nullopt}, {"%4", std::nullopt}, {"%G1", std::nullopt},
      {"100%", std::nullopt}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(QuotedTarget, TheTickersQueryGivesItsFirstSymbol) {
  auto t = parse_target(
      "/quote.dll?mode=stock&symbol=%5EDJI&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol="
      "&symbol=&multi.x=95&multi.y=10");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->path, "/quote.dll");
  EXPECT_EQ(t->First("symbol"), "^DJI");
  EXPECT_EQ(t->First("mode"), "stock");
  EXPECT_EQ(t->First("multi.y"), "10");
  EXPECT_EQ(t->First("missing"), std::nullopt);
  EXPECT_EQ(t->params.size(), 13u);
}

TEST(QuotedTarget, MalformedTargets) {
  EXPECT_FALSE(parse_target(""));
  EXPECT_FALSE(parse_target("quote.dll?symbol=IBM"));
  EXPECT_FALSE(parse_target("http://host/quote.dll"));
  EXPECT_FALSE(parse_target("/quote.dll?symbol=%ZZ"));
  auto bare = parse_target("/quote.dll?symbol&&x=1#frag");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->First("symbol"), "");
  EXPECT_EQ(bare->First("x"), "1");
}

TEST(QuotedHtmlEscape, EscapesMarkupAndColons) {
  EXPECT_EQ(html_escape("<b>&\"'</b>"), "&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;");
  EXPECT_EQ(html_escape("Volume:"), "Volume&#58;");
  EXPECT_EQ(html_escape("41 1/4"), "41 1/4");
}
