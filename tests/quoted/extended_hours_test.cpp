// Pre- and post-market trades (--extended-hours on) and the currencies of
// listings, as the services' answers give them: which trade of a day's
// bars is an extended-hours one, the change against the regular close, the
// listings that have no extended session, Twelve Data's fields where the
// plan has them, and a batch's trade sorted with what the chart told.
#include <gtest/gtest.h>

#include <mutex>

#include "ExtendedHours.h"
#include "FakeServices.h"
#include "ManualClock.h"
#include "SourceChain.h"
#include "TwelveDataSource.h"
#include "UpstreamFixtures.h"
#include "YahooSource.h"

using namespace quoted;
using namespace quoted_test;
using namespace std::chrono_literals;

namespace {

constexpr std::time_t kWall = 1718400000;
// Friday 14 June 2024 in New York, UTC: the session's last five-minute bar,
// its close, and bars of the post-market.
constexpr long kLastRegularBar = 1718394900, kCloseBar = 1718395200, kPostBar = 1718398500,
               kLatePostBar = 1718409300;
// Monday 17 June: the session from 13:30 to 20:00 UTC, and pre-market bars.
constexpr long kMondayOpen = 1718631000, kMondayClose = 1718654400, kPreBar = 1718622000, kLatePreBar = 1718625300;

HttpAnswer json_answer(std::string body) {
  HttpAnswer a;
  a.status = 200;
  a.content_type = "application/json";
  a.body = std::move(body);
  return a;
}

YahooDay day(std::vector<std::pair<long, std::string>> bars) {
  YahooDay d;
  d.bars = std::move(bars);
  return d;
}

using Session = ExtendedTrade::Session;

}  // namespace

TEST(ExtendedHours, RequestsAskForTheExtendedSessionsOnlyWhenOn) {
  const YahooSource off("http://127.0.0.1:9"), on("http://127.0.0.1:9", YahooSource::kDefaultUserAgent, true);
  EXPECT_EQ(off.RequestOne("IBM").url, "http://127.0.0.1:9/v8/finance/chart/IBM?range=5d&interval=1d");
  EXPECT_EQ(on.RequestOne("IBM").url,
            "http://127.0.0.1:9/v8/finance/chart/IBM?range=1d&interval=5m&includePrePost=true");
  EXPECT_EQ(off.Request({"IBM", "KO"}).url, "http://127.0.0.1:9/v8/finance/spark?symbols=IBM,KO&range=1d&interval=1d");
  EXPECT_EQ(on.Request({"IBM", "KO"}).url,
            "http://127.0.0.1:9/v8/finance/spark?symbols=IBM,KO&range=1d&interval=5m&includePrePost=true");
  const TwelveDataSource td_off("k", "http://127.0.0.1:9"), td_on("k", "http://127.0.0.1:9", 8, 800, true);
  EXPECT_EQ(td_off.Request({"IBM"}).url, "http://127.0.0.1:9/quote?symbol=IBM");
  EXPECT_EQ(td_on.Request({"IBM"}).url, "http://127.0.0.1:9/quote?symbol=IBM&prepost=true");
  // Each service's name for an exchange rate; Yahoo takes none of Twelve Data's.
  EXPECT_EQ(on.RateSymbol("GBP", "USD"), "GBPUSD=X");
  EXPECT_EQ(td_on.RateSymbol("GBP", "USD"), "GBP/USD");
  EXPECT_FALSE(on.Takes("GBP/USD"));
}

