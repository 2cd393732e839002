// The GET request that asks the quote server for one symbol's page.
#pragma once
#include <string>
#include <string_view>

// The request line for `symbol` followed by the empty line that ends the
// request: no header lines, no terminating zero. An ordinary symbol goes in
// verbatim, so the request is 140 bytes plus the symbol's length; a byte
// that could end the query value or the request line is sent as %XX.
std::string build_quote_request(std::string_view symbol);

// Whether `c` is sent as %XX rather than as itself.
bool needs_percent_encoding(unsigned char c);
