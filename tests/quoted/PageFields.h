// What a quote page's last sale says, read the way the ticker takes it: a
// price (a quote) or the reason there is none.
#pragma once
#include <optional>
#include <string>

#include "LastSale.h"

namespace quoted_test {

// The last-sale field, or nothing on a page without the row.
inline std::optional<std::string> page_last_sale(const std::string& body) {
  static const std::string kRow = "Last Sale:</td><td>&nbsp;</td><td><font face=\"Arial\"><b>";
  const size_t at = body.find(kRow);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + kRow.size();
  return body.substr(from, body.find('<', from) - from);
}

// The page carries a quote: a last sale that is no reason.
inline bool has_quote(const std::string& body) {
  const auto field = page_last_sale(body);
  return field && !quoted::read_last_sale(*field).reason;
}

inline std::optional<quoted::Reason> page_reason(const std::string& body) {
  const auto field = page_last_sale(body);
  return field ? quoted::read_last_sale(*field).reason : std::nullopt;
}

}  // namespace quoted_test
