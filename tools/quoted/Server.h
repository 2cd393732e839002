// The HTTP side of the quote server: one I/O thread (Boost.Asio) that
// accepts connections, reads one request each, answers it through an
// Exchange (Boost.Beast's HTTP parser and the Service) and closes the
// connection.
//
// Limits that keep one client from harming the others: a connection has
// `timeout` to deliver its whole request and again to take the whole
// response, and one whose request has not come whole by then gets a 408;
// the request's own limits are the Exchange's; beyond `max_connections`
// open at once a new connection gets a 503 at once: what it has sent is
// read, the answer written and the connection closed gracefully (its
// client has a second at most to close its side, and up to a quarter of
// `max_connections` (at least 64) may be waiting so; beyond those, new
// connections wait in the kernel's queue until one ends).
//
// The log callback is called on the I/O thread, so it must not wait (see
// LogQueue); what it is given is already escaped.
#pragma once
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AllowList.h"
#include "Service.h"

namespace quoted {

struct ListenAddress {
  std::string host;  // name or address, without the brackets of IPv6
  int port = 0;
};

// "127.0.0.1:47380", "localhost:0", "[::1]:47380"; nothing when malformed.
std::optional<ListenAddress> parse_listen(std::string_view text);

struct ServerOptions {
  std::string listen = "127.0.0.1:47380";
  // A listening socket to serve on instead of binding `listen` (one that
  // systemd hands over); -1 for none. The server owns it from then on.
  int listen_fd = -1;
  // Stop Run() once no connection has come or been open for this long
  // (a server that socket activation or a ticker starts again when it is
  // needed); zero for never.
  std::chrono::milliseconds idle_exit{0};
  // Clients from elsewhere get pages that say they are not allowed.
  AllowList allow = AllowList::Loopback();
  size_t max_connections = 16384;
  std::chrono::milliseconds timeout{10000};
  // One line per request; empty for none.
  std::function<void(const std::string&)> log;
  // What is said even without the requests' lines: the first time each
  // address that is not allowed asks. Empty for nothing.
  std::function<void(const std::string&)> notice;
  // The time of the quotes; the wall clock when empty.
  std::function<std::time_t()> clock;
};

class Server {
 public:
  Server(Service& service, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens (or takes listen_fd). Returns the address bound, as
  // "127.0.0.1:PORT" ("[::1]:PORT" for IPv6), with the port chosen when 0
  // was asked for. Throws std::runtime_error when the address cannot be
  // used, or listen_fd is not a listening TCP socket.
  std::string Listen();

  // Whether Run() ended because the server was idle.
  bool StoppedIdle() const;

  // From now on SIGINT, SIGTERM and SIGHUP end Run() (call it before telling
  // anyone the server is up, so that an early signal still stops it cleanly).
  void StopOnSignals();

  // Serves on the calling thread until Stop() or a signal.
  void Run();

  // Ends Run() at once, from any thread; open connections are dropped.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> fImpl;
};

}  // namespace quoted
