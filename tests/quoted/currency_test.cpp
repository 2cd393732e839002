// Currencies: minor units and their major ones, the words a page uses,
// the home currency from the locale, and which code a last sale shows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Currency.h"

using namespace quoted;

TEST(QuotedCurrency, MinorUnitsCountInTheirMajorOnes) {
  struct Case {
    const char* code;
    const char* major;
    double per_major;
  } cases[] = {{"GBp", "GBP", 100}, {"GBX", "GBP", 100}, {"ZAc", "ZAR", 100},
               {"ILA", "ILS", 100}, {"KWF", "KWD", 1000}, {"USD", "USD", 1}, {"GBP", "GBP", 1}};
  for (const auto& c : cases) {
    const CurrencyUnit u = currency_unit(c.code);
    EXPECT_EQ(u.major, c.major) << c.code;
    EXPECT_EQ(u.per_major, c.per_major) << c.code;
  }
  EXPECT_EQ(currency_words("GBp"), "GBp (pence, hundredths of GBP)");
  EXPECT_EQ(currency_words("KWF"), "KWF (fils, thousandths of KWD)");
  EXPECT_EQ(currency_words("EUR"), "EUR");
}

TEST(QuotedCurrency, HomeFromTheLocaleElseUsDollars) {
  EXPECT_EQ(currency_of_symbol("EUR "), "EUR");
  EXPECT_EQ(currency_of_symbol("JPY "), "JPY");
  EXPECT_EQ(currency_of_symbol(""), "USD") << "the C locale has no money";
  EXPECT_EQ(currency_of_symbol("e? "), "USD");
  const char* old = std::getenv("LC_ALL");
  const std::string saved = old ? old : "";
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(locale_currency(), "USD");
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);  // a locale no system has
  EXPECT_EQ(locale_currency(), "USD");
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST(QuotedCurrency, TheCodeALastSaleShows) {
  const CurrencySettings mark{CurrencyShow::kMark, "", "USD"}, off{CurrencyShow::kOff, "", "USD"},
      british{CurrencyShow::kMark, "", "GBP"};
  EXPECT_EQ(shown_code("EUR", mark), "EUR");
  EXPECT_EQ(shown_code("USD", mark), "") << "the home currency";
  EXPECT_EQ(shown_code("", mark), "") << "a quote that says none";
  EXPECT_EQ(shown_code("EUR", off), "");
  EXPECT_EQ(shown_code("GBp", british), "GBp") << "pence are not pounds";
  EXPECT_EQ(shown_code("GBP", british), "");
  EXPECT_TRUE(is_major_code("CHF"));
  for (const char* wrong : {"GBp", "chf", "EURO", "E1R", ""}) EXPECT_FALSE(is_major_code(wrong)) << wrong;
}
