#include "YahooSource.h"

#include <nlohmann/json.hpp>

namespace quoted {

UpstreamLimits YahooSource::Limits() const {
  UpstreamLimits l;
  l.max_batch = 1;
  l.gather = std::chrono::milliseconds(0);
  return l;
}

UpstreamRequest YahooSource::Request(const std::vector<std::string>& symbols) const {
  return {fBase + "/v8/finance/chart/" + url_escape(symbols.at(0)) + "?range=1d&interval=1d",
          {"Accept: application/json"}};
}

BatchResult YahooSource::Read(const std::vector<std::string>& symbols, const HttpAnswer& answer,
                              std::time_t wall_now) const {
  BatchResult r;
  const std::string& symbol = symbols.at(0);
  nlohmann::json doc;
  r.fault = check_json_answer(answer, doc, {404});
  if (!r.fault.empty()) {
    if (answer.status == 429 || answer.status >= 500) r.retry_after = parse_retry_after(answer.retry_after, wall_now);
    return r;
  }
  SymbolResult& s = r.symbols[symbol];
  const nlohmann::json* chart = doc.is_object() && doc.contains("chart") ? &doc["chart"] : nullptr;
  if (!chart || !chart->is_object()) {
    r.fault = "JSON without a chart";
    r.symbols.clear();
    return r;
  }
  const auto& result = chart->value("result", nlohmann::json());
  if (!result.is_array() || result.empty() || !result[0].is_object()) {
    const auto& error = chart->value("error", nlohmann::json());
    // The service's description of the error goes to the log only.
    std::string said;
    if (error.is_object() && error.value("description", nlohmann::json()).is_string())
      said = error["description"].get<std::string>().substr(0, 200);
    if (answer.status == 404) {
      s.problem = "no such symbol";
      s.detail = said;
    } else {
      r.fault = "JSON without a result";
      r.fault_detail = said;
      r.symbols.clear();
    }
    return r;
  }
  const auto& meta = result[0].value("meta", nlohmann::json());
  if (!meta.is_object()) {
    s.problem = "an answer without its meta object";
    return r;
  }
  const auto price = json_number(meta.value("regularMarketPrice", nlohmann::json()));
  const auto previous = json_number(meta.value("chartPreviousClose", nlohmann::json()));
  const auto volume = json_number(meta.value("regularMarketVolume", nlohmann::json()));
  if (!price || *price <= 0) {
    s.problem = "no usable regularMarketPrice";
  } else if (!previous || *previous <= 0) {
    s.problem = "no usable chartPreviousClose";
  } else if (!volume || *volume < 0 || *volume > 1e15) {
    s.problem = "no usable regularMarketVolume";
  } else {
    Quote q;
    q.symbol = symbol;
    set_prices(q, *price, *previous, *volume);
    const auto when = json_number(meta.value("regularMarketTime", nlohmann::json()));
    q.when = when && *when > 0 ? static_cast<std::time_t>(*when) : wall_now;
    s.quote = std::move(q);
  }
  return r;
}

}  // namespace quoted
