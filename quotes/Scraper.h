// The quote page scraper: finds a label in the server's response, counts
// '>' characters from it, and stores the text up to the next '<' into one
// record of `list`. Knows nothing of HTML.
#pragma once
#include <string_view>

#include "SupportDefs.h"

// Scrapes the value of label `label` (0 last sale, 1 net change, 2 volume,
// see stock_table) out of the terminated page text into list[index].
// true when the label was found and the field stored.
bool is_this_something_we_want(const char* page, int32 label, int32 index);

// The same on a page whose length the caller already knows. The page must
// not contain NUL bytes (a terminated page ends at its first one).
bool scrape_label(std::string_view page, int32 label, int32 index);
