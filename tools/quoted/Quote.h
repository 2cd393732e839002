// A quote as the server shows it, and the interface of the quote sources
// (the simulated market, a CSV file, the upstream market-data services)
// that the request handler asks.
#pragma once
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "LastSale.h"

namespace quoted {

// What kind of listing a service says a symbol is, as far as it matters
// here: some have no traded volume, and some markets never close.
enum class Listing { kUnknown, kShare, kFund, kIndex, kCurrency, kCrypto, kFuture };

// A trade outside the listing's regular session, while that session is
// closed: before it opens (pre-market) or after it closes (post-market).
struct ExtendedTrade {
  enum class Session : uint8_t { kUnknown, kPre, kPost };
  double price = 0;
  std::time_t when = 0;
  // The change against the regular session's close, as the service gives
  // it where it does; else made from that close.
  std::optional<double> change;
  Session session = Session::kUnknown;
};

// What a market-data service said about one listing, as numbers (see
// Reading.h for the bounds they keep and the texts made of them).
struct Reading {
  double last = 0;                  // the last sale
  std::optional<double> previous;   // the previous session's close; unknown when none
  // The net change as the service itself gives it, where it does: it wins
  // over one made from the previous close (a market that never closes has
  // no previous session, and its users see the service's figure).
  std::optional<double> change;
  std::optional<double> volume;     // shares traded today; unknown when none
  std::optional<int> decimals;      // as the market quotes the listing, when the service says
  std::time_t when = 0;             // time of the last sale
  Listing listing = Listing::kUnknown;
  // When the listing's current or next regular session starts, where the
  // service says (a quote older than a session that has begun is stale),
  // and when it ends; when that day's pre-market starts.
  std::optional<std::time_t> session_start;
  std::optional<std::time_t> session_end;
  std::optional<std::time_t> pre_start;
  // The listing trades before and after its regular session (Yahoo's
  // hasPrePostMarketData).
  bool extended_session = false;
  // The listing's currency as the service names it ("USD", "GBp" for
  // pence); empty when it does not say.
  std::string currency;
  // A later trade than the regular session's, where the answer includes
  // the extended sessions (--extended-hours on): the page then shows it.
  // The fields above stay the regular session's.
  std::optional<ExtendedTrade> extended;
  // `last` and `when` are the latest trade of an answer that includes the
  // extended sessions but tells nothing of them (Yahoo's spark): whether
  // that trade is a regular one is for sort_extended (ExtendedHours.h) to
  // say, with what an earlier answer told of the sessions.
  bool unsorted = false;
};

// A price converted from the currency its source gives it in, or why it
// is not.
struct Conversion {
  std::string from;    // as the source gave it ("GBp")
  double rate = 0;     // units of the shown currency for one major unit of `from`'s ("GBP")
  std::string pair;    // the rate's symbol at its source ("GBPUSD=X"); empty when no rate was needed
  std::string origin;  // where the rate came from, for people
  std::time_t when = 0;
  std::string missing;  // not converted: why ("no GBP to USD rate yet"); the quote is as it came
};

struct Quote {
  std::string symbol;     // as the source knows it (upper case for sim)
  std::string last;       // last sale, display text ("41.25", "41 1/4")
  std::string change;     // net change without its sign ("0.38", "5/8")
  bool down = false;      // the change is a fall: the page shows the down arrow
  bool up = false;        // the change is a rise (neither when it is zero)
  std::string volume;     // share volume, display text ("1,234,500")
  std::string percent;    // the change in percent without its sign ("1.22%"); empty when not known
  std::time_t when = 0;   // time of the quote
  bool simulated = false;
  // The prices' currency as the source names it ("USD", "GBp"); empty when
  // it does not say, and for listings whose figures are no amount of money
  // (an index's points, a currency pair's rate).
  std::string currency;
  bool extended = false;  // last sale and change are of a pre- or post-market trade
  std::optional<Conversion> conversion;  // the prices are converted into `currency` (or why not)
  // Fetched from a market-data service: its name for people, the time it
  // answered, and whether asking it again has failed since (the quote is
  // then the last good one, and failed_at says when the failing began).
  std::string origin;
  std::time_t fetched = 0;
  bool stale = false;
  // Stale by the market's clock: its last trade is older than the
  // listing's last session (see older_than_its_session).
  bool behind_market = false;
  std::time_t failed_at = 0;
  // The numbers behind the texts, for a quote from a service.
  std::optional<Reading> reading;
};

// An exchange rate as a source has it: units of one currency for one unit
// of another.
struct Rate {
  double value = 0;
  std::string pair;    // its symbol at the source ("GBPUSD=X")
  std::string origin;  // the source, for people ("Yahoo Finance")
  std::time_t when = 0;
  std::time_t fresh_until = 0;  // stays as it is until then (see FreshUntil)
};

// Why a symbol has no quote: the strip's reason and the page's note.
struct NoQuote {
  Reason reason = Reason::kUnknown;
  std::string note;
};

// Symbols are matched whatever their case.
inline std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

class QuoteSource {
 public:
  virtual ~QuoteSource() = default;
  // The quote for symbol at time now, or nothing when the source does not
  // know the symbol. Called from the server's single I/O thread.
  virtual std::optional<Quote> Lookup(std::string_view symbol, std::time_t now) = 0;
  // One line for the start-up banner and the page footer.
  virtual std::string Describe() const = 0;
  // Why there is no quote for symbol: the reason the strip shows, and a
  // note for a person reading the page (empty when there is nothing more
  // to say).
  virtual NoQuote Missing(std::string_view) { return {}; }
  // For a symbol with no quote yet whose first fetch is under way: calls
  // ready (on any thread, once) when the fetch has ended, and returns
  // true. False, and ready is never called, when there is nothing to wait
  // for (a quote is there, nothing is being fetched, the service rests).
  // within: how long the page would wait; a fetch that cannot end in time
  // is not waited for.
  virtual bool Await(std::string_view, std::chrono::milliseconds /*within*/, std::function<void()>) { return false; }
  // Until when the answer for symbol (its quote, or why there is none)
  // stays as Lookup and Missing give it at `now`: how long a cache may keep
  // the page. No later than now by default: a source that cannot say is
  // asked again each time.
  virtual std::time_t FreshUntil(std::string_view, std::time_t now) { return now; }
  // The rate from the currency `from` into `to` (major units: "GBP",
  // "USD") where the quote `of` came from, or nothing when the source has
  // none, or none yet (asking may start its fetch, as Lookup does).
  virtual std::optional<Rate> RateFor(const Quote& /*of*/, const std::string& /*from*/, const std::string& /*to*/,
                                      std::time_t /*now*/) {
    return std::nullopt;
  }
};

}  // namespace quoted
