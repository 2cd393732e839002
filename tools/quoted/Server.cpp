#include "Server.h"

#include "Exchange.h"
#include "LogText.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <set>
#include <mutex>
#include <functional>
#include <ctime>
#include <stdexcept>

namespace quoted {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Connections taken from the kernel's queue, and served, in one turn.
constexpr int kTakenAtOnce = 256;
constexpr int kServedAtOnce = 64;
// A refused connection waits this long at most for its client to close.
constexpr std::chrono::milliseconds kRefusedLinger{1000};
// Refused connections waiting for their clients to close, at least. Each
// holds a descriptor and little else; one closed at once resets its
// client when the client's request comes after the close, and a client
// may then lose the answer (ab, for one, loses track of its connections).
constexpr size_t kRefusedAtLeast = 64;

std::string endpoint_text(const tcp::endpoint& e) {
  const std::string a = e.address().to_string();
  return (e.address().is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(e.port());
}

constexpr std::string_view kBusy =
    "HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n"
    "Cache-Control: no-store\r\nRetry-After: 1\r\nConnection: close\r\n\r\nToo many clients.\n";
constexpr size_t kBusyBody = 18;

// For a client whose request has not come whole within its time.
constexpr std::string_view kTimedOut =
    "HTTP/1.0 408 Request Timeout\r\nContent-Type: text/plain\r\nContent-Length: 19\r\n"
    "Cache-Control: no-store\r\nConnection: close\r\n\r\nRequest timed out.\n";
constexpr size_t kTimedOutBody = 19;

// Over the limit: reads and drops what the client has sent so far (closing
// with it unread would reset the connection, and the client could lose the
// answer), keeping the start of its request line for the log, and writes
// the 503. True when all of it was written.
bool answer_busy(int fd, std::string& line) {
  std::array<char, 4096> drop;
  bool line_ended = false;
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t n = ::recv(fd, drop.data(), drop.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !line_ended && line.size() <= kLoggedText; ++i) {
      line_ended = drop[i] == '\r' || drop[i] == '\n';
      if (!line_ended) line += drop[i];
    }
  }
  return ::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kBusy.size());
}

std::string log_time() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%d/%b/%Y:%H:%M:%S %z", &local);
  return text;
}

}  // namespace

std::optional<ListenAddress> parse_listen(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // IPv6 needs its brackets
  }
  if (port.empty() || port.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return ListenAddress{std::string(host), value};
}

class Session;

// Lets a service's worker thread hand work to the I/O thread for as long
// as the server lives, and not a moment longer.
struct Poster {
  explicit Poster(asio::io_context& context) : io(&context) {}
  void Post(std::function<void()> f) {
    std::lock_guard<std::mutex> g(mutex);
    if (io) asio::post(*io, std::move(f));
  }
  void Close() {
    std::lock_guard<std::mutex> g(mutex);
    io = nullptr;
  }
  std::mutex mutex;
  asio::io_context* io;
};

// Members that sessions touch while they are destroyed (when Run() ends
// with connections open, the I/O context frees their handlers) come
// before the I/O context, so they outlive it.
struct Server::Impl {
  Impl(Service& s, ServerOptions o) : service(s), options(std::move(o)), poster(std::make_shared<Poster>(io)) {}
  ~Impl() {
    stopped = true;
    poster->Close();
    for (const Taken& t : pending) ::close(t.fd);
  }

  Service& service;
  ServerOptions options;
  // Open connections, oldest deadline first: every deadline in a list is
  // "now plus the same delay", so a connection whose deadline is renewed
  // moves to the back, and one periodic sweep from the front finds all
  // that are late without a timer per connection. Refused connections,
  // which only take their answer and go, have a list (and a delay) of
  // their own.
  std::list<Session*> sessions, refused;
  // Taken, not served yet, in the order they came.
  struct Taken {
    int fd;
    bool allowed;
  };
  std::deque<Taken> pending;
  // The addresses that were not allowed, each told once (a bounded number).
  std::set<std::string> not_allowed;
  bool serving = false;  // a turn of ServePending is posted
  // Not accepting while both lists are full; Ended() starts again.
  bool accept_paused = false;
  bool stopped = false;

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  asio::steady_timer sweep{io};
  asio::steady_timer idle{io};
  asio::signal_set signals{io};
  // What connections send is read through it, and what lingering ones
  // still send is dropped there (one I/O thread: one buffer for all).
  std::array<char, 4096> drop;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  bool stopped_idle = false;
  std::shared_ptr<Poster> poster;  // after io, which it points to

