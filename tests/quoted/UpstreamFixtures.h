// Answers of the shapes the services send (field names, nesting, nulls,
// number forms and error shapes as public fixtures and documentation of
// both services show them), for the readers and the fake services. Fields
// are given as JSON texts, so that a test can leave one out (empty) or
// make it null, a string or anything else.
#pragma once
#include <string>
#include <vector>

namespace quoted_test {

// Five daily bars of the week of Friday 14 June 2024 (13:30 UTC, the open
// of a New York session), and that Friday's close.
inline const char* kFiveSessions = "[1718026200,1718112600,1718199000,1718285400,1718371800]";
constexpr long kLastTrade = 1718395201;

// Yahoo's chart answer for one symbol over five days: the price, the
// previous session's close (the fourth bar), the volume and priceHint in
// the meta, chartPreviousClose the close before the five days.
struct YahooChart {
  std::string symbol = "IBM";
  std::string price = "212.49";
  std::string previous = "214.24";      // the fourth bar's close
  std::string earlier = "209.5,210.7,212.0";  // the first three bars' closes
  std::string volume = "70122748";
  std::string hint = "2";
  std::string chart_previous = "208.1";  // before the range: never the change's base
  std::string previous_close;           // meta previousClose (older answers)
  std::string gmtoffset = "-14400";
  std::string time = "1718395201";
  std::string currency = "USD";
  std::string type = "EQUITY";
  std::string extra_meta;  // more members of the meta, ",\"name\":value"
  // currentTradingPeriod's regular session: that Friday's, under way at
  // the last trade (empty: none in the meta).
  std::string session_start = "1718371800", session_end = "1718395200";
};

// A meta's currentTradingPeriod: the pre, regular and post periods of the
// session now under way or next.
inline std::string trading_period(long regular_start, long regular_end, long gmtoffset = -14400) {
  auto period = [&](long start, long end) {
    return "{\"timezone\":\"EDT\",\"start\":" + std::to_string(start) + ",\"end\":" + std::to_string(end) +
           ",\"gmtoffset\":" + std::to_string(gmtoffset) + "}";
  };
  return ",\"currentTradingPeriod\":{\"pre\":" + period(regular_start - 19800, regular_start) +
         ",\"regular\":" + period(regular_start, regular_end) + ",\"post\":" + period(regular_end, regular_end + 14400) +
         "}";
}

inline std::string yahoo_chart(const YahooChart& c) {
  std::string meta = "\"currency\":\"" + c.currency + "\",\"symbol\":\"" + c.symbol +
                     "\",\"exchangeName\":\"NMS\",\"fullExchangeName\":\"NasdaqGS\",\"instrumentType\":\"" + c.type +
                     "\",\"firstTradeDate\":-252322200,\"hasPrePostMarketData\":true,\"timezone\":\"EDT\","
                     "\"exchangeTimezoneName\":\"America/New_York\",\"dataGranularity\":\"1d\",\"range\":\"5d\"";
  auto field = [&](const char* name, const std::string& v) {
    if (!v.empty()) meta += std::string(",\"") + name + "\":" + v;
  };
  field("regularMarketTime", c.time);
  field("gmtoffset", c.gmtoffset);
  field("regularMarketPrice", c.price);
  field("regularMarketVolume", c.volume);
  field("chartPreviousClose", c.chart_previous);
  field("previousClose", c.previous_close);
  field("priceHint", c.hint);
  if (!c.session_start.empty())
    meta += trading_period(std::stol(c.session_start), std::stol(c.session_end));
  meta += c.extra_meta;
  const std::string prev = c.previous.empty() ? "null" : c.previous;
  const std::string last = c.price.empty() || c.price[0] == '"' || c.price[0] == '{' ? "null" : c.price;
  return "{\"chart\":{\"result\":[{\"meta\":{" + meta + "},\"timestamp\":" + kFiveSessions +
         ",\"indicators\":{\"quote\":[{\"open\":[209.1,210.0,211.2,213.0,213.9],\"high\":[null,null,null,null,null],"
         "\"close\":[" + c.earlier + "," + prev + "," + last + "],\"volume\":[1,2,3,4,5]}],"
         "\"adjclose\":[{\"adjclose\":[" + c.earlier + "," + prev + "," + last + "]}]}}],\"error\":null}}";
}

inline std::string yahoo_chart(const std::string& symbol, const std::string& price = "212.49",
                               const std::string& previous = "214.24", const std::string& volume = "70122748") {
  YahooChart c;
  c.symbol = symbol;
  c.price = price;
  c.previous = previous;
  c.volume = volume;
  return yahoo_chart(c);
}

// Yahoo's chart answer over one day in bars of five minutes with the
// extended sessions (range=1d&interval=5m&includePrePost=true): the
// meta's regular figures, trading periods and whether the listing trades
// outside its session, and the bars (their start and close; a close may be
// "null"). The session is that of Friday 14 June 2024 in New York, 13:30
// to 20:00 UTC, by default.
struct YahooDay {
  std::string symbol = "IBM";
  std::string currency = "USD";
  std::string type = "EQUITY";
  bool prepost = true;  // hasPrePostMarketData
  long regular_start = 1718371800, regular_end = 1718395200;
  long gmtoffset = -14400;
  std::string price = "212.49";
  long time = kLastTrade;
  std::string chart_previous = "214.24";
  std::string hint = "2";
  std::vector<std::pair<long, std::string>> bars;
};

inline std::string yahoo_day(const YahooDay& d) {
  std::string times, closes;
  for (const auto& [t, c] : d.bars) {
    times += (times.empty() ? "" : ",") + std::to_string(t);
    closes += (closes.empty() ? "" : ",") + c;
  }
  return "{\"chart\":{\"result\":[{\"meta\":{\"currency\":\"" + d.currency + "\",\"symbol\":\"" + d.symbol +
         "\",\"exchangeName\":\"NMS\",\"instrumentType\":\"" + d.type +
         "\",\"hasPrePostMarketData\":" + (d.prepost ? "true" : "false") +
         ",\"gmtoffset\":" + std::to_string(d.gmtoffset) + ",\"timezone\":\"EDT\",\"regularMarketTime\":" +
         std::to_string(d.time) + ",\"regularMarketPrice\":" + d.price + ",\"regularMarketVolume\":70122748" +
         ",\"chartPreviousClose\":" + d.chart_previous + ",\"priceHint\":" + d.hint +
         trading_period(d.regular_start, d.regular_end, d.gmtoffset) +
         ",\"dataGranularity\":\"5m\",\"range\":\"1d\"},\"timestamp\":[" + times +
         "],\"indicators\":{\"quote\":[{\"close\":[" + closes + "],\"volume\":[]}]}}],\"error\":null}}";
}

// The spark's entry keyed by symbol over the same day and bars: closes
// and the previous session's close, nothing of the sessions.
inline std::string yahoo_spark_day(const std::string& symbol, const std::vector<std::pair<long, std::string>>& bars,
                                   const std::string& chart_previous = "214.24") {
  std::string times, closes;
  for (const auto& [t, c] : bars) {
    times += (times.empty() ? "" : ",") + std::to_string(t);
    closes += (closes.empty() ? "" : ",") + c;
  }
  return "{\"" + symbol + "\":{\"symbol\":\"" + symbol + "\",\"timestamp\":[" + times + "],\"close\":[" + closes +
         "],\"end\":null,\"start\":null,\"previousClose\":null,\"chartPreviousClose\":" + chart_previous +
         ",\"dataGranularity\":300}}";
}

inline std::string yahoo_not_found() {
  return "{\"chart\":{\"result\":null,\"error\":{\"code\":\"Not Found\",\"description\":\"No data found, symbol may be "
         "delisted\"}}}";
}

// One symbol's entry in the spark answer keyed by symbol (range=1d):
// closes with a null where nothing traded, the previous session's close as
// chartPreviousClose, previousClose null.
struct SparkEntry {
  std::string symbol;
  std::string close = "212.49";
  std::string chart_previous = "214.24";
  std::string previous_close = "null";
};

inline std::string yahoo_spark_keyed(const std::vector<SparkEntry>& entries) {
  std::string out = "{";
  for (const auto& e : entries) {
    if (out.size() > 1) out += ",";
    out += "\"" + e.symbol + "\":{\"symbol\":\"" + e.symbol + "\",\"timestamp\":[1718371800,1718395201],\"close\":[null," +
           e.close + "],\"end\":null,\"start\":null,\"previousClose\":" + e.previous_close +
           ",\"chartPreviousClose\":" + e.chart_previous + ",\"dataGranularity\":300}";
  }
  return out + "}";
}

// The same as a list of chart answers with their meta (range=1d): the
// meta's priceHint and volume are read when it has them.
inline std::string yahoo_spark_listed(const std::vector<SparkEntry>& entries, const std::string& extra_meta = "") {
  std::string out = "{\"spark\":{\"result\":[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (i) out += ",";
    out += "{\"symbol\":\"" + e.symbol + "\",\"response\":[{\"meta\":{\"currency\":\"USD\",\"symbol\":\"" + e.symbol +
           "\",\"exchangeName\":\"NMS\",\"instrumentType\":\"EQUITY\",\"regularMarketTime\":1718395201,"
           "\"gmtoffset\":-14400,\"timezone\":\"EDT\",\"regularMarketPrice\":" + e.close +
           ",\"chartPreviousClose\":" + e.chart_previous + ",\"previousClose\":" + e.previous_close +
           ",\"dataGranularity\":\"1d\",\"range\":\"1d\"" + extra_meta +
           "},\"timestamp\":[1718371800],\"indicators\":{\"quote\":[{\"close\":[" + e.close + "]}]}}]}";
  }
  return out + "],\"error\":null}}";
}

