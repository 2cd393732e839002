// What each request gets, apart from the sockets.
#include <gtest/gtest.h>

#include "Images.h"
#include "Response.h"
#include "Service.h"
#include "SimSource.h"
#include "TickerTarget.h"

using namespace quoted;

namespace {

constexpr std::time_t kNoon = 20000LL * 86400 + 12 * 3600;
const std::string kTickerTarget = ticker_target("IBM");

bool has_labels(const std::string& body) {
  return body.find("Last Sale:") != std::string::npos || body.find("Net Change:") != std::string::npos ||
         body.find("Volume:") != std::string::npos;
}

}  // namespace

TEST(QuotedService, Routes) {
  SimSource sim;
  Service service(sim, {"http://127.0.0.1:47380", sim.Describe()});
  struct Case {
    const char* method;
    std::string target;
    int status;
    const char* type;
    bool labels;
  } cases[] = {
      {"GET", kTickerTarget, 200, "text/html; charset=utf-8", true},
      {"HEAD", kTickerTarget, 200, "text/html; charset=utf-8", true},
      {"GET", "/quote.dll?symbol=ibm", 200, "text/html; charset=utf-8", true},
      // No quote: the reason's page, which has the labels too.
      {"GET", "/quote.dll?mode=stock&symbol=&symbol=IBM", 200, "text/html; charset=utf-8", true},
      {"GET", "/quote.dll?mode=stock&symbol=NOT%20A%20SYMBOL", 200, "text/html; charset=utf-8", true},
      {"GET", "/quote.dll?mode=stock", 400, "text/html; charset=utf-8", false},
      {"GET", "/quote.dll?symbol=%G0", 400, "text/html; charset=utf-8", false},
      {"GET", "/images/nc_down.gif", 200, "image/gif", false},
      {"GET", "/images/nc_up.gif", 200, "image/gif", false},
      {"GET", "/", 200, "text/html; charset=utf-8", false},
      {"GET", "/nothing", 404, "text/html; charset=utf-8", false},
      {"POST", kTickerTarget, 405, "text/html; charset=utf-8", false},
      {"GET", "*", 400, "text/html; charset=utf-8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const Reply r = service.Handle(c.method, c.target, kNoon);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(has_labels(r.body), c.labels);
    EXPECT_FALSE(r.body.empty());
  }
}

TEST(QuotedService, ArrowsAreSmallGifs) {
  for (std::string_view gif : {down_arrow_gif(), up_arrow_gif()}) {
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(static_cast<unsigned char>(gif[6]) | static_cast<unsigned char>(gif[7]) << 8, 11);  // width
    EXPECT_EQ(static_cast<unsigned char>(gif[8]) | static_cast<unsigned char>(gif[9]) << 8, 7);   // height
    EXPECT_EQ(gif.back(), ';');  // the trailer
  }
  EXPECT_NE(down_arrow_gif(), up_arrow_gif());
}

TEST(QuotedService, UnknownSymbolIsEscapedOnItsPage) {
  SimSource sim;
  Service service(sim, {"http://h", "x"});
  const Reply r = service.Handle("GET", "/quote.dll?symbol=%3Cscript%3EVolume%3A", kNoon);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.symbol, "<script>Volume:");
  EXPECT_EQ(r.body.find("<script>"), std::string::npos);
  EXPECT_NE(r.body.find("&lt;script&gt;Volume&#58;"), std::string::npos);
  // The labels stand once each, in the reason's rows.
  for (const std::string label : {"Last Sale:", "Net Change:", "Volume:"}) {
    const size_t at = r.body.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    EXPECT_EQ(r.body.find(label, at + 1), std::string::npos) << label;
  }
}

// HTML has no form for most control characters (not even &#1;), and no
// symbol holds one: such a symbol is refused, and its page never carries
// the bytes. Other bytes are shown, escaped as ever.
TEST(QuotedService, SymbolsWithControlCharactersAreRefused) {
  SimSource sim;
  Service service(sim, {"http://h", "x"});
  struct Case {
    const char* escaped;
    std::string symbol;
    int status;
  } cases[] = {
      {"%00", std::string(1, '\0'), 400},
      {"IBM%00", std::string("IBM\0", 4), 400},
      {"%01IBM", "\x01IBM", 400},
      {"%1B[2JIBM", "\x1b[2JIBM", 400},
      {"IBM%0D%0A", "IBM\r\n", 400},
      {"IBM%09", "IBM\t", 400},
      {"IBM%7F", "IBM\x7f", 400},
      {"N%C3%84SDAQ", "N\xc3\x84SDAQ", 200},
      {"%FF%80", "\xff\x80", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    const Reply r = service.Handle("GET", std::string("/quote.dll?mode=stock&symbol=") + c.escaped, kNoon);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.symbol, c.symbol) << "the log names it";
    for (unsigned char ch : r.body) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch != 0x7f)) << "byte " << int(ch);
    if (c.status == 400) {
      EXPECT_NE(r.body.find("control characters"), std::string::npos);
    } else {
      EXPECT_NE(r.body.find(c.symbol), std::string::npos);
    }
  }
}

TEST(QuotedResponse, StatusLineHeadersAndBody) {
  const Reply r{200, "text/html; charset=utf-8", "<p>hi</p>", "IBM"};
  EXPECT_EQ(response_bytes(r, 10, false, kNoon),
            "HTTP/1.0 200 OK\r\nServer: zentavo-quoted/" ZENTAVO_VERSION
            "\r\nDate: Fri, 04 Oct 2024 12:00:00 GMT\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 9\r\nCache-Control: no-store\r\nExpires: Fri, 04 Oct 2024 12:00:00 GMT\r\n"
            "Connection: close\r\n\r\n<p>hi</p>");
  const std::string head = response_bytes(r, 11, true, kNoon);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(head.find("Content-Length: 9\r\n"), std::string::npos);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  EXPECT_EQ(response_bytes(error_reply(414, ""), 10, false, kNoon).rfind("HTTP/1.0 414 URI Too Long\r\n", 0), 0u);
}
