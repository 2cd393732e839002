// Request building. No fixed buffer: any symbol length is fine (the symbol
// file caps a symbol at 254 bytes anyway).
#include "Request.h"

namespace {

constexpr std::string_view kBefore = "GET /quote.dll?mode=stock&symbol=";
constexpr std::string_view kAfter =
    "&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol="
    "&multi.x=95&multi.y=10 HTTP/1.0\r\n\r\n";
static_assert(kBefore.size() + kAfter.size() == 140);

}  // namespace

bool needs_percent_encoding(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;  // controls, space, DEL, non-ASCII
  switch (c) {
    case '&': case '#': case '%': case '?': case '+': case '=':
      return true;
    default:
      return false;
  }
}

std::string build_quote_request(std::string_view symbol) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string request;
  request.reserve(kBefore.size() + 3 * symbol.size() + kAfter.size());
  request.append(kBefore);
  for (char ch : symbol) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_percent_encoding(c)) {
      request.push_back('%');
      request.push_back(kHex[c >> 4]);
      request.push_back(kHex[c & 0xF]);
    } else {
      request.push_back(ch);
    }
  }
  request.append(kAfter);
  return request;
}
