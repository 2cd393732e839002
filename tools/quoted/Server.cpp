#include "Server.h"

#include "Response.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <ctime>
#include <stdexcept>

namespace quoted {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kLineLimit = 8192;   // request line
constexpr size_t kHeadLimit = 16384;  // request line and header fields
constexpr size_t kBodyLimit = 8192;
constexpr size_t kLoggedLine = 200;   // of a request line in the log
constexpr size_t kReadSize = 4096;

std::string endpoint_text(const tcp::endpoint& e) {
  const std::string a = e.address().to_string();
  return (e.address().is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(e.port());
}

// A request line as the log shows it: printable, and cut when long.
std::string loggable(std::string_view line) {
  std::string out;
  for (unsigned char c : line.substr(0, kLoggedLine)) out += (c >= 0x20 && c < 0x7f && c != '"') ? char(c) : '?';
  if (line.size() > kLoggedLine) out += "...";
  return out;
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

// Members that sessions touch while they are destroyed (when Run() ends
// with connections open, the I/O context frees their handlers) come
// before the I/O context, so they outlive it.
struct Server::Impl {
  Impl(Service& s, ServerOptions o) : service(s), options(std::move(o)) {}

  Service& service;
  ServerOptions options;
  // Open connections, oldest deadline first: every deadline is "now plus
  // the timeout", so a connection whose deadline is renewed moves to the
  // back, and one periodic sweep from the front finds all that are late
  // without a timer per connection.
  std::list<Session*> sessions;

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  asio::steady_timer sweep{io};
  asio::signal_set signals{io};

  void Accept();
  void AcceptReady();
  void Refuse(int fd);
  void Sweep();
  void StopNow() {
    beast::error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    retry.cancel();
    sweep.cancel();
    io.stop();
  }
  void Log(int fd, std::string_view request_line, int status, size_t bytes, std::string_view note) {
    if (!options.log) return;
    std::string line = peer_text(fd) + " [" + log_time() + "] \"" + loggable(request_line) + "\" " +
                       std::to_string(status) + " " + std::to_string(bytes);
    if (!note.empty()) line += " " + std::string(note);
    options.log(line);
  }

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

// One connection: read one request, write one response, close.
//
// Most clients have sent their whole request by the time it is accepted
// and take the whole response into their socket buffer, so the session
// first tries to do everything at once on the bare descriptor. Only when
// the request is incomplete or the response does not fit does it hand the
// descriptor to Asio and wait for the rest, under the connection's
// deadline.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::Impl& server, int fd) : fServer(server), fFd(fd), fSocket(server.io) {
    fPlace = fServer.sessions.insert(fServer.sessions.end(), this);
    fDeadline = std::chrono::steady_clock::now() + fServer.options.timeout;
    fParser.header_limit(kHeadLimit);
    fParser.body_limit(kBodyLimit);
    fParser.eager(true);
  }
  ~Session() {
    fServer.sessions.erase(fPlace);
    if (!fSocket.is_open() && fFd >= 0) ::close(fFd);
  }

  void Start() {
    for (;;) {
      auto space = fBuffer.prepare(kReadSize);
      const ssize_t n = ::recv(fFd, space.data(), space.size(), 0);
      if (n > 0) {
        fBuffer.commit(static_cast<size_t>(n));
        if (Feed()) return;
        continue;
      }
      if (n == 0) return AtEnd();
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return OnRead(beast::error_code(errno, beast::system_category()));
    }
    if (GoAsync()) ReadMore();
  }

  std::chrono::steady_clock::time_point Deadline() const { return fDeadline; }

  // The deadline passed: the pending read or write ends with an abort.
  void Expire() {
    if (fExpired) return;
    fExpired = true;
    if (!fLingering)
      fServer.Log(fFd, fWriting ? fRequestLine : LineSoFar(), 0, 0,
                fWriting ? "timed out writing" : "timed out reading");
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
    if (ec) fServer.Log(fFd, fFirstLine, 0, 0, "cannot wait: " + ec.message());
    return !ec;
  }

  // The request line, or as much of it as has come.
  std::string LineSoFar() const {
    if (fLineSeen) return fFirstLine;
    const std::string_view data(static_cast<const char*>(fBuffer.data().data()), fBuffer.size());
    return std::string(data.substr(0, std::min(data.find_first_of("\r\n"), kLoggedLine + 1)));
  }

  void ReadMore() {
    fSocket.async_read_some(fBuffer.prepare(kReadSize), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (self->fExpired) return;
      if (ec == asio::error::eof) return self->AtEnd();
      if (ec) return self->OnRead(ec);
      self->fBuffer.commit(n);
      if (!self->Feed()) self->ReadMore();
    });
  }

  // Parses what has arrived. True when the session has answered or given
  // up, false when it needs more. The request line is measured before the
  // parser sees it, since the parser drops it once it is complete.
  bool Feed() {
    if (!fLineSeen) {
      const std::string_view data(static_cast<const char*>(fBuffer.data().data()), fBuffer.size());
      const size_t eol = data.find('\n');
      if (eol == std::string_view::npos && data.size() <= kLineLimit + 1) return false;
      std::string_view line = data.substr(0, eol);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      fLineSeen = true;
      fFirstLine = std::string(line.substr(0, kLoggedLine + 1));
      if (eol == std::string_view::npos || line.size() > kLineLimit) {
        fUnread = true;
        Answer(error_reply(414, "The request line is too long."), fFirstLine, false);
        return true;
      }
    }
    beast::error_code ec;
    while (fBuffer.size() > 0 && !fParser.is_done()) {
      const size_t used = fParser.put(fBuffer.data(), ec);
      fBuffer.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec || used == 0) break;
    }
    if (!ec && !fParser.is_done()) return false;
    OnRead(ec);
    return true;
  }