  void Accept();
  void AcceptReady();
  void Refuse(int fd);
  void ServePending();
  // A connection has ended (called as its session goes).
  void Ended();
  // A client the allow list leaves out has asked.
  void NotAllowed(int fd);
  bool Allowed(int fd, const sockaddr_storage& peer, socklen_t length) const {
    if (options.allow.Allows(reinterpret_cast<const sockaddr*>(&peer), length)) return true;
    sockaddr_storage local{};
    socklen_t local_length = sizeof local;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) == 0 &&
           AllowList::SameAddress(reinterpret_cast<const sockaddr*>(&peer), length,
                                  reinterpret_cast<const sockaddr*>(&local), local_length);
  }
  void Sweep();
  void StopNow() {
    stopped = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    retry.cancel();
    sweep.cancel();
    idle.cancel();
    io.stop();
  }
  void WatchIdle();
  // note: the symbol asked for (from_client) or why nothing was answered.
  void Log(int fd, std::string_view request_line, int status, size_t bytes, std::string_view note,
           bool from_client = false) {
    if (!options.log) return;
    options.log(access_log_line(peer_text(fd), log_time(), request_line, status, bytes, note, from_client));
  }
  std::chrono::milliseconds RefusedLinger() const { return std::min(options.timeout, kRefusedLinger); }
  size_t RefusedLimit() const { return std::max(kRefusedAtLeast, options.max_connections / 4); }

  static std::string peer_text(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "-";
    tcp::endpoint e;
    std::memcpy(e.data(), &addr, std::min<size_t>(len, e.capacity()));
    e.resize(len);
    return endpoint_text(e);
  }
};

