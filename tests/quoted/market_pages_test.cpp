// What the pages say of pre- and post-market trades and of currencies,
// with each of the server's options, as the ticker's scraper reads them:
// listings in US dollars, pence, euros and yen against a fake Yahoo, the
// rates of the same service for a converted price, and the page's words
// on which rate and trade were used.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "ConvertingSource.h"
#include "FakeServices.h"
#include "ManualClock.h"
#include "Response.h"
#include "Service.h"
#include "SourceChain.h"
#include "TickerRecord.h"
#include "UpstreamFixtures.h"
#include "YahooSource.h"

using namespace quoted;
using namespace quoted_test;
using namespace std::chrono_literals;

namespace {

constexpr long kLastRegularBar = 1718394900, kCloseBar = 1718395200, kPostBar = 1718398500;
constexpr long kMondayOpen = 1718631000, kMondayClose = 1718654400, kPreBar = 1718625300;
// The pages are asked for on that Monday morning, before its session.
constexpr std::time_t kMondayMorning = 1718625600;

YahooDay listing(const char* symbol, const char* currency, const char* price, const char* previous,
                 std::vector<std::pair<long, std::string>> bars) {
  YahooDay d;
  d.symbol = symbol;
  d.currency = currency;
  d.price = price;
  d.chart_previous = previous;
  d.bars = std::move(bars);
  return d;
}

// The answers Yahoo gives for each listing and rate: US shares with
// Friday's post-market trades and in Monday's pre-market, and one closed
// on Friday without a later trade, and listings in London (pence),
// Frankfurt and Tokyo, which have no extended sessions.
std::map<std::string, std::string> answers() {
  std::map<std::string, std::string> out;
  auto add = [&](const YahooDay& d) { out[d.symbol] = yahoo_day(d); };
  add(listing("IBM", "USD", "212.49", "214.24", {{kLastRegularBar, "212.40"}, {kCloseBar, "212.49"}, {kPostBar, "213.10"}}));
  YahooDay pre = listing("AAPL", "USD", "196.89", "193.12", {{kPreBar - 3600, "197.90"}, {kPreBar, "198.25"}});
  pre.regular_start = kMondayOpen;
  pre.regular_end = kMondayClose;
  add(pre);
  add(listing("MSFT", "USD", "442.57", "441.06", {{kLastRegularBar, "442.40"}, {kCloseBar, "442.57"}}));
  for (auto [symbol, currency, price, previous, hint] :
       {std::tuple{"VOD.L", "GBp", "71.62", "72.10", "2"}, std::tuple{"SAP.DE", "EUR", "181.24", "180.22", "2"},
        std::tuple{"7203.T", "JPY", "2845.5", "2858.0", "1"}}) {
    YahooDay d = listing(symbol, currency, price, previous, {{1718378700, price}});
    d.prepost = false;
    d.hint = hint;
    d.regular_start = 1718348400;
    d.regular_end = 1718379000;
    add(d);
  }
  for (auto [pair, rate] : {std::pair{"GBPUSD=X", "1.27"}, std::pair{"EURUSD=X", "1.08"}, std::pair{"JPYUSD=X", "0.0065"}}) {
    YahooDay d = listing(pair, "USD", rate, rate, {{1718378700, rate}});
    d.type = "CURRENCY";
    d.prepost = false;
    d.hint = "4";
    add(d);
  }
  return out;
}

// A fake Yahoo answering every chart with the listing's day, and spark
// batches with the same bars.
FakeReply yahoo_days(const FakeRequest& r) {
  static const std::map<std::string, std::string> days = answers();
  const auto symbols = yahoo_symbols(r);
  if (is_spark(r)) return {404, "application/json", yahoo_spark_not_found(), {}};  // each asked for alone
  const auto it = symbols.empty() ? days.end() : days.find(symbols[0]);
  if (it == days.end()) return {404, "application/json", yahoo_not_found(), {}};
  return {200, "application/json", it->second, {}};
}

struct Setting {
  const char* name;
  bool extended, percent;
  CurrencyShow show;
  const char *into, *home;
};

// A server's pages with these options, over one chain on a clock the test
// moves.
class Pages {
 public:
  Pages(const std::string& url, const Setting& s) {
    std::vector<std::unique_ptr<Upstream>> services;
    services.push_back(std::make_unique<YahooSource>(url, YahooSource::kDefaultUserAgent, s.extended));
    ChainSettings cs;
    cs.min_interval = 0ms;
    auto chain = std::make_unique<SourceChain>(std::move(services), fClock, cs, [](const std::string&) {});
    fChain = chain.get();
    if (s.show == CurrencyShow::kConvert)
      fSource = std::make_unique<ConvertingSource>(std::move(chain), s.into);
    else
      fSource = std::move(chain);
    PageSettings page{"http://127.0.0.1:47380", "test"};
    page.percent_change = s.percent;
    page.currency = {s.show, s.into, s.home};
    fService = std::make_unique<Service>(*fSource, page);
  }
  // The page once its quote and any rate it needs have come.
  std::string Page(const std::string& symbol) {
    for (int round = 0; round < 3; ++round) {
      fService->Handle("GET", "/quote.dll?symbol=" + symbol, fClock.Wall());
      fChain->Kick();
      EXPECT_TRUE(fChain->WaitSettled(20s));
      fClock.Advance(200ms);
    }
    return fService->Handle("GET", "/quote.dll?symbol=" + symbol, fClock.Wall()).body;
  }

