// The last-sale field of a quote page: the text the ticker shows in its
// 10-cell column right after the symbol. It is the one field of the page
// that says what kind of figure the strip shows, so everything it can
// hold is defined here:
//
//   field    = price currency marks | reason
//   price    = the price's own text ("344.82", "41 1/4")
//   currency = nothing, or the code of the price's currency where the
//              page shows it: three ASCII letters, the first a capital
//              (is_currency_code), minor units as the services write them
//              ("GBp" for pence), so that pence never read as pounds
//   marks    = the text of each mark the price has, in the order of kMarks
//   reason   = the word of one of kReasons, for a symbol without a quote
//
// The ticker knows none of this: it shows the field as it comes, in its
// column, and the change and volume of a reason's page hold nothing that
// reads as a number or a rise (see reason_page in QuotePage.h). So the
// rules are the strip's: plain ASCII that no page changes (none of
// & < > " ' :, which the pages escape), no digit in a mark or a reason, a
// mark without capitals (a currency code starts with one) that starts with
// none of " ./+-" (so the price's end is plain), and a reason of at most 9
// bytes that starts with a letter (the columns count bytes; a space stays
// before the change). The column is 10 wide: a price of 6 bytes with a
// code and one mark, or a code and the stale mark, fills it, and then the
// change follows with no space between (more shifts the rest of the
// line). A new mark or reason is one line in its table, in the order it
// is to follow the others, and a row in the README's table; the grammar's
// tests hold every entry to these rules and check that every field reads
// back as it was made.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quoted {

// Why a symbol has no quote.
enum class Reason : uint8_t {
  kStarting,    // asked for, and no service has answered yet
  kOffline,     // no service could be reached
  kUnknown,     // no source knows the symbol
  kRefused,     // a service refuses: the key, or the plan (credits, listings it does not cover)
  kNotAllowed,  // this server does not serve the asker or the symbol
  kNoData,      // a service answered, but nothing usable for the symbol
  kBroken,      // this server cannot start: its settings, or a file it needs
};

// What a price is, beyond a plain last sale.
enum class Mark : uint8_t {
  kSimulated,  // made up by the simulated market
  kExtended,   // a pre- or post-market trade, while the regular session is closed
  kStale,      // the last good quote: renewing it has failed, or it is from an earlier run,
               // or the market has not traded since before its last session
};

struct ReasonText {
  Reason reason;
  std::string_view word;      // in the last-sale field
  std::string_view sentence;  // on the page, for a person
};

inline constexpr ReasonText kReasons[] = {
    {Reason::kStarting, "starting", "The quote has been asked for and has not come yet."},
    {Reason::kOffline, "offline", "No market-data service can be reached."},
    {Reason::kUnknown, "unknown", "No source of this server knows the symbol."},
    {Reason::kRefused, "refused", "The market-data service refuses this server's key, or its plan does not cover the symbol."},
    {Reason::kNotAllowed, "blocked", "This server does not serve quotes to the address that asks."},
    {Reason::kNoData, "no data", "The market-data service gave nothing usable for the symbol."},
    {Reason::kBroken, "broken", "The quote server cannot start: its settings, or a file it needs, are at fault."},
};

struct MarkText {
  Mark mark;
  std::string_view text;     // appended to the price
  std::string_view meaning;  // for a person
};

inline constexpr MarkText kMarks[] = {
    {Mark::kSimulated, "sim", "a made-up price of the simulated market, not a real quote"},
    {Mark::kExtended, "ext",
     "a pre- or post-market trade, while the regular session is closed; the change is against that session's close"},
    {Mark::kStale, "*",
     "the last good quote: renewing it has failed, or it is from an earlier run, or the market has not traded "
     "since before the listing's last session"},
};

inline constexpr size_t kReasonLimit = 9;  // bytes of a reason's word

// The marks of one price.
class Marks {
 public:
  Marks& Set(Mark m, bool on = true) {
    fSet.set(static_cast<size_t>(m), on);
    return *this;
  }
  bool Has(Mark m) const { return fSet.test(static_cast<size_t>(m)); }
  bool None() const { return fSet.none(); }
  bool operator==(const Marks&) const = default;

 private:
  std::bitset<8> fSet;
};

const ReasonText& reason_text(Reason reason);

// "USD", "GBp", "ILA": three ASCII letters, the first a capital.
bool is_currency_code(std::string_view text);

// "344.82*": the price, then the text of each of its marks.
std::string last_sale_field(std::string_view price, Marks marks);
// "71.62GBp*": the price, its currency's code (none when empty; it must be
// a currency code), then the text of each of its marks.
std::string last_sale_field(std::string_view price, std::string_view currency, Marks marks);
// "offline".
std::string_view last_sale_field(Reason reason);

// A field read back: a reason, or a price with its currency and marks.
struct LastSale {
  std::optional<Reason> reason;
  std::string price;
  std::string currency;  // empty when the field shows none
  Marks marks;
};
LastSale read_last_sale(std::string_view field);

// Of two reasons for one symbol (two services, two tries), the one to
// show: what the user can act on first (a refusal, then an unknown
// symbol), then what a service said, then that none could be reached.
Reason stronger_reason(Reason a, Reason b);

}  // namespace quoted
