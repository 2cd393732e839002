// Yahoo Finance, which needs no key. Two requests:
//
// The spark endpoint, for up to 20 symbols at once, renews the prices:
//   GET BASE/v8/finance/spark?symbols=IBM,%5EDJI&range=1d&interval=1d
// It answers in one of two shapes. Keyed by symbol, each with its series
// of closes (the last is the price, nulls where nothing traded) and the
// close before the range, which for a range of one day is the previous
// session's; previousClose is mostly null:
//   {"IBM":{"symbol":"IBM","timestamp":[1718395201],"close":[212.49],
//     "previousClose":null,"chartPreviousClose":214.24,"end":null,
//     "start":null,"dataGranularity":300}}
// Or as a list of chart answers, with the chart's meta:
//   {"spark":{"result":[{"symbol":"IBM","response":[{"meta":{...},
//     "timestamp":[...],"indicators":{"quote":[{"close":[...]}]}}]}],
//     "error":null}}
// Neither shape carries the volume or priceHint (the decimals the listing
// is quoted in), except a meta that has them. A symbol it does not know is
// left out; when it knows none (and at times when it knows them all),
// status 404 and
//   {"spark":{"result":null,"error":{"code":"Not Found","description":"..."}}}
// Symbols left out are asked for alone. An entry for a symbol not asked
// for, a second entry for one, or one under a key that names another
// symbol is left out too, and said in the log.
//
// The chart endpoint, for one symbol, tells everything:
//   GET BASE/v8/finance/chart/IBM?range=5d&interval=1d
//   {"chart":{"result":[{"meta":{"symbol":"IBM","regularMarketPrice":212.49,
//     "regularMarketVolume":70122748,"regularMarketTime":1718395201,
//     "priceHint":2,"gmtoffset":-14400,"chartPreviousClose":208.1,...},
//     "timestamp":[...],"indicators":{"quote":[{"close":[...]}]}}],"error":null}}
// Five days, because some listings (funds, some smaller exchanges) come
// without a previous close, and the series then holds the previous
// session's; over five days chartPreviousClose is the close before the
// five, not the previous session's, and is not used. Funds come without
// regularMarketVolume, indices and currency pairs with 0. Where the meta
// has regularMarketChange or regularMarketChangePercent (a coin's market
// never closes: its change is the service's, not one from a previous
// close), the change is the service's. currentTradingPeriod.regular.start
// says when the listing's current or next session starts. An unknown
// symbol gets status 404 and
//   {"chart":{"result":null,"error":{"code":"Not Found","description":"..."}}}
// and such an error object, with any status, is that symbol's problem;
// 401 ({"finance":{"error":{"description":"Invalid Crumb"}}}), 403 and
// 429 concern every symbol.
//
// The meta's currency names the listing's money ("GBp": pence), and
// hasPrePostMarketData whether it trades before and after its regular
// session. With the extended sessions (--extended-hours on) both requests
// ask for the day's bars of five minutes with them (includePrePost=true):
//   GET BASE/v8/finance/chart/IBM?range=1d&interval=5m&includePrePost=true
// whose last bar is the latest trade. The chart's meta tells the regular
// session's figures and periods beside it, so a last bar outside the
// session is read as a pre- or post-market trade (ExtendedHours.h); the
// spark's shape keyed by symbol tells nothing of the sessions, and its
// last bar is sorted against what the chart told before
// (Reading::unsorted). A spark entry without any bar is then asked for
// alone: the day's bars of a fund may hold none.
//
// An exchange rate is a listing of its own: GBPUSD=X, the US dollars one
// pound buys.
//
// Yahoo answers clients without a current browser User-Agent with 429, so
// one is sent.
#pragma once
#include "Upstream.h"

namespace quoted {

class YahooSource : public Upstream {
 public:
  static constexpr const char* kDefaultUrl = "https://query1.finance.yahoo.com";
  static constexpr const char* kDefaultUserAgent =
      "Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0";
  static constexpr size_t kSparkBatch = 20;

  // base_url without a trailing '/'. extended: ask for the pre- and
  // post-market trades too (see below).
  explicit YahooSource(std::string base_url = kDefaultUrl, std::string user_agent = kDefaultUserAgent,
                       bool extended = false)
      : fBase(std::move(base_url)), fUserAgent(std::move(user_agent)), fExtended(extended) {}

  std::string Name() const override { return "yahoo"; }
  std::string Title() const override { return "Yahoo Finance"; }
  std::string UserAgent() const override { return fUserAgent; }
  UpstreamLimits Limits() const override;
  UpstreamRequest Request(const std::vector<std::string>& symbols) const override;  // spark
  BatchResult Read(const std::vector<std::string>& symbols, const HttpAnswer& answer,
                   std::time_t wall_now) const override;
  UpstreamRequest RequestOne(const std::string& symbol) const override;  // chart
  BatchResult ReadOne(const std::string& symbol, const HttpAnswer& answer, std::time_t wall_now) const override;
  bool Takes(const std::string& symbol) const override;
  std::string RateSymbol(const std::string& from, const std::string& to) const override;

 private:
  std::string Span() const;  // the spark's range and interval

  std::string fBase, fUserAgent;
  bool fExtended;
};

// --source yahoo's settings (--yahoo-url, --user-agent).
struct YahooSettings {
  std::string url = YahooSource::kDefaultUrl;
  std::string user_agent;  // empty for kDefaultUserAgent
};

}  // namespace quoted
