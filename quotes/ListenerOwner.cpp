#include "ListenerOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "Net.h"

namespace {

constexpr long kAnswerSeconds = 2;  // the kernel answers at once; a bound all the same

class Fd {
 public:
  explicit Fd(int fd) : fFd(fd) {}
  ~Fd() {
    if (fFd >= 0) ::close(fFd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fFd; }

 private:
  int fFd;
};

// Whether a listener bound to `bound` (of its family) takes connections
// to the IPv4 address `host`.
bool takes(int family, const __be32* bound, in_addr host, bool v6only) {
  if (family == AF_INET) return bound[0] == 0 || bound[0] == host.s_addr;
  if (v6only) return false;
  const bool wildcard = bound[0] == 0 && bound[1] == 0 && bound[2] == 0 && bound[3] == 0;
  const bool mapped = bound[0] == 0 && bound[1] == 0 && bound[2] == htonl(0xffff) && bound[3] == host.s_addr;
  return wildcard || mapped;
}

// One family's listeners on `port` that take `host`; false when the
// kernel's answer did not come whole.
bool collect(int family, in_addr host, uint16 port, std::vector<uid_t>& owners) {
  Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) return false;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = static_cast<__u8>(family);
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = 1u << TCP_LISTEN;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask))
    return false;

  alignas(nlmsghdr) std::array<char, 32768> buffer;
  for (;;) {
    if (wait_readable(fd.get(), kAnswerSeconds, 0) != 1) return false;
    const ssize_t got = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (got <= 0) return false;
    int left = static_cast<int>(got);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) return true;
      if (h->nlmsg_type == NLMSG_ERROR) return false;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (ntohs(msg->id.idiag_sport) != port) continue;
      bool v6only = false;
      int attrs_left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
      for (auto* a = reinterpret_cast<const rtattr*>(msg + 1); RTA_OK(a, attrs_left); a = RTA_NEXT(a, attrs_left))
        if (a->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(a) >= 1)
          v6only = *static_cast<const __u8*>(RTA_DATA(a)) != 0;
      if (takes(msg->idiag_family, msg->id.idiag_src, host, v6only)) owners.push_back(msg->idiag_uid);
    }
  }
}

}  // namespace

std::optional<std::vector<uid_t>> listener_owners(in_addr host, uint16 port) {
  std::vector<uid_t> owners;
  if (!collect(AF_INET, host, port, owners)) return std::nullopt;
  // A kernel without IPv6 has no dual-stack listener to report.
  std::vector<uid_t> v6;
  if (collect(AF_INET6, host, port, v6)) owners.insert(owners.end(), v6.begin(), v6.end());
  return owners;
}

std::string user_name(uid_t uid) {
  passwd entry{}, *found = nullptr;
  std::array<char, 4096> text;
  if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}
