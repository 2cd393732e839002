#include "SimSource.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>

#include "Reading.h"
#include "SourceKind.h"

namespace quoted {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kBridgeLevels = 11;  // 2048 pieces a day, 42 seconds each

// Streams of random numbers per symbol, kept apart by a tag.
enum Stream : uint64_t { kBase = 1, kVolatility, kVolumeBase, kDrift, kDaily, kGap, kStep, kVolume };

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

uint64_t draw(uint64_t seed, Stream stream, int64_t index) {
  return mix(seed ^ mix(stream * 0x100000001b3ull ^ mix(static_cast<uint64_t>(index))));
}

// Uniform in [0, 1).
double unit(uint64_t seed, Stream stream, int64_t index) {
  return static_cast<double>(draw(seed, stream, index) >> 11) * 0x1.0p-53;
}

// Roughly standard normal: a sum of 64 fair coins, centred and scaled.
double normal(uint64_t seed, Stream stream, int64_t index) {
  return (std::popcount(draw(seed, stream, index)) - 32) / 4.0;
}

uint64_t seed_of(std::string_view upper_symbol) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : upper_symbol) h = (h ^ c) * 0x100000001b3ull;
  return mix(h);
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Character {
  double log_base;
  double volatility;  // of one day, as a fraction of the price
  double volume;      // shares on an average day
};

Character character_of(uint64_t seed) {
  return {std::log(8.0) + unit(seed, kBase, 0) * std::log(400.0 / 8.0),
          0.012 + 0.02 * unit(seed, kVolatility, 0),
          std::exp(std::log(3e5) + unit(seed, kVolumeBase, 0) * std::log(3e7 / 3e5))};
}

// Logarithm of the closing price of day d: a drift that wanders over weeks
// (smoothed lattice noise) plus that day's own noise.
double log_close(uint64_t seed, const Character& c, int64_t d) {
  constexpr int64_t kPeriod = 25;
  const int64_t cell = floor_div(d, kPeriod);
  const double f = static_cast<double>(d - cell * kPeriod) / kPeriod;
  const double s = f * f * (3 - 2 * f);
  const double a = 2 * unit(seed, kDrift, cell) - 1, b = 2 * unit(seed, kDrift, cell + 1) - 1;
  return c.log_base + 0.25 * (a + (b - a) * s) + 0.7 * c.volatility * normal(seed, kDaily, d);
}

// A Brownian bridge over the day (zero at its start and end, variance f(1-f)
// at fraction f), built by halving: the value at the middle of an interval
// is the mean of its ends plus noise of the interval's variance, drawn
// once per interval. Descending to the piece that holds f costs a few draws,
// the same for every request.
double bridge(uint64_t seed, int64_t day, double f) {
  double a = 0, b = 1, xa = 0, xb = 0;
  int64_t node = 1;  // the interval, numbered as in a binary heap
  for (int level = 0; level < kBridgeLevels; ++level) {
    const double m = (a + b) / 2;
    const double xm = (xa + xb) / 2 + std::sqrt((b - a) / 4) * normal(seed, kStep, day * 4096 + node);
    if (f < m) {
      b = m, xb = xm, node = 2 * node;
    } else {
      a = m, xa = xm, node = 2 * node + 1;
    }
  }
  return xa + (xb - xa) * (f - a) / (b - a);
}

}  // namespace

bool SimSource::IsValidSymbol(std::string_view symbol) {
  if (symbol.empty() || symbol.size() > 16) return false;
  return std::all_of(symbol.begin(), symbol.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '^' || c == '=' || c == '_' || c == '/';
  });
}

SimSource::Ticks SimSource::At(std::string_view upper_symbol, int64_t day, int64_t second) const {
  const uint64_t seed = seed_of(upper_symbol);
  const Character c = character_of(seed);
  const double per = static_cast<double>(ticks_per_unit(fStyle));

  const double previous = log_close(seed, c, day - 1);
  const double open = previous + 0.4 * c.volatility * normal(seed, kGap, day);
  const double close = log_close(seed, c, day);
  const double f = static_cast<double>(second) / kSecondsPerDay;

  const double log_price = open + f * (close - open) + 0.8 * c.volatility * bridge(seed, day, f);
  Ticks t;
  t.previous_close = std::max<int64_t>(1, std::llround(std::exp(previous) * per));
  t.last = std::max<int64_t>(1, std::llround(std::exp(log_price) * per));
  const double day_volume = c.volume * (0.6 + 0.8 * unit(seed, kVolume, day));
  t.volume = static_cast<int64_t>(day_volume * f / 100.0) * 100;  // round lots
  return t;
}