// One connection: read one request, write one response, close; or, for a
// connection over the limit, take what it sent, answer 503 and close.
//
// Most clients have sent their whole request by the time it is accepted
// and take the whole response into their socket buffer, so the session
// first tries to do everything at once on the bare descriptor. Only when
// the request is incomplete or the response does not fit does it hand the
// descriptor to Asio and wait for the rest, under the connection's
// deadline. What the request gets is the Exchange's to say.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // allowed: a client of the allow list (others get pages that say they
  // are not).
  Session(Server::Impl& server, int fd, bool refused, bool allowed = true)
      : fServer(server),
        fFd(fd),
        fSocket(server.io),
        fList(refused ? server.refused : server.sessions),
        fDelay(refused ? server.RefusedLinger() : server.options.timeout),
        fAllowed(allowed),
        fWaitTimer(server.io),
        fExchange(server.service, server.options.clock, !refused, allowed) {
    fPlace = fList.insert(fList.end(), this);
    fDeadline = std::chrono::steady_clock::now() + fDelay;
  }
  ~Session() {
    fList.erase(fPlace);
    if (!fSocket.is_open() && fFd >= 0) ::close(fFd);
    fServer.Ended();
  }

  void Start() { ReadNow(); }

  // Over the limit: the request that has come is read and dropped (closing
  // with it unread would reset the connection, and the client would lose
  // the answer), the 503 sent, and the connection closed gracefully.
  void Refuse() {
    std::string line;
    const bool sent = answer_busy(fFd, line);
    fServer.Log(fFd, line, 503, kBusyBody, sent ? "too many connections" : "too many connections, not delivered");
    Linger();
  }

  std::chrono::steady_clock::time_point Deadline() const { return fDeadline; }

  // The deadline passed: the pending read or write ends with an abort. A
  // request that has not come whole is answered 408 first (what it sent
  // so far is dropped, so that the close resets nothing).
  void Expire() {
    if (fExpired) return;
    fExpired = true;
    if (!fLingering && !fWriting && !fExchange.Done()) {
      // Told before the client can see the answer, as every end is.
      fServer.Log(fFd, fExchange.LineSoFar(), 408, kTimedOutBody, "timed out reading");
      while (::recv(fFd, fServer.drop.data(), fServer.drop.size(), 0) > 0) {
      }
      ::send(fFd, kTimedOut.data(), kTimedOut.size(), MSG_NOSIGNAL);
      ::shutdown(fFd, SHUT_WR);
    } else if (!fLingering) {
      fServer.Log(fFd, fWriting ? fExchange.Result().request_line : fExchange.LineSoFar(), 0, 0,
                  fWriting ? "timed out writing" : "timed out waiting");
    }
    beast::error_code ignored;
    if (fSocket.is_open())
      fSocket.close(ignored);
    else
      ::close(fFd);
    fFd = -1;
  }

 private:
  // Hands the descriptor to Asio, which then owns it.
  bool GoAsync() {
    if (fSocket.is_open()) return true;
    beast::error_code ec;
    fSocket.assign(fServer.acceptor.local_endpoint(ec).protocol(), fFd, ec);
    if (ec) fServer.Log(fFd, fExchange.LineSoFar(), 0, 0, "cannot wait: " + ec.message());
    return !ec;
  }

  // Reads what has come, through the server's one scratch buffer, and
  // waits for more without a buffer of its own: thousands of connections
  // whose requests have not come yet hold little memory.
  void ReadNow() {
    for (;;) {
      const ssize_t n = ::recv(fFd, fServer.drop.data(), fServer.drop.size(), 0);
      if (n > 0) {
        if (fExchange.Put({fServer.drop.data(), static_cast<size_t>(n)})) return Answer();
        continue;
      }
      if (n == 0) return AtEnd();
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return AtEnd();  // reset
    }
    if (!GoAsync()) return;
    // One I/O thread: nothing can come between the read above and this
    // wait that the wait would miss.
    fSocket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
      if (self->fExpired) return;
      if (ec) return self->AtEnd();
      self->ReadNow();
    });
  }

  // The client closed its side (or reset) before its request was whole:
  // nobody to answer.
  void AtEnd() {
    fExchange.End();
    const Outcome& o = fExchange.Result();
    if (!o.silent) fServer.Log(fFd, o.request_line, 0, 0, "closed early");
  }

  void Answer() {
    const Outcome& o = fExchange.Result();
    if (!o.wait_for.empty()) return Wait(o.wait_for);
    size_t sent = 0;
    while (!fSocket.is_open() && sent < o.bytes.size()) {
      const ssize_t n = ::send(fFd, o.bytes.data() + sent, o.bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        return Done(false);
      }
    }
    if (sent == o.bytes.size()) return Done(true);

    // A fresh time limit for taking the rest of the response.
    fWriting = true;
    Renew();
    if (!GoAsync()) return;
    asio::async_write(fSocket, asio::buffer(o.bytes.data() + sent, o.bytes.size() - sent),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (!self->fExpired) self->Done(!ec);
                      });
  }

  // The page waits for a symbol's first quote: until the service has
  // answered (the source calls back from its worker's thread, which posts
  // here) or the wait's bound, whichever comes first.
  void Wait(const std::string& symbol) {
    auto self = shared_from_this();
    fWaitTimer.expires_after(fServer.service.FirstWait());
    fWaitTimer.async_wait([self](beast::error_code) { self->Resume(); });
    std::weak_ptr<Session> weak = self;
    const bool waits = fServer.service.Await(symbol, [poster = fServer.poster, weak] {
      poster->Post([weak] {
        if (auto s = weak.lock()) s->Resume();
      });
    });
    if (!waits) fWaitTimer.cancel();  // nothing to wait for: answer now
  }

  void Resume() {
    if (fResumed) return;
    fResumed = true;
    fWaitTimer.cancel();
    if (fExpired) return;
    fExchange.Resume();
    Answer();
  }

  void Done(bool delivered) {
    const Outcome& o = fExchange.Result();
    if (!fAllowed) {
      fServer.NotAllowed(fFd);
      fServer.Log(fFd, o.request_line, o.status, o.body_size, delivered ? "not allowed" : "not allowed, not delivered");
    } else if (delivered) {
      fServer.Log(fFd, o.request_line, o.status, o.body_size, o.symbol, true);
    } else {
      fServer.Log(fFd, o.request_line, o.status, o.body_size, "not delivered");
    }
    if (delivered && o.unread) Linger();
  }

  void Renew() {
    fDeadline = std::chrono::steady_clock::now() + fDelay;
    fList.splice(fList.end(), fList, fPlace);
  }

  // After answering a request that was not read to its end, closing at once
  // would reset the connection, and the client could lose the answer before
  // reading it. So the session ends its side, then reads and drops what
  // still comes until the client closes, for one more delay at most.
  void Linger() {
    ::shutdown(fFd, SHUT_WR);
    if (!GoAsync()) return;
    fLingering = true;
    Renew();
    Drain();
  }

  void Drain() {
    fSocket.async_read_some(asio::buffer(fServer.drop), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec && !self->fExpired) self->Drain();
    });
  }

  Server::Impl& fServer;
  int fFd;                  // closed by the destructor, or by fSocket once it owns it
  tcp::socket fSocket;
  std::list<Session*>& fList;
  std::list<Session*>::iterator fPlace;
  const std::chrono::milliseconds fDelay;  // of each deadline
  std::chrono::steady_clock::time_point fDeadline;
  const bool fAllowed;
  bool fExpired = false, fWriting = false, fLingering = false, fResumed = false;
  asio::steady_timer fWaitTimer;
  Exchange fExchange;
};

