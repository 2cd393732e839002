// Which clients are served: the networks of --allow, and what the others
// get (a page whose last sale says so, read by the ticker's scraper).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "AllowList.h"
#include "Exchange.h"
#include "LastSale.h"
#include "Response.h"
#include "SimSource.h"
#include "TickerRecord.h"
#include "TickerTarget.h"

using namespace quoted;
using quoted_test::TickerRecord;

namespace {

bool allows(const AllowList& list, const char* address) {
  sockaddr_storage s{};
  if (inet_pton(AF_INET, address, &reinterpret_cast<sockaddr_in*>(&s)->sin_addr) == 1) {
    s.ss_family = AF_INET;
    return list.Allows(reinterpret_cast<sockaddr*>(&s), sizeof(sockaddr_in));
  }
  EXPECT_EQ(inet_pton(AF_INET6, address, &reinterpret_cast<sockaddr_in6*>(&s)->sin6_addr), 1) << address;
  s.ss_family = AF_INET6;
  return list.Allows(reinterpret_cast<sockaddr*>(&s), sizeof(sockaddr_in6));
}

}  // namespace

TEST(QuotedAllowList, NetworksAndAddresses) {
  struct Case {
    const char* list;
    const char* described;
    std::vector<const char*> in, out;
  } cases[] = {
      {"127.0.0.0/8,::1", "127.0.0.0/8, ::1", {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.1"},
       {"128.0.0.1", "10.0.0.1", "::2", "::ffff:10.0.0.1", "::"}},
      {"198.51.100.7", "198.51.100.7", {"198.51.100.7", "::ffff:198.51.100.7"}, {"198.51.100.6", "198.51.100.8"}},
      // Host bits past the prefix are dropped; a prefix in the middle of a byte.
      {" 198.51.100.77/25 , 2001:db8::1/33", "198.51.100.0/25, 2001:db8::/33",
       {"198.51.100.0", "198.51.100.127", "2001:db8:7fff::1"},
       {"198.51.100.128", "198.51.99.255", "2001:db8:8000::1", "2001:db9::"}},
      {"0.0.0.0/0", "0.0.0.0/0", {"1.2.3.4", "::ffff:1.2.3.4"}, {"2001:db8::1"}},
      {"::/0", "::/0", {"2001:db8::1", "::1"}, {"1.2.3.4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::string why;
    const auto list = AllowList::Parse(c.list, &why);
    ASSERT_TRUE(list) << why;
    EXPECT_EQ(list->Describe(), c.described);
    for (const char* a : c.in) EXPECT_TRUE(allows(*list, a)) << a;
    for (const char* a : c.out) EXPECT_FALSE(allows(*list, a)) << a;
  }
  EXPECT_EQ(AllowList::Loopback().Describe(), "127.0.0.0/8, ::1");

  for (const char* bad : {"", "10.0.0.0/8,", "10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x",
                          "localhost", "10.0.0.256", "10.0.0.0/0008"}) {
    std::string why;
    EXPECT_FALSE(AllowList::Parse(bad, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST(QuotedAllowList, TheSameAddressWhateverThePorts) {
  auto address = [](const char* text, uint16_t port) {
    sockaddr_storage s{};
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&s)->sin_addr) == 1) {
      s.ss_family = AF_INET;
      reinterpret_cast<sockaddr_in*>(&s)->sin_port = htons(port);
    } else {
      inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&s)->sin6_addr);
      s.ss_family = AF_INET6;
      reinterpret_cast<sockaddr_in6*>(&s)->sin6_port = htons(port);
    }
    return s;
  };
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"198.51.100.1", "198.51.100.1", true},  {"198.51.100.1", "::ffff:198.51.100.1", true},
      {"2001:db8::1", "2001:db8::1", true},    {"198.51.100.1", "198.51.100.2", false},
      {"2001:db8::1", "2001:db8::2", false},   {"0.0.0.1", "::1", false},
  };
  for (const auto& c : cases) {
    const sockaddr_storage a = address(c.a, 47380), b = address(c.b, 51234);
    EXPECT_EQ(AllowList::SameAddress(reinterpret_cast<const sockaddr*>(&a), sizeof a,
                                     reinterpret_cast<const sockaddr*>(&b), sizeof b),
              c.same)
        << c.a << " " << c.b;
  }
}

// A client the list leaves out gets, for a quote, the page of the reason
// "not allowed" (the ticker shows it where the last sale stands) and for
// anything else a 403; never a quote, and nothing a cache may keep.
TEST(QuotedAllowList, OthersGetPagesThatSaySo) {
  SimSource sim;
  Service service(sim, {"", sim.Describe()});
  auto serve = [&](const std::string& request) {
    Exchange e(service, [] { return std::time_t(20000LL * 86400 + 12 * 3600); }, true, false);
    e.Put(request);
    return e.Result();
  };
  const Outcome quote = serve("GET " + ticker_target("IBM") + " HTTP/1.0\r\n\r\n");
  ASSERT_EQ(quote.status, 200) << quote.bytes;
  EXPECT_NE(quote.bytes.find("Cache-Control: no-store"), std::string::npos);

  {
    TickerRecord record("/images/nc_down.gif");
    EXPECT_EQ(record.Scrape(quote.bytes), TickerRecord::kAllFound);
    EXPECT_EQ(record->val, std::string(last_sale_field(Reason::kNotAllowed)));
    EXPECT_EQ(read_last_sale(record->val).reason, Reason::kNotAllowed);
  }

  for (const char* request : {"GET / HTTP/1.0\r\n\r\n", "GET /images/nc_down.gif HTTP/1.0\r\n\r\n",
                              "GET /quote.dll?mode=stock HTTP/1.0\r\n\r\n", "POST /quote.dll?symbol=IBM HTTP/1.0\r\n\r\n"}) {
    SCOPED_TRACE(request);
    const Outcome o = serve(request);
    EXPECT_EQ(o.status, 403);
    EXPECT_NE(o.bytes.find("Cache-Control: no-store"), std::string::npos);
  }
}