inline std::string yahoo_spark_not_found() {
  return "{\"spark\":{\"result\":null,\"error\":{\"code\":\"Not Found\",\"description\":\"No data found for spark "
         "symbols\"}}}";
}

// Twelve Data's quote object (numbers as strings, as it sends them).
inline std::string twelvedata_quote(const std::string& symbol, const std::string& close = "\"148.85001\"",
                                    const std::string& change = "\"-0.23999\"",
                                    const std::string& volume = "\"67903927\"",
                                    const std::string& previous_close = "") {
  std::string q = "{\"symbol\":\"" + symbol +
                  "\",\"name\":\"Some Company\",\"exchange\":\"NASDAQ\",\"mic_code\":\"XNAS\",\"currency\":\"USD\","
                  "\"datetime\":\"2021-09-16\",\"timestamp\":1631772000,\"last_quote_at\":1631822400,\"open\":\"148.44000\",\"high\":\"148.96840\","
                  "\"low\":\"147.22099\",\"percent_change\":\"-0.16097\","
                  "\"average_volume\":\"83571571\",\"is_market_open\":false";
  if (!previous_close.empty()) q += ",\"previous_close\":" + previous_close;
  if (!close.empty()) q += ",\"close\":" + close;
  if (!change.empty()) q += ",\"change\":" + change;
  if (!volume.empty()) q += ",\"volume\":" + volume;
  return q + "}";
}

