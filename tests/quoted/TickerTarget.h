// The target of the ticker's own request for a symbol, taken from the
// request the ticker builds, so that the server's tests and benchmarks ask
// what the ticker asks, also after the request changes.
#pragma once
#include <string>
#include <string_view>

#include "Request.h"

inline std::string ticker_target(std::string_view symbol) {
  const std::string request = build_quote_request(symbol);  // "GET <target> HTTP/1.0"
  const size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}
