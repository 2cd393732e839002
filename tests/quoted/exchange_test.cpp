// One connection's request handling without the socket: the same bytes get
// the same answer, limits included, wherever the client's bytes break.
#include <gtest/gtest.h>

#include "Exchange.h"
#include "SimSource.h"

using namespace quoted;

namespace {

constexpr std::time_t kNoon = 20000LL * 86400 + 12 * 3600;

// A GET whose head (request line, fields, blank line) is exactly `size` bytes.
std::string head_of(size_t size) {
  std::string head = "GET /quote.dll?symbol=IBM HTTP/1.0\r\n";
  const std::string end = "\r\n";
  while (head.size() + end.size() + 24 + 10 <= size) head += "X-Filler: 0123456789ab\r\n";  // 24 bytes a field
  head += "X-Last: " + std::string(size - head.size() - end.size() - 10, 'z') + "\r\n";
  head += end;
  EXPECT_EQ(head.size(), size);
  return head;
}

std::string post_of(size_t body) {
  return "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n" + std::string(body, 'b');
}

}  // namespace

// The fuzz targets found a head of 17 KiB served when its bytes came in two
// reads and refused when they came in one, and malformed heads refused when
// they came whole but waited on when they came in pieces.
TEST(QuotedExchange, TheSameBytesGetTheSameAnswerWhereverTheyBreak) {
  SimSource sim;
  Service service(sim, {"http://h", "x"});
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"a head of 16 KiB", head_of(16384), 200},
      {"a head a byte over", head_of(16385), 431},
      {"a head of 17 KiB", head_of(17178), 431},
      {"a body of 8 KiB", post_of(8192), 405},
      {"a body a byte over", post_of(8193), 413},
      {"a bare line feed in the head",
       "POST / HTTP/1.1\r\nTransfer-Encoding: \r\nContent-Length: 405\r\n\n\r\n", 400},
      {"a bad field in a head cut short", "GET / HTTP/1.0\r\nX\x01: y\r\nHost: x", 0},
      {"a version too short to judge, then more", "POST /quote.dll H\nsTransfer-Encoding: chunkedymbol=IBM\n", 400},
      {"a version too short to judge, at the end", "GET / H\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(serve_bytes(service, {c.request}, true, kNoon).status, c.status);
    const std::string_view r = c.request;
    for (size_t at = 1; at < r.size(); at += 97) {
      SCOPED_TRACE(at);
      ASSERT_EQ(serve_bytes(service, {r.substr(0, at), r.substr(at)}, true, kNoon).status, c.status);
      ASSERT_EQ(serve_bytes(service, {r.substr(0, at), r.substr(at, 500), r.substr(std::min(r.size(), at + 500))}, true,
                            kNoon)
                    .status,
                c.status);
    }
  }
}
