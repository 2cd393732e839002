// HTTP's dates: the server writes "Sun, 06 Nov 1994 08:49:37 GMT" and
// reads that and the two older forms a client may still send
// ("Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994").
#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quoted {

std::string http_date(std::time_t when);
std::optional<std::time_t> parse_http_date(std::string_view text);

}  // namespace quoted