std::string SimSource::CurrencyOf(std::string_view upper_symbol) {
  static constexpr std::pair<std::string_view, std::string_view> kSuffixes[] = {
      {".L", "GBp"},  {".DE", "EUR"}, {".PA", "EUR"}, {".AS", "EUR"}, {".MI", "EUR"}, {".MC", "EUR"},
      {".T", "JPY"},  {".SW", "CHF"}, {".TO", "CAD"}, {".AX", "AUD"}, {".HK", "HKD"}, {".NS", "INR"},
  };
  for (const auto& [suffix, currency] : kSuffixes)
    if (upper_symbol.size() > suffix.size() && upper_symbol.ends_with(suffix)) return std::string(currency);
  return "USD";
}

std::optional<Rate> SimSource::RateFor(const Quote&, const std::string& from, const std::string& to, std::time_t now) {
  // US dollars a unit, made up.
  static constexpr std::pair<std::string_view, double> kDollars[] = {
      {"USD", 1},     {"EUR", 1.08},  {"GBP", 1.27},  {"JPY", 0.0067}, {"CHF", 1.12},
      {"CAD", 0.73},  {"AUD", 0.66},  {"HKD", 0.128}, {"INR", 0.012},
  };
  auto dollars = [](const std::string& code) -> double {
    for (const auto& [c, d] : kDollars)
      if (c == code) return d;
    return 0;
  };
  const double a = dollars(from), b = dollars(to);
  if (a == 0 || b == 0) return std::nullopt;
  return Rate{a / b, from + to + "=X", "the simulated market (a made-up rate)", now, now + 1};
}

std::optional<Quote> SimSource::Lookup(std::string_view symbol, std::time_t now) {
  if (!IsValidSymbol(symbol)) return std::nullopt;
  const std::string upper = UpperCase(symbol);

  std::tm local{};
  localtime_r(&now, &local);
  const int64_t local_seconds = static_cast<int64_t>(now) + local.tm_gmtoff;
  const int64_t day = floor_div(local_seconds, kSecondsPerDay);
  const int64_t second = local_seconds - day * kSecondsPerDay;
  const Ticks t = At(upper, day, second);
  const double per = static_cast<double>(ticks_per_unit(fStyle));

  Quote q;
  q.symbol = upper;
  q.currency = CurrencyOf(upper);
  Reading r;
  r.last = static_cast<double>(t.last) / per;
  r.previous = static_cast<double>(t.previous_close) / per;
  r.when = now;
  r.currency = q.currency;
  int64_t base = t.previous_close;
  // With extended hours, a US listing's regular session is 09:30 to 16:00,
  // and its close the price at 16:00.
  constexpr int64_t kOpen = 34200, kClose = 57600;
  if (fExtended && q.currency == "USD" && upper.find('.') == std::string::npos) {
    const bool pre = second < kOpen, post = second >= kClose;
    const int64_t closed_day = post ? day : day - 1;  // of the last regular close
    base = At(upper, closed_day, kClose).last;
    r.previous = static_cast<double>(base) / per;
    if (pre || post) {
      r.extended = ExtendedTrade{r.last, now, std::nullopt, pre ? ExtendedTrade::Session::kPre : ExtendedTrade::Session::kPost};
      r.last = *r.previous;
      r.previous = static_cast<double>(At(upper, closed_day - 1, kClose).last) / per;
      r.when = now - (second - kClose) - (pre ? kSecondsPerDay : 0);
      q.extended = true;
    }
  }
  q.last = format_price(t.last, fStyle);
  const int64_t change = t.last - base;
  q.change = format_price(change, fStyle);
  q.down = change < 0;
  q.up = change > 0;
  q.volume = format_volume(t.volume);
  q.when = now;
  q.simulated = true;
  if (fStyle == PriceStyle::kDecimal) r.decimals = 2;
  q.reading = r;
  return q;
}

std::string SimSource::Describe() const {
  return std::string("simulated market (") + (fStyle == PriceStyle::kDecimal ? "decimals" : "fractions") +
         "): made-up prices, not real quotes";
}

}  // namespace quoted

namespace quoted {

extern const SourceKind kSimSourceKind{
    .name = "sim",
    .argument = nullptr,
    .help = "  --source sim           a simulated market: made-up prices, for a demo\n",
    .options = {{"--fractions", true, "  --fractions            simulated prices in sixteenths (41 1/4)\n",
                 [](std::any& settings, const std::optional<std::string>&) {
                   settings_as<SimSettings>(settings).style = PriceStyle::kFraction;
                   return std::string();
                 }}},
    .defaults = [] { return std::any(SimSettings{}); },
    .make_source = [](const SourceMaking& m) -> std::unique_ptr<QuoteSource> {
      return std::make_unique<SimSource>(settings_as<SimSettings>(m.settings).style, m.extended_hours);
    },
    .make_service = nullptr,
    .in_real_chain = false,
};

}  // namespace quoted
