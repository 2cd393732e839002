// Twelve Data's /quote endpoint, which needs a key (its free plan gives
// 8 credits a minute and 800 a day; a quote costs one credit per symbol,
// however many symbols share a request). Up to 120 symbols go in one
// request, comma-separated; the key goes in the Authorization field, never
// in the address, so that it stays out of every URL that could be shown.
//
//   GET BASE/quote?symbol=IBM               one quote object
//   GET BASE/quote?symbol=IBM,AAPL          {"IBM":{...},"AAPL":{...}}
//
// A quote object holds, among others, "symbol", "exchange", "close",
// "change", "volume", "average_volume", "previous_close" (numbers as
// strings, with more digits than the market quotes), "timestamp" (the
// daily bar's start, Unix seconds), "last_quote_at" (the time of the
// quote) and "currency" ("GBp" for pence); a currency pair's has no
// "volume", an index's a volume of 0. Symbols may be written
// SYMBOL:EXCHANGE ("VOD:LSE"). An exchange rate is a pair's quote:
// GBP/USD, the US dollars one pound buys. With prepost=true (--extended-
// hours on) plans that have them add the latest pre- or post-market trade
// (see read_extended); other plans answer as before. An error, for the whole request or in place of one symbol's quote:
// {"code":429,"message":"...","status":"error"}; 400, 403 (not in the
// plan) and 404 concern the symbols asked for, anything else the service.
#pragma once
#include <optional>
#include <string>

#include "Upstream.h"

namespace quoted {

class TwelveDataSource : public Upstream {
 public:
  static constexpr const char* kDefaultUrl = "https://api.twelvedata.com";

  // extended: ask for the pre- and post-market trades too (prepost=true).
  TwelveDataSource(std::string key, std::string base_url = kDefaultUrl, double credits_per_minute = 8,
                   double credits_per_day = 800, bool extended = false)
      : fKey(std::move(key)),
        fBase(std::move(base_url)),
        fPerMinute(credits_per_minute),
        fPerDay(credits_per_day),
        fExtended(extended) {}

  std::string Name() const override { return "twelvedata"; }
  std::string Title() const override { return "Twelve Data"; }
  UpstreamLimits Limits() const override;
  UpstreamRequest Request(const std::vector<std::string>& symbols) const override;
  BatchResult Read(const std::vector<std::string>& symbols, const HttpAnswer& answer,
                   std::time_t wall_now) const override;
  std::string Secret() const override { return fKey; }
  std::string RateSymbol(const std::string& from, const std::string& to) const override;

 private:
  std::string fKey, fBase;
  double fPerMinute, fPerDay;
  bool fExtended;
};

// --source twelvedata's settings (--twelvedata-url, --key-file and the credits).
struct TwelveDataSettings {
  std::string url = TwelveDataSource::kDefaultUrl;
  std::optional<std::string> key_file;  // the default place when none
  double credits = 8;                   // a minute
  double daily_credits = 800;
};

}  // namespace quoted
