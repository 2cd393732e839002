// Handlers for FakeUpstream that answer as Yahoo and Twelve Data do, for
// every symbol asked for, with the fixtures' numbers.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "FakeUpstream.h"
#include "Target.h"
#include "UpstreamFixtures.h"

namespace quoted_test {

inline std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    out.push_back(quoted::percent_decode(list.substr(start, comma - start)).value_or(""));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// The symbols of a Yahoo spark request, or the one of a chart request.
inline std::vector<std::string> yahoo_symbols(const FakeRequest& r) {
  const std::string spark = "/v8/finance/spark?symbols=", chart = "/v8/finance/chart/";
  if (r.target.rfind(spark, 0) == 0) {
    const std::string rest = r.target.substr(spark.size());
    return split_list(rest.substr(0, rest.find('&')));
  }
  if (r.target.rfind(chart, 0) == 0) {
    const std::string rest = r.target.substr(chart.size());
    return {quoted::percent_decode(rest.substr(0, rest.find('?'))).value_or("")};
  }
  return {};
}

inline bool is_spark(const FakeRequest& r) { return r.target.rfind("/v8/finance/spark", 0) == 0; }

// Every symbol quoted at the fixtures' numbers: spark keyed by symbol (or
// listed), chart over five days.
inline FakeReply yahoo_all(const FakeRequest& r, bool listed = false) {
  const auto symbols = yahoo_symbols(r);
  if (!is_spark(r)) return {200, "application/json", yahoo_chart(symbols.empty() ? "" : symbols[0]), {}};
  std::vector<SparkEntry> entries;
  for (const auto& s : symbols) entries.push_back({s});
  return {200, "application/json", listed ? yahoo_spark_listed(entries) : yahoo_spark_keyed(entries), {}};
}

inline std::vector<std::string> twelvedata_symbols(const FakeRequest& r) {
  const std::string rest = r.target.substr(r.target.find("symbol=") + 7);
  return split_list(rest.substr(0, rest.find('&')));
}

// Twelve Data's answer with a quote for every symbol asked for.
// Its quotes are of the moment it answers, so that none is old by the
// market's clock, whatever the clock of the test.
inline FakeReply twelvedata_all(const FakeRequest& r) {
  const auto symbols = twelvedata_symbols(r);
  auto quote = [](const std::string& s) {
    std::string q = twelvedata_quote(s, "\"50.00\"", "\"1.00\"");
    const std::string at = "\"last_quote_at\":1631822400";
    return q.replace(q.find(at), at.size(), "\"last_quote_at\":" + std::to_string(std::time(nullptr)));
  };
  if (symbols.size() == 1) return {200, "application/json", quote(symbols[0]), {}};
  std::string body = "{";
  for (const auto& s : symbols) body += (body.size() > 1 ? "," : "") + ("\"" + s + "\":") + quote(s);
  return {200, "application/json", body + "}", {}};
}

}  // namespace quoted_test