// The day's bars of one listing, read with the extended sessions and
// without: which is the page's trade, its change against the regular
// session's last sale, and its session.
TEST(ExtendedHours, YahooTellsPreAndPostMarketTradesFromRegularOnes) {
  YahooDay pre = day({{kPreBar, "212.00"}, {kLatePreBar, "211.80"}, {kLatePreBar + 300, "null"}});
  pre.regular_start = kMondayOpen;
  pre.regular_end = kMondayClose;
  YahooDay weekend = day({{kLastRegularBar, "212.40"}, {kPostBar, "213.10"}, {kLatePostBar, "213.30"}});
  weekend.regular_start = kMondayOpen;
  weekend.regular_end = kMondayClose;
  YahooDay open = day({{1718376600, "212.90"}, {1718376900, "213.00"}});
  open.price = "213.00";
  open.time = 1718377140;
  // London: 07:00 to 15:30 UTC, the closing auction's print at 15:35 and
  // its bar at the session's end.
  YahooDay london = day({{1718378700, "71.50"}, {1718379000, "71.62"}});
  london.symbol = "VOD.L";
  london.currency = "GBp";
  london.regular_start = 1718348400;
  london.regular_end = 1718379000;
  london.gmtoffset = 3600;
  london.price = "71.62";
  london.time = 1718379335;
  london.chart_previous = "72.10";
  YahooDay london_flagless = london;
  london_flagless.prepost = false;
  london_flagless.bars.push_back({1718380800, "71.70"});

  struct Case {
    const char* name;
    YahooDay answer;
    const char *last, *change, *percent;
    bool down;
    std::optional<Session> session;  // none: a regular trade
    std::time_t when;
  } cases[] = {
      {"post-market trading: the latest post-market bar against the close",
       day({{kLastRegularBar, "212.40"}, {kCloseBar, "212.55"}, {kPostBar, "213.10"}}), "213.10", "0.61", "0.29%",
       false, Session::kPost, kPostBar},
      {"pre-market trading: against the last session's close", pre, "211.80", "0.69", "0.32%", true, Session::kPre,
       kLatePreBar},
      {"the session closed, nothing traded after it (the close's own bar)",
       day({{kLastRegularBar, "212.40"}, {kCloseBar, "212.49"}}), "212.49", "1.75", "0.82%", true, std::nullopt,
       kLastTrade},
      {"over the weekend: Friday's last post-market trade", weekend, "213.30", "0.81", "0.38%", false, Session::kPost,
       kLatePostBar},
      {"the regular session under way", open, "213.00", "1.24", "0.58%", true, std::nullopt, 1718377140},
      {"no extended session: the closing auction's bar stays regular", london, "71.62", "0.48", "0.67%", true,
       std::nullopt, 1718379335},
      {"no extended session: a later bar is not one", london_flagless, "71.62", "0.48", "0.67%", true, std::nullopt,
       1718379335},
  };
  const YahooSource extended("http://127.0.0.1:9", YahooSource::kDefaultUserAgent, true), regular("http://127.0.0.1:9");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = yahoo_day(c.answer);
    const auto r = extended.ReadOne(c.answer.symbol, json_answer(body), kWall);
    ASSERT_TRUE(r.fault.empty()) << r.fault;
    const auto& q = r.symbols.at(c.answer.symbol).quote;
    ASSERT_TRUE(q);
    EXPECT_EQ(q->last, c.last);
    EXPECT_EQ(q->change, c.change);
    EXPECT_EQ(q->percent, c.percent);
    EXPECT_EQ(q->down, c.down);
    EXPECT_EQ(q->when, c.when);
    EXPECT_EQ(q->extended, c.session.has_value());
    ASSERT_EQ(q->reading->extended.has_value(), c.session.has_value());
    if (c.session) {
      EXPECT_EQ(q->reading->extended->session, *c.session);
    }
    EXPECT_EQ(q->currency, c.answer.currency);
    // Without the extended sessions the same answer is the regular session's.
    const auto read_plain = regular.ReadOne(c.answer.symbol, json_answer(body), kWall);
    const auto& plain = read_plain.symbols.at(c.answer.symbol).quote;
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->last, c.answer.price);
    EXPECT_FALSE(plain->extended);
  }
}

