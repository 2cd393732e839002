#include "YahooSource.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>

#include "ExtendedHours.h"
#include "OptionValues.h"
#include "SourceKind.h"

namespace quoted {
namespace {

using nlohmann::json;

// The local day of a Unix time, with the exchange's offset from UTC.
std::optional<long long> local_day(std::optional<std::time_t> when, const json& offset) {
  const auto off = json_number(offset).value_or(0);
  if (!when || !(std::fabs(off) <= 86400)) return std::nullopt;
  const long long t = static_cast<long long>(*when) + static_cast<long long>(off);
  return t >= 0 ? t / 86400 : (t - 86399) / 86400;
}

// A series' bars with a close: nulls left out; a close no listing has is
// kept as nothing, so that a previous close taken from it is refused.
struct Series {
  std::vector<std::pair<std::optional<std::time_t>, std::optional<double>>> bars;  // time, close
  std::optional<double> Last() const {
    for (size_t i = bars.size(); i-- > 0;)
      if (bars[i].second) return bars[i].second;
    return std::nullopt;
  }
};

Series series_of(const json& timestamps, const json& closes) {
  Series s;
  if (!closes.is_array()) return s;
  for (size_t i = 0; i < closes.size() && i < 10000; ++i) {
    const PriceField close = price_field(closes[i]);
    if (!close.there) continue;
    std::optional<std::time_t> when;
    if (timestamps.is_array() && i < timestamps.size()) when = usable_time(json_number(timestamps[i]));
    s.bars.emplace_back(when, close.usable);
  }
  return s;
}

// The close of the last session before the one of `when`: not there
// (nothing), or there (a price, or hostile: there but no price).
PriceField previous_session_close(const Series& s, std::optional<std::time_t> when, const json& offset) {
  PriceField f;
  if (s.bars.empty()) return f;
  const auto today = local_day(when ? when : s.bars.back().first, offset);
  if (!today) {
    if (s.bars.size() >= 2) f = {true, s.bars[s.bars.size() - 2].second};
    return f;
  }
  for (size_t i = s.bars.size(); i-- > 0;) {
    const auto day = local_day(s.bars[i].first, offset);
    if (day && *day < *today) return {true, s.bars[i].second};
  }
  return f;
}

// Yahoo's instrumentType.
Listing listing_of(const json& type) {
  if (!type.is_string()) return Listing::kUnknown;
  const std::string t = type.get<std::string>();
  if (t == "EQUITY" || t == "ETF") return Listing::kShare;
  if (t == "MUTUALFUND" || t == "MONEYMARKET") return Listing::kFund;
  if (t == "INDEX") return Listing::kIndex;
  if (t == "CURRENCY") return Listing::kCurrency;
  if (t == "CRYPTOCURRENCY") return Listing::kCrypto;
  if (t == "FUTURE") return Listing::kFuture;
  return Listing::kUnknown;
}

// The change as the meta gives it: regularMarketChange, else the one that
// regularMarketChangePercent makes of the price.
std::optional<double> meta_change(const json& meta, double price) {
  if (const auto change = usable_change(json_number(member(meta, "regularMarketChange")))) return change;
  const auto percent = json_number(member(meta, "regularMarketChangePercent"));
  if (!percent || !(*percent > -100) || !(*percent < 1e6)) return std::nullopt;
  return usable_change(price - price / (1 + *percent / 100));
}

// What the meta says of the listing's sessions and money: the regular
// session under way or next (currentTradingPeriod, whose pre-market
// starts that day's extended hours), whether it trades outside that
// session, and its currency.
void read_listing(const json& meta, Reading& r) {
  const json& periods = member(meta, "currentTradingPeriod");
  const json& regular = member(periods, "regular");
  r.session_start = usable_time(json_number(member(regular, "start")));
  r.session_end = usable_time(json_number(member(regular, "end")));
  if (r.session_start && r.session_end && *r.session_end <= *r.session_start) r.session_start = r.session_end = std::nullopt;
  r.pre_start = usable_time(json_number(member(member(periods, "pre"), "start")));
  const json& prepost = member(meta, "hasPrePostMarketData");
  r.extended_session = prepost.is_boolean() && prepost.get<bool>();
  const json& currency = member(meta, "currency");
  if (currency.is_string() && is_currency_code(currency.get<std::string>())) r.currency = currency.get<std::string>();
}

// The first of the candidates that is there decides: usable, or hostile.
PriceField first_there(std::initializer_list<PriceField> candidates) {
  for (const auto& c : candidates)
    if (c.there) return c;
  return {};
}

// A chart-like result: its meta and series. range_one_day: the answer
// covers one day, so chartPreviousClose is the previous session's close.
SymbolResult read_chart_result(const std::string& symbol, const json& result, bool range_one_day, bool extended,
                               std::time_t wall_now) {
  SymbolResult s;
  const json& meta = member(result, "meta");
  if (!meta.is_object()) {
    s.problem = "an answer without its meta object";
    return s;
  }
  const json& quote0 = [&]() -> const json& {
    const json& q = member(member(result, "indicators"), "quote");
    static const json null;
    return q.is_array() && !q.empty() ? q[0] : null;
  }();
  const Series series = series_of(member(result, "timestamp"), member(quote0, "close"));
  Reading r;
  // Not the series' last close: that may be an earlier session's.
  const PriceField price = price_field(member(meta, "regularMarketPrice"));
  if (!price.usable) {
    s.problem = "no usable price";
    return s;
  }
  r.last = *price.usable;
  const auto when = usable_time(json_number(member(meta, "regularMarketTime")));
  r.when = when.value_or(series.bars.empty() || !series.bars.back().first ? wall_now : *series.bars.back().first);
  const json& offset = member(meta, "gmtoffset");
  // A previous close that is missing leaves the change unknown; one that
  // is there but no price makes the answer no quote.
  const PriceField chart_previous = range_one_day ? price_field(member(meta, "chartPreviousClose")) : PriceField{};
  const PriceField previous = first_there({chart_previous, price_field(member(meta, "previousClose")),
                                           range_one_day ? PriceField{} : previous_session_close(series, when, offset)});
  if (previous.Hostile()) {
    s.problem = "no usable previous close";
    return s;
  }
  r.previous = previous.usable;
  r.change = meta_change(meta, r.last);
  r.listing = listing_of(member(meta, "instrumentType"));
  r.volume = usable_volume(json_number(member(meta, "regularMarketVolume")));
  // An index, a currency pair or a fund comes with a volume of 0: none.
  if (r.volume == 0.0 && has_no_traded_volume(r.listing)) r.volume.reset();
  read_listing(meta, r);
  // The series' last bar, where it includes the extended sessions.
  if (extended && !series.bars.empty() && series.bars.back().first && series.bars.back().second)
    r.extended = extended_trade(*series.bars.back().second, *series.bars.back().first, r);
  if (const auto hint = json_number(member(meta, "priceHint")); hint && *hint >= 0 && *hint <= 8)
    r.decimals = static_cast<int>(*hint);
  s.quote = quote_of(symbol, r);
  s.more_alone = !r.decimals || !r.volume;
  return s;
}

std::string error_description(const json& error) {
  const json& d = member(error, "description");
  return d.is_string() ? d.get<std::string>().substr(0, 200) : std::string();
}

SymbolResult unknown_symbol(std::string said) {
  SymbolResult s;
  s.problem = "no such symbol";
  s.detail = std::move(said);
  s.reason = Reason::kUnknown;
  return s;
}

// Answers that concern the client (its key, its pace, its address), never
// one symbol: redirects, 401, 403 and 429; for a batch, 5xx too.
bool about_the_client(int status, bool batch) {
  return (status >= 300 && status < 400) || status == 401 || status == 403 || status == 429 ||
         (batch && status >= 500);
}

// The fault of such an answer, with what the service said ("Invalid
// Crumb") for the log and how long it asks to be left alone.
BatchResult client_fault(const HttpAnswer& answer, std::time_t wall_now) {
  BatchResult r;
  json ignored;
  r.fault = check_json_answer(answer, ignored);
  r.fault_detail = answer_detail(answer);
  if (answer.status == 429 || answer.status >= 500) r.retry_after = parse_retry_after(answer.retry_after, wall_now);
  return r;
}

// The entry of `symbol` in an answer keyed by symbol: the key as asked,
// else the one that matches whatever its case.
const json* keyed(const json& doc, const std::string& symbol) {
  if (auto it = doc.find(symbol); it != doc.end()) return &*it;
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (UpperCase(it.key()) == symbol) return &*it;
  return nullptr;
}

}  // namespace

UpstreamLimits YahooSource::Limits() const {
  UpstreamLimits l;
  l.max_batch = kSparkBatch;
  l.gather = std::chrono::milliseconds(150);
  // A symbol seen for the first time is asked for alone, which tells
  // everything; after that the batches renew the prices, and the volumes
  // (and decimals, when not yet known) are renewed three symbols a minute.
  l.alone_per_minute = 3;
  l.alone_burst = 3;
  return l;
}

bool YahooSource::Takes(const std::string& symbol) const {
  return symbol.find_first_of(":/") == std::string::npos;
}

std::string YahooSource::RateSymbol(const std::string& from, const std::string& to) const { return from + to + "=X"; }

std::string YahooSource::Span() const {
  return fExtended ? "&range=1d&interval=5m&includePrePost=true" : "&range=1d&interval=1d";
}

UpstreamRequest YahooSource::Request(const std::vector<std::string>& symbols) const {
  std::string list;
  for (const auto& s : symbols) list += (list.empty() ? "" : ",") + url_escape(s);
  return {fBase + "/v8/finance/spark?symbols=" + list + Span(), {"Accept: application/json"}};
}

UpstreamRequest YahooSource::RequestOne(const std::string& symbol) const {
  // With the extended sessions, the day's bars of five minutes: the last
  // is the latest trade, in whichever session.
  if (fExtended)
    return {fBase + "/v8/finance/chart/" + url_escape(symbol) + "?range=1d&interval=5m&includePrePost=true",
            {"Accept: application/json"}};
  return {fBase + "/v8/finance/chart/" + url_escape(symbol) + "?range=5d&interval=1d", {"Accept: application/json"}};
}

BatchResult YahooSource::Read(const std::vector<std::string>& symbols, const HttpAnswer& answer,
                              std::time_t wall_now) const {
  BatchResult r;
  if (about_the_client(answer.status, true)) return client_fault(answer, wall_now);
  json doc;
  r.fault = check_json_answer(answer, doc, {answer.status});
  if (!r.fault.empty()) return r;
  if (!doc.is_object()) {
    r.fault = "JSON that is not an object";
    return r;
  }
  const auto asked = [&](const std::string& symbol) {
    return std::find(symbols.begin(), symbols.end(), symbol) != symbols.end();
  };
  const json& spark = member(doc, "spark");
  if (spark.is_object()) {
    const json& results = member(spark, "result");
    if (!results.is_array()) {
      // Refused for the symbols asked ("No data found for spark symbols",
      // which it also says of symbols it knows): each is asked for alone,
      // and only one the chart does not know is no quote.
      if (answer.status != 200) return r;
      r.fault = "JSON without a result";
      r.fault_detail = error_description(member(spark, "error"));
      return r;
    }
    for (const auto& item : results) {
      const json& name = member(item, "symbol");
      const json& responses = member(item, "response");
      if (!name.is_string() || !responses.is_array() || responses.empty()) continue;
      const std::string symbol = UpperCase(name.get<std::string>());
      if (!asked(symbol)) {
        r.notes.push_back("an entry for " + symbol + ", which was not asked for, is left out");
      } else if (r.symbols.count(symbol)) {
        r.notes.push_back("a second entry for " + symbol + " is left out");
      } else {
        r.symbols[symbol] = read_chart_result(symbol, responses[0], true, fExtended, wall_now);
      }
    }
    return r;
  }
  // Not found in another shape (the endpoint itself, perhaps): nothing
  // answered, so each symbol is asked for alone.
  if (answer.status != 200) return r;
  // Keyed by symbol: a key that stands twice is read once, the first time.
  std::set<std::string> keys;
  doc = json::parse(answer.body, [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth != 1 || event != json::parse_event_t::key || !parsed.is_string()) return true;
    const std::string key = UpperCase(parsed.get<std::string>());
    if (keys.insert(key).second) return true;
    r.notes.push_back("a second entry for " + key + " is left out");
    return false;
  }, false);
  for (const auto& key : keys)
    if (!asked(key)) r.notes.push_back("an entry for " + key + ", which was not asked for, is left out");
  for (const auto& symbol : symbols) {
    const json* entry = keyed(doc, symbol);
    if (!entry || !entry->is_object()) continue;  // not answered: asked for alone
    const json& inner = member(*entry, "symbol");
    if (inner.is_string() && UpperCase(inner.get<std::string>()) != symbol) {
      r.notes.push_back("the entry for " + symbol + " names " + UpperCase(inner.get<std::string>()) + ", and is left out");
      continue;
    }
    const Series series = series_of(member(*entry, "timestamp"), member(*entry, "close"));
    const bool last_hostile = !series.bars.empty() && !series.bars.back().second;
    const auto last = series.Last();
    // The day's bars may hold none yet (a fund's price comes once a day):
    // the chart tells.
    if (fExtended && !last && !last_hostile) continue;
    SymbolResult& s = r.symbols[symbol];
    if (!last || last_hostile) {
      s.problem = "no usable price";
      continue;
    }
    Reading reading;
    reading.last = *last;
    reading.when = series.bars.back().first.value_or(wall_now);
    const PriceField previous =
        first_there({price_field(member(*entry, "previousClose")), price_field(member(*entry, "chartPreviousClose"))});
    if (previous.Hostile()) {
      s.problem = "no usable previous close";
      continue;
    }
    reading.previous = previous.usable;
    // Of the day's bars with the extended sessions, the last may be a pre-
    // or post-market trade; this shape does not tell the sessions.
    reading.unsorted = fExtended;
    s.quote = quote_of(symbol, reading);
    s.more_alone = true;
  }
  return r;
}