void Server::Impl::Sweep() {
  const auto period = std::clamp<std::chrono::milliseconds>(options.timeout / 4, std::chrono::milliseconds(10),
                                                            std::chrono::milliseconds(1000));
  sweep.expires_after(std::min(period, RefusedLinger()));
  sweep.async_wait([this](beast::error_code ec) {
    if (ec) return;
    const auto now = std::chrono::steady_clock::now();
    for (auto* list : {&sessions, &refused}) {
      for (auto it = list->begin(); it != list->end();) {
        Session* s = *it++;  // expiring can end the session
        if (s->Deadline() > now) break;
        s->Expire();
      }
    }
    Sweep();
  });
}

// Idle: no connection open, and none come for idle_exit. Open connections
// count as activity until they end, so a slow client is never cut short.
void Server::Impl::WatchIdle() {
  const auto now = std::chrono::steady_clock::now();
  if (!sessions.empty() || !refused.empty() || !pending.empty()) last_activity = now;
  const auto due = last_activity + options.idle_exit;
  if (due <= now) {
    stopped_idle = true;
    StopNow();
    return;
  }
  idle.expires_at(due);
  idle.async_wait([this](beast::error_code ec) {
    if (!ec) WatchIdle();
  });
}

void Server::Impl::Refuse(int fd) { std::make_shared<Session>(*this, fd, true)->Refuse(); }

void Server::Impl::NotAllowed(int fd) {
  constexpr size_t kTold = 256;
  if (!options.notice || not_allowed.size() > kTold) return;
  std::string address = peer_text(fd);
  address = address.substr(0, address.rfind(':'));  // the port says nothing
  if (!not_allowed.insert(address).second) return;
  if (not_allowed.size() > kTold) {
    options.notice("more addresses that are not allowed have asked; no more are told");
    return;
  }
  options.notice(address + " is not allowed (--allow " + options.allow.Describe() +
                 "): its requests get pages that say so");
}

void Server::Impl::Ended() {
  if (!accept_paused || stopped) return;
  accept_paused = false;
  asio::post(io, [this] {
    if (!stopped) AcceptReady();
  });
}

void Server::Impl::Accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
    if (ec || !acceptor.is_open()) return;
    AcceptReady();
  });
}

