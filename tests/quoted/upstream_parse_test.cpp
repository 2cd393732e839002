// Reading the services' answers: what is a quote (and its texts), what is
// one symbol's problem, and what is a fault of the whole answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "TwelveDataSource.h"
#include "UpstreamFixtures.h"
#include "UpstreamSchedule.h"
#include "YahooSource.h"

using namespace quoted;
using namespace quoted_test;
using namespace std::chrono_literals;

namespace {

// The time handed to the readers as now. Being fixed, it makes a Retry-After date come out as the
// same number of seconds on every run.
constexpr std::time_t kWall = 1718400000;

// An ordinary good answer unless a status is given. Tests that need another content type or a
// Retry-After change the copy they get back.
HttpAnswer json_answer(std::string body, int status = 200) {
  HttpAnswer a;
  a.status = status;
  a.content_type = "application/json;charset=utf-8";
  a.body = std::move(body);
  return a;
}

// The error stands under "finance", not under "chart" or "spark", so the reader has to look there
// too, whichever request was made.
const char kInvalidCrumb[] = "{\"finance\":{\"result\":null,\"error\":{\"code\":\"Unauthorized\",\"description\":\"Invalid Crumb\"}}}";

// The code is repeated in the description, so a test can tell the two apart by the ending: "Bad
// Request" against "Bad Request for this symbol".
std::string chart_error(const std::string& code) {
  return "{\"chart\":{\"result\":null,\"error\":{\"code\":\"" + code + "\",\"description\":\"" + code +
         " for this symbol\"}}}";
}

// The texts carry no sign: a fall of 1.75 is "1.75" with down set. Both flags stay false when the
// change is unknown or is zero as shown.
struct Texts {
  std::string last, change, volume, percent;
  bool down = false, up = false;
};

}  // namespace

TEST(UpstreamParse, YahooRequestsEncodeSymbolsAsTheServiceNeeds) {
  YahooSource yahoo("http://127.0.0.1:9");
  EXPECT_EQ(yahoo.RequestOne("^DJI").url, "http://127.0.0.1:9/v8/finance/chart/%5EDJI?range=5d&interval=1d");
  // The commas between symbols stay bare because they separate the list, while & and = inside a
  // symbol are escaped. A bare & in M&M.NS would end the symbols parameter after the first M.
  EXPECT_EQ(yahoo.Request({"M&M.NS", "EURUSD=X", "BRK-B"}).url,
            "http://127.0.0.1:9/v8/finance/spark?symbols=M%26M.NS,EURUSD%3DX,BRK-B&range=1d&interval=1d");
  EXPECT_TRUE(yahoo.Takes("M&M.NS"));
  EXPECT_FALSE(yahoo.Takes("VOD:LSE"));  // Twelve Data's notation
  TwelveDataSource td("k", "http://127.0.0.1:9");
  EXPECT_TRUE(td.Takes("VOD:LSE"));
  EXPECT_EQ(td.Request({"VOD:LSE", "EUR/USD"}).url, "http://127.0.0.1:9/quote?symbol=VOD%3ALSE,EUR%2FUSD");
}

