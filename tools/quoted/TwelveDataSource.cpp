#include "TwelveDataSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "KeyFile.h"
#include "OptionValues.h"
#include "SourceKind.h"

namespace quoted {
namespace {

bool is_error(const nlohmann::json& j) {
  return j.is_object() && j.contains("status") && j["status"] == "error";
}

int error_code(const nlohmann::json& j) {
  const auto code = json_number(member(j, "code"));
  return code && *code >= 0 && *code < 10000 ? static_cast<int>(*code) : 0;
}

// Our words for an error object: its code. Its message is the service's
// text (it may repeat the key), for the log only.
std::string error_text(const nlohmann::json& j) { return "error " + std::to_string(error_code(j)); }

// What the strip shows for an error object: a symbol it does not know
// (400, 404), a key or plan it refuses (401, 403, 429).
Reason error_reason(const nlohmann::json& j) {
  switch (error_code(j)) {
    case 400:
    case 404: return Reason::kUnknown;
    case 401:
    case 403:
    case 429: return Reason::kRefused;
    default: return Reason::kNoData;
  }
}

std::string error_detail(const nlohmann::json& j) {
  const auto& m = j.value("message", nlohmann::json());
  return m.is_string() ? m.get<std::string>().substr(0, 200) : std::string();
}

// With prepost=true, a plan that gives extended prices adds the latest pre-
// or post-market trade beside the regular figures (extended_price,
// extended_change against the close, extended_timestamp); the service's
// own example gives such a trade as the quote itself, with
// is_extended_hours true and the regular session's last sale as its
// previous_close. Neither while the regular session is open.
void read_extended(const nlohmann::json& j, Reading& r) {
  const nlohmann::json& open = member(j, "is_market_open");
  if (open.is_boolean() && open.get<bool>()) return;
  if (const auto price = usable_price(json_number(member(j, "extended_price")))) {
    const auto when = usable_time(json_number(member(j, "extended_timestamp")));
    if (!when || *when <= r.when) return;
    r.extended = ExtendedTrade{*price, *when, usable_change(json_number(member(j, "extended_change"))),
                               ExtendedTrade::Session::kUnknown};
    return;
  }
  const nlohmann::json& now_extended = member(j, "is_extended_hours");
  if (!now_extended.is_boolean() || !now_extended.get<bool>() || !r.previous) return;
  r.extended = ExtendedTrade{r.last, r.when, r.change, ExtendedTrade::Session::kUnknown};
  r.last = *r.previous;
  r.previous.reset();
  r.change.reset();
}

SymbolResult read_quote(const std::string& symbol, const nlohmann::json& j, bool extended, std::time_t wall_now) {
  SymbolResult s;
  if (!j.is_object()) {
    s.problem = "not a quote object";
    return s;
  }
  if (is_error(j)) {
    s.problem = error_text(j);
    s.detail = error_detail(j);
    s.reason = error_reason(j);
    return s;
  }
  Reading r;
  const PriceField close = price_field(member(j, "close"));
  if (!close.usable) {
    s.problem = "no usable close";
    return s;
  }
  r.last = *close.usable;
  // Its numbers carry more digits than the market quotes ("148.85001").
  r.decimals = decimals_needed(r.last, r.last < 1 ? 6 : 4);
  // Its own change first; the previous close where it gives none.
  r.change = usable_change(json_number(member(j, "change")));
  const PriceField previous = price_field(member(j, "previous_close"));
  // Missing: the change unknown; there but no price: no quote.
  if (previous.Hostile()) {
    s.problem = "no usable previous close";
    return s;
  }
  r.previous = previous.usable;
  // Currency pairs come without a volume, indices with 0 on every day
  // (and 0 on average): neither has a traded volume.
  const nlohmann::json& exchange = member(j, "exchange");
  const bool forex = exchange.is_string() && (exchange == "Forex" || exchange == "Physical Currency");
  r.volume = usable_volume(json_number(member(j, "volume")));
  if (forex) {
    r.listing = Listing::kCurrency;
    if (r.volume == 0.0) r.volume.reset();
  } else if (r.volume == 0.0 && json_number(member(j, "average_volume")) == 0.0) {
    r.volume.reset();
  }
  // The time of the last quote; the daily bar's timestamp is the day's start.
  r.when = usable_time(json_number(member(j, "last_quote_at")))
               .value_or(usable_time(json_number(member(j, "timestamp"))).value_or(wall_now));
  const nlohmann::json& currency = member(j, "currency");
  if (currency.is_string() && is_currency_code(currency.get<std::string>())) r.currency = currency.get<std::string>();
  if (extended) read_extended(j, r);
  s.quote = quote_of(symbol, r);
  return s;
}

}  // namespace

UpstreamLimits TwelveDataSource::Limits() const {
  UpstreamLimits l;
  l.max_batch = 120;
  // The symbols a ticker asks for in one cycle come one after another:
  // they are gathered for a second into one request.
  l.gather = std::chrono::milliseconds(1000);
  // One credit short of the plan's minute: the service counts by its own
  // clock, and one a little off from ours must not see a 9th of 8.
  l.credits_per_minute = fPerMinute >= 2 ? fPerMinute - 1 : fPerMinute;
  l.credits_per_day = fPerDay;
  return l;
}

std::string TwelveDataSource::RateSymbol(const std::string& from, const std::string& to) const {
  return from + "/" + to;
}

UpstreamRequest TwelveDataSource::Request(const std::vector<std::string>& symbols) const {
  std::string list;
  for (const auto& s : symbols) list += (list.empty() ? "" : ",") + url_escape(s);
  return {fBase + "/quote?symbol=" + list + (fExtended ? "&prepost=true" : ""),
          {"Accept: application/json", "Authorization: apikey " + fKey}};
}

BatchResult TwelveDataSource::Read(const std::vector<std::string>& symbols, const HttpAnswer& answer,
                                   std::time_t wall_now) const {
  BatchResult r;
  nlohmann::json doc;
  // Errors come as JSON objects, with the status in the answer or only in
  // the object; both are read the same way.
  r.fault = check_json_answer(answer, doc, {400, 401, 403, 404, 429});
  if (r.fault.empty() && answer.status != 200 && !is_error(doc)) r.fault = "HTTP " + std::to_string(answer.status);
  if (!r.fault.empty()) {
    if (answer.status == 429 || answer.status >= 500) r.retry_after = parse_retry_after(answer.retry_after, wall_now);
    return r;
  }
  if (!doc.is_object()) {
    r.fault = "JSON that is not an object";
    return r;
  }
  if (is_error(doc)) {
    const int code = error_code(doc);
    // A symbol it does not know (400, 404) or that the plan does not
    // cover (403) is that symbol's problem, not a reason to rest: the
    // others are answered as before. Everything else is the service's.
    if (code == 400 || code == 403 || code == 404) {
      for (const auto& symbol : symbols) {
        SymbolResult& s = r.symbols[symbol];
        s.problem = error_text(doc);
        s.detail = error_detail(doc);
        s.reason = error_reason(doc);
      }
      return r;
    }
    r.fault = error_text(doc);
    r.fault_detail = error_detail(doc);
    r.fault_reason = error_reason(doc);
    // Out of credits: those of the next minute, unless the service says otherwise.
    if (code == 429)
      r.retry_after = parse_retry_after(answer.retry_after, wall_now).value_or(std::chrono::seconds(60));
    return r;
  }
  if (symbols.size() == 1) {
    r.symbols[symbols[0]] = read_quote(symbols[0], doc, fExtended, wall_now);
    return r;
  }
  for (const auto& symbol : symbols) {
    const nlohmann::json* entry = nullptr;
    if (auto it = doc.find(symbol); it != doc.end()) entry = &*it;
    for (auto it = doc.begin(); !entry && it != doc.end(); ++it)
      if (UpperCase(it.key()) == symbol) entry = &*it;
    if (!entry)
      r.symbols[symbol].problem = "not in the answer";
    else
      r.symbols[symbol] = read_quote(symbol, *entry, fExtended, wall_now);
  }
  return r;
}

}  // namespace quoted

