// A quote as the server shows it, and the interface of the quote sources
// (the simulated market, a CSV file, the upstream market-data services)
// that the request handler asks.
#pragma once
#include <cctype>
#include <chrono>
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
  // service says (a quote older than a session that has begun is stale).
  std::optional<std::time_t> session_start;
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
};

}  // namespace quoted
