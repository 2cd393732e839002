/*
 * Turns the raw numbers of a reading into the strings of a quote. The usable_ filters run first
 * and leave nothing where a number is missing, not finite or out of range, so later steps only
 * test for presence. quote_of then settles one number of decimals for all amounts, rounds each to
 * whole units of the last decimal, and does the subtraction and the percent's base in those
 * integers. The printed figures therefore agree with each other to the last digit.
 */
#include "Reading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Price.h"

namespace quoted {
namespace {

// Units of amounts kept below this: far inside int64, and exact in a double.
constexpr double kMaxUnits = 1e17;

// Drops the sign: callers show direction separately. Takes at least one place, since the padding
// count would wrap around at 0. With units -418 and places 4 the fraction "418" is padded to
// "0418", giving "0.0418".
std::string decimal_text(int64_t units, int places) {
  int64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  if (units < 0) units = -units;  // never INT64_MIN: units are bounded by kMaxUnits
  std::string frac = std::to_string(units % scale);
  frac.insert(0, static_cast<size_t>(places) - frac.size(), '0');
  return std::to_string(units / scale) + "." + frac;
}

}  // namespace

std::optional<double> usable_price(std::optional<double> v) {
  if (!v || !std::isfinite(*v) || !(*v > 0) || !(*v < kMaxPrice)) return std::nullopt;
  return v;
}

std::optional<double> usable_volume(std::optional<double> v) {
  if (!v || !std::isfinite(*v) || !(*v >= 0) || !(*v < kMaxVolume)) return std::nullopt;
  return v;
}

// The range is checked before the cast because converting a double that time_t cannot hold is
// undefined. Fractions of a second are cut off.
std::optional<std::time_t> usable_time(std::optional<double> v) {
  constexpr double kYear5000 = 95617584000.0;
  if (!v || !std::isfinite(*v) || !(*v >= 1) || !(*v < kYear5000)) return std::nullopt;
  return static_cast<std::time_t>(*v);
}

std::optional<double> usable_change(std::optional<double> v) {
  if (!v || !std::isfinite(*v) || !(std::fabs(*v) < kMaxPrice)) return std::nullopt;
  return v;
}

bool has_no_traded_volume(Listing kind) {
  return kind == Listing::kFund || kind == Listing::kIndex || kind == Listing::kCurrency;
}

namespace {
constexpr std::pair<Listing, const char*> kListingNames[] = {
    {Listing::kShare, "share"},       {Listing::kFund, "fund"},     {Listing::kIndex, "index"},
    {Listing::kCurrency, "currency"}, {Listing::kCrypto, "crypto"}, {Listing::kFuture, "future"},
};
}  // namespace

const char* listing_name(Listing kind) {
  for (const auto& [k, name] : kListingNames)
    if (k == kind) return name;
  return "";
}

Listing listing_named(const std::string& name) {
  for (const auto& [k, n] : kListingNames)
    if (name == n) return k;
  return Listing::kUnknown;
}

// A session start still in the future says nothing about the last session, so it falls through to
// the fixed span.
bool older_than_its_session(const Reading& r, std::time_t now) {
  if (r.session_start && *r.session_start <= now) return r.when < *r.session_start;
  return now - r.when > kSessionsApart;
}

int default_decimals(double price) { return price < 1.0 ? 4 : 2; }

// Rounds at `most` places, then strips zeros: 148.85001 with most 4 becomes 1488500, then 148850,
// then 14885, and stops at 2. Prices too large to round exactly get 2.
int decimals_needed(double price, int most) {
  most = std::clamp(most, 2, 8);
  if (!std::isfinite(price) || !(std::fabs(price) * std::pow(10.0, most) < kMaxUnits)) return 2;
  auto units = std::llround(std::fabs(price) * std::pow(10.0, most));
  int places = most;
  while (places > 2 && units % 10 == 0) {
    units /= 10;
    --places;
  }
  return places;
}

Quote quote_of(const std::string& symbol, const Reading& regular) {
  // A pre- or post-market trade is shown against the regular session's close.
  Reading r = regular;
  if (const auto& e = regular.extended; e && usable_price(e->price)) {
    r.last = e->price;
    r.previous = regular.last;
    r.change = e->change;
    r.when = e->when;
  }
  Quote q;
  q.symbol = symbol;
  q.when = r.when;
  q.reading = regular;
  q.extended = regular.extended && usable_price(regular.extended->price);
  // An index's points and a currency pair's rate are no amount of money.
  if (is_currency_code(r.currency) && r.listing != Listing::kIndex && r.listing != Listing::kCurrency)
    q.currency = r.currency;
  const auto last = usable_price(r.last);
  const auto previous = usable_price(r.previous);
  const auto given = usable_change(r.change);
  int places = std::clamp(r.decimals.value_or(default_decimals(r.last)), 2, 8);
  // The largest of the three amounts limits the decimals, so one scale fits them all. For 1e11
  // with 8 decimals asked, the loop stops at 5, where the units are 1e16.
  const double biggest = std::max({last.value_or(0), previous.value_or(0), std::fabs(given.value_or(0))});
  while (places > 2 && !(biggest * std::pow(10.0, places) < kMaxUnits)) --places;
  const double scale = std::pow(10.0, places);
  const int64_t last_units = last ? std::llround(*last * scale) : 0;
  q.last = last ? decimal_text(last_units, places) : kUnknownText;
  if (last && (given || previous)) {
    // The base of the percent: the previous close, or the one the
    // service's change implies.
    const int64_t change = given ? std::llround(*given * scale) : last_units - std::llround(*previous * scale);
    // With last 344.82 and a given change of -4.18, this is 34482 + 418 = 34900, and the percent
    // is 418 / 34900, "1.20%". A change as large as the price leaves no positive base, hence no
    // percent.
    const int64_t previous_units = last_units - change;
    q.change = decimal_text(change, places);
    // Taken from the rounded change, so one that prints as zero sets neither flag.
    q.down = change < 0;
    q.up = change > 0;
    const double percent = previous_units > 0 ? 100.0 * static_cast<double>(change) / static_cast<double>(previous_units) : NAN;
    if (std::isfinite(percent) && std::fabs(percent) < 1e6) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f%%", std::fabs(percent));
      q.percent = text;
    } else {
      q.percent = kUnknownText;
    }
  } else {
    q.change = kUnknownText;
    q.percent = kUnknownText;
  }
  const auto volume = usable_volume(r.volume);
  q.volume = volume ? format_volume(std::llround(*volume)) : kUnknownText;
  return q;
}

}  // namespace quoted