// The currency a listing's prices are in, as each service names it; none
// for the points of an index or a pair's rate, nor for a code that is none.
TEST(ExtendedHours, TheCurrencyOfEachListing) {
  const YahooSource yahoo("http://127.0.0.1:9");
  const TwelveDataSource td("k", "http://127.0.0.1:9");
  auto chart = [](const char* symbol, const char* currency, const char* type) {
    YahooChart c;
    c.symbol = symbol;
    c.currency = currency;
    c.type = type;
    return yahoo_chart(c);
  };
  struct Case {
    std::string symbol, body;
    bool twelvedata;
    const char* currency;
  } cases[] = {
      {"VOD.L", chart("VOD.L", "GBp", "EQUITY"), false, "GBp"},
      {"SAP.DE", chart("SAP.DE", "EUR", "EQUITY"), false, "EUR"},
      {"7203.T", chart("7203.T", "JPY", "EQUITY"), false, "JPY"},
      {"IBM", chart("IBM", "USD", "EQUITY"), false, "USD"},
      {"BTC-USD", chart("BTC-USD", "USD", "CRYPTOCURRENCY"), false, "USD"},
      {"^FTSE", chart("^FTSE", "GBP", "INDEX"), false, ""},
      {"EURUSD=X", chart("EURUSD=X", "USD", "CURRENCY"), false, ""},
      {"ODD", chart("ODD", "usd", "EQUITY"), false, ""},
      {"VOD:LSE", twelvedata_after_close("VOD:LSE", "", "GBp"), true, "GBp"},
      {"AAPL", twelvedata_quote("AAPL"), true, "USD"},
      {"EUR/USD", twelvedata_forex(), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    const auto r = c.twelvedata ? td.Read({c.symbol}, json_answer(c.body), kWall)
                                : yahoo.ReadOne(c.symbol, json_answer(c.body), kWall);
    const auto& q = r.symbols.at(c.symbol).quote;
    ASSERT_TRUE(q);
    EXPECT_EQ(q->currency, c.currency);
  }
}

// Twelve Data's extended prices, in both forms the service gives them,
// only where the plan gives them and only while the session is closed.
TEST(ExtendedHours, TwelveDataWhereThePlanGivesExtendedPrices) {
  const std::string post = ",\"extended_price\":\"213.10\",\"extended_change\":\"0.61\","
                           "\"extended_percent_change\":\"0.28707\",\"extended_timestamp\":1718398500";
  // The trade given as the quote itself, the regular close as its previous_close.
  const std::string as_quote =
      "{\"symbol\":\"AAPL\",\"exchange\":\"NASDAQ\",\"currency\":\"USD\",\"datetime\":\"2024-06-17 07:55:00\","
      "\"timestamp\":1718625300,\"close\":\"190.12\",\"previous_close\":\"189.40\",\"change\":\"0.72\","
      "\"percent_change\":\"0.38015\",\"volume\":\"412000\",\"is_extended_hours\":true,\"is_market_open\":false}";
  struct Case {
    const char* name;
    std::string body;
    const char *last, *change;
    bool extended;
    std::time_t when;
  } cases[] = {
      {"extended fields beside the close", twelvedata_after_close("IBM", post), "213.10", "0.61", true, 1718398500},
      {"the trade as the quote", as_quote, "190.12", "0.72", true, 1718625300},
      {"a plan without extended prices", twelvedata_after_close("IBM", ""), "212.49", "1.75", false, 1718395200},
      {"the session open: its figures, whatever else", twelvedata_after_close("IBM", post, "USD", "true"), "212.49",
       "1.75", false, 1718395200},
  };
  const TwelveDataSource on("k", "http://127.0.0.1:9", 8, 800, true), off("k", "http://127.0.0.1:9");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string symbol = c.body.substr(11, c.body.find('"', 11) - 11);
    const auto read = on.Read({symbol}, json_answer(c.body), kWall);
    const auto& q = read.symbols.at(symbol).quote;
    ASSERT_TRUE(q);
    EXPECT_EQ(q->last, c.last);
    EXPECT_EQ(q->change, c.change);
    EXPECT_EQ(q->extended, c.extended);
    EXPECT_EQ(q->when, c.when);
    EXPECT_FALSE(off.Read({symbol}, json_answer(c.body), kWall).symbols.at(symbol).quote->extended);
  }
}