// Takes the connections waiting, a bounded batch, into the server's own
// queue, and serves them from there in the order they came, a batch at a
// time between other work: taking is quicker than serving, so the
// kernel's queue stays short. A connection it has no room for is dropped
// and its client tries again a second or more later; in the server's
// queue, it waits its turn.
void Server::Impl::AcceptReady() {
  for (int batch = 0; batch < kTakenAtOnce; ++batch) {
    if (sessions.size() + pending.size() >= options.max_connections && refused.size() >= RefusedLimit()) {
      // No room even to turn one away gracefully (closing a connection
      // whose request is still coming would reset it): the next waits in
      // the kernel's queue until a connection ends.
      accept_paused = true;
      return;
    }
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    const int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &peer_length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors or memory: try again shortly rather than spin.
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](beast::error_code e) {
          if (!e) Accept();
        });
        return;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      continue;  // a connection that went away before it was taken, or a signal
    }
    last_activity = std::chrono::steady_clock::now();
    if (sessions.size() + pending.size() >= options.max_connections)
      Refuse(fd);
    else
      pending.push_back({fd, Allowed(fd, peer, peer_length)});
  }
  Accept();
  ServePending();
}

void Server::Impl::ServePending() {
  for (int batch = 0; batch < kServedAtOnce && !pending.empty(); ++batch) {
    const Taken taken = pending.front();
    pending.pop_front();
    std::make_shared<Session>(*this, taken.fd, false, taken.allowed)->Start();
  }
  if (pending.empty() || serving) return;
  serving = true;
  asio::post(io, [this] {
    serving = false;
    ServePending();
  });
}

Server::Server(Service& service, ServerOptions options)
    : fImpl(std::make_unique<Impl>(service, std::move(options))) {}

Server::~Server() = default;

std::string Server::Listen() {
  if (fImpl->options.listen_fd >= 0) {
    const int fd = fImpl->options.listen_fd;
    fImpl->options.listen_fd = -1;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int type = 0, listening = 0;
    socklen_t type_len = sizeof type, listening_len = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) ||
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len) != 0 || type != SOCK_STREAM ||
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listening_len) != 0 || !listening) {
      ::close(fd);
      throw std::runtime_error("the socket handed over is not a listening TCP socket");
    }
    beast::error_code ec;
    tcp::acceptor& a = fImpl->acceptor;
    a.assign(addr.ss_family == AF_INET ? tcp::v4() : tcp::v6(), fd, ec);
    if (!ec) a.non_blocking(true, ec);
    if (ec) throw std::runtime_error("cannot serve on the socket handed over: " + ec.message());
    return endpoint_text(a.local_endpoint());
  }
  const auto where = parse_listen(fImpl->options.listen);
  if (!where) throw std::runtime_error("not an ADDR:PORT: " + fImpl->options.listen);
  tcp::resolver resolver(fImpl->io);
  beast::error_code ec;
  const auto found = resolver.resolve(where->host, std::to_string(where->port),
                                      tcp::resolver::numeric_service | tcp::resolver::passive, ec);
  if (ec) throw std::runtime_error("cannot resolve " + where->host + ": " + ec.message());
  std::string last_error = "no address";
  for (const auto& entry : found) {
    tcp::acceptor& a = fImpl->acceptor;
    a.open(entry.endpoint().protocol(), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(entry.endpoint(), ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) a.non_blocking(true, ec);
    if (!ec) return endpoint_text(a.local_endpoint());
    last_error = endpoint_text(entry.endpoint()) + ": " + ec.message();
    // The usual case: another program (or another server of ours) has it.
    if (ec == asio::error::address_in_use) last_error += ", another program holds it (--listen picks another)";
    beast::error_code ignored;
    a.close(ignored);
  }
  throw std::runtime_error("cannot listen on " + last_error);
}

void Server::StopOnSignals() {
  fImpl->signals.add(SIGINT);
  fImpl->signals.add(SIGTERM);
  // The end of the login session that started it: a stop like any other,
  // the state kept.
  fImpl->signals.add(SIGHUP);
  fImpl->signals.async_wait([impl = fImpl.get()](beast::error_code ec, int) {
    if (!ec) impl->StopNow();
  });
}

void Server::Run() {
  fImpl->Accept();
  fImpl->Sweep();
  if (fImpl->options.idle_exit.count() > 0) {
    fImpl->last_activity = std::chrono::steady_clock::now();
    fImpl->WatchIdle();
  }
  fImpl->io.run();
}

bool Server::StoppedIdle() const { return fImpl->stopped_idle; }

void Server::Stop() {
  asio::post(fImpl->io, [impl = fImpl.get()] { impl->StopNow(); });
}

}  // namespace quoted