BatchResult YahooSource::ReadOne(const std::string& symbol, const HttpAnswer& answer, std::time_t wall_now) const {
  BatchResult r;
  if (about_the_client(answer.status, false)) return client_fault(answer, wall_now);
  json doc;
  r.fault = check_json_answer(answer, doc, {answer.status});
  if (!r.fault.empty()) {
    if (answer.status >= 500) r.retry_after = parse_retry_after(answer.retry_after, wall_now);
    return r;
  }
  const json& chart = member(doc, "chart");
  const json& result = member(chart, "result");
  if (result.is_array() && !result.empty() && result[0].is_object() && answer.status == 200) {
    const json& range = member(member(result[0], "meta"), "range");
    r.symbols[symbol] = read_chart_result(symbol, result[0], range.is_string() && range == "1d", fExtended, wall_now);
    r.symbols[symbol].more_alone = false;  // nothing more to ask
    return r;
  }
  // The chart's own error, whatever the status, concerns this symbol
  // alone; its description goes to the log only.
  const json& error = member(chart, "error");
  if (error.is_object()) {
    if (answer.status == 404 || answer.status == 200) {
      r.symbols[symbol] = unknown_symbol(error_description(error));
    } else {
      SymbolResult& one = r.symbols[symbol];
      one.problem = "refused for this symbol (" + http_status_text(answer.status) + ")";
      one.detail = error_description(error);
      one.reason = Reason::kNoData;
    }
    return r;
  }
  r.fault = answer.status != 200 ? http_status_text(answer.status)
            : chart.is_object()  ? "JSON without a result"
                                 : "JSON without a chart";
  r.fault_detail = answer_detail(answer);
  if (answer.status >= 500) r.retry_after = parse_retry_after(answer.retry_after, wall_now);
  return r;
}

}  // namespace quoted

