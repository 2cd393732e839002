// Which clients the server answers: a list of networks (CIDR), loopback
// alone unless --allow says otherwise, and always the machine itself on
// any of its addresses (see SameAddress). A client from elsewhere gets
// pages that say it is not allowed (see Service::NotAllowed), never a
// quote.
#pragma once
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoted {

class AllowList {
 public:
  // 127.0.0.0/8 and ::1.
  static AllowList Loopback();
  // "192.168.1.0/24,10.0.0.7,fd00::/8,::1": addresses with or without a
  // prefix length, separated by commas; nothing when one is not, with the
  // reason in *why.
  static std::optional<AllowList> Parse(std::string_view text, std::string* why);

  // Whether a client at this address is served; an IPv4 address mapped
  // into IPv6 (a dual-stack socket's peer) counts as the IPv4 one.
  bool Allows(const sockaddr* address, socklen_t length) const;
  // Whether two socket addresses are the same address, whatever their
  // ports: a connection whose peer is the address it reached comes from
  // this machine itself (one that names the machine by an address of its
  // network), and is served whatever the list.
  static bool SameAddress(const sockaddr* a, socklen_t a_length, const sockaddr* b, socklen_t b_length);
  // "127.0.0.0/8, ::1", as the start line says it.
  std::string Describe() const;

 private:
  struct Network {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4
    int prefix = 0;
  };
  static bool Matches(const Network& n, bool v6, const uint8_t* bytes);
  std::vector<Network> fNetworks;
};

}  // namespace quoted
