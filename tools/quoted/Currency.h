// Currencies as the services name them, and what the server's options make
// of a quote's currency: its code on the last sale (--currency mark), the
// prices converted into one currency (--currency CODE), or nothing.
//
// Codes are ISO 4217's ("USD"), and the minor units some exchanges quote
// in, as Yahoo and Twelve Data write them: "GBp" (pence) and "GBX" in
// London, "ZAc" in Johannesburg, "ILA" (agorot) in Tel Aviv, "KWF" (fils)
// in Kuwait.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quoted {

// A currency and the major unit it counts in: "GBp" is GBP, 100 to the unit.
struct CurrencyUnit {
  std::string major;
  double per_major = 1;
};
CurrencyUnit currency_unit(std::string_view code);

// "GBp (pence, hundredths of GBP)", "EUR": the code for a person.
std::string currency_words(std::string_view code);

// A code of ISO 4217's form, as --currency and --home-currency take: three
// capitals.
bool is_major_code(std::string_view text);

// The currency of the locale's money (LC_MONETARY, LC_ALL or LANG as the
// environment sets them), else USD.
std::string locale_currency();
// That currency from a locale's international symbol ("EUR "), else USD.
std::string currency_of_symbol(std::string_view int_curr_symbol);

enum class CurrencyShow { kMark, kOff, kConvert };

struct CurrencySettings {
  CurrencyShow show = CurrencyShow::kMark;
  std::string into;         // kConvert: the currency every price is shown in
  std::string home = "USD";  // prices in it carry no code
};

// The code the last sale shows for a quote in `currency` (as given, minor
// units included): none for the home currency, with kOff, or for a quote
// with none.
std::string shown_code(std::string_view currency, const CurrencySettings& s);

}  // namespace quoted
