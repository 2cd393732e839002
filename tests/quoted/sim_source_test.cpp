// The simulated market: deterministic per symbol and moment, moving through
// the day, with volume growing and changes of both signs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "Price.h"
#include "SimSource.h"

using namespace quoted;

namespace {

constexpr int64_t kDay = 20000;  // 2024-10-04, any day will do
constexpr std::time_t kNoonUtc = kDay * 86400 + 12 * 3600;

std::vector<std::string> many_symbols(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("S" + std::to_string(i * 7919));
  return out;
}

// Runs the body with TZ set, restoring the old value after.
class WithTimeZone {
 public:
  explicit WithTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) fOld = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~WithTimeZone() {
    if (fOld)
      setenv("TZ", fOld->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> fOld;
};

}  // namespace

TEST(QuotedSimSource, SameSymbolAndMomentGiveTheSameQuoteWhateverTheCase) {
  SimSource a, b;
  auto q1 = a.Lookup("IBM", kNoonUtc), q2 = b.Lookup("ibm", kNoonUtc);
  ASSERT_TRUE(q1 && q2);
  EXPECT_EQ(q1->symbol, "IBM");
  EXPECT_EQ(q2->symbol, "IBM");
  EXPECT_EQ(q1->last, q2->last);
  EXPECT_EQ(q1->change, q2->change);
  EXPECT_EQ(q1->volume, q2->volume);
  EXPECT_TRUE(q1->simulated);
  EXPECT_EQ(q1->when, kNoonUtc);

  std::set<std::string> lasts;
  for (const char* s : {"IBM", "MSFT", "AAPL", "GOOG", "T"}) lasts.insert(a.Lookup(s, kNoonUtc)->last);
  EXPECT_EQ(lasts.size(), 5u) << "symbols share a price path";
}

TEST(QuotedSimSource, OnlyPlausibleSymbolsAreTraded) {
  SimSource sim;
  for (const char* s : {"IBM", "BRK.B", "^DJI", "EURUSD=X", "RDS-A", "A", "SIXTEEN_CHARS_XY"})
    EXPECT_TRUE(sim.Lookup(s, kNoonUtc)) << s;
  for (const char* s : {"", "SEVENTEEN_CHARS_X", "A B", "Volume:", "<b>", "IBM\n", "\xc3\xa9"})
    EXPECT_FALSE(sim.Lookup(s, kNoonUtc)) << s;
}

TEST(QuotedSimSource, VolumeGrowsThroughTheDayFromZero) {
  SimSource sim;
  for (const std::string& s : many_symbols(20)) {
    SCOPED_TRACE(s);
    EXPECT_EQ(sim.At(s, kDay, 0).volume, 0);
    int64_t before = 0;
    for (int64_t second = 600; second < 86400; second += 600) {
      const int64_t v = sim.At(s, kDay, second).volume;
      EXPECT_GE(v, before);
      EXPECT_EQ(v % 100, 0);
      before = v;
    }
    EXPECT_GT(before, 100000);
  }
}

TEST(QuotedSimSource, PriceMovesWithTheTimeOfDayWithoutJumps) {
  SimSource sim;
  for (const std::string& s : many_symbols(20)) {
    SCOPED_TRACE(s);
    std::set<int64_t> hourly;
    for (int64_t h = 0; h < 24; ++h) hourly.insert(sim.At(s, kDay, h * 3600).last);
    EXPECT_GT(hourly.size(), 5u) << "cheap, quiet stocks move by few cents, but they move";
    for (int64_t second = 0; second + 60 < 86400; second += 997) {
      const double a = sim.At(s, kDay, second).last, b = sim.At(s, kDay, second + 60).last;
      EXPECT_LT(std::abs(b - a) / a, 0.01) << "a minute apart at " << second;
    }
    // The day ends where the next one's previous close stands.
    const double close = sim.At(s, kDay, 86399).last, previous = sim.At(s, kDay + 1, 0).previous_close;
    EXPECT_LT(std::abs(close - previous) / previous, 0.002);
  }
}

TEST(QuotedSimSource, ChangesOfBothSignsAtAnyHourIncludingMidnight) {
  SimSource sim;
  const auto symbols = many_symbols(200);
  for (int64_t second : {0, 3600, 9 * 3600 + 1800, 12 * 3600, 23 * 3600}) {
    int up = 0, down = 0;
    for (const std::string& s : symbols) {
      const auto t = sim.At(s, kDay, second);
      up += t.last > t.previous_close;
      down += t.last < t.previous_close;
      EXPECT_GT(t.last, 0);
    }
    SCOPED_TRACE(second);
    EXPECT_GT(up, 60);
    EXPECT_GT(down, 60);
  }
}

TEST(QuotedSimSource, PricesStayPlausibleOverYears) {
  SimSource sim;
  for (const std::string& s : many_symbols(30))
    for (int64_t day = kDay - 2000; day <= kDay + 2000; day += 97) {
      const double dollars = sim.At(s, day, 43200).last / 100.0;
      EXPECT_GT(dollars, 1.0) << s << " day " << day;
      EXPECT_LT(dollars, 3000.0) << s << " day " << day;
    }
}

TEST(QuotedSimSource, QuoteTextAgreesWithThePricePathInLocalTime) {
  WithTimeZone tz("EST5");  // five hours behind UTC, no summer time
  SimSource sim;
  const std::time_t at = kDay * 86400 + 5 * 3600;  // local midnight
  for (const std::string& s : many_symbols(30)) {
    SCOPED_TRACE(s);
    const auto q = sim.Lookup(s, at + 3600 * 7 + 123);
    const auto t = sim.At(s, kDay, 3600 * 7 + 123);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->last, format_price(t.last, PriceStyle::kDecimal));
    EXPECT_EQ(q->change, format_price(t.last - t.previous_close, PriceStyle::kDecimal));
    EXPECT_EQ(q->down, t.last < t.previous_close);
    EXPECT_EQ(q->up, t.last > t.previous_close);
    EXPECT_EQ(q->volume, format_volume(t.volume));
    EXPECT_EQ(sim.Lookup(s, at)->volume, "0") << "volume restarts at local midnight";
  }
}

