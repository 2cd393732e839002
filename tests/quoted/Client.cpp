#include "Client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

#include "Request.h"

namespace quoted_test {

Connection::Connection(int port) {
  fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fFd >= 0 && connect(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fFd);
    fFd = -1;
  }
}

Connection::~Connection() {
  if (fFd >= 0) close(fFd);
}

bool Connection::Send(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = send(fFd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string Connection::ReadAll(int timeout_ms) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[8192];
  fEnd = End::kTimedOut;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fFd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) break;
    const ssize_t n = recv(fFd, buf, sizeof buf, 0);
    if (n <= 0) {
      fEnd = n == 0 ? End::kClosed : End::kReset;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool Connection::ClosedWithin(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[8192];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fFd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) return false;
    if (recv(fFd, buf, sizeof buf, 0) <= 0) return true;
  }
  return false;
}

std::string round_trip(int port, std::string_view request, int timeout_ms) {
  Connection c(port);
  if (!c.ok() || !c.Send(request)) return {};
  return c.ReadAll(timeout_ms);
}

std::optional<HttpResponse> parse_response(std::string_view bytes) {
  const size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::nullopt;
  std::string_view head = bytes.substr(0, head_end);
  HttpResponse r;
  r.body = std::string(bytes.substr(head_end + 4));
  size_t eol = head.find("\r\n");
  const std::string_view status_line = head.substr(0, eol);
  const size_t sp = status_line.find(' ');
  if (sp == std::string_view::npos || status_line.size() < sp + 4) return std::nullopt;
  r.version = std::string(status_line.substr(0, sp));
  r.status = std::stoi(std::string(status_line.substr(sp + 1, 3)));
  while (eol != std::string_view::npos) {
    head.remove_prefix(eol + 2);
    eol = head.find("\r\n");
    const std::string_view field = head.substr(0, eol);
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string name(field.substr(0, colon));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    r.headers[name] = std::string(value);
  }
  return r;
}

int loopback_port_in(const std::string& text) {
  const std::string prefix = "127.0.0.1:";
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return 0;
  size_t end = at + prefix.size();
  int port = 0;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && port < 65536)
    port = port * 10 + (text[end++] - '0');
  return port < 65536 ? port : 0;
}

std::string ticker_request(std::string_view symbol) { return build_quote_request(symbol); }

}  // namespace quoted_test
