/*
 * Turns a comma-separated list of networks into address bytes with prefix lengths and tests socket
 * addresses against it. Parsing clears each entry's bits past the prefix, and matching relies on
 * that. Client addresses first pass through one helper that reduces them to 4 or 16 raw bytes, so
 * list checks and address-to-address comparison treat IPv4-mapped peers alike.
 */
#include "AllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace quoted {
namespace {

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// The result is dereferenced unchecked, so this literal must stay one that Parse accepts.
AllowList AllowList::Loopback() { return *Parse("127.0.0.0/8,::1", nullptr); }

// All or nothing: one bad entry discards the whole list. Empty text or a trailing comma fails too,
// since each leaves an empty last item. `why` may be null.
std::optional<AllowList> AllowList::Parse(std::string_view text, std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<AllowList> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  AllowList list;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = trimmed(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (item.empty()) return fail("an empty entry");
    const size_t slash = item.find('/');
    const std::string address = item.substr(0, slash);
    Network n;
    if (inet_pton(AF_INET, address.c_str(), n.bytes.data()) == 1) {
      n.prefix = 32;
    } else if (inet_pton(AF_INET6, address.c_str(), n.bytes.data()) == 1) {
      n.v6 = true;
      n.prefix = 128;
    } else {
      return fail("not an IPv4 or IPv6 address: " + item);
    }
    if (slash != std::string::npos) {
      const std::string length = item.substr(slash + 1);
      const int most = n.prefix;
      // Digits only and at most three of them, tested before std::stoi, so it can neither throw
      // nor overflow.
      if (length.empty() || length.size() > 3 || length.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(length) > most)
        return fail("not a prefix length from 0 to " + std::to_string(most) + ": " + item);
      n.prefix = std::stoi(length);
    }
    // The address's bits past the prefix are not part of the network.
    for (int bit = n.prefix; bit < (n.v6 ? 128 : 32); ++bit)
      n.bytes[static_cast<size_t>(bit / 8)] &= static_cast<uint8_t>(~(0x80 >> (bit % 8)));
    list.fNetworks.push_back(n);
    if (comma == std::string_view::npos) return list;
    start = comma + 1;
  }
}

bool AllowList::Matches(const Network& n, bool v6, const uint8_t* bytes) {
  if (n.v6 != v6) return false;
  const int whole = n.prefix / 8, rest = n.prefix % 8;
  if (std::memcmp(n.bytes.data(), bytes, static_cast<size_t>(whole)) != 0) return false;
  // Must come before the partial byte is read: with a /128, `whole` is 16, one past the end of the
  // array.
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (bytes[whole] & mask) == n.bytes[static_cast<size_t>(whole)];
}

namespace {

// The address's bytes (4 for IPv4, an IPv4 address mapped into IPv6
// included, else 16); false for another family.
bool address_bytes(const sockaddr* address, socklen_t length, uint8_t bytes[16], bool* v6) {
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    *v6 = false;
    return true;
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    *v6 = !IN6_IS_ADDR_V4MAPPED(&a);
    std::memcpy(bytes, *v6 ? a.s6_addr : a.s6_addr + 12, *v6 ? 16 : 4);
    return true;
  }
  return false;
}

}  // namespace

bool AllowList::Allows(const sockaddr* address, socklen_t length) const {
  uint8_t bytes[16];
  bool v6;
  // An address of another family, or one too short for its family, is refused.
  if (!address_bytes(address, length, bytes, &v6)) return false;
  for (const Network& n : fNetworks)
    if (Matches(n, v6, bytes)) return true;
  return false;
}

bool AllowList::SameAddress(const sockaddr* a, socklen_t a_length, const sockaddr* b, socklen_t b_length) {
  uint8_t x[16], y[16];
  bool x6, y6;
  // The order matters: the outputs are set only when both conversions succeed.
  return address_bytes(a, a_length, x, &x6) && address_bytes(b, b_length, y, &y6) && x6 == y6 &&
         std::memcmp(x, y, x6 ? 16 : 4) == 0;
}

std::string AllowList::Describe() const {
  std::string out;
  for (const Network& n : fNetworks) {
    char text[INET6_ADDRSTRLEN];
    inet_ntop(n.v6 ? AF_INET6 : AF_INET, n.bytes.data(), text, sizeof text);
    if (!out.empty()) out += ", ";
    out += text;
    // A full-length prefix is left out, so a single host prints as a bare address.
    if (n.prefix != (n.v6 ? 128 : 32)) out += "/" + std::to_string(n.prefix);
  }
  return out;
}

}  // namespace quoted
