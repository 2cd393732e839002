// The HTML the server sends: the quote page, the page for a symbol it does
// not know, the front page with its form, and short error pages.
//
// The quote page's three rows are what the ticker reads. Each label sits
// alone in its cell, followed by a spacer cell and the value cell, so that
// the value starts right after the 6th (last sale), 7th (net change) or 5th
// (volume) '>' after the label, never with two '>' in a row. A falling
// change is followed at once by the down-arrow image, whose address the
// ticker knows: "/images/nc_down.gif", or under the site URL when one is
// given. The last sale is a field of LastSale.h's grammar: a price with
// its currency's code where it is not the home one, and its marks, or the
// reason there is no quote. A converted price says at what rate; an
// extended-hours one, which trade it is and the close it is set against. A quote fetched from a
// market-data service says from which and when, and whether it is stale.
// The labels stand nowhere else in any page: all text taken from a request
// or a source is escaped, ':' included.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

#include "Currency.h"
#include "Quote.h"

namespace quoted {

struct PageSettings {
  // Scheme and host of the images ("http://quotes.example"); empty: the
  // images' addresses are their paths alone ("/images/nc_down.gif").
  std::string site_url;
  std::string source;    // the source's description, for the footer
  // A stale quote's last sale carries the stale mark ("344.82*").
  bool stale_mark = true;
  // The change row holds the change in percent ("1.22%") where the quote
  // has one, instead of the net change.
  bool percent_change = false;
  // Whose prices carry their currency's code on the last sale.
  CurrencySettings currency{};
};

// Escapes & < > " ' and ':' as character references.
std::string html_escape(std::string_view text);

std::string down_image_url(const PageSettings& s);
std::string quote_page(const Quote& q, const PageSettings& s);
// The marks of a quote's last sale on these pages.
Marks marks_of(const Quote& q, const PageSettings& s);
// The page of a symbol without a quote: the reason's word as its last
// sale, so that the strip shows it; a change that the ticker reads as "-"
// (no figure, and no rise) and an empty volume; the note (escaped here)
// for a person.
std::string reason_page(std::string_view symbol, const NoQuote& why, const PageSettings& s);
std::string front_page(const PageSettings& s);
std::string error_page(int status, std::string_view reason, std::string_view detail);

// A rate as pages show it: six significant digits ("1.27118").
std::string rate_text(double rate);

// A moment as pages show it: "14:03:07 CET, Friday 25 December 2026".
std::string quote_time(std::time_t when);

}  // namespace quoted
