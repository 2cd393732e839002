// Reading the services' answers: what is a quote, what is one symbol's
// problem, and what is a fault of the whole answer.
#include <gtest/gtest.h>

#include "TwelveDataSource.h"
#include "UpstreamFixtures.h"
#include "YahooSource.h"

using namespace quoted;
using namespace quoted_test;

namespace {

constexpr std::time_t kWall = 1718400000;

HttpAnswer json_answer(std::string body, int status = 200) {
  HttpAnswer a;
  a.status = status;
  a.content_type = "application/json;charset=utf-8";
  a.body = std::move(body);
  return a;
}

}  // namespace

TEST(UpstreamParse, YahooQuote) {
  YahooSource yahoo("http://127.0.0.1:9");
  EXPECT_EQ(yahoo.Request({"^DJI"}).url, "http://127.0.0.1:9/v8/finance/chart/%5EDJI?range=1d&interval=1d");

  const BatchResult r = yahoo.Read({"IBM"}, json_answer(yahoo_chart("IBM")), kWall);
  ASSERT_TRUE(r.fault.empty()) << r.fault;
  const auto& q = r.symbols.at("IBM").quote;
  ASSERT_TRUE(q);
  EXPECT_EQ(q->last, "212.49");
  EXPECT_EQ(q->change, "1.75");
  EXPECT_TRUE(q->down);
  EXPECT_FALSE(q->up);
  EXPECT_EQ(q->volume, "70,122,748");
  EXPECT_EQ(q->when, 1718395201);

  // Under one unit, four decimals; no change is neither rise nor fall.
  const auto penny = yahoo.Read({"P"}, json_answer(yahoo_chart("P", "0.1234", "0.1234", "0")), kWall);
  ASSERT_TRUE(penny.symbols.at("P").quote);
  EXPECT_EQ(penny.symbols.at("P").quote->last, "0.1234");
  EXPECT_EQ(penny.symbols.at("P").quote->change, "0.0000");
  EXPECT_FALSE(penny.symbols.at("P").quote->up || penny.symbols.at("P").quote->down);
}