namespace quoted {

extern const SourceKind kYahooSourceKind{
    .name = "yahoo",
    .argument = nullptr,
    .help = "  --source yahoo         real quotes from Yahoo Finance (no key needed)\n",
    .options =
        {
            {"--yahoo-url", false,
             "  --yahoo-url URL        Yahoo's base address (default\n"
             "                         https://query1.finance.yahoo.com)\n",
             [](std::any& settings, const std::optional<std::string>& value) {
               auto url = value ? parse_base_url(*value) : std::nullopt;
               if (!url) return std::string("--yahoo-url needs an http:// or https:// address");
               settings_as<YahooSettings>(settings).url = *url;
               return std::string();
             }},
            {"--user-agent", false, "  --user-agent TEXT      the browser name sent to Yahoo\n",
             [](std::any& settings, const std::optional<std::string>& value) {
               if (!value || value->empty() || value->find_first_of("\r\n") != std::string::npos)
                 return std::string("--user-agent needs one line of text");
               settings_as<YahooSettings>(settings).user_agent = *value;
               return std::string();
             }},
        },
    .defaults = [] { return std::any(YahooSettings{}); },
    .make_source = nullptr,
    .make_service = [](const SourceMaking& m, std::string&) -> std::unique_ptr<Upstream> {
      const auto& s = settings_as<YahooSettings>(m.settings);
      return std::make_unique<YahooSource>(s.url, s.user_agent.empty() ? YahooSource::kDefaultUserAgent : s.user_agent,
                                           m.extended_hours);
    },
    .in_real_chain = true,
};

}  // namespace quoted
