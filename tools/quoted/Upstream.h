// A market-data service that quotes are fetched from: how to ask it for
// some symbols and how to read its answer. The asking itself (pacing,
// back-off, threads) is UpstreamWorker's; the cache and the fallback from
// one service to the next are SourceChain's.
//
// Anything that is not what was asked for is a failure: no answer, an
// HTTP status other than 200, an empty body, an HTML page (some services
// answer robots with one, status 200), text that is not JSON, a JSON error
// object, a missing, null or non-numeric field. A failure of the whole
// answer (fault) sets the service resting; a failure for one symbol only
// (problem) does not.
#pragma once
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HttpClient.h"
#include "Quote.h"
#include "Reading.h"

namespace quoted {

struct UpstreamRequest {
  std::string url;
  std::vector<std::string> headers;
};

// Why there is no quote comes in three parts: the reason the strip shows
// (LastSale.h), our own words for the kind of failure (problem, fault),
// which the quote page shows, and what the service itself said (detail),
// which only the log gets, with the key masked: a service's text may echo
// the key in any form, and the page is public.
struct SymbolResult {
  std::optional<Quote> quote;
  std::string problem;  // why there is no quote
  std::string detail;   // the service's own words, for the log only
  // The quote lacks what the service tells only when asked for the symbol
  // alone (Yahoo's volume and decimals): worth a request of its own, later.
  bool more_alone = false;
  Reason reason = Reason::kNoData;  // when there is no quote
  // Not asked for: dropped from the service's queue, unasked for too long
  // or to make room.
  bool forgotten = false;
};

struct BatchResult {
  std::string fault;  // non-empty: nothing in the answer can be used
  std::string fault_detail;  // the service's own words, for the log only
  std::optional<Reason> fault_reason;  // when the answer alone does not tell (see answer_reason)
  std::optional<std::chrono::seconds> retry_after;
  std::map<std::string, SymbolResult> symbols;  // by symbol as asked
  // What the answer held that was not used (an entry for a symbol not
  // asked for, a second one for a symbol), for the log only.
  std::vector<std::string> notes;
};

// How hard a service may be asked.
struct UpstreamLimits {
  std::chrono::milliseconds min_interval{500};  // between the starts of two requests
  size_t max_batch = 1;                          // symbols in one request
  std::chrono::milliseconds gather{150};         // wait for more symbols to fill a batch
  double credits_per_minute = 0;                 // symbols asked for in any 60 s; 0 for no budget
  double credits_per_day = 0;                    // and in any 24 hours (see UpstreamSchedule)
  std::chrono::seconds first_rest{5};            // back-off: doubles per failure up to max_rest
  std::chrono::seconds max_rest{30};             // so a service is tried again soon after an outage
  size_t max_queue = 2000;
  // A symbol asked for once that nobody has asked for again within this
  // long is dropped before it is asked for (0: never), so that symbols
  // asked for once do not pile up.
  std::chrono::seconds forget{0};
  // Requests for one symbol alone (RequestOne), for services whose batch
  // answer tells less: a symbol the batch did not answer is asked for
  // alone at once; one whose quote lacks what only such a request tells,
  // at most this many a minute (after a first `alone_burst`). 0: never alone.
  double alone_per_minute = 0;
  double alone_burst = 0;
};

class Upstream {
 public:
  virtual ~Upstream() = default;
  virtual std::string Name() const = 0;   // as on the command line: "yahoo"
  virtual std::string Title() const = 0;  // for people: "Yahoo Finance"
  virtual std::string UserAgent() const { return "zentavo-quoted/" ZENTAVO_VERSION; }
  virtual UpstreamLimits Limits() const = 0;
  virtual UpstreamRequest Request(const std::vector<std::string>& symbols) const = 0;
  virtual BatchResult Read(const std::vector<std::string>& symbols, const HttpAnswer& answer,
                           std::time_t wall_now) const = 0;
  // A request for one symbol alone, which may tell more than a batch; by
  // default a batch of one.
  virtual UpstreamRequest RequestOne(const std::string& symbol) const { return Request({symbol}); }
  virtual BatchResult ReadOne(const std::string& symbol, const HttpAnswer& answer, std::time_t wall_now) const {
    return Read({symbol}, answer, wall_now);
  }
  // Whether the service takes a symbol written so ("VOD:LSE" is Twelve
  // Data's notation, not Yahoo's).
  virtual bool Takes(const std::string&) const { return true; }
  // The symbol of the exchange rate from one currency into another (major
  // units: "GBP", "USD") at this service; empty when it quotes none.
  virtual std::string RateSymbol(const std::string& /*from*/, const std::string& /*to*/) const { return {}; }
  // A secret that goes with requests (a key), to be kept out of every log
  // line and page; empty when none.
  virtual std::string Secret() const { return {}; }
};

// --- helpers the services share ---

// "120" or an HTTP date, as seconds from wall_now (0 for a date past),
// at most a day.
std::optional<std::chrono::seconds> parse_retry_after(const std::string& text, std::time_t wall_now);

// "HTTP 429 Too Many Requests" and the like.
std::string http_status_text(int status);
// What the service said about a failed answer, in its own words, for the
// log: an error's description or message in a JSON body, or a first line
// of plain text; empty when it said nothing of the kind.
std::string answer_detail(const HttpAnswer& answer);

// The checks every JSON answer passes: an answer at all, status 200 (or
// one of `also` statuses), a JSON body. On success json holds the document
// and the result is empty; otherwise it is the fault.
std::string check_json_answer(const HttpAnswer& answer, nlohmann::json& json, std::vector<int> also = {});

// The reason a failed answer gives, by what it is: none at all (offline),
// a status that refuses (401, 403, 429), or anything else (no data).
Reason answer_reason(const HttpAnswer& answer);

// A finite number from a JSON number or a numeric string ("148.85001").
std::optional<double> json_number(const nlohmann::json& value);
// A number that is there, usable or not: nothing when the field is
// missing, null or not a number ("n/a"); infinity for a numeric string
// beyond a double ("1e400").
std::optional<double> json_numeric(const nlohmann::json& value);
// A price field: missing (not there), or there and usable, or there and
// unusable (hostile: the symbol is no quote).
struct PriceField {
  bool there = false;
  std::optional<double> usable;
  bool Hostile() const { return there && !usable; }
};
PriceField price_field(const nlohmann::json& value);

// The member `name` of an object, or null when there is none (or j is no object).
const nlohmann::json& member(const nlohmann::json& j, const char* name);

// "%7E" style escaping of a symbol for a URL path or query.
std::string url_escape(const std::string& text);

// text with the secret replaced by "***" in every form a service may echo
// it: whole or any run of 8 or more of its characters (all of it when it
// is shorter), in any case, percent-encoded or not, and with separators
// (anything but letters and digits) between its characters.
std::string without_secret(const std::string& text, const std::string& secret);

}  // namespace quoted
