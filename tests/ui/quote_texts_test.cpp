// The quote server's texts on the strip: a stale quote's mark, the change
// in percent, a pre- or post-market trade's mark and a currency's code,
// served on a page, read by the ticker's scraper and drawn, keep to their
// columns and take the colours of the sign rule.
#include <cmath>

#include "ConvertingSource.h"
#include "QuoteColumns.h"
#include "QuotePage.h"
#include "Reading.h"
#include "Response.h"
#include "TickerRecord.h"
#include "Updater.h"

#include "ViewFixture.h"

namespace {

constexpr uint32_t kAmber = 0xffc800;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kRed = 0xff0000;
const std::string kSite = "http://127.0.0.1:47380";

// One quote as the server serves it, scraped the way each fetch scrapes.
std::vector<std::string> served(const quoted::Quote& q, const quoted::PageSettings& settings) {
  quoted_test::TickerRecord record(kSite + "/images/nc_down.gif");
  const quoted::Reply reply{200, "text/html; charset=utf-8", quoted::quote_page(q, settings), q.symbol};
  EXPECT_EQ(record.Scrape(quoted::response_bytes(reply, 10, false, 0)), quoted_test::TickerRecord::kAllFound);
  return {q.symbol, record->val, record->chg, record->volume};
}

// Where each field of the first quote starts, in cells, as the line puts
// them: each column's width, or the field's own length when it is longer
// (the rest of the line then moves on).
std::vector<int> starts(const std::vector<std::string>& fields) {
  std::vector<int> out = {0};
  for (int c = 0; c < kQuoteColumns; ++c)
    out.push_back(out.back() + static_cast<int>(fields[c].size()) +
                  column_filler(static_cast<QuoteColumn>(c), fields[c].size()));
  return out;
}

class QuoteTextsOnTheStrip : public ViewFixture {
 protected:
  // Draws the quote with another after it, and checks each field's cells.
  void ExpectOnTheStrip(const std::vector<std::string>& fields, uint32_t colour);
};

void QuoteTextsOnTheStrip::ExpectOnTheStrip(const std::vector<std::string>& fields, uint32_t colour) {
  Publish({fields, {"NEXT", "1.00", "+0.01", "1"}});
  xpos.store(0);
  DrawOnce();
  const float advance = Advance();
  auto x0 = [&](int cell) { return static_cast<int>(std::lround(cell * advance)); };
  const auto at = starts(fields);
  const int val_end = at[1] + static_cast<int>(fields[1].size()), chg_end = at[2] + static_cast<int>(fields[2].size());
  EXPECT_GT(Count(x0(at[1]), x0(val_end), kAmber), 50) << "the last sale and its marks, amber";
  EXPECT_EQ(Count(x0(at[1]), x0(val_end), kGreen) + Count(x0(at[1]), x0(val_end), kRed), 0);
  if (val_end < at[2]) {
    EXPECT_EQ(Lit(x0(val_end) + 1, x0(at[2]) - 1), 0) << "nothing between it and the change";
  }
  EXPECT_GT(Count(x0(at[2]), x0(chg_end), colour), 30);
  EXPECT_EQ(Count(x0(at[2]), x0(at[3]), colour == kRed ? kGreen : kRed), 0);
  EXPECT_EQ(Lit(x0(chg_end) + 1, x0(at[3]) - 1), 0) << "nothing between the change and the volume";
  EXPECT_GT(Count(x0(at[3]), x0(at[3] + 9), kAmber), 50);
  EXPECT_GT(Count(x0(at[4]), x0(at[4] + 4), kAmber), 30) << "the next quote where the line puts it";
}

TEST_F(QuoteTextsOnTheStrip, StaleMarkAndPercentChangeKeepTheirColumnsAndColours) {
  quoted::Reading falling;
  falling.last = 344.82;
  falling.previous = 349.08;
  falling.volume = 1234500;
  falling.when = 1718395201;
  quoted::Reading unknown = falling;
  unknown.previous.reset();
  struct Case {
    const char* name;
    quoted::Reading reading;
    bool stale, percent;
    const char *val, *chg;
    uint32_t colour;
  } cases[] = {
      {"stale, net change", falling, true, false, "344.82*", "-4.26", kRed},
      {"fresh, percent", falling, false, true, "344.82", "-1.22%", kRed},
      {"stale, percent", falling, true, true, "344.82*", "-1.22%", kRed},
      {"no previous close", unknown, false, true, "344.82", "+n/a", kGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quoted::Quote q = quoted::quote_of("ZNTV", c.reading);
    q.stale = c.stale;
    quoted::PageSettings settings{kSite, "test"};
    settings.percent_change = c.percent;
    const auto fields = served(q, settings);
    ASSERT_EQ(fields[1], c.val);
    ASSERT_EQ(fields[2], c.chg);
    ASSERT_EQ(fields[3], "1,234,500");
    ExpectOnTheStrip(fields, c.colour);
    // Last sale in cells 7-16, the change from 17, the volume from 26,
    // the next quote's symbol from 49.
    EXPECT_EQ(starts(fields), (std::vector<int>{0, 7, 17, 26, 49}));
  }
}

// A pre- or post-market trade's mark and a currency's code ride in the
// last sale, amber like it, and the change keeps the sign rule's colour. A
// field that fills its column leaves no space before the change; a longer
// one moves the rest of the line on.
TEST_F(QuoteTextsOnTheStrip, ExtendedHoursAndCurrencyMarksKeepTheirColumnsAndColours) {
  auto reading = [](double last, double previous, const char* currency) {
    quoted::Reading r;
    r.last = last;
    r.previous = previous;
    r.volume = 1234500;
    r.when = 1718395201;
    r.currency = currency;
    return r;
  };
  quoted::Reading post = reading(212.49, 214.24, "USD");
  post.extended = quoted::ExtendedTrade{213.10, 1718398500, std::nullopt, quoted::ExtendedTrade::Session::kPost};
  const quoted::Reading pence = reading(71.62, 72.10, "GBp"), yen = reading(2845.5, 2858.0, "JPY");
  const quoted::CurrencySettings mark{quoted::CurrencyShow::kMark, "", "USD"},
      euro_home{quoted::CurrencyShow::kMark, "", "EUR"};
  struct Case {
    const char* name;
    quoted::Quote quote;
    quoted::CurrencySettings currency;
    bool stale, percent;
    const char *val, *chg;
    uint32_t colour;
    std::vector<int> starts;
  } cases[] = {
      {"post-market, rising", quoted::quote_of("ZNTV", post), mark, false, false, "213.10ext", "+0.61", kGreen,
       {0, 7, 17, 26, 49}},
      {"post-market, percent", quoted::quote_of("ZNTV", post), mark, false, true, "213.10ext", "+0.29%", kGreen,
       {0, 7, 17, 26, 49}},
      {"pence, falling", quoted::quote_of("ZNTV", pence), mark, false, false, "71.62GBp", "-0.48", kRed,
       {0, 7, 17, 26, 49}},
      {"converted at a fixed rate", quoted::converted(quoted::quote_of("ZNTV", pence), "USD", 1.27, {}), mark, false,
       false, "0.9096", "-0.0061", kRed, {0, 7, 17, 26, 49}},
      {"a field that fills the column", quoted::quote_of("ZNTV", yen), mark, false, false, "2845.50JPY", "-12.50",
       kRed, {0, 7, 17, 26, 49}},
      {"post-market, stale: fills it too", quoted::quote_of("ZNTV", post), mark, true, false, "213.10ext*", "+0.61",
       kGreen, {0, 7, 17, 26, 49}},
      {"a longer field moves the rest on", quoted::quote_of("ZNTV", post), euro_home, false, false, "213.10USDext",
       "+0.61", kGreen, {0, 7, 19, 28, 51}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.quote.stale = c.stale;
    quoted::PageSettings settings{kSite, "test"};
    settings.percent_change = c.percent;
    settings.currency = c.currency;
    const auto fields = served(c.quote, settings);
    ASSERT_EQ(fields[1], c.val);
    ASSERT_EQ(fields[2], c.chg);
    ASSERT_EQ(fields[3], "1,234,500");
    EXPECT_EQ(starts(fields), c.starts);
    ExpectOnTheStrip(fields, c.colour);
  }
}

}  // namespace
