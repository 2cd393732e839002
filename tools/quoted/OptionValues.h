// The checks of option values that the server's own options and the
// sources' share.
#pragma once
#include <optional>
#include <string>

namespace quoted {

// An option's value as a number from low to high; nothing when it is
// missing, empty, not a number or out of range.
std::optional<double> number_in(const std::optional<std::string>& value, double low, double high);

// Checks an upstream base URL: http:// or https://, a host, no query;
// returns it without a trailing '/', or nothing.
std::optional<std::string> parse_base_url(const std::string& text);
// Whether a base URL's host is this machine (127.0.0.0/8, ::1, localhost).
bool is_loopback_url(const std::string& base_url);

}  // namespace quoted