  // The client closed its side.
  void AtEnd() {
    beast::error_code ec = http::error::end_of_stream;
    if (fBuffer.size() > 0 || fLineSeen) fParser.put_eof(ec);
    OnRead(ec ? ec : http::error::partial_message);
  }

  void OnRead(beast::error_code ec) {
    if (fExpired) return;
    if (ec) {
      fUnread = true;
      if (ec == http::error::header_limit)
        return Answer(error_reply(431, "The request head is too long."), fFirstLine, false);
      if (ec == http::error::body_limit)
        return Answer(error_reply(413, "The request body is too long."), fFirstLine, false);
      const bool closed = ec == http::error::end_of_stream || ec == http::error::partial_message;
      if (!closed && ec.category() == http::make_error_code(http::error::bad_target).category())
        return Answer(error_reply(400, "The request is not HTTP/1.x."), fFirstLine, false);
      // Reset, or closed by the client: nobody to answer.
      if (fLineSeen || fBuffer.size() > 0) fServer.Log(fFd, LineSoFar(), 0, 0, "closed early");
      return;
    }
    const auto& req = fParser.get();
    if (req.version() != 10 && req.version() != 11) {
      fUnread = true;
      return Answer(error_reply(400, "The request is not HTTP/1.0 or HTTP/1.1."), fFirstLine, false);
    }
    fVersion = req.version();
    const std::string_view method = req.method_string(), target = req.target();
    std::string line = std::string(method) + " " + std::string(target) + (fVersion == 10 ? " HTTP/1.0" : " HTTP/1.1");
    const std::time_t now = fServer.options.clock ? fServer.options.clock() : std::time(nullptr);
    Answer(fServer.service.Handle(method, target, now), line, method == "HEAD");
  }

  void Answer(Reply reply, std::string_view request_line, bool head_only) {
    fRequestLine = std::string(request_line);
    fStatus = reply.status;
    fBytes = reply.body.size();
    fSymbol = std::move(reply.symbol);
    fOut = response_bytes(reply, fVersion, head_only);

    size_t sent = 0;
    while (!fSocket.is_open() && sent < fOut.size()) {
      const ssize_t n = ::send(fFd, fOut.data() + sent, fOut.size() - sent, MSG_NOSIGNAL);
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
    if (sent == fOut.size()) return Done(true);

    // A fresh time limit for taking the rest of the response.
    fWriting = true;
    fDeadline = std::chrono::steady_clock::now() + fServer.options.timeout;
    fServer.sessions.splice(fServer.sessions.end(), fServer.sessions, fPlace);
    if (!GoAsync()) return;
    asio::async_write(fSocket, asio::buffer(fOut.data() + sent, fOut.size() - sent),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (!self->fExpired) self->Done(!ec);
                      });
  }

