// Pre- and post-market trades (--extended-hours on): which trade of an
// answer is one, from what the service says of the listing's sessions.
//
// A trade is an extended-hours one when the listing has extended sessions
// (Yahoo's hasPrePostMarketData), the trade lies outside the regular
// session the service names (Yahoo's currentTradingPeriod), and it is
// later than the regular session's last sale. The last condition keeps a
// closing auction's bar, which some exchanges print at the session's end
// or after it, a regular one. Sessions told for an earlier day than the
// trade's are taken to recur at the same hours.
#pragma once
#include <ctime>
#include <optional>

#include "Quote.h"

namespace quoted {

// The trade of `price` at `when`, when it is an extended-hours one for a
// listing of which `regular` tells the sessions and the last regular sale.
std::optional<ExtendedTrade> extended_trade(double price, std::time_t when, const Reading& regular);

// A reading whose last sale is a trade not sorted yet (Reading::unsorted),
// sorted with what an earlier reading of the listing told: an
// extended-hours trade becomes r's extended trade, with the earlier
// regular figures; otherwise it stays r's last sale. Without an earlier
// reading it stays the last sale.
void sort_extended(Reading& r, const Reading* earlier);

}  // namespace quoted
