// Ticker-line segments: the four columns of 7, 10, 9 and 23 characters,
// fields that fit exactly, and fields too long for their column.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QuoteFixture.h"
#include "Updater.h"

namespace {

TEST(Spaceout, WritesCountSpacesAndTheEnd) {
  for (int32 n : {0, 1, 23, 79}) {
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    spaceout(buffer, n);
    EXPECT_EQ(std::string(buffer), std::string(n, ' '));
    if (n + 1 < 80) {
      EXPECT_EQ(buffer[n + 1], 'x') << "wrote past the count";
    }
  }
}

struct SegmentCase {
  const char* name;
  std::string symbol, val, chg, volume;
  std::string segment;
};
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class SegmentTest : public QuoteListFixture,
                    public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(SegmentTest, ComposesTheColumns) {
  const SegmentCase& c = GetParam();
  make_list({c.symbol}, c.val, c.chg, c.volume);
  std::string line = "before|";
  append_segment(line, list[0]);
  EXPECT_EQ(line, "before|" + c.segment);
}

const SegmentCase kSegments[] = {
    {"example", "ABCD", "12.5", "+0.25", "1,000",
     "ABCD   12.5      +0.25    1,000                  "},
    {"never_fetched", "ABCD", "", "", "", "ABCD" + std::string(45, ' ')},
    {"fields_exactly_fit", "ABCDEFG", "1234567890", "+12345678", std::string(23, '9'),
     "ABCDEFG1234567890+12345678" + std::string(23, '9')},
    {"long_last_sale", "AB", "123456789012", "-1", "5",
     "AB     123456789012-1       5                      "},
    {"every_field_too_long", "ABCDEFGH", "12345678901", "+123456789", std::string(24, 'v'),
     "ABCDEFGH12345678901+123456789" + std::string(24, 'v')},
    {"empty_symbol", "", "1", "+2", "3", "       1         +2       3                      "},
};

INSTANTIATE_TEST_SUITE_P(Records, SegmentTest, ::testing::ValuesIn(kSegments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuoteListFixture, ColumnsStartAtFixedCharacters) {
  make_list({"ABCD", "XY"}, "12.5", "+0.25", "1,000");
  std::string line;
  append_segment(line, list[0]);
  append_segment(line, list[1]);
  ASSERT_EQ(line.size(), 98u);
  // 1-based characters 8, 18, 27 and 50 in the description are 7, 17, 26, 49.
  EXPECT_EQ(line.substr(7, 4), "12.5");
  EXPECT_EQ(line.substr(17, 5), "+0.25");
  EXPECT_EQ(line.substr(26, 5), "1,000");
  EXPECT_EQ(line.substr(49, 2), "XY");
  EXPECT_EQ(line.substr(56, 4), "12.5");
}

}  // namespace
