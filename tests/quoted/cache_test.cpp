// What an HTTP cache in front of the server is told: each page's lifetime,
// validators and dates, and 304 for a request whose copy is still good.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Client.h"
#include "Exchange.h"
#include "FileSource.h"
#include "HttpDate.h"
#include "SimSource.h"
#include "TickerTarget.h"

using namespace quoted;
using namespace quoted_test;

namespace {

constexpr std::time_t kNoon = 20000LL * 86400 + 12 * 3600;  // Fri, 04 Oct 2024 12:00:00 GMT

HttpResponse serve(Service& service, const std::string& request, std::time_t now = kNoon) {
  const Outcome o = serve_bytes(service, {request}, true, now);
  auto r = parse_response(o.bytes);
  EXPECT_TRUE(r) << o.bytes;
  EXPECT_EQ(r ? r->status : 0, o.status) << "the log tells the status sent";
  return r.value_or(HttpResponse{});
}

std::string get(const std::string& target, const std::string& fields = "") {
  return "GET " + target + " HTTP/1.0\r\n" + fields + "\r\n";
}

}  // namespace

TEST(QuotedHttpDate, WritesOneFormAndReadsAllThree) {
  EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date(kNoon), "Fri, 04 Oct 2024 12:00:00 GMT");
  struct Case {
    const char* text;
    std::optional<std::time_t> when;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Fri, 04 Oct 2024 12:00:00 GMT", kNoon},
      {"Friday, 04-Oct-24 12:00:00 GMT", kNoon},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
      {"06 Nov 1994", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_http_date(c.text), c.when) << c.text;
}

// Each kind of page says how long a cache may keep it: a quote as long as
// it stays as it is, a page with nothing lasting not without asking again,
// an error not at all.
TEST(QuotedCacheFields, EachPageSaysHowLongItStays) {
  const std::string csv = testing::TempDir() + "cache-fields.csv";
  std::ofstream(csv) << "IBM,41.25,-0.50,1000\n";
  std::filesystem::last_write_time(csv, std::filesystem::file_time_type::clock::now());
  FileSource file(csv);
  const std::time_t mtime = file.Lookup("IBM", kNoon)->when;
  SimSource sim;
  Service sim_service(sim, {"http://h", sim.Describe()});
  Service file_service(file, {"http://h", file.Describe()});

  struct Case {
    const char* name;
    Service& service;
    std::string target;
    int status;
    const char* cache_control;
    std::time_t expires;       // 0: Expires equals Date
    std::time_t last_modified;  // 0: none
  } cases[] = {
      {"simulated quote", sim_service, ticker_target("IBM"), 200, "max-age=1", kNoon + 1, kNoon},
      {"quote from a file", file_service, ticker_target("IBM"), 200, "max-age=0", 0, std::min(mtime, kNoon)},
      {"no such symbol in the file", file_service, ticker_target("KO"), 200, "max-age=0", 0, 0},
      {"arrow", sim_service, "/images/nc_down.gif", 200, "max-age=86400", kNoon + 86400, 0},
      {"front page", sim_service, "/", 200, "max-age=0", 0, 0},
      {"no symbol", sim_service, "/quote.dll?mode=stock", 400, "no-store", 0, 0},
      {"nothing there", sim_service, "/nothing", 404, "no-store", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse r = serve(c.service, get(c.target));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.Header("date"), http_date(kNoon));
    EXPECT_EQ(r.Header("cache-control"), c.cache_control);
    EXPECT_EQ(r.Header("expires"), http_date(c.expires ? c.expires : kNoon));
    EXPECT_EQ(r.Header("last-modified"), c.last_modified ? http_date(c.last_modified) : "");
    const bool kept = std::string(c.cache_control) != "no-store";
    EXPECT_EQ(r.Header("etag"), kept ? entity_tag(r.body) : "");
  }
  std::filesystem::remove(csv);
}

// A conditional request whose copy is the page now gets 304 with the
// page's cache fields and no body; any other gets the page. If-None-Match
// wins over If-Modified-Since.
TEST(QuotedCacheFields, ConditionalRequests) {
  SimSource sim;
  Service service(sim, {"http://h", sim.Describe()});
  const std::string target = ticker_target("IBM");
  const HttpResponse page = serve(service, get(target));
  const std::string tag = page.Header("etag");
  ASSERT_EQ(tag.size(), 18u) << tag;
  // The price moves within a minute; the tag says so.
  const std::string later_tag = serve(service, get(target), kNoon + 60).Header("etag");
  ASSERT_NE(later_tag, tag);

  const std::string noon = http_date(kNoon), before = http_date(kNoon - 1), after = http_date(kNoon + 1);
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"its tag", get(target, "If-None-Match: " + tag + "\r\n"), 304},
      {"its tag, weak", get(target, "If-None-Match: W/" + tag + "\r\n"), 304},
      {"its tag in a list", get(target, "If-None-Match: \"x\", " + later_tag + " ,  " + tag + "\r\n"), 304},
      {"any tag", get(target, "If-None-Match: *\r\n"), 304},
      {"another tag", get(target, "If-None-Match: " + later_tag + "\r\n"), 200},
      {"its tag without quotes", get(target, "If-None-Match: " + tag.substr(1, 16) + "\r\n"), 200},
      {"another tag, a good date", get(target, "If-None-Match: \"x\"\r\nIf-Modified-Since: " + noon + "\r\n"), 200},
      {"modified since noon", get(target, "If-Modified-Since: " + noon + "\r\n"), 304},
      {"modified since a second before", get(target, "If-Modified-Since: " + before + "\r\n"), 200},
      {"a date after now", get(target, "If-Modified-Since: " + after + "\r\n"), 200},
      {"no date", get(target, "If-Modified-Since: yesterday\r\n"), 200},
      {"HEAD, its tag", "HEAD " + target + " HTTP/1.1\r\nIf-None-Match: " + tag + "\r\n\r\n", 304},
      {"an error page", get("/nothing", "If-None-Match: *\r\n"), 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse r = serve(service, c.request);
    EXPECT_EQ(r.status, c.status);
    if (c.status != 304) continue;
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.Header("content-length"), "");
    EXPECT_EQ(r.Header("etag"), tag);
    EXPECT_EQ(r.Header("cache-control"), "max-age=1");
    EXPECT_EQ(r.Header("expires"), after);
  }
}
