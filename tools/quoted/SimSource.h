// The simulated market: every symbol gets its own deterministic random walk,
// seeded from its name, so that the same symbol at the same moment always
// shows the same quote, and restarting the server changes nothing.
//
// A trading day is the whole local calendar day. Each day has a closing
// price (a slow drift plus daily noise around the symbol's base price); the
// day opens at the previous close plus an overnight gap and runs to its own
// close along a Brownian bridge (pieces of 42 seconds), so the price moves
// with the time of day and the net change against the previous close is
// non-zero from midnight on, rising for some symbols and falling for others.
// The volume grows from zero at midnight to the day's total.
//
// Its listings have the currencies of their exchanges, by the suffixes
// Yahoo gives them (VOD.L in pence, SAP.DE in euros, 7203.T in yen; none
// is US dollars), and it makes up exchange rates (a fixed table) for
// --currency CODE. With extended hours (--extended-hours on), a listing
// without a suffix has a regular session from 09:30 to 16:00 local time:
// outside it its price is a pre- or post-market trade, against the price
// at the last 16:00, which is then also the close its regular change is
// against.
#pragma once
#include <cstdint>
#include <string_view>

#include "Price.h"
#include "Quote.h"

namespace quoted {

// --source sim's settings (--fractions).
struct SimSettings {
  PriceStyle style = PriceStyle::kDecimal;
};

class SimSource : public QuoteSource {
 public:
  explicit SimSource(PriceStyle style = PriceStyle::kDecimal, bool extended = false)
      : fStyle(style), fExtended(extended) {}

  std::optional<Quote> Lookup(std::string_view symbol, std::time_t now) override;
  std::string Describe() const override;
  // Made-up rates, the same at every moment.
  std::optional<Rate> RateFor(const Quote& of, const std::string& from, const std::string& to,
                              std::time_t now) override;
  // "GBp" for VOD.L, "USD" for a symbol without a suffix.
  static std::string CurrencyOf(std::string_view upper_symbol);
  // The price moves from second to second.
  std::time_t FreshUntil(std::string_view, std::time_t now) override { return now + 1; }

  // What the simulated market trades: 1 to 16 letters, digits and . - ^ = _ /.
  static bool IsValidSymbol(std::string_view symbol);

  // The price path in ticks (see ticks_per_unit): the previous close and the
  // last sale at local time `day` (days since the epoch) and `second` of it.
  struct Ticks {
    int64_t previous_close;
    int64_t last;
    int64_t volume;
  };
  Ticks At(std::string_view upper_symbol, int64_t day, int64_t second) const;

 private:
  PriceStyle fStyle;
  bool fExtended;
};

}  // namespace quoted
