// Interruptible socket calls and the off-thread host lookup.
//
// Blocking sockets are driven with non-blocking calls plus interruptible_poll
// on the socket and the thread's stop fd, so a kill_thread wakes them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "Kernel.h"
#include "KernelPrivate.h"
#include "Net.h"

namespace {

bool system_resolver(const char* host, in_addr* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  *out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

std::atomic<resolver_func> gResolver{&system_resolver};

// One lookup of a host, shared by every caller that waits for it and by the
// thread that makes it; the last one out frees it. Guarded by gLookupsLock.
struct Lookup {
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  in_addr addr{};
};

// The lookups under way, by host and resolver, so that however many callers
// wait for a host (each until its own deadline) the resolver is asked once.
// Never destroyed: a lookup thread may outlive main.
std::mutex& gLookupsLock = *new std::mutex;
auto& gLookups = *new std::map<std::pair<std::string, resolver_func>, std::shared_ptr<Lookup>>;

// The lookup of host under way, or a new one with its thread started; null
// when no thread can be made.
std::shared_ptr<Lookup> join_lookup(const std::string& host, resolver_func resolver) {
  const auto key = std::make_pair(host, resolver);
  const auto found = gLookups.find(key);
  if (found != gLookups.end()) return found->second;
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, key] {
      in_addr addr{};
      const bool ok = key.second(key.first.c_str(), &addr);
      {
        std::lock_guard<std::mutex> hold(gLookupsLock);
        lookup->ok = ok;
        lookup->addr = addr;
        lookup->done = true;
        gLookups.erase(key);
      }
      lookup->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  gLookups.emplace(key, lookup);
  return lookup;
}

bool non_blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK);
}

// Waits for events on fd; false (errno set) when the wait failed.
// timeout in microseconds, -1 for none; false with ETIMEDOUT when it passes.
bool wait_for(int fd, short events, bigtime_t timeout = -1) {
  if (fd < 0) {  // poll would ignore it and wait forever
    errno = EBADF;
    return false;
  }
  pollfd p{fd, events, 0};
  const int n = interruptible_poll(&p, 1, timeout);
  if (n < 0) return false;
  if (n == 0) {
    errno = ETIMEDOUT;
    return false;
  }
  if (p.revents & POLLNVAL) {
    errno = EBADF;
    return false;
  }
  return true;
}

// A stopped thread that is already unwinding gets failures, not waits.
bool stop_while_unwinding() {
  if (!thread_stop_requested()) return false;
  if (!kernel_private::unwinding()) throw thread_stopped{};
  errno = EINTR;
  return true;
}

}  // namespace

resolver_func set_resolver(resolver_func resolver) {
  return gResolver.exchange(resolver ? resolver : &system_resolver);
}

bool resolve_host(const char* host, in_addr* out, bigtime_t timeout) {
  if (!host || !*host || !out) return false;
  if (inet_pton(AF_INET, host, out) == 1) return true;
  if (stop_while_unwinding()) return false;
  const bigtime_t deadline = timeout < 0 ? -1 : system_time() + timeout;

  std::unique_lock<std::mutex> hold(gLookupsLock);
  const std::shared_ptr<Lookup> lookup = join_lookup(host, gResolver.load());
  if (!lookup) return false;
  // The lookup goes on past a deadline or a kill, unobserved; the next
  // caller for the host waits for it instead of starting another.
  if (!interruptible_wait(hold, lookup->cv, deadline, [&] { return lookup->done; })) return false;
  if (!lookup->ok) return false;
  *out = lookup->addr;
  return true;
}

int connect_socket(int fd, const sockaddr* addr, socklen_t len, bigtime_t timeout) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  if (flags & O_NONBLOCK) return connect(fd, addr, len);
  if (stop_while_unwinding()) return -1;

  // Restores blocking mode on every way out, thread_stopped included.
  struct Restore {
    int fd, flags;
    ~Restore() {
      int saved = errno;
      fcntl(fd, F_SETFL, flags);
      errno = saved;
    }
  };
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  Restore restore{fd, flags};

  if (connect(fd, addr, len) == 0) return 0;
  // EINTR: the connection goes on in the background, as with EINPROGRESS.
  if (errno != EINPROGRESS && errno != EINTR) return -1;
  if (!wait_for(fd, POLLOUT, timeout)) return -1;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return -1;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

ssize_t send_socket(int fd, const void* buf, size_t len, int flags) {
  const bool plain = non_blocking(fd);
  const char* bytes = static_cast<const char*>(buf);
  size_t sent = 0;
  while (sent < len) {
    if (stop_while_unwinding()) break;
    ssize_t n = send(fd, bytes + sent, len - sent, flags | MSG_NOSIGNAL | (plain ? 0 : MSG_DONTWAIT));
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (!plain && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT)) continue;
    break;
  }
  if (sent == 0 && len > 0) return -1;
  return static_cast<ssize_t>(sent);
}

ssize_t recv_socket(int fd, void* buf, size_t len, int flags) {
  if (non_blocking(fd)) return recv(fd, buf, len, flags);
  for (;;) {
    if (stop_while_unwinding()) return -1;
    if (!wait_for(fd, POLLIN)) return -1;
    ssize_t n = recv(fd, buf, len, flags | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
  }
}

int wait_readable(int fd, long seconds, long microseconds) {
  if (seconds < 0 || microseconds < 0) {
    errno = EINVAL;
    return -1;
  }
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  pollfd p{fd, POLLIN, 0};
  int n = interruptible_poll(&p, 1, static_cast<bigtime_t>(seconds) * 1000000 + microseconds);
  if (n <= 0) return n;
  if (p.revents & POLLNVAL) {
    errno = EBADF;
    return -1;
  }
  return 1;  // data, the peer's close or an error: a read would not block
}

int closesocket(int fd) { return close(fd); }
