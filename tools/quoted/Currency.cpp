/*
 * Maps currency codes to the major unit they count in and decides which code is shown beside a
 * price. A small fixed table holds the minor units; a code not in it counts as its own major unit,
 * at 1 to the unit. The home currency is read from the environment's locale, with USD as the
 * fallback.
 */
#include "Currency.h"

#include <langinfo.h>
#include <locale.h>

#include "LastSale.h"

namespace quoted {
namespace {

struct Minor {
  std::string_view code, major;
  double per_major;
  std::string_view name;
};

constexpr Minor kMinorUnits[] = {
    {"GBp", "GBP", 100, "pence"}, {"GBX", "GBP", 100, "pence"}, {"ZAc", "ZAR", 100, "cents"},
    {"ZAC", "ZAR", 100, "cents"}, {"ILA", "ILS", 100, "agorot"}, {"KWF", "KWD", 1000, "fils"},
};

const Minor* minor_of(std::string_view code) {
  // Case matters: GBp is found here, while GBP is not and so stays a major unit.
  for (const Minor& m : kMinorUnits)
    if (m.code == code) return &m;
  return nullptr;
}

}  // namespace

CurrencyUnit currency_unit(std::string_view code) {
  if (const Minor* m = minor_of(code)) return {std::string(m->major), m->per_major};
  return {std::string(code), 1};
}

std::string currency_words(std::string_view code) {
  const Minor* m = minor_of(code);
  if (!m) return std::string(code);
  // A ratio other than 100 is worded as thousandths, which holds for the table's 100 and 1000.
  const std::string part = m->per_major == 100 ? "hundredths" : "thousandths";
  return std::string(code) + " (" + std::string(m->name) + ", " + part + " of " + std::string(m->major) + ")";
}

bool is_major_code(std::string_view text) {
  if (text.size() != 3) return false;
  for (char c : text)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

std::string currency_of_symbol(std::string_view symbol) {
  // Cuts the separator off "EUR "; an empty or shorter symbol fails the length check and gives
  // USD.
  const std::string_view code = symbol.substr(0, 3);
  return is_major_code(code) ? std::string(code) : "USD";
}

std::string locale_currency() {
  // A locale of our own: the process's stays "C" for every other use.
  const locale_t l = newlocale(LC_MONETARY_MASK, "", static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return "USD";
  // Copied into a string before freelocale, since the returned text belongs to the locale.
  const std::string code = currency_of_symbol(nl_langinfo_l(INT_CURR_SYMBOL, l));
  freelocale(l);
  return code;
}

std::string shown_code(std::string_view currency, const CurrencySettings& s) {
  if (s.show == CurrencyShow::kOff || !is_currency_code(currency) || currency == s.home) return {};
  return std::string(currency);
}

}  // namespace quoted