// Listings as the services answer for them, and the texts the page serves.
TEST(UpstreamParse, EveryListingGetsItsTexts) {
  YahooSource yahoo("http://127.0.0.1:9");
  TwelveDataSource td("k", "http://127.0.0.1:9");
  // Starts from the default chart, IBM at 212.49, and applies the edit, so each case names only
  // what sets its listing apart.
  auto chart = [](auto edit) {
    YahooChart c;
    edit(c);
    return c;
  };
  // A volume of 0 is shown as "0" for a share, where it means no trade today, but as "n/a" for an
  // index, a currency pair or a fund. An empty string in a chart's field stands for a member the
  // answer lacks: APS.AX has no previous close in any form, so both its change and its percent are
  // unknown, while its price is still served.
  struct Case {
    const char* name;
    std::string symbol, body;
    bool twelvedata;
    Texts want;
  } cases[] = {
      {"a share", "IBM", yahoo_chart(YahooChart{}), false, {"212.49", "1.75", "70,122,748", "0.82%", true, false}},
      {"an index, four decimals, no traded volume", "^TNX",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "^TNX"; c.price = "4.275"; c.previous = "4.227"; c.volume = "0"; c.hint = "4"; c.type = "INDEX"; })),
       false, {"4.2750", "0.0480", "n/a", "1.14%", false, true}},
      {"a currency pair, no traded volume", "EURUSD=X",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "EURUSD=X"; c.price = "1.0436"; c.previous = "1.04361"; c.volume = "0"; c.hint = "4"; c.gmtoffset = "3600"; c.type = "CURRENCY"; })),
       false, {"1.0436", "0.0000", "n/a", "0.00%", false, false}},
      {"a fund with a volume of 0", "VFIAX",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "VFIAX"; c.volume = "0"; c.type = "MUTUALFUND"; })),
       false, {"212.49", "1.75", "n/a", "0.82%", true, false}},
      {"a suspended share: no trade today", "WSKT.JK",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "WSKT.JK"; c.price = "202"; c.previous = "202"; c.volume = "0"; c.hint = "0"; c.currency = "IDR"; })),
       false, {"202.00", "0.00", "0", "0.00%", false, false}},
      {"a coin: the service's own change, not the previous close's", "BTC-USD",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "BTC-USD"; c.price = "86466.64"; c.previous = "86513.38"; c.volume = "31234567890"; c.type = "CRYPTOCURRENCY"; c.gmtoffset = "0"; c.extra_meta = ",\"regularMarketChangePercent\":1.446"; })),
       false, {"86466.64", "1232.49", "31,234,567,890", "1.45%", false, true}},
      {"regularMarketChange where the meta has it", "IBM",
       yahoo_chart(chart([](YahooChart& c) { c.extra_meta = ",\"regularMarketChange\":-1.8,\"regularMarketChangePercent\":-0.84"; })),
       false, {"212.49", "1.80", "70,122,748", "0.84%", true, false}},
      {"a fund without volume", "0P000071W8.TO",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "0P000071W8.TO"; c.price = "31.0644"; c.previous = "30.9871"; c.volume = ""; c.hint = "4"; c.type = "MUTUALFUND"; })),
       false, {"31.0644", "0.0773", "n/a", "0.25%", false, true}},
      {"a listing without any previous close", "APS.AX",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "APS.AX"; c.price = "0.17"; c.previous = ""; c.earlier = "null,null,null"; c.hint = "3"; c.volume = "12000"; })),
       false, {"0.170", "n/a", "12,000", "n/a", false, false}},
      {"previousClose of an older meta", "OLD",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "OLD"; c.previous = ""; c.previous_close = "210.00"; c.hint = ""; })),
       false, {"212.49", "2.49", "70,122,748", "1.19%", false, true}},
      {"pence on the London exchange", "VOD.L",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "VOD.L"; c.price = "71.62"; c.previous = "72.1"; c.currency = "GBp"; c.gmtoffset = "3600"; })),
       false, {"71.62", "0.48", "70,122,748", "0.67%", true, false}},
      {"a price below 0.01", "SHIB-USD",
       yahoo_chart(chart([](YahooChart& c) { c.symbol = "SHIB-USD"; c.price = "0.000017851"; c.previous = "0.000018204"; c.hint = "8"; c.gmtoffset = "0"; })),
       false, {"0.00001785", "0.00000035", "70,122,748", "1.92%", true, false}},
      {"Twelve Data's long decimals", "AAPL", twelvedata_quote("AAPL"), true, {"148.85", "0.24", "67,903,927", "0.16%", true, false}},
      {"Twelve Data's own change first", "KO",
       twelvedata_quote("KO", "\"61.0350\"", "\"0.135\"", "\"100\"", "\"60.8\""), true, {"61.035", "0.135", "100", "0.22%", false, true}},
      {"Twelve Data's previous_close without a change", "KO",
       twelvedata_quote("KO", "\"61.0350\"", "", "\"100\"", "\"60.9\""), true, {"61.035", "0.135", "100", "0.22%", false, true}},
      {"Twelve Data's currency pair, no volume", "EUR/USD", twelvedata_forex(), true, {"1.0692", "0.0048", "n/a", "0.45%", true, false}},
      {"Twelve Data's index, no traded volume", "SPX", twelvedata_index(), true, {"5431.60", "2.14", "n/a", "0.04%", true, false}},
      {"Twelve Data's share without a trade today", "KO",
       twelvedata_quote("KO", "\"61.0350\"", "\"0\"", "\"0\""), true, {"61.035", "0.000", "0", "0.00%", false, false}},
      {"Twelve Data below one unit", "PENNY", twelvedata_quote("PENNY", "\"0.1234567\"", "\"0.0000100\""), true,
       {"0.123457", "0.000010", "67,903,927", "0.01%", false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Yahoo's chart answers for one symbol and has its own reader; Twelve Data has one reader for
    // both, given here a list of one. Both give a BatchResult, so the checks below are shared.
    const BatchResult r = c.twelvedata ? td.Read({c.symbol}, json_answer(c.body), kWall)
                                       : yahoo.ReadOne(c.symbol, json_answer(c.body), kWall);
    // The fault is checked first: with one, the symbol may be absent and at() would throw instead
    // of showing the reason.
    ASSERT_TRUE(r.fault.empty()) << r.fault;
    const auto& s = r.symbols.at(c.symbol);
    ASSERT_TRUE(s.quote) << s.problem;
    EXPECT_EQ(s.quote->last, c.want.last);
    // The service's own change goes before one worked out from the previous close. For BTC-USD the
    // percent 1.446 gives 86466.64 - 86466.64 / 1.01446 = 1232.49 up, where the previous close
    // would give 46.74 down. The change has as many decimals as the price: for KO at "61.035" a
    // change of 0 is "0.000".
    EXPECT_EQ(s.quote->change, c.want.change);
    EXPECT_EQ(s.quote->volume, c.want.volume);
    // The percent follows the rounded figures. SHIB-USD shows a change of 0.00000035, and 35 /
    // 1820 is 1.92%; the unrounded 353 / 18204 would be 1.94%.
    EXPECT_EQ(s.quote->percent, c.want.percent);
    // Direction follows the rounded change as well: EURUSD=X falls by 0.00001, which is 0.0000 at
    // four decimals, so it is neither down nor up.
    EXPECT_EQ(s.quote->down, c.want.down);
    EXPECT_EQ(s.quote->up, c.want.up);
    // A quote from either of these answers is complete, unlike one from the keyed spark below, so
    // there is no reason to ask again for the symbol alone.
    EXPECT_FALSE(s.more_alone);
  }
  const auto ibm = yahoo.ReadOne("IBM", json_answer(yahoo_chart(YahooChart{})), kWall);
  EXPECT_EQ(ibm.symbols.at("IBM").quote->when, kLastTrade);
}