  void Done(bool delivered) {
    fServer.Log(fFd, fRequestLine, fStatus, fBytes, delivered ? std::string_view(fSymbol) : "not delivered");
    if (delivered && fUnread) Linger();
  }

  // After answering a request that was not read to its end, closing at once
  // would reset the connection, and the client could lose the answer before
  // reading it. So the session ends its side, then reads and drops what
  // still comes until the client closes, for one more time limit at most.
  void Linger() {
    ::shutdown(fFd, SHUT_WR);
    if (!GoAsync()) return;
    fLingering = true;
    fDeadline = std::chrono::steady_clock::now() + fServer.options.timeout;
    fServer.sessions.splice(fServer.sessions.end(), fServer.sessions, fPlace);
    Drain();
  }

  void Drain() {
    fSocket.async_read_some(asio::buffer(fDrop), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec && !self->fExpired) self->Drain();
    });
  }

  Server::Impl& fServer;
  int fFd;                  // closed by the destructor, or by fSocket once it owns it
  tcp::socket fSocket;
  std::list<Session*>::iterator fPlace;
  std::chrono::steady_clock::time_point fDeadline;
  bool fExpired = false, fWriting = false, fUnread = false, fLingering = false, fLineSeen = false;
  std::array<char, 4096> fDrop;
  beast::flat_buffer fBuffer;
  http::request_parser<http::string_body> fParser;
  std::string fFirstLine;    // the request line as it came, cut for the log
  std::string fRequestLine, fSymbol, fOut;
  unsigned fVersion = 10;
  int fStatus = 0;
  size_t fBytes = 0;
};

void Server::Impl::Sweep() {
  const auto period = std::clamp<std::chrono::milliseconds>(options.timeout / 4, std::chrono::milliseconds(10),
                                                            std::chrono::milliseconds(1000));
  sweep.expires_after(period);
  sweep.async_wait([this](beast::error_code ec) {
    if (ec) return;
    const auto now = std::chrono::steady_clock::now();
    for (Session* s : sessions) {
      if (s->Deadline() > now) break;
      s->Expire();
    }
    Sweep();
  });
}

void Server::Impl::Refuse(int fd) {
  static constexpr std::string_view kBusy =
      "HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n"
      "Connection: close\r\n\r\nToo many clients.\n";
  Log(fd, "", 503, 0, "too many connections");
  [[maybe_unused]] ssize_t n = ::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL);
  ::close(fd);
}

void Server::Impl::Accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
    if (ec || !acceptor.is_open()) return;
    AcceptReady();
  });
}

// Takes every connection waiting (a bounded batch), then waits again.
void Server::Impl::AcceptReady() {
  for (int batch = 0; batch < 64; ++batch) {
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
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
    if (sessions.size() >= options.max_connections)
      Refuse(fd);
    else
      std::make_shared<Session>(*this, fd)->Start();
  }
  Accept();
}

Server::Server(Service& service, ServerOptions options)
    : fImpl(std::make_unique<Impl>(service, std::move(options))) {}

Server::~Server() = default;

std::string Server::Listen() {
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
    beast::error_code ignored;
    a.close(ignored);
  }
  throw std::runtime_error("cannot listen on " + last_error);
}

void Server::StopOnSignals() {
  fImpl->signals.add(SIGINT);
  fImpl->signals.add(SIGTERM);
  fImpl->signals.async_wait([impl = fImpl.get()](beast::error_code ec, int) {
    if (!ec) impl->StopNow();
  });
}

void Server::Run() {
  fImpl->Accept();
  fImpl->Sweep();
  fImpl->io.run();
}

void Server::Stop() {
  asio::post(fImpl->io, [impl = fImpl.get()] { impl->StopNow(); });
}

}  // namespace quoted
