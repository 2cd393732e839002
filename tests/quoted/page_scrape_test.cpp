// The quote pages as the ticker reads them: the whole response, headers
// and all, through the ticker's own scraper.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Response.h"
#include "SimSource.h"
#include "TickerRecord.h"

using namespace quoted;
using quoted_test::TickerRecord;

namespace {

// Day 20000 since the epoch plus 43,200 seconds gives 1,728,043,200, which is noon UTC. A fixed
// time keeps the pages the same whenever the tests run.
constexpr std::time_t kNoon = 20000LL * 86400 + 12 * 3600;
// This one string feeds both sides: SetUp gives it to the ticker as part of the down arrow's
// address, and Page builds its pages with it. A fall reads as a minus only while the two agree.
const std::string kSite = "http://127.0.0.1:47380";

struct Scraped {
  std::array<bool, 3> found;
  std::string val, chg, volume;
};

// One record in the ticker's list, scraped the way each fetch scrapes.
class QuotedPageScrape : public ::testing::Test {
 protected:
  void SetUp() override {
    fRecord->val = "old val";
    fRecord->chg = "old chg";
    fRecord->volume = "old volume";
  }

  Scraped Scrape(const Reply& reply) {
    const std::string response = response_bytes(reply, 10, false, 0);
    return {fRecord.Scrape(response), fRecord->val, fRecord->chg, fRecord->volume};
  }
  Reply Page(const Quote& q, const std::string& site = kSite) { return Page(q, PageSettings{site, "test"}); }
  Reply Page(const Quote& q, const PageSettings& settings) {
    return {200, "text/html; charset=utf-8", quote_page(q, settings), q.symbol};
  }

  TickerRecord fRecord{kSite + "/images/nc_down.gif"};
};

// The change is given without a sign; the direction travels only in down and up. Both false means
// unchanged.
Quote make(const char* last, const char* change, bool down, bool up, const char* volume) {
  Quote q;
  q.symbol = "ZNTV";
  q.last = last;
  q.change = change;
  q.down = down;
  q.up = up;
  q.volume = volume;
  q.when = kNoon;
  return q;
}

}  // namespace

