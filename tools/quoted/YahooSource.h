// Yahoo Finance's chart endpoint, which needs no key: one request per
// symbol, GET BASE/v8/finance/chart/SYM?range=1d&interval=1d, read from
// chart.result[0].meta:
//
//   {"chart":{"result":[{"meta":{"symbol":"IBM","regularMarketPrice":212.49,
//     "chartPreviousClose":214.24,"regularMarketVolume":70122748,
//     "regularMarketTime":1718395201,...},"timestamp":[...],...}],"error":null}}
//
// An unknown symbol gets status 404 and {"chart":{"result":null,"error":
// {"code":"Not Found","description":"..."}}}. It answers clients without
// a current browser User-Agent with 429, so one is sent.
#pragma once
#include "Upstream.h"

namespace quoted {

class YahooSource : public Upstream {
 public:
  static constexpr const char* kDefaultUrl = "https://query1.finance.yahoo.com";
  static constexpr const char* kDefaultUserAgent =
      "Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0";

  // base_url without a trailing '/'.
  explicit YahooSource(std::string base_url = kDefaultUrl, std::string user_agent = kDefaultUserAgent)
      : fBase(std::move(base_url)), fUserAgent(std::move(user_agent)) {}

  std::string Name() const override { return "yahoo"; }
  std::string Title() const override { return "Yahoo Finance"; }
  std::string UserAgent() const override { return fUserAgent; }
  UpstreamLimits Limits() const override;
  UpstreamRequest Request(const std::vector<std::string>& symbols) const override;
  BatchResult Read(const std::vector<std::string>& symbols, const HttpAnswer& answer,
                   std::time_t wall_now) const override;

 private:
  std::string fBase, fUserAgent;
};

}  // namespace quoted
