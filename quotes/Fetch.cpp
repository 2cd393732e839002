// The quote fetch. The socket and the response buffer are owned by RAII
// objects, so every way out (a failure, the end, or thread_stopped thrown
// out of a platform wait by kill_thread) closes and frees them.
#include "Fetch.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "FailureAlert.h"
#include "Net.h"
#include "Request.h"
#include "Scraper.h"
#include "ServerStart.h"
#include "Settings.h"
#include "ShownText.h"

namespace {

std::atomic<int32> silence_seconds{kSilenceSeconds};
std::atomic<int32> deadline_seconds{kFetchDeadlineSeconds};

class Socket {
 public:
  Socket() : fFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fFd >= 0) closesocket(fFd);
  }
  // A fresh socket in its place, of the address family given.
  void Renew(int family) {
    if (fFd >= 0) closesocket(fFd);
    fFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  // Takes fd (connected elsewhere, or -1) in place of its own.
  void Adopt(int fd) {
    if (fFd >= 0) closesocket(fFd);
    fFd = fd;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fFd; }

 private:
  int fFd;
};

// Waits for data as has_tcp_data_come_in does, but never past `deadline`
// (a system_time() value): false once it has passed.
bool data_before(int fd, int32 silence, bigtime_t deadline) {
  const bigtime_t left = deadline - system_time();
  if (left <= 0) return false;
  if (left >= static_cast<bigtime_t>(silence) * 1000000) return has_tcp_data_come_in(fd, silence);
  return wait_readable(fd, static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)) != 0;
}

// Receives into `buffer` until the peer closes, a receive fails, the
// silence limit or the deadline passes, or the buffer is full. Returns the
// bytes held.
size_t receive_response(int fd, char* buffer, bigtime_t deadline) {
  const int32 silence = silence_seconds.load();
  char chunk[256];
  size_t held = 0;
  while (held < kResponseBufferSize && data_before(fd, silence, deadline)) {
    const size_t want = std::min<size_t>(255, kResponseBufferSize - held);
    const ssize_t got = recv_socket(fd, chunk, want, 0);
    if (got <= 0) break;
    std::memcpy(buffer + held, chunk, static_cast<size_t>(got));
    held += static_cast<size_t>(got);
  }
  return held;
}

// Connects sock to the quote host as it is named (the user's choice);
// false once an alert has said why not.
bool connect_named_server(Socket& sock, bigtime_t deadline) {
  const HostAndPort server = split_host_port(quote_host());
  sockaddr_storage storage;
  std::memset(&storage, 0, sizeof storage);
  socklen_t length = sizeof(sockaddr_in);
  // A server named by an IPv6 address ("::1") is reached over IPv6; names
  // and dotted quads are resolved to an IPv4 address.
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET6, server.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(server.port);
    length = sizeof(sockaddr_in6);
    sock.Renew(AF_INET6);
    if (sock.fd() < 0) {
      show_failure_alert("Failed to create socket\n");
      return false;
    }
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(server.port);
    // The lookup counts against the deadline too.
    if (!resolve_host(server.host.c_str(), &v4->sin_addr, std::max<bigtime_t>(0, deadline - system_time()))) {
      show_failure_alert("Cannot resolve " + shown_text(quote_host()) + "\n");
      return false;
    }
  }

  // The deadline bounds the whole exchange, a connect that is never answered too.
  if (connect_socket(sock.fd(), reinterpret_cast<const sockaddr*>(&storage), length,
                     std::max<bigtime_t>(0, deadline - system_time())) != 0) {
    show_failure_alert("Failed to connect\n");
    return false;
  }
  return true;
}

}  // namespace

bool has_tcp_data_come_in(int socket, int32 seconds) {
  return wait_readable(socket, seconds, 0) != 0;
}

void set_fetch_silence_seconds(int32 seconds) { silence_seconds.store(seconds); }
void set_fetch_deadline_seconds(int32 seconds) { deadline_seconds.store(seconds); }

void stock_symbol_lookup(const char* symbol, int32 index) {
  const bigtime_t deadline =
      system_time() + static_cast<bigtime_t>(deadline_seconds.load()) * 1000000;
  auto response = std::make_unique_for_overwrite<char[]>(kResponseBufferSize + 1);

  Socket sock;
  if (sock.fd() < 0) {
    show_failure_alert("Failed to create socket\n");
    return;
  }

  if (is_installation_address(quote_host())) {
    // A server this user can trust, started when none answers.
    sock.Adopt(connect_quote_server(deadline));
    if (sock.fd() < 0) {
      show_failure_alert("Failed to connect\n");
      return;
    }
  } else if (!connect_named_server(sock, deadline)) {
    return;
  }

  const std::string request = build_quote_request(symbol);
  if (send_socket(sock.fd(), request.data(), request.size(), 0) < 0) {
    show_failure_alert("Failed to send\n");
    return;
  }

  const size_t held = receive_response(sock.fd(), response.get(), deadline);
  response[held] = '\0';

  // The page is a terminated text: a NUL sent by the server ends it.
  const std::string_view page(response.get(), strnlen(response.get(), held));
  for (int32 label = 0; label < 3; ++label) scrape_label(page, label, index);
}