// A currency pair: no volume at all, more digits.
inline std::string twelvedata_forex(const std::string& symbol = "EUR/USD") {
  return "{\"symbol\":\"" + symbol +
         "\",\"name\":\"Euro / US Dollar\",\"exchange\":\"Forex\",\"datetime\":\"2024-06-14\",\"timestamp\":1718395200,"
         "\"open\":\"1.07350\",\"high\":\"1.07430\",\"low\":\"1.06680\",\"close\":\"1.06920\","
         "\"previous_close\":\"1.07400\",\"change\":\"-0.00480\",\"percent_change\":\"-0.44693\","
         "\"average_volume\":\"0\",\"is_market_open\":false,\"fifty_two_week\":{\"low\":\"1.04480\",\"high\":\"1.11390\"}}";
}

// An index: a volume of 0 every day, so 0 on average too.
inline std::string twelvedata_index(const std::string& symbol = "SPX") {
  return "{\"symbol\":\"" + symbol +
         "\",\"name\":\"S&P 500\",\"exchange\":\"NYSE\",\"mic_code\":\"XNYS\",\"currency\":\"USD\","
         "\"datetime\":\"2024-06-14\",\"timestamp\":1718371800,\"last_quote_at\":1718395200,\"open\":\"5401.79\","
         "\"high\":\"5432.39\",\"low\":\"5400.52\",\"close\":\"5431.60\",\"volume\":\"0\",\"previous_close\":\"5433.74\","
         "\"change\":\"-2.14\",\"percent_change\":\"-0.03938\",\"average_volume\":\"0\",\"is_market_open\":false}";
}

// Twelve Data's quote of a share asked for with prepost=true, after its
// session closed: the regular close, and where the plan gives extended
// prices, the latest trade after it (`extended`: the members as the
// service names them, ",\"extended_price\":..."; empty for a plan
// without).
inline std::string twelvedata_after_close(const std::string& symbol, const std::string& extended,
                                          const std::string& currency = "USD", const std::string& open = "false") {
  return "{\"symbol\":\"" + symbol + "\",\"name\":\"Some Company\",\"exchange\":\"NASDAQ\",\"mic_code\":\"XNAS\","
         "\"currency\":\"" + currency + "\",\"datetime\":\"2024-06-14\",\"timestamp\":1718371800,"
         "\"last_quote_at\":1718395200,\"open\":\"213.10\",\"high\":\"214.80\",\"low\":\"211.30\","
         "\"close\":\"212.49\",\"volume\":\"70122748\",\"previous_close\":\"214.24\",\"change\":\"-1.75\","
         "\"percent_change\":\"-0.81684\",\"average_volume\":\"4501234\",\"is_market_open\":" + open + extended + "}";
}

inline std::string twelvedata_error(int code, const std::string& message) {
  return "{\"code\":" + std::to_string(code) + ",\"message\":\"" + message + "\",\"status\":\"error\"}";
}

}  // namespace quoted_test