// The batch request can be answered in two shapes, and both must give the same quotes as far as
// they tell the same things. The listed one is given decimals and a volume here, the keyed one
// neither.
TEST(UpstreamParse, YahooSparkInBothShapesAndWhatItLeavesOut) {
  YahooSource yahoo("http://127.0.0.1:9");
  const std::vector<std::string> asked = {"IBM", "^TNX", "GONE", "ODD"};
  // GONE has no entry at all and ODD has one without a price. The difference matters: a symbol
  // left out is missing from the result, one with an unusable entry is there without a quote.
  const std::vector<SparkEntry> entries = {{"IBM", "212.49", "214.24"}, {"^TNX", "4.275", "4.227"},
                                           {"ODD", "null", "1.0"}};
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "spark.result[].response[]" : "keyed by symbol");
    const std::string body = listed ? yahoo_spark_listed(entries, ",\"priceHint\":4,\"regularMarketVolume\":1500")
                                    : yahoo_spark_keyed(entries);
    const BatchResult r = yahoo.Read(asked, json_answer(body), kWall);
    ASSERT_TRUE(r.fault.empty()) << r.fault;
    const auto& ibm = r.symbols.at("IBM");
    ASSERT_TRUE(ibm.quote);
    // 214.24 - 212.49 = 1.75 in both shapes; only the priceHint of 4 in the listed one adds the
    // two zeros.
    EXPECT_EQ(ibm.quote->change, listed ? "1.7500" : "1.75");
    EXPECT_TRUE(ibm.quote->down);
    EXPECT_EQ(ibm.quote->volume, listed ? "1,500" : "n/a");  // keyed: none
    EXPECT_EQ(ibm.quote->when, kLastTrade);
    EXPECT_EQ(ibm.more_alone, !listed);                     // volume and decimals come alone
    ASSERT_TRUE(r.symbols.at("^TNX").quote);
    EXPECT_EQ(r.symbols.at("^TNX").quote->last, listed ? "4.2750" : "4.28");  // 2 decimals unless told
    EXPECT_FALSE(r.symbols.count("GONE"));                  // left out: asked for alone
    EXPECT_FALSE(r.symbols.at("ODD").quote);                // no usable price
  }
  // previousClose where the keyed shape has it.
  const auto with_previous = yahoo.Read({"IBM"}, json_answer(yahoo_spark_keyed({{"IBM", "10.5", "9", "10"}})), kWall);
  // The entry's fourth value counts before its third: 10.5 - 10 is 0.50, where 9 would have given
  // 1.50.
  EXPECT_EQ(with_previous.symbols.at("IBM").quote->change, "0.50");

  // "No data found for spark symbols" (said of known symbols too), or
  // another refusal of the batch: each symbol is left out, to be asked
  // for alone; the service is not at fault.
  for (int status : {404, 400}) {
    const auto none = yahoo.Read({"X1", "X2"}, json_answer(yahoo_spark_not_found(), status), kWall);
    EXPECT_TRUE(none.fault.empty()) << status;
    EXPECT_TRUE(none.symbols.empty()) << status;
  }
  // A null result with no error explains nothing, so with status 200 it is held against the
  // service, unlike the refusals above.
  EXPECT_FALSE(yahoo.Read({"IBM"}, json_answer("{\"spark\":{\"result\":null,\"error\":null}}"), kWall).fault.empty());
}

