// The request target: its path and its query parameters, percent-decoded.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quoted {

struct Target {
  std::string path;
  std::vector<std::pair<std::string, std::string>> params;  // in request order

  // The value of the first parameter with this name.
  std::optional<std::string> First(std::string_view name) const;
};

// "%5EDJI" -> "^DJI". '+' stays a plus: symbols hold no spaces, and the
// ticker sends them as they are. Nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// Splits "/quote.dll?mode=stock&symbol=IBM&symbol=" into its parts; nothing
// when the target is not an absolute path or an escape is malformed.
std::optional<Target> parse_target(std::string_view target);

}  // namespace quoted
