// --currency CODE: every price and change shown in one currency. A source
// wrapped around the one the options ask for converts each quote whose
// currency is another, at the rate that source gives for the pair
// (QuoteSource::RateFor), and says on the quote which rate and time were
// used. A minor unit is its major one's fraction (71.62 GBp is 0.7162
// GBP). A quote is shown as it came, with its currency, when no rate is
// there (yet: asking for one starts its fetch) or it has no figures to
// convert; volumes are never converted.
#pragma once
#include <memory>
#include <string>

#include "Quote.h"

namespace quoted {

// The quote in `into`, at `rate` units of it for one major unit of the
// quote's currency; the same quote when it has no figures (Quote::reading).
Quote converted(const Quote& q, const std::string& into, double rate, Conversion how);

class ConvertingSource : public QuoteSource {
 public:
  ConvertingSource(std::unique_ptr<QuoteSource> source, std::string into)
      : fSource(std::move(source)), fInto(std::move(into)) {}

  std::optional<Quote> Lookup(std::string_view symbol, std::time_t now) override;
  std::string Describe() const override;
  NoQuote Missing(std::string_view symbol) override { return fSource->Missing(symbol); }
  bool Await(std::string_view symbol, std::chrono::milliseconds within, std::function<void()> ready) override {
    return fSource->Await(symbol, within, std::move(ready));
  }
  // No longer than the quote's, nor the rate's of the last Lookup of the
  // symbol (the server asks on its one thread, right after Lookup).
  std::time_t FreshUntil(std::string_view symbol, std::time_t now) override;
  std::optional<Rate> RateFor(const Quote& of, const std::string& from, const std::string& to,
                              std::time_t now) override {
    return fSource->RateFor(of, from, to, now);
  }

 private:
  std::unique_ptr<QuoteSource> fSource;
  std::string fInto;
  std::string fLastSymbol;  // of the last Lookup that used a rate
  std::time_t fRateFresh = 0;
};

}  // namespace quoted
