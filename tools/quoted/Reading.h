// The numbers a service gives for a listing, checked and made into the
// texts of the quote page. Services send anything: a price or previous
// close must be finite, above 0 and below 1e12, a volume finite, at least
// 0 and below 1e15, a time within the years a quote can have; whatever is
// outside is not used. With those bounds every amount fits in 64 bits at
// the decimals chosen.
#pragma once
#include <optional>
#include <string>

#include "Quote.h"

namespace quoted {

constexpr double kMaxPrice = 1e12;
constexpr double kMaxVolume = 1e15;
// The text of a field the service did not give (the change without a
// previous close, a volume it does not report).
constexpr const char* kUnknownText = "n/a";

std::optional<double> usable_price(std::optional<double> v);
std::optional<double> usable_volume(std::optional<double> v);
// A Unix time from 1970 (a second in) to the year 5000; nothing otherwise.
std::optional<std::time_t> usable_time(std::optional<double> v);

// A net change a service gives: finite and smaller than any price.
std::optional<double> usable_change(std::optional<double> v);

// Kinds of listing whose volume of 0 means "none reported" (indices,
// currency pairs, funds), unlike a share's, which is a day without trades.
bool has_no_traded_volume(Listing kind);
// The listing kinds by name, as the state file keeps them; kUnknown for
// any other name.
const char* listing_name(Listing kind);
Listing listing_named(const std::string& name);

// Whether the last sale is older than the listing's last regular session:
// older than the session the service says has begun, or, where it says
// none, older than four days (a weekend and a holiday). A suspended
// listing's months-old price is so; a price of yesterday's close, before
// today's session, is not.
bool older_than_its_session(const Reading& r, std::time_t now);
constexpr std::time_t kSessionsApart = 4 * 86400;

// Decimals when the service does not say: 2 at or above one unit, 4 below.
int default_decimals(double price);
// The decimals a long number needs: at most `most`, no trailing zeros
// beyond 2 ("148.85001" with most 4 is 148.85: 2).
int decimals_needed(double price, int most);

// The texts of a reading: last sale and change with the reading's decimals
// (from 2 to 8, fewer where the amounts would not fit), the change the
// service gave or else the one from the two prices rounded alike, its
// percent, and the volume; an unknown field gets kUnknownText. A reading
// with an extended-hours trade shows that trade's price, with its change
// against the regular session's last sale. The quote's currency is the
// reading's, for listings whose figures are amounts of money.
Quote quote_of(const std::string& symbol, const Reading& r);

}  // namespace quoted