// "41", "41 3/8" or "3/8", the fraction reduced, in halves to sixteenths.
bool is_sixteenths(const std::string& text) {
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  const size_t space = text.find(' ');
  const std::string whole = space == std::string::npos ? "" : text.substr(0, space);
  const std::string part = space == std::string::npos ? text : text.substr(space + 1);
  if (space != std::string::npos && !digits(whole)) return false;
  const size_t slash = part.find('/');
  if (slash == std::string::npos) return space == std::string::npos && digits(part);
  const std::string num = part.substr(0, slash), den = part.substr(slash + 1);
  if (!digits(num) || !digits(den)) return false;
  const int n = std::stoi(num), d = std::stoi(den);
  return (d == 2 || d == 4 || d == 8 || d == 16) && n % 2 == 1 && n < d;
}

TEST(QuotedSimSource, FractionsAreSixteenthsReduced) {
  for (const char* good : {"41", "0", "41 1/4", "3/8", "1 15/16", "7/16"}) EXPECT_TRUE(is_sixteenths(good)) << good;
  for (const char* bad : {"41.25", "2/4", "41 1/3", "17/16", "/8", "1 ", " 1/2", "1  1/2"})
    EXPECT_FALSE(is_sixteenths(bad)) << bad;

  SimSource sim(PriceStyle::kFraction);
  int with_fraction = 0;
  for (const std::string& s : many_symbols(50)) {
    const auto q = sim.Lookup(s, kNoonUtc);
    ASSERT_TRUE(q);
    EXPECT_TRUE(is_sixteenths(q->last)) << q->last;
    EXPECT_TRUE(is_sixteenths(q->change)) << q->change;
    with_fraction += q->last.find('/') != std::string::npos;
  }
  EXPECT_GT(with_fraction, 25);
}

// Its listings' currencies come from their exchanges' suffixes, and with
// extended hours a listing without one trades before 09:30 and after 16:00
// local time as a pre- or post-market price, against the price at the
// last 16:00; its regular change is against that too.
TEST(QuotedSimSource, CurrenciesByExchangeAndExtendedHoursOfItsOwn) {
  for (const auto& [symbol, currency] : {std::pair{"VOD.L", "GBp"}, std::pair{"SAP.DE", "EUR"},
                                         std::pair{"7203.T", "JPY"}, std::pair{"IBM", "USD"}}) {
    EXPECT_EQ(SimSource().Lookup(symbol, kNoonUtc)->currency, currency) << symbol;
    EXPECT_EQ(SimSource().Lookup(symbol, kNoonUtc)->reading->currency, currency) << symbol;
  }
  WithTimeZone tz("UTC0");
  const SimSource plain;
  SimSource extended(PriceStyle::kDecimal, true), off;
  constexpr int64_t kClose = 16 * 3600;
  struct Case {
    const char* name;
    int64_t second;
    bool extended;
    int64_t base_day;  // of the 16:00 the change is against
  } cases[] = {
      {"pre-market", 8 * 3600, true, kDay - 1},
      {"regular session", 12 * 3600, false, kDay - 1},
      {"post-market", 18 * 3600, true, kDay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::time_t at = kDay * 86400 + c.second;
    const auto q = extended.Lookup("IBM", at);
    const auto t = plain.At("IBM", kDay, c.second);
    const int64_t change = t.last - plain.At("IBM", c.base_day, kClose).last;
    EXPECT_EQ(q->last, format_price(t.last, PriceStyle::kDecimal));
    EXPECT_EQ(q->change, format_price(change, PriceStyle::kDecimal));
    EXPECT_EQ(q->down, change < 0);
    EXPECT_EQ(q->extended, c.extended);
    EXPECT_EQ(q->reading->extended.has_value(), c.extended);
    EXPECT_TRUE(q->simulated);
    // Without the option, and for a listing with an exchange's suffix, the
    // whole day is as ever.
    EXPECT_FALSE(off.Lookup("IBM", at)->extended);
    EXPECT_FALSE(extended.Lookup("VOD.L", at)->extended);
    EXPECT_EQ(extended.Lookup("VOD.L", at)->change, off.Lookup("VOD.L", at)->change);
  }
  // Made-up rates, each the inverse of the other way.
  const auto gbp = extended.RateFor({}, "GBP", "USD", kNoonUtc), usd = extended.RateFor({}, "USD", "GBP", kNoonUtc);
  ASSERT_TRUE(gbp && usd);
  EXPECT_NEAR(gbp->value * usd->value, 1.0, 1e-12);
  EXPECT_NE(gbp->origin.find("made-up"), std::string::npos);
  EXPECT_FALSE(extended.RateFor({}, "GBP", "XAU", kNoonUtc));
}
