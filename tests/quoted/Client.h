// Test clients for the quote server: raw sockets on 127.0.0.1 and a
// reader of HTTP responses.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quoted_test {

// A connected TCP socket to 127.0.0.1:port, closed when it goes.
class Connection {
 public:
  explicit Connection(int port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return fFd >= 0; }
  int fd() const { return fFd; }
  // Sends all of text; false when the server stopped taking it.
  bool Send(std::string_view text);
  // Reads until the server closes or timeout_ms pass without a byte, or
  // until the whole time runs out.
  std::string ReadAll(int timeout_ms = 5000);
  // How the last ReadAll ended.
  enum class End { kClosed, kReset, kTimedOut };
  End LastEnd() const { return fEnd; }
  // Whether the server closed (or reset) the connection within timeout_ms,
  // reading and dropping what arrives on the way.
  bool ClosedWithin(int timeout_ms);

 private:
  int fFd = -1;
  End fEnd = End::kTimedOut;
};

// One exchange: connect, send, read to the end.
std::string round_trip(int port, std::string_view request, int timeout_ms = 5000);

struct HttpResponse {
  std::string version;  // "HTTP/1.0"
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // A header field's value, empty when absent.
  std::string Header(const std::string& lower_case_name) const {
    auto it = headers.find(lower_case_name);
    return it == headers.end() ? std::string() : it->second;
  }
};
std::optional<HttpResponse> parse_response(std::string_view bytes);

// The port of the first "127.0.0.1:PORT" in text, or 0.
int loopback_port_in(const std::string& text);

// The ticker's request for one symbol, byte for byte: the one it builds.
std::string ticker_request(std::string_view symbol);

}  // namespace quoted_test