// What the answer holds beyond the symbols asked for, in either shape: an
// entry for a symbol not asked for, a second entry for a symbol (the first
// counts), an entry under one symbol that names another. Each is left out
// and noted for the log; the symbols asked for are matched whatever the
// case of the answer's names.
TEST(UpstreamParse, YahooSparkEntriesAreMatchedToWhatWasAsked) {
  YahooSource yahoo("http://127.0.0.1:9");
  const std::vector<std::string> asked = {"IBM", "AAPL", "KO"};
  // Puts a result on one line, with a bare name for a symbol that has no quote, so that one
  // comparison also catches symbols that should not be there.
  auto names = [](const BatchResult& r) {
    std::string out;
    for (const auto& [symbol, s] : r.symbols) out += symbol + (s.quote ? "=" + s.quote->last : "") + " ";
    return out;
  };
  // Listed: IBM twice (10.00 first), MSFT not asked, aapl in lower case.
  const std::string listed = yahoo_spark_listed({{"IBM", "10.00", "9"}, {"MSFT", "400", "401"},
                                                 {"IBM", "99.00", "9"}, {"aapl", "150", "149"}});
  const auto l = yahoo.Read(asked, json_answer(listed), kWall);
  ASSERT_TRUE(l.fault.empty()) << l.fault;
  // The lower-case aapl comes back under the name that was asked for. KO was asked for but not
  // answered, and so is simply absent.
  EXPECT_EQ(names(l), "AAPL=150.00 IBM=10.00 ");
  EXPECT_EQ(l.notes, (std::vector<std::string>{"an entry for MSFT, which was not asked for, is left out",
                                               "a second entry for IBM is left out"}));
  // Keyed: a key twice (the first counts), one not asked, one whose entry
  // names another symbol.
  std::string keyed = yahoo_spark_keyed({{"IBM", "10.00", "9"}, {"MSFT", "400", "401"}, {"ibm", "99.00", "9"},
                                         {"KO", "60.00", "59"}});
  // Changes only the name inside the entry and leaves its key KO. The 13 is the length of the text
  // searched for, quotes included; should the fixture space its JSON differently, find would give
  // npos and replace would throw.
  const size_t ko = keyed.find("\"symbol\":\"KO\"");
  keyed.replace(ko, 13, "\"symbol\":\"PEP\"");
  const auto k = yahoo.Read(asked, json_answer(keyed), kWall);
  ASSERT_TRUE(k.fault.empty()) << k.fault;
  // KO is dropped although its key matches, since 60.00 could be the price of PEP; nor is it given
  // to PEP, which nobody asked for.
  EXPECT_EQ(names(k), "IBM=10.00 ");
  // The order of the notes is compared too. The second IBM is noted before MSFT here although it
  // stands after it in the body; in the listed shape the notes follow the body.
  EXPECT_EQ(k.notes, (std::vector<std::string>{"a second entry for IBM is left out",
                                               "an entry for MSFT, which was not asked for, is left out",
                                               "the entry for KO names PEP, and is left out"}));
}

