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
#include <cstring>
#include <memory>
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

// Shared by the caller and the lookup thread; the last one out frees it.
struct Lookup {
  std::mutex m;
  std::condition_variable cv;
  std::string host;
  bool done = false;
  bool ok = false;
  in_addr addr{};
};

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

bool resolve_host(const char* host, in_addr* out) {
  if (!host || !*host || !out) return false;
  if (inet_pton(AF_INET, host, out) == 1) return true;
  if (stop_while_unwinding()) return false;

  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  resolver_func resolver = gResolver.load();
  try {
    std::thread([lookup, resolver] {
      in_addr addr{};
      bool ok = resolver(lookup->host.c_str(), &addr);
      {
        std::lock_guard<std::mutex> hold(lookup->m);
        lookup->ok = ok;
        lookup->addr = addr;
        lookup->done = true;
      }
      lookup->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock<std::mutex> hold(lookup->m);
  if (!interruptible_wait(hold, lookup->cv, -1, [&] { return lookup->done; })) return false;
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
