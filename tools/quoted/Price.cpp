/*
 * Turns whole ticks and share counts into text, with the style choosing cents or sixteenths as the
 * tick.
 */
#include "Price.h"

#include <numeric>

namespace quoted {

int64_t ticks_per_unit(PriceStyle style) { return style == PriceStyle::kDecimal ? 100 : 16; }

std::string format_price(int64_t ticks, PriceStyle style) {
  if (ticks < 0) ticks = -ticks;
  const int64_t per = ticks_per_unit(style);
  const int64_t whole = ticks / per, part = ticks % per;
  if (style == PriceStyle::kDecimal) {
    std::string cents = std::to_string(part);
    return std::to_string(whole) + "." + (part < 10 ? "0" : "") + cents;
  }
  if (part == 0) return std::to_string(whole);
  // Dividing by the common divisor reduces the fraction: 660 sixteenths leave 41 and part 4, so
  // "41 1/4".
  const int64_t g = std::gcd(part, per);
  std::string fraction = std::to_string(part / g) + "/" + std::to_string(per / g);
  return whole == 0 ? fraction : std::to_string(whole) + " " + fraction;
}

std::string format_volume(int64_t shares) {
  std::string digits = std::to_string(shares < 0 ? 0 : shares);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // A comma goes wherever a multiple of three digits remains: "1234500" gets them before indexes
    // 1 and 4.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace quoted