TEST(UpstreamParse, YahooFaultsAndProblems) {
  YahooSource yahoo("http://127.0.0.1:9");
  HttpAnswer html = json_answer("<!DOCTYPE html><html><body>Checking your browser...</body></html>");
  html.content_type = "text/html";
  // Here the content type says JSON and the page starts after a line break and spaces, so neither
  // the type nor the first character gives it away.
  HttpAnswer html_as_json = json_answer("\n  <html><script>work()</script></html>");
  HttpAnswer limited = json_answer("Too Many Requests\r\n", 429);
  limited.content_type = "text/plain";
  limited.retry_after = "120";
  // No answer came at all: only the error is set, and the status is left at its default.
  HttpAnswer none;
  none.error = "Connection refused";

  // Each case is either a fault or a problem, not both. The status alone does not decide: a 503
  // with an empty body is a fault of the service, while a 503 carrying the chart's own error
  // concerns this symbol only. The same holds for 400.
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
      {"401, Invalid Crumb", json_answer(kInvalidCrumb, 401), true, false},
      {"403", json_answer("", 403), true, false},
      {"503", json_answer("", 503), true, false},
      {"503 with the chart's error for the symbol", json_answer(chart_error("Internal Server Error"), 503), false, true},
      {"400 with the chart's error for the symbol", json_answer(chart_error("Bad Request"), 400), false, true},
      {"422 with the chart's error for the symbol", json_answer(chart_error("Unprocessable Entity"), 422), false, true},
      {"400 without the chart's error", json_answer("{\"finance\":{\"result\":null}}", 400), true, false},
      {"no answer", none, true, false},
      {"result null with 200", json_answer("{\"chart\":{\"result\":null,\"error\":null}}"), true, false},
      {"unknown symbol, 404", json_answer(yahoo_not_found(), 404), false, true},
      {"price missing", json_answer(yahoo_chart("IBM", "")), false, true},
      {"price null", json_answer(yahoo_chart("IBM", "null")), false, true},
      {"price not numeric", json_answer(yahoo_chart("IBM", "\"n/a\"")), false, true},
      {"price an object", json_answer(yahoo_chart("IBM", "{}")), false, true},
      {"price zero", json_answer(yahoo_chart("IBM", "0")), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchResult r = yahoo.ReadOne("IBM", c.answer, kWall);
    EXPECT_EQ(!r.fault.empty(), c.fault) << r.fault;
    // Looked up with find, because after a fault the symbol need not be in the result.
    const auto it = r.symbols.find("IBM");
    // A symbol without a quote has to come with a reason to count as a problem, so an entry with
    // neither fails the cases that expect one.
    const bool problem = it != r.symbols.end() && !it->second.quote && !it->second.problem.empty();
    EXPECT_EQ(problem, c.problem);
    if (it != r.symbols.end()) {
      EXPECT_FALSE(it->second.quote.has_value());
    }
  }
  // The header's wait is passed on with the fault, for whoever decides when to ask again.
  EXPECT_EQ(yahoo.ReadOne("IBM", limited, kWall).retry_after, std::chrono::seconds(120));
  EXPECT_NE(yahoo.ReadOne("IBM", html, kWall).fault.find("HTML"), std::string::npos);
  // What the service says of a 401 or a 429 is kept for the log, in the
  // chart's shape and the batch's.
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "spark" : "chart");
    // The batch reader gets two symbols and the chart reader one, but a refusal of the whole
    // request must read the same from both.
    auto read = [&](const HttpAnswer& a) { return batch ? yahoo.Read({"IBM", "KO"}, a, kWall) : yahoo.ReadOne("IBM", a, kWall); };
    const auto crumb = read(json_answer(kInvalidCrumb, 401));
    // The fault is made of the status and the error's code, and the description goes to the
    // detail. For the plain-text 429 the body itself is the detail, without its line end.
    EXPECT_EQ(crumb.fault, "HTTP 401 Unauthorized");
    EXPECT_EQ(crumb.fault_detail, "Invalid Crumb");
    EXPECT_EQ(read(limited).fault_detail, "Too Many Requests");
  }
  const auto refused = yahoo.ReadOne("IBM", json_answer(chart_error("Bad Request"), 400), kWall);
  // The problem is worded by the reader and names the status; the service's own words are kept
  // apart in detail.
  EXPECT_EQ(refused.symbols.at("IBM").problem, "refused for this symbol (HTTP 400)");
  EXPECT_EQ(refused.symbols.at("IBM").detail, "Bad Request for this symbol");
}

