// Display texts of prices and volumes: decimals or sixteenths ("41 1/4"),
// share counts with thousands separators. Amounts are whole ticks.
#pragma once
#include <cstdint>
#include <string>

namespace quoted {

enum class PriceStyle { kDecimal, kFraction };

// Ticks per unit of currency for a style: cents, or sixteenths.
int64_t ticks_per_unit(PriceStyle style);

// The text of a non-negative amount of ticks: "41.25" (decimal), or
// "41 1/4", "41", "3/8", "0" (fraction, reduced).
std::string format_price(int64_t ticks, PriceStyle style);

// "1,234,500".
std::string format_volume(int64_t shares);

}  // namespace quoted
