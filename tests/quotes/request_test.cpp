// The GET request's exact bytes, the encoding of unsafe symbol bytes, and
// the host and down-image settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Request.h"
#include "Settings.h"

namespace {

// Checks the built request byte for byte, then which bytes get encoded, then how host settings are
// split and the down-image address is chosen. The request tests share kTail, the 107 bytes that
// follow the first symbol whatever it is, so the full comparisons depend on it. The last test
// changes settings that outlive it and puts them back itself.
const std::string kTail =
    "&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol="
    "&multi.x=95&multi.y=10 HTTP/1.0\r\n\r\n";

TEST(Request, ExactBytesForAnOrdinarySymbol) {
  EXPECT_EQ(build_quote_request("BEOS"), "GET /quote.dll?mode=stock&symbol=BEOS" + kTail);
  for (const std::string& symbol : std::vector<std::string>{"", "A", "MSFT", "BRK.B", "^DJI", "A-B_C~!*'()/:;@,$<>",
                                   std::string(115, 'X'), std::string(116, 'Y'),
                                   std::string(254, 'Z')}) {
    const std::string request = build_quote_request(symbol);
    // 33 bytes before the symbol and the 107 of kTail make 140, so 115 Xs give 255 bytes in all.
    // The sum also shows that none of these symbols grew by encoding.
    EXPECT_EQ(request.size(), 140 + symbol.size()) << symbol;
    EXPECT_TRUE(request.ends_with("\r\n\r\n")) << symbol;
    EXPECT_EQ(request.find("\r\n"), request.size() - 4) << "no header lines";
    EXPECT_EQ(request.find('\0'), std::string::npos);
    EXPECT_EQ(request.substr(33, symbol.size()), symbol);
  }
}

TEST(Request, UnsafeBytesArePercentEncoded) {
  struct Case {
    std::string symbol;
    std::string sent;
  };
  // The percent sign is encoded too, or a literal one could be read as an escape. Bytes above 0x7F
  // are encoded one by one. The last row passes a length because a plain literal would end at the
  // NUL.
  const Case cases[] = {
      {"A B", "A%20B"},
      {"A&symbol=X", "A%26symbol%3DX"},
      {"A#frag", "A%23frag"},
      {"100%", "100%25"},
      {"A?x", "A%3Fx"},
      {"A+B", "A%2BB"},
      {"A\r\nHost: x\r\n\r\nGET /", "A%0D%0AHost:%20x%0D%0A%0D%0AGET%20/"},
      {"\t\x01\x1f", "%09%01%1F"},
      {"\x7f", "%7F"},
      {"\xc3\xa9\xff", "%C3%A9%FF"},
      {std::string("A\0B", 3), "A%00B"},
  };
  for (const Case& c : cases) {
    const std::string request = build_quote_request(c.symbol);
    EXPECT_EQ(request, "GET /quote.dll?mode=stock&symbol=" + c.sent + kTail) << c.sent;
    // Still one request line with eleven parameters after mode.
    EXPECT_EQ(request.find("\r\n"), request.size() - 4);
    // One before the filled symbol, nine before the empty ones and two before multi.x and multi.y;
    // a raw & from the symbol would raise the count.
    EXPECT_EQ(std::count(request.begin(), request.end(), '&'), 12);
    EXPECT_EQ(std::count(request.begin(), request.end(), ' '), 2);
  }
}

TEST(Request, EncodedSetIsExactlyTheStructuralBytes) {
  std::string encoded;
  // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
  // Counting upwards also gives the expected string its ASCII order.
  for (int c = 0; c < 256; ++c)
    if (needs_percent_encoding(static_cast<unsigned char>(c)) && c > 0x20 && c < 0x7F)
      encoded.push_back(static_cast<char>(c));
  EXPECT_EQ(encoded, "#%&+=?");
  for (int c = 0; c <= 0x20; ++c) EXPECT_TRUE(needs_percent_encoding(c)) << c;
  for (int c = 0x7F; c < 256; ++c) EXPECT_TRUE(needs_percent_encoding(c)) << c;
}

TEST(Settings, HostAndPortSplitting) {
  struct Case {
    std::string setting;
    std::string host;
    uint16 port;
  };
  // A port counts only as a whole number from 1 to 65535. Otherwise the entire setting stays the
  // host, with port 80: "localhost:65536" is kept whole. Brackets come off only when the rest is
  // well formed, and a bare "::1" is not split at its colons.
  const Case cases[] = {
      {"localhost", "localhost", 80},
      {"quotes.example.invalid", "quotes.example.invalid", 80},
      {"127.0.0.1:47380", "127.0.0.1", 47380},
      {"localhost:1", "localhost", 1},
      {"localhost:65535", "localhost", 65535},
      {"localhost:65536", "localhost:65536", 80},
      {"localhost:0", "localhost:0", 80},
      {"localhost:", "localhost:", 80},
      {"localhost:80a", "localhost:80a", 80},
      {":47380", ":47380", 80},
      {"::1", "::1", 80},
      {"[::1]:47380", "::1", 47380},
      {"[::1]", "::1", 80},
      {"[::1]:", "[::1]:", 80},
      {"[::1]:0", "[::1]:0", 80},
      {"[::1]x", "[::1]x", 80},
      {"[]:80", "[]:80", 80},
      {"[::1", "[::1", 80},
  };
  for (const Case& c : cases) {
    const HostAndPort hp = split_host_port(c.setting);
    EXPECT_EQ(hp.host, c.host) << c.setting;
    EXPECT_EQ(hp.port, c.port) << c.setting;
  }
}

TEST(Settings, DownImageIsTheArrowsPathWhateverTheHostUnlessSet) {
  const std::string saved = quote_host();
  for (const char* host : {"127.0.0.1:47380", "localhost", "[::1]:9000", "quotes.example"}) {
    set_quote_host(host);
    EXPECT_EQ(quote_host(), host);
    EXPECT_EQ(down_image_url(), "/images/nc_down.gif") << host;
  }
  // An address set explicitly outlasts a change of host; setting it to empty brings the default
  // path back.
  set_down_image_url("http://img.example/images/nc_down.gif");
  set_quote_host("localhost");
  EXPECT_EQ(down_image_url(), "http://img.example/images/nc_down.gif");
  set_down_image_url("");
  EXPECT_EQ(down_image_url(), "/images/nc_down.gif");
  set_quote_host(saved);
}

}  // namespace