// Numbers no listing has: the symbol gets no quote (a price or previous
// close that is there but no price) or only an unknown field (volume,
// time), and nothing overflows. A previous close that is missing is no
// such number: the change is unknown (see EveryListingGetsItsTexts).
TEST(UpstreamParse, HostileNumbersNeverMakeAQuoteOrOverflow) {
  YahooSource yahoo("http://127.0.0.1:9");
  TwelveDataSource td("k", "http://127.0.0.1:9");
  // A price has to be above 0 and below 1e12, a volume from 0 up to but not including 1e15.
  // Doubles just below 1e12 are about 0.0001 apart, so 999999999999.99 - 999999999999.98 still
  // gives 0.01; whole numbers below 1e15 are exact, so each digit of the largest volume is right.
  // The last two members are looked at only where a quote is expected.
  struct Case {
    const char *name, *price, *previous, *volume;
    bool quote;
    const char *change, *shown_volume;
  } cases[] = {
      {"price 1e17", "1e17", "214.24", "1", false, "", ""},
      {"price at 1e12", "1e12", "214.24", "1", false, "", ""},
      {"price just below 1e12", "999999999999.99", "999999999999.98", "1", true, "0.01", "1"},
      {"price 1e300", "1e300", "214.24", "1", false, "", ""},
      {"price negative", "-5", "214.24", "1", false, "", ""},
      {"price a huge string", "\"1e400\"", "214.24", "1", false, "", ""},
      {"previous close 1e300", "5", "1e300", "1", false, "", ""},
      {"previous close 1e17", "5", "1e17", "1", false, "", ""},
      {"previous close 0", "5", "0", "1", false, "", ""},
      {"previous close negative", "5", "-4", "1", false, "", ""},
      {"previous close a huge string", "5", "\"1e400\"", "1", false, "", ""},
      {"volume 1e15", "5", "4", "1e15", true, "1.00", "n/a"},
      {"volume -1", "5", "4", "-1", true, "1.00", "n/a"},
      {"volume 1e300", "5", "4", "1e300", true, "1.00", "n/a"},
      {"volume zero is normal", "5", "5", "0", true, "0.00", "0"},
      {"volume just below 1e15", "5", "4", "999999999999999", true, "1.00", "999,999,999,999,999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    YahooChart chart;
    chart.price = c.price;
    chart.previous = c.previous;
    chart.volume = c.volume;
    // Leaves the earlier bars without closes, so that none of them can stand in for the previous
    // close under test.
    chart.earlier = "null,null,null";
    const auto y = yahoo.ReadOne("IBM", json_answer(yahoo_chart(chart)), kWall);
    ASSERT_TRUE(y.fault.empty());
    EXPECT_EQ(y.symbols.at("IBM").quote.has_value(), c.quote);
    // The empty third argument leaves out the service's own change, so the previous close has to
    // be used and its limits apply here as well. The numbers go in without quotes, though the
    // service's usual form is a string.
    const auto t = td.Read({"IBM"}, json_answer(twelvedata_quote("IBM", c.price, "", c.volume, c.previous)), kWall);
    ASSERT_TRUE(t.fault.empty());
    EXPECT_EQ(t.symbols.at("IBM").quote.has_value(), c.quote);
    if (c.quote) {
      EXPECT_EQ(y.symbols.at("IBM").quote->change, c.change);
      EXPECT_EQ(y.symbols.at("IBM").quote->volume, c.shown_volume);
      EXPECT_EQ(t.symbols.at("IBM").quote->volume, c.shown_volume);
    }
  }
  // Times and priceHints out of range are not used.
  YahooChart odd;
  // Each of these would overflow if it were turned into an integer unchecked. The quote survives
  // all three: the time falls back to a bar's, and the decimals to two.
  odd.time = "1e300";
  odd.hint = "1e300";
  odd.gmtoffset = "1e300";
  const auto r = yahoo.ReadOne("IBM", json_answer(yahoo_chart(odd)), kWall);
  ASSERT_TRUE(r.symbols.at("IBM").quote);
  EXPECT_EQ(r.symbols.at("IBM").quote->when, 1718371800);  // the last bar's
  EXPECT_EQ(r.symbols.at("IBM").quote->last, "212.49");
  EXPECT_EQ(r.symbols.at("IBM").quote->change, "1.75");
  // An error code out of range is no code.
  EXPECT_FALSE(td.Read({"A", "B"}, json_answer(twelvedata_error(0, "x").replace(8, 1, "1e300")), kWall).fault.empty());
}

TEST(UpstreamParse, TwelveDataSingleAndBatch) {
  // The key is an unusual word, so that searching the URL for it cannot hit something else.
  TwelveDataSource td("k3y", "http://127.0.0.1:9");
  const auto req = td.Request({"IBM", "BRK.B"});
  EXPECT_EQ(req.url, "http://127.0.0.1:9/quote?symbol=IBM,BRK.B");
  EXPECT_EQ(req.url.find("k3y"), std::string::npos);  // the key is in a header only
  EXPECT_NE(std::find(req.headers.begin(), req.headers.end(), "Authorization: apikey k3y"), req.headers.end());

  // An answer for one symbol is the quote itself; for several it is an object with one quote or
  // error under each symbol.
  const auto one = td.Read({"IBM"}, json_answer(twelvedata_quote("IBM")), kWall);
  ASSERT_TRUE(one.fault.empty()) << one.fault;
  ASSERT_TRUE(one.symbols.at("IBM").quote);
  // The time of the quote, not the start of the day's bar (timestamp),
  // where the answer has it.
  EXPECT_EQ(one.symbols.at("IBM").quote->when, 1631822400);
  EXPECT_EQ(td.Read({"EUR/USD"}, json_answer(twelvedata_forex()), kWall).symbols.at("EUR/USD").quote->when, 1718395200);

  // One batch with every outcome side by side: good quotes, a null price, a change that is no
  // number, and two errors that stand where a quote would. None of them may spoil its neighbours
  // or make the whole answer a fault.
  const std::string batch = "{\"IBM\":" + twelvedata_quote("IBM", "\"10.00\"", "\"0.50\"", "\"1000\"") +
                            ",\"AAPL\":" + twelvedata_quote("AAPL", "null") +
                            ",\"MSFT\":" + twelvedata_quote("MSFT", "\"410.1\"", "\"abc\"") +
                            ",\"XXXX\":" + twelvedata_error(404, "symbol not found") +
                            ",\"BARC\":" + twelvedata_error(403, "available starting with the Grow plan") +
                            ",\"EUR/USD\":" + twelvedata_forex() + "}";
  const auto r = td.Read({"IBM", "AAPL", "MSFT", "XXXX", "BARC", "EUR/USD", "KO"}, json_answer(batch), kWall);
  ASSERT_TRUE(r.fault.empty()) << r.fault;
  ASSERT_TRUE(r.symbols.at("IBM").quote);
  EXPECT_EQ(r.symbols.at("IBM").quote->change, "0.50");
  EXPECT_TRUE(r.symbols.at("IBM").quote->up);
  ASSERT_TRUE(r.symbols.at("MSFT").quote);  // a change that is no number: unknown
  EXPECT_EQ(r.symbols.at("MSFT").quote->change, "n/a");
  ASSERT_TRUE(r.symbols.at("EUR/USD").quote);
  EXPECT_EQ(r.symbols.at("EUR/USD").quote->volume, "n/a");
  // KO was asked for but is not in the answer. Here that is a problem of the symbol, while Yahoo's
  // batch leaves such a symbol out of the result.
  for (const char* s : {"AAPL", "XXXX", "BARC", "KO"}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(r.symbols.at(s).quote);
    EXPECT_FALSE(r.symbols.at(s).problem.empty());
  }
}

TEST(UpstreamParse, TwelveDataErrorsOfTheWholeRequest) {
  TwelveDataSource td("k3y", "http://127.0.0.1:9");
  // The error comes with HTTP status 200, so the code in the body has to be read. Without a
  // Retry-After header the wait is 60 seconds.
  const auto credits = td.Read({"IBM", "KO"}, json_answer(twelvedata_error(429, "You have run out of API credits")), kWall);
  EXPECT_FALSE(credits.fault.empty());
  EXPECT_EQ(credits.retry_after, std::chrono::seconds(60));

  HttpAnswer limited = json_answer(twelvedata_error(429, "slow down"), 429);
  limited.retry_after = "7";
  // A wait the service names itself goes before the 60 seconds.
  EXPECT_EQ(td.Read({"IBM"}, limited, kWall).retry_after, std::chrono::seconds(7));

  // A rejected key counts as a fault whether the 401 is the HTTP status or only the code in the
  // body; blaming the symbol would hide that no other symbol can be had either.
  for (const HttpAnswer& a : {json_answer(twelvedata_error(401, "**apikey** parameter is incorrect")),
                              json_answer(twelvedata_error(401, "bad key"), 401), json_answer("", 502),
                              json_answer("<html>maintenance</html>"), json_answer("[]")}) {
    SCOPED_TRACE(a.body);
    const auto r = td.Read({"IBM"}, a, kWall);
    EXPECT_FALSE(r.fault.empty());
    EXPECT_TRUE(r.symbols.empty());
  }
  // A symbol the service does not know, or that the plan does not cover:
  // that symbol's problem only, also with the status in the answer.
  for (const HttpAnswer& a : {json_answer(twelvedata_error(400, "**symbol** not found: XXXX")),
                              json_answer(twelvedata_error(404, "not found"), 404),
                              json_answer(twelvedata_error(403, "available starting with the Grow plan"), 403)}) {
    SCOPED_TRACE(a.body);
    // The codes 400, 403 and 404 concern the symbol, 401 and 429 the whole request. Mixing them up
    // would make one unknown symbol look like a failure of the service.
    const auto r = td.Read({"XXXX"}, a, kWall);
    EXPECT_TRUE(r.fault.empty());
    EXPECT_FALSE(r.symbols.at("XXXX").problem.empty());
  }
}

TEST(UpstreamParse, RetryAfterInSecondsOrAsADateAtMostADay) {
  EXPECT_EQ(parse_retry_after("120", kWall), std::chrono::seconds(120));
  // Blanks around the number are ignored, and 0 is a real answer, distinct from having no value.
  EXPECT_EQ(parse_retry_after(" 0 ", kWall), std::chrono::seconds(0));
  // 1718400000 is Fri, 14 Jun 2024 21:20:00 GMT.
  EXPECT_EQ(parse_retry_after("Fri, 14 Jun 2024 21:22:00 GMT", kWall), std::chrono::seconds(120));
  // This date is 20 minutes before kWall; the wait is then 0, not a negative time.
  EXPECT_EQ(parse_retry_after("Fri, 14 Jun 2024 21:00:00 GMT", kWall), std::chrono::seconds(0));
  // Text that is neither a count nor a date gives no value, which leaves the wait to the caller. A
  // negative count is treated the same way and not as 0.
  EXPECT_FALSE(parse_retry_after("", kWall));
  EXPECT_FALSE(parse_retry_after("-3", kWall));
  EXPECT_FALSE(parse_retry_after("soon", kWall));
  // Beyond a day, or beyond any number a clock holds: a day.
  for (const char* far : {"86401", "999999999999999", "99999999999999999999999999", "Fri, 01 Jan 9999 00:00:00 GMT"}) {
    SCOPED_TRACE(far);
    // 86401 is one second over the limit. The longest number does not fit in 64 bits, and still
    // has to count as very long rather than as unreadable.
    EXPECT_EQ(parse_retry_after(far, kWall), std::chrono::seconds(86400));
  }
  // And the schedule rests a day at most, whatever it is given.
  UpstreamSchedule s(UpstreamLimits{}, Clock::time_point(100s));
  // The wait has to be cut before it is added to a time: in a clock that counts nanoseconds in 64
  // bits, 999999999999999 seconds would overflow.
  EXPECT_EQ(s.Failed(Clock::time_point(100s), std::chrono::seconds(999999999999999LL), {}, nullptr), 24h);
}

// The key in every form a service may echo it, and what must stay.
TEST(WithoutSecret, MasksTheKeyInAnyFormAServiceMayEchoIt) {
  const std::string key = "AbCdEfGh12345678";
  // With a key of 16 characters, a piece of 8 in a row is enough to be masked, in any case and
  // with percent-encoding undone: %41%62 counts as "Ab". Single separators between the characters
  // do not break a piece. What surrounds it stays as written, so the %3D before the key is still
  // encoded in the result, and two keys that touch become a single mask.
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
      {"sep A%b%C%d%E%f%G%h%1%2%3%4%5%6%7%8 end", "sep *** end"},   // separators between its characters
      {"sep A-b-C-d E.f.G.h 1_2_3_4", "sep ***"},
      {"A b C d E f G spaced", "A b C d E f G spaced"},             // 7 of them is no key
  };
  for (const auto& c : cases) EXPECT_EQ(without_secret(c.text, key), c.shown) << c.text;
  // A key shorter than 8 characters is masked whole, in any case.
  EXPECT_EQ(without_secret("k=aBc1 ABC1 abc", "abc1"), "k=*** *** abc");
  // An empty key masks nothing; searched for as text, it would match at every position.
  EXPECT_EQ(without_secret("no key at all", ""), "no key at all");
}