TEST_F(QuotedPageScrape, EveryLabelWithItsSign) {
  // The expected texts are what the ticker stores, not what a browser would show: the sign comes
  // from down, so "0.38" falling is "-0.38" and an unchanged "0.00" is "+0.00". Entities stay
  // undecoded, so "1<2" reads back as "1&lt;2", and a colon in a value arrives as "&#58;".
  struct Case {
    const char* name;
    Quote quote;
    const char *val, *chg, *volume;
  } cases[] = {
      {"decimal rise", make("47.98", "0.45", false, true, "168,800"), "47.98", "+0.45", "168,800"},
      {"decimal fall", make("12.50", "0.38", true, false, "9,100"), "12.50", "-0.38", "9,100"},
      {"no change", make("17.00", "0.00", false, false, "0"), "17.00", "+0.00", "0"},
      {"fraction fall", make("41 1/4", "5/8", true, false, "1,234,500"), "41 1/4", "-5/8", "1,234,500"},
      {"fraction rise", make("41", "1 1/8", false, true, "100"), "41", "+1 1/8", "100"},
      {"one character change", make("3/16", "0", false, false, "5"), "3/16", "+0", "5"},
      {"empty values", make("", "", true, false, ""), "", "-", ""},
      {"markup in values", make("1<2", "a>b", true, false, "x:y"), "1&lt;2", "-a&gt;b", "x&#58;y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scraped s = Scrape(Page(c.quote));
    // All three must be found in every case, since the record still holds the previous case's
    // texts.
    EXPECT_TRUE(s.found[0] && s.found[1] && s.found[2]);
    EXPECT_EQ(s.val, c.val);
    EXPECT_EQ(s.chg, c.chg);
    EXPECT_EQ(s.volume, c.volume);
  }
}

TEST_F(QuotedPageScrape, SimulatedPagesReadBackExactly) {
  for (PriceStyle style : {PriceStyle::kDecimal, PriceStyle::kFraction}) {
    SimSource sim(style);
    int falls = 0;
    for (int i = 0; i < 100; ++i) {
      const std::string symbol = "Q" + std::to_string(i * 31);
      const auto q = sim.Lookup(symbol, kNoon + i * 611);
      ASSERT_TRUE(q);
      SCOPED_TRACE(symbol);
      const Scraped s = Scrape(Page(*q));
      EXPECT_EQ(s.val, q->last + "sim");  // made-up prices never look real
      EXPECT_EQ(s.chg, (q->down ? "-" : "+") + q->change);
      EXPECT_EQ(s.volume, q->volume);
      falls += q->down;
    }
    EXPECT_GT(falls, 20);
  }
}

TEST_F(QuotedPageScrape, TheArrowCountsOnlyFromTheSiteTheTickerKnows) {
  // The quote is marked as falling, yet it reads "+0.38": the page's arrow points to another host
  // than the address set in SetUp, and without a known arrow the sign is plus.
  const Scraped s = Scrape(Page(make("12.50", "0.38", true, false, "9,100"), "http://elsewhere:47380"));
  EXPECT_EQ(s.chg, "+0.38");
}

TEST_F(QuotedPageScrape, PagesThatAreNoQuoteLeaveTheRecordAlone) {
  SimSource sim;
  Service service(sim, {kSite, sim.Describe()});
  for (const char* target : {"/quote.dll?mode=stock", "/quote.dll?mode=stock&symbol=A%07", "/", "/nothing"}) {
    SCOPED_TRACE(target);
    const Scraped s = Scrape(service.Handle("GET", target, kNoon));
    EXPECT_FALSE(s.found[0] || s.found[1] || s.found[2]);
    EXPECT_EQ(s.val, "old val");
    EXPECT_EQ(s.chg, "old chg");
    EXPECT_EQ(s.volume, "old volume");
  }
}

// A symbol without a quote: the reason stands where the last sale would,
// the change reads "-" (no figure, no rise: the ticker draws "+" green)
// and the volume is empty, so nothing of an earlier quote stays.
TEST_F(QuotedPageScrape, ASymbolWithoutAQuoteShowsTheReasonInTheLastSale) {
  for (const ReasonText& r : kReasons) {
    SCOPED_TRACE(r.word);
    fRecord->val = "old val";
    const Reply reply{200, "text/html; charset=utf-8", reason_page("KO", {r.reason, {}}, {kSite, "test"}), "KO"};
    const Scraped s = Scrape(reply);
    EXPECT_TRUE(s.found[0] && s.found[1] && s.found[2]);
    EXPECT_EQ(s.val, r.word);
    EXPECT_EQ(s.chg, "-");
    EXPECT_EQ(s.volume, "");
    EXPECT_NE(reply.body.find(html_escape(r.sentence)), std::string::npos);
  }
  // What the simulated market does not trade: unknown, the empty symbol too.
  SimSource sim;
  Service service(sim, {kSite, sim.Describe()});
  for (const char* target : {"/quote.dll?mode=stock&symbol=", "/quote.dll?mode=stock&symbol=Volume%3A"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Scrape(service.Handle("GET", target, kNoon)).val, "unknown");
  }
}

// A quote from a market-data service says where from and when, fresh or
// stale, and the ticker reads the same three values; a note on a page
// without a quote (texts from a service) cannot pose as a label.
TEST_F(QuotedPageScrape, FetchedAndStaleQuotesReadBackAndNotesStayText) {
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale);
    Quote q = make("212.49", "1.75", true, false, "70,122,748");
    q.origin = "Yahoo Finance";
    q.fetched = kNoon + 5;
    q.stale = stale;
    q.failed_at = kNoon + 65;
    const Reply page = Page(q);
    EXPECT_NE(page.body.find("From Yahoo Finance, fetched "), std::string::npos);
    EXPECT_EQ(page.body.find("Stale: ") != std::string::npos, stale);
    const Scraped s = Scrape(page);
    EXPECT_EQ(s.val, stale ? "212.49*" : "212.49");  // the mark rides in the last sale's text
    EXPECT_EQ(s.chg, "-1.75");
    EXPECT_EQ(s.volume, "70,122,748");
  }
  const Reply none{200, "text/html; charset=utf-8",
                   reason_page("KO", {Reason::kOffline, "Yahoo Finance: Last Sale: 1 Volume: 2 <b>"}, {kSite, "test"}),
                   "KO"};
  EXPECT_EQ(none.body.find("<b>\n"), std::string::npos);
  const Scraped s = Scrape(none);
  EXPECT_EQ(s.val, "offline");
  EXPECT_EQ(s.chg, "-");
  EXPECT_EQ(s.volume, "");
}

// The server's options for the page: the stale mark (on by default) and
// the change in percent, read by the ticker with its sign rule.
TEST_F(QuotedPageScrape, StaleMarkAndPercentChangeAsTheTickerReadsThem) {
  struct Case {
    const char* name;
    bool stale, mark, percent, down;
    const char *val, *chg;
  } cases[] = {
      {"fresh, net", false, true, false, true, "344.82", "-1.75"},
      {"stale, marked", true, true, false, true, "344.82*", "-1.75"},
      {"stale, mark off", true, false, false, true, "344.82", "-1.75"},
      {"percent, falling", false, true, true, true, "344.82", "-1.22%"},
      {"percent, rising, stale", true, true, true, false, "344.82*", "+1.22%"},
      {"percent unknown", false, true, true, false, "344.82", "+n/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quote q = make("344.82", "1.75", c.down, !c.down, "1,000");
    // The percent text is chosen by the case's name, so renaming "percent unknown" would quietly
    // give it "1.22%".
    q.percent = std::string(c.name) == "percent unknown" ? "n/a" : "1.22%";
    q.stale = c.stale;
    PageSettings settings{kSite, "test"};
    settings.stale_mark = c.mark;
    settings.percent_change = c.percent;
    const Scraped s = Scrape(Page(q, settings));
    EXPECT_EQ(s.val, c.val);
    EXPECT_EQ(s.chg, c.chg);
    EXPECT_LE(s.val.size(), 10u);  // within the ticker's columns
    EXPECT_LE(s.chg.size(), 9u);
  }
  // A source without percents (the simulated market) keeps its net change.
  Quote sim = make("41.25", "0.38", false, true, "1,000");
  // The percent field of sim is never set here, so even with percent_change on the page falls back
  // to the net "0.38".
  PageSettings percent{kSite, "test"};
  percent.percent_change = true;
  EXPECT_EQ(Scrape(Page(sim, percent)).chg, "+0.38");
}