 private:
  ManualClock fClock{kMondayMorning};
  SourceChain* fChain = nullptr;
  std::unique_ptr<QuoteSource> fSource;  // its workers use the clock
  std::unique_ptr<Service> fService;
};

class MarketPages : public ::testing::Test {
 protected:
  // The last sale and change as the ticker's fetch reads them.
  std::pair<std::string, std::string> Scrape(const std::string& body) {
    const std::string response = response_bytes({200, "text/html; charset=utf-8", body, {}}, 10, false, 0);
    EXPECT_EQ(fRecord.Scrape(response), TickerRecord::kAllFound);
    return {fRecord->val, fRecord->chg};
  }
  TickerRecord fRecord{"http://127.0.0.1:47380/images/nc_down.gif"};
};

}  // namespace

// Listing x option x page: the last sale and change the ticker shows.
TEST_F(MarketPages, EachListingWithEachOption) {
  const Setting settings[] = {
      {"defaults (extended hours off, currency mark, home USD)", false, false, CurrencyShow::kMark, "", "USD"},
      {"--extended-hours on", true, false, CurrencyShow::kMark, "", "USD"},
      {"--extended-hours on --change percent", true, true, CurrencyShow::kMark, "", "USD"},
      {"--currency off", true, false, CurrencyShow::kOff, "", "USD"},
      {"--currency USD", true, false, CurrencyShow::kConvert, "USD", "USD"},
      {"--home-currency EUR", true, false, CurrencyShow::kMark, "", "EUR"},
  };
  const char* symbols[] = {"IBM", "AAPL", "MSFT", "VOD.L", "SAP.DE", "7203.T"};
  // The ticker's last sale and change, by setting, in the order of symbols.
  const std::vector<std::vector<std::pair<const char*, const char*>>> want = {
      {{"212.49", "-1.75"}, {"196.89", "+3.77"}, {"442.57", "+1.51"},
       {"71.62GBp", "-0.48"}, {"181.24EUR", "+1.02"}, {"2845.50JPY", "-12.50"}},
      {{"213.10ext", "+0.61"}, {"198.25ext", "+1.36"}, {"442.57", "+1.51"},
       {"71.62GBp", "-0.48"}, {"181.24EUR", "+1.02"}, {"2845.50JPY", "-12.50"}},
      {{"213.10ext", "+0.29%"}, {"198.25ext", "+0.69%"}, {"442.57", "+0.34%"},
       {"71.62GBp", "-0.67%"}, {"181.24EUR", "+0.57%"}, {"2845.50JPY", "-0.44%"}},
      {{"213.10ext", "+0.61"}, {"198.25ext", "+1.36"}, {"442.57", "+1.51"},
       {"71.62", "-0.48"}, {"181.24", "+1.02"}, {"2845.50", "-12.50"}},
      {{"213.10ext", "+0.61"}, {"198.25ext", "+1.36"}, {"442.57", "+1.51"},
       {"0.9096", "-0.0061"}, {"195.74", "+1.10"}, {"18.50", "-0.08"}},
      {{"213.10USDext", "+0.61"}, {"198.25USDext", "+1.36"}, {"442.57USD", "+1.51"},
       {"71.62GBp", "-0.48"}, {"181.24", "+1.02"}, {"2845.50JPY", "-12.50"}},
  };
  FakeUpstream yahoo(yahoo_days);
  for (size_t i = 0; i < std::size(settings); ++i) {
    SCOPED_TRACE(settings[i].name);
    Pages pages(yahoo.Url(), settings[i]);
    for (size_t j = 0; j < std::size(symbols); ++j) {
      SCOPED_TRACE(symbols[j]);
      const auto [val, chg] = Scrape(pages.Page(symbols[j]));
      EXPECT_EQ(val, want[i][j].first);
      EXPECT_EQ(chg, want[i][j].second);
    }
  }
}

// The page says, for a person, which trade and which rate it shows.
TEST_F(MarketPages, ThePageSaysWhichTradeAndRate) {
  FakeUpstream yahoo(yahoo_days);
  Pages converted(yahoo.Url(), {"", true, false, CurrencyShow::kConvert, "USD", "USD"});
  const std::string vod = converted.Page("VOD.L");
  EXPECT_NE(vod.find("Prices in USD, converted from GBp (pence, hundredths of GBP) at 1 GBP = 1.27 USD (GBPUSD=X "
                     "from Yahoo Finance, of "),
            std::string::npos)
      << vod;
  const std::string ibm = converted.Page("IBM");
  EXPECT_NE(ibm.find("<p class=\"extended\">Post-market trade of "), std::string::npos) << ibm;
  EXPECT_NE(ibm.find("(extended hours) - Zentavo quote server</title>"), std::string::npos);
  EXPECT_NE(converted.Page("AAPL").find("<p class=\"extended\">Pre-market trade of "), std::string::npos);
  EXPECT_EQ(converted.Page("MSFT").find("class=\"extended\""), std::string::npos);
  // A rate the service does not have: the price as it came, marked, and why.
  Pages into_chf(yahoo.Url(), {"", false, false, CurrencyShow::kConvert, "CHF", "CHF"});
  const std::string unconverted = into_chf.Page("VOD.L");
  EXPECT_NE(unconverted.find("<b>71.62GBp</b>"), std::string::npos) << unconverted;
  EXPECT_NE(unconverted.find("not converted: its source has no GBP to CHF rate (yet)"), std::string::npos);
}