TEST(UpstreamParse, YahooFaultsAndProblems) {
  YahooSource yahoo("http://127.0.0.1:9");
  HttpAnswer html = json_answer("<!DOCTYPE html><html><body>Checking your browser...</body></html>");
  html.content_type = "text/html";
  HttpAnswer html_as_json = json_answer("\n  <html><script>work()</script></html>");
  HttpAnswer limited = json_answer("Too Many Requests\r\n", 429);
  limited.content_type = "text/plain";
  limited.retry_after = "120";
  HttpAnswer none;
  none.error = "Connection refused";

  struct Case {
    const char* name;
    HttpAnswer answer;
    bool fault;     // the whole answer is unusable
    bool problem;   // only this symbol has none
  } cases[] = {
      {"HTML page with status 200", html, true, false},
      {"HTML under a JSON type", html_as_json, true, false},
      {"empty body", json_answer(""), true, false},
      {"not JSON", json_answer("{\"chart\":"), true, false},
      {"JSON of another shape", json_answer("[1,2,3]"), true, false},
      {"429", limited, true, false},
      {"503", json_answer("", 503), true, false},
      {"no answer", none, true, false},
      {"result null with 200", json_answer("{\"chart\":{\"result\":null,\"error\":null}}"), true, false},
      {"unknown symbol, 404", json_answer(yahoo_not_found(), 404), false, true},
      {"price missing", json_answer(yahoo_chart("IBM", "")), false, true},
      {"price null", json_answer(yahoo_chart("IBM", "null")), false, true},
      {"price not numeric", json_answer(yahoo_chart("IBM", "\"n/a\"")), false, true},
      {"price an object", json_answer(yahoo_chart("IBM", "{}")), false, true},
      {"price zero", json_answer(yahoo_chart("IBM", "0")), false, true},
      {"previous close missing", json_answer(yahoo_chart("IBM", "212.49", "")), false, true},
      {"previous close null", json_answer(yahoo_chart("IBM", "212.49", "null")), false, true},
      {"volume missing", json_answer(yahoo_chart("IBM", "212.49", "214.24", "")), false, true},
      {"volume negative", json_answer(yahoo_chart("IBM", "212.49", "214.24", "-5")), false, true},
      {"volume text", json_answer(yahoo_chart("IBM", "212.49", "214.24", "\"many\"")), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchResult r = yahoo.Read({"IBM"}, c.answer, kWall);
    EXPECT_EQ(!r.fault.empty(), c.fault) << r.fault;
    const auto it = r.symbols.find("IBM");
    const bool problem = it != r.symbols.end() && !it->second.quote && !it->second.problem.empty();
    EXPECT_EQ(problem, c.problem);
    if (it != r.symbols.end()) {
      EXPECT_FALSE(it->second.quote.has_value());
    }
  }
  EXPECT_EQ(yahoo.Read({"IBM"}, limited, kWall).retry_after, std::chrono::seconds(120));
  EXPECT_NE(yahoo.Read({"IBM"}, html, kWall).fault.find("HTML"), std::string::npos);
}

TEST(UpstreamParse, TwelveDataSingleAndBatch) {
  TwelveDataSource td("k3y", "http://127.0.0.1:9");
  const auto req = td.Request({"IBM", "BRK.B"});
  EXPECT_EQ(req.url, "http://127.0.0.1:9/quote?symbol=IBM,BRK.B");
  EXPECT_EQ(req.url.find("k3y"), std::string::npos);  // the key is in a header only
  EXPECT_NE(std::find(req.headers.begin(), req.headers.end(), "Authorization: apikey k3y"), req.headers.end());

  const auto one = td.Read({"IBM"}, json_answer(twelvedata_quote("IBM")), kWall);
  ASSERT_TRUE(one.fault.empty()) << one.fault;
  ASSERT_TRUE(one.symbols.at("IBM").quote);
  EXPECT_EQ(one.symbols.at("IBM").quote->last, "148.85");
  EXPECT_EQ(one.symbols.at("IBM").quote->change, "0.24");
  EXPECT_TRUE(one.symbols.at("IBM").quote->down);
  EXPECT_EQ(one.symbols.at("IBM").quote->volume, "67,903,927");
  EXPECT_EQ(one.symbols.at("IBM").quote->when, 1631772000);

  const std::string batch = "{\"IBM\":" + twelvedata_quote("IBM", "\"10.00\"", "\"0.50\"", "\"1000\"") +
                            ",\"AAPL\":" + twelvedata_quote("AAPL", "null") +
                            ",\"MSFT\":" + twelvedata_quote("MSFT", "\"410.1\"", "\"abc\"") +
                            ",\"XXXX\":" + twelvedata_error(404, "symbol not found") +
                            ",\"GOOG\":" + twelvedata_quote("GOOG", "\"170\"", "\"1\"", "") + "}";
  const auto r = td.Read({"IBM", "AAPL", "MSFT", "XXXX", "GOOG", "KO"}, json_answer(batch), kWall);
  ASSERT_TRUE(r.fault.empty()) << r.fault;
  ASSERT_TRUE(r.symbols.at("IBM").quote);
  EXPECT_EQ(r.symbols.at("IBM").quote->change, "0.50");
  EXPECT_TRUE(r.symbols.at("IBM").quote->up);
  for (const char* s : {"AAPL", "MSFT", "XXXX", "GOOG", "KO"}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(r.symbols.at(s).quote);
    EXPECT_FALSE(r.symbols.at(s).problem.empty());
  }
}

TEST(UpstreamParse, TwelveDataErrorsOfTheWholeRequest) {
  TwelveDataSource td("k3y", "http://127.0.0.1:9");
  const auto credits = td.Read({"IBM", "KO"}, json_answer(twelvedata_error(429, "You have run out of API credits")), kWall);
  EXPECT_FALSE(credits.fault.empty());
  EXPECT_EQ(credits.retry_after, std::chrono::seconds(60));

  HttpAnswer limited = json_answer(twelvedata_error(429, "slow down"), 429);
  limited.retry_after = "7";
  EXPECT_EQ(td.Read({"IBM"}, limited, kWall).retry_after, std::chrono::seconds(7));

  for (const HttpAnswer& a : {json_answer(twelvedata_error(401, "**apikey** parameter is incorrect")),
                              json_answer(twelvedata_error(401, "bad key"), 401), json_answer("", 502),
                              json_answer("<html>maintenance</html>"), json_answer("[]")}) {
    SCOPED_TRACE(a.body);
    const auto r = td.Read({"IBM"}, a, kWall);
    EXPECT_FALSE(r.fault.empty());
    EXPECT_TRUE(r.symbols.empty());
  }
  // One symbol the service does not know: that symbol's problem only.
  const auto unknown = td.Read({"XXXX"}, json_answer(twelvedata_error(400, "**symbol** not found: XXXX")), kWall);
  EXPECT_TRUE(unknown.fault.empty());
  EXPECT_FALSE(unknown.symbols.at("XXXX").problem.empty());
}

TEST(UpstreamParse, RetryAfterInSecondsOrAsADate) {
  EXPECT_EQ(parse_retry_after("120", kWall), std::chrono::seconds(120));
  EXPECT_EQ(parse_retry_after(" 0 ", kWall), std::chrono::seconds(0));
  // 1718400000 is Fri, 14 Jun 2024 21:20:00 GMT.
  EXPECT_EQ(parse_retry_after("Fri, 14 Jun 2024 21:22:00 GMT", kWall), std::chrono::seconds(120));
  EXPECT_EQ(parse_retry_after("Fri, 14 Jun 2024 21:00:00 GMT", kWall), std::chrono::seconds(0));
  EXPECT_FALSE(parse_retry_after("", kWall));
  EXPECT_FALSE(parse_retry_after("-3", kWall));
  EXPECT_FALSE(parse_retry_after("soon", kWall));
}

// The key in every form a service may echo it, and what must stay.
TEST(WithoutSecret, MasksTheKeyInAnyFormAServiceMayEchoIt) {
  const std::string key = "AbCdEfGh12345678";
  const struct {
    std::string text, shown;
  } cases[] = {
      {"key AbCdEfGh12345678 bad", "key *** bad"},
      {"key abcdefgh12345678 bad", "key *** bad"},                 // other case
      {"key %41%62CdEfGh12345678", "key ***"},                     // percent-encoded
      {"key%3DAbCdEfGh%31%32%33%34%35%36%37%38&x=1", "key%3D***&x=1"},
      {"cut: EfGh1234 and dEfGh123", "cut: *** and ***"},           // runs of 8 or more
      {"short: EfGh123 stays", "short: EfGh123 stays"},             // a run of 7 is no key
      {"twice AbCdEfGh12345678AbCdEfGh12345678!", "twice ***!"},
      {"nothing of it here", "nothing of it here"},
      {"100% sure, %zz", "100% sure, %zz"},                        // stray percent signs kept
  };
  for (const auto& c : cases) EXPECT_EQ(without_secret(c.text, key), c.shown) << c.text;
  // A key shorter than 8 characters is masked whole, in any case.
  EXPECT_EQ(without_secret("k=aBc1 ABC1 abc", "abc1"), "k=*** *** abc");
  EXPECT_EQ(without_secret("no key at all", ""), "no key at all");
}