namespace quoted {

extern const SourceKind kTwelveDataSourceKind{
    .name = "twelvedata",
    .argument = nullptr,
    .help = "  --source twelvedata    real quotes from Twelve Data (needs a key)\n",
    .options =
        {
            {"--twelvedata-url", false,
             "  --twelvedata-url URL   Twelve Data's base address (default\n"
             "                         https://api.twelvedata.com); https, or http to\n"
             "                         this machine only\n",
             [](std::any& settings, const std::optional<std::string>& value) {
               auto url = value ? parse_base_url(*value) : std::nullopt;
               if (!url) return std::string("--twelvedata-url needs an http:// or https:// address");
               if (url->rfind("https://", 0) != 0 && !is_loopback_url(*url))
                 return std::string("--twelvedata-url: the key is sent over https only (or http to this machine)");
               settings_as<TwelveDataSettings>(settings).url = *url;
               return std::string();
             }},
            {"--key-file", false,
             "  --key-file PATH        Twelve Data's key (default\n"
             "                         $CREDENTIALS_DIRECTORY/twelvedata.key under systemd,\n"
             "                         else ~/.config/zentavo/twelvedata.key)\n",
             [](std::any& settings, const std::optional<std::string>& value) {
               if (!value || value->empty()) return std::string("--key-file needs a path");
               settings_as<TwelveDataSettings>(settings).key_file = *value;
               return std::string();
             }},
            {"--twelvedata-credits", false,
             "  --twelvedata-credits N  the plan's credits a minute (default 8, the free\n"
             "                         plan); one fewer are spent in any 60 s\n",
             [](std::any& settings, const std::optional<std::string>& value) {
               auto n = number_in(value, 1, 100000);
               if (!n) return std::string("--twelvedata-credits needs a number from 1 to 100000");
               settings_as<TwelveDataSettings>(settings).credits = *n;
               return std::string();
             }},
            {"--twelvedata-daily-credits", false,
             "  --twelvedata-daily-credits N  and a day (default 800); 0 for no limit\n",
             [](std::any& settings, const std::optional<std::string>& value) {
               auto n = number_in(value, 0, 100000000);
               if (!n) return std::string("--twelvedata-daily-credits needs a number, 0 for no limit");
               settings_as<TwelveDataSettings>(settings).daily_credits = *n;
               return std::string();
             }},
        },
    .defaults = [] { return std::any(TwelveDataSettings{}); },
    .make_source = nullptr,
    .make_service = [](const SourceMaking& m, std::string& skipped) -> std::unique_ptr<Upstream> {
      const auto& s = settings_as<TwelveDataSettings>(m.settings);
      const std::string path = key_file_place("twelvedata", s.key_file, m.no_user_key);
      std::string warning, key;
      if (!m.named) {
        // In the default chain Twelve Data joins when its key is there, and a
        // server without one (a fresh installation) still starts.
        struct stat st{};
        if (path.empty() || (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))) {
          skipped = path.empty() ? "no Twelve Data key is read by this server" : "no Twelve Data key at " + path;
          return nullptr;
        }
        try {
          key = read_key_file(path, &warning);
        } catch (const std::runtime_error& e) {
          skipped = e.what();
          return nullptr;
        }
      } else {
        if (path.empty())
          throw std::runtime_error("twelvedata needs its key, and this server reads none from a home directory: "
                                   "name its file with --key-file");
        key = read_key_file(path, &warning);
      }
      if (!warning.empty()) m.notes.push_back("warning: " + warning);
      return std::make_unique<TwelveDataSource>(std::move(key), s.url, s.credits, s.daily_credits, m.extended_hours);
    },
    .in_real_chain = true,
};

}  // namespace quoted