// A batch's latest trade, which its answer does not place in a session,
// sorted with the sessions and regular figures an earlier chart told.
TEST(ExtendedHours, ABatchsTradeIsSortedWithWhatTheChartTold) {
  const YahooSource yahoo("http://127.0.0.1:9", YahooSource::kDefaultUserAgent, true);
  const auto chart = yahoo.ReadOne("IBM", json_answer(yahoo_day(day({{kLastRegularBar, "212.40"}}))), kWall);
  const Reading earlier = *chart.symbols.at("IBM").quote->reading;
  ASSERT_FALSE(earlier.extended);
  struct Case {
    const char* name;
    long bar;
    const char* close;
    std::optional<Session> session;
    double last;  // of the regular session after sorting
  } cases[] = {
      {"a post-market trade", kPostBar, "213.25", Session::kPost, 212.49},
      {"Monday's pre-market trade, on Friday's sessions", kLatePreBar, "211.80", Session::kPre, 212.49},
      {"Monday's regular trade, on Friday's sessions", kMondayOpen + 900, "214.00", std::nullopt, 214.00},
      {"no later than the regular sale", kLastRegularBar, "212.40", std::nullopt, 212.40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto batch = yahoo.Read({"IBM"}, json_answer(yahoo_spark_day("IBM", {{c.bar, c.close}}, "212.49")), kWall);
    Reading r = *batch.symbols.at("IBM").quote->reading;
    ASSERT_TRUE(r.unsorted);
    sort_extended(r, &earlier);
    EXPECT_FALSE(r.unsorted);
    EXPECT_EQ(r.last, c.last);
    ASSERT_EQ(r.extended.has_value(), c.session.has_value());
    if (c.session) {
      EXPECT_EQ(r.extended->session, *c.session);
      EXPECT_EQ(r.extended->price, std::stod(c.close));
      EXPECT_EQ(r.previous, earlier.previous) << "the regular figures are the chart's";
    }
  }
  // Without an earlier reading the trade stays the last sale.
  Reading alone = *yahoo.Read({"IBM"}, json_answer(yahoo_spark_day("IBM", {{kPostBar, "213.25"}})), kWall)
                       .symbols.at("IBM")
                       .quote->reading;
  sort_extended(alone, nullptr);
  EXPECT_FALSE(alone.extended);
  EXPECT_EQ(alone.last, 213.25);
  // A day without any bar yet is asked for alone; without the extended
  // sessions it is no price.
  const std::string empty = yahoo_spark_day("VFIAX", {});
  EXPECT_FALSE(yahoo.Read({"VFIAX"}, json_answer(empty), kWall).symbols.count("VFIAX"));
  EXPECT_FALSE(YahooSource("http://127.0.0.1:9").Read({"VFIAX"}, json_answer(empty), kWall).symbols.at("VFIAX").quote);
}

// In a running chain: the first answer is the chart's, and the batches that
// renew the quote (which tell nothing of the sessions) keep the page on the
// latest trade, in its session, with the change against the regular
// close, until the next regular session.
TEST(ExtendedHours, BatchRenewalsKeepTheLatestTradeInItsSession) {
  std::mutex mutex;
  YahooDay now = day({{kLastRegularBar, "212.40"}, {kPostBar, "213.10"}});
  size_t sparks = 0, charts = 0;
  FakeUpstream yahoo([&](const FakeRequest& r) {
    std::lock_guard<std::mutex> g(mutex);
    // After the first chart, those asked for the volume fail (which costs
    // nothing): the batches alone renew the quote.
    if (!is_spark(r))
      return ++charts == 1 ? FakeReply{200, "application/json", yahoo_day(now), {}}
                           : FakeReply{500, "application/json", yahoo_not_found(), {}};
    ++sparks;
    return FakeReply{200, "application/json", yahoo_spark_day("IBM", now.bars, now.chart_previous), {}};
  });
  std::vector<std::unique_ptr<Upstream>> services;
  services.push_back(std::make_unique<YahooSource>(yahoo.Url(), YahooSource::kDefaultUserAgent, true));
  ManualClock clock;
  ChainSettings settings;
  settings.min_interval = 0ms;
  SourceChain chain(std::move(services), clock, settings, [](const std::string&) {});
  auto fetch = [&] {
    chain.Lookup("IBM", clock.Wall());
    chain.Kick();
    EXPECT_TRUE(chain.WaitSettled(20s));
    clock.Advance(200ms);
    chain.Kick();
    EXPECT_TRUE(chain.WaitSettled(20s));
    return chain.Lookup("IBM", clock.Wall());
  };
  auto first = fetch();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->last + " " + first->change, "213.10 0.61");
  EXPECT_TRUE(first->extended);
  struct Step {
    const char* name;
    std::vector<std::pair<long, std::string>> bars;
    const char *last, *change;
    bool extended;
  } steps[] = {
      {"a later post-market trade", {{kLastRegularBar, "212.40"}, {kPostBar, "213.10"}, {kPostBar + 300, "213.25"}},
       "213.25", "0.76", true},
      {"Monday's pre-market", {{kLatePreBar, "211.80"}}, "211.80", "0.69", true},
      {"Monday's session", {{kMondayOpen + 900, "214.00"}}, "214.00", "1.51", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    {
      std::lock_guard<std::mutex> g(mutex);
      now.bars = step.bars;
      // On Monday, Friday's close is the previous session's.
      if (step.bars.front().first > kPostBar + 300) now.chart_previous = "212.49";
    }
    const size_t before = sparks;
    clock.Advance(61s);
    const auto q = fetch();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->last + " " + q->change, std::string(step.last) + " " + step.change);
    EXPECT_EQ(q->extended, step.extended);
    EXPECT_EQ(q->currency, "USD") << "kept from the chart";
    EXPECT_GT(sparks, before) << "renewed by a batch";
  }
}
