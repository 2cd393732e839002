#include "ServerStart.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "FailureAlert.h"
#include "Kernel.h"
#include "ListenerOwner.h"
#include "Locations.h"
#include "Net.h"
#include "OwnServer.h"
#include "Settings.h"

namespace {

constexpr bigtime_t kStartWait = 10000000;   // for a server started here to say where it listens
constexpr bigtime_t kRetryPause = 60000000;  // after a start that came to nothing
// The system service's own user (DynamicUser=), should it ever bind the
// address itself rather than take systemd's socket.
constexpr const char* kServiceUser = "zentavo-quoted";

InstallationServer& configured() {
  static InstallationServer server;
  return server;
}
std::atomic<bigtime_t> retry_after{0};
std::atomic<bool> told_untrusted{false};

struct Where {
  in_addr host{};
  uint16 port = 0;
};

std::optional<Where> where_of(const std::string& address) {
  const HostAndPort split = split_host_port(address);
  Where w;
  w.port = split.port;
  if (inet_pton(AF_INET, split.host.c_str(), &w.host) != 1) return std::nullopt;
  return w;
}

// A socket connected to `where`, or -1 (errno says why).
int connect_to(const Where& where, bigtime_t deadline) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(where.port);
  addr.sin_addr = where.host;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect_socket(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr,
                     std::max<bigtime_t>(0, deadline - system_time())) == 0)
    return fd;
  const int error = errno;
  closesocket(fd);
  errno = error;
  return -1;
}

// Who may own the listening socket of the installation's address.
bool trusted_owner(uid_t uid) { return uid == 0 || uid == ::getuid() || user_name(uid) == kServiceUser; }

// Why the server at `where` is not used; empty when it may be. Asked while
// connected, so that the listener looked at is the one that holds the
// connection.
std::string distrust(const Where& where, bool own_only) {
  const auto owners = listener_owners(where.host, where.port);
  if (!owners) return "cannot be told from another user's (the kernel does not say whose it is)";
  if (owners->empty()) return "has gone";
  for (uid_t uid : *owners)
    if (own_only ? uid != ::getuid() : !trusted_owner(uid))
      return "belongs to the user " + user_name(uid) + ", not to this machine's quote service";
  return {};
}

// A connection to the user's own server, started when none answers.
int connect_own_server(const Where& installation, bigtime_t deadline) {
  const std::string dir = private_dir();
  if (dir.empty()) return -1;
  auto connect_recorded = [&]() -> int {
    const auto address = recorded_address(dir);
    const auto where = address ? where_of(*address) : std::nullopt;
    if (!where) return -1;
    const int fd = connect_to(*where, deadline);
    if (fd < 0) return -1;
    // The port may have gone to someone else once the server stopped.
    if (distrust(*where, true).empty()) return fd;
    closesocket(fd);
    return -1;
  };
  if (const int fd = connect_recorded(); fd >= 0) return fd;
  if (system_time() < retry_after.load()) return -1;

  StartLock lock(dir, system_time() + kStartWait);
  if (!lock.Held()) return -1;
  // Another of the user's tickers may have started it meanwhile.
  if (const int fd = connect_recorded(); fd >= 0) return fd;
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &installation.host, host, sizeof host);
  const auto address =
      start_own_server(configured().program, host, dir + "/zentavo-quoted.log", system_time() + kStartWait);
  if (address) {
    record_address(dir, *address);
    if (const int fd = connect_recorded(); fd >= 0) return fd;
  }
  retry_after.store(system_time() + kRetryPause);
  return -1;
}

}  // namespace

InstallationServer installation_server(const std::string& exe_dir) {
  if (exe_dir.empty()) return {};
  const std::string data = install_data_dir(exe_dir), program = exe_dir + "/zentavo-quoted";
  std::error_code error;
  if (data.empty() || !std::filesystem::is_directory(data, error) || access(program.c_str(), X_OK) != 0) return {};
  return {ZENTAVO_QUOTED_LISTEN, program};
}

void set_installation_server(const InstallationServer& server) { configured() = server; }

bool is_installation_address(const std::string& quote_host) {
  // An installation configured on an IPv6 address is reached as it is named.
  return !configured().address.empty() && quote_host == configured().address && where_of(quote_host);
}

void retire_old_default_address(std::FILE* out) {
  static const char* const kOldDefault = "127.0.0.1:8080";
  const InstallationServer& s = configured();
  if (s.address.empty() || s.address == kOldDefault || quote_host() != kOldDefault) return;
  if (const int fd = connect_to(*where_of(kOldDefault), system_time() + 1000000); fd >= 0) {
    closesocket(fd);
    return;
  }
  set_quote_host(s.address);
  std::fprintf(out,
               "zentavo: nothing answers at %s, where an earlier version's quote server was; using the "
               "installation's %s (take quote_host out of your settings file to make this the rule)\n",
               kOldDefault, s.address.c_str());
}

int connect_quote_server(bigtime_t deadline) {
  const auto installation = where_of(configured().address);
  if (!installation) return -1;
  const int fd = connect_to(*installation, deadline);
  if (fd < 0 && errno != ECONNREFUSED) return -1;  // something there that does not answer
  if (fd >= 0) {
    const std::string why = distrust(*installation, false);
    if (why.empty()) return fd;
    closesocket(fd);
    if (!told_untrusted.exchange(true)) {
      const std::string text = "The quote server at " + configured().address + " " + why +
                               ": its quotes are not used. Quotes come from a server of your own.\n";
      std::fprintf(stderr, "zentavo: %s", text.c_str());
      show_failure_alert(text);
      // The time the alert stood open is not the fetch's.
      deadline = std::max(deadline, system_time() + kStartWait);
    }
  }
  return connect_own_server(*installation, deadline);
}
