/*
 * Wraps another quote source and restates the prices of its quotes in one currency. Lookup takes
 * the inner quote, reduces a minor unit to its major one, gets a rate from the same inner source
 * and lets converted() scale the figures; without figures or a rate, the quote keeps its prices
 * and carries the reason. Lookup also leaves the symbol and the rate's expiry in fields that
 * FreshUntil reads, so FreshUntil belongs right after it.
 */
#include "ConvertingSource.h"

#include <algorithm>

#include "Currency.h"
#include "Reading.h"

namespace quoted {

Quote converted(const Quote& q, const std::string& into, double rate, Conversion how) {
  if (!q.reading) return q;
  Reading r = *q.reading;
  // The rate is for one major unit: 71.62 GBp at 1.25 gives a factor of 0.0125, so 0.89525.
  const double factor = rate / currency_unit(q.currency).per_major;
  r.last *= factor;
  if (r.previous) *r.previous *= factor;
  if (r.change) *r.change *= factor;
  if (r.extended) {
    r.extended->price *= factor;
    if (r.extended->change) *r.extended->change *= factor;
  }
  // The decimals of the listing's market are not those of the price in
  // another currency.
  r.decimals.reset();
  r.currency = into;
  Quote out = quote_of(q.symbol, r);
  out.volume = q.volume;
  out.simulated = q.simulated;
  out.origin = q.origin;
  out.fetched = q.fetched;
  out.stale = q.stale;
  out.failed_at = q.failed_at;
  how.from = q.currency;
  how.rate = rate;
  out.conversion = std::move(how);
  return out;
}

std::optional<Quote> ConvertingSource::Lookup(std::string_view symbol, std::time_t now) {
  // Cleared first, so a Lookup that uses no rate leaves FreshUntil with the quote's own time.
  fLastSymbol.clear();
  auto q = fSource->Lookup(symbol, now);
  if (!q || q->currency.empty() || q->currency == fInto) return q;
  const auto unconverted = [&](std::string why) {
    q->conversion = Conversion{q->currency, 0, {}, {}, 0, std::move(why)};
    return q;
  };
  if (!q->reading) return unconverted("its source gives no figures to convert");
  const CurrencyUnit unit = currency_unit(q->currency);
  if (unit.major == fInto) return converted(*q, fInto, 1, {});
  const auto rate = fSource->RateFor(*q, unit.major, fInto, now);
  // Until the rate comes, no cache keeps the page.
  fLastSymbol = std::string(symbol);
  fRateFresh = rate ? rate->fresh_until : now;
  // The negated test also turns away a NaN rate.
  if (!rate || !(rate->value > 0)) return unconverted("its source has no " + unit.major + " to " + fInto + " rate (yet)");
  return converted(*q, fInto, rate->value, Conversion{{}, 0, rate->pair, rate->origin, rate->when, {}});
}

std::time_t ConvertingSource::FreshUntil(std::string_view symbol, std::time_t now) {
  const std::time_t quote = fSource->FreshUntil(symbol, now);
  return symbol == fLastSymbol ? std::min(quote, fRateFresh) : quote;
}

std::string ConvertingSource::Describe() const { return fSource->Describe() + "; prices in " + fInto; }

}  // namespace quoted
