// zentavo-quoted with real-quote sources, pointed at fake services on
// 127.0.0.1: the ticker's request is answered at once, the quote comes
// with a later one, a hung service does not delay quitting, and a key file
// is read but its key never shown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Child.h"
#include "Client.h"
#include "FakeUpstream.h"
#include "FakeServices.h"
#include "PageFields.h"
#include "StateFile.h"
#include "UpstreamFixtures.h"

using namespace quoted_test;
using namespace std::chrono_literals;

namespace {

struct Program {
  explicit Program(std::vector<std::string> extra) {
    std::vector<std::string> argv = {built_program("zentavo-quoted"), "--listen", "127.0.0.1:0", "-q"};
    // Never the user's own state folder.
    if (std::find(extra.begin(), extra.end(), "--state-file") == extra.end()) argv.insert(argv.end(), {"--state-file", "off"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    child = std::make_unique<Child>(argv);
    port = loopback_port_in(child->ReadLine(10000).value_or(""));
  }
  std::string Ask(const std::string& symbol) { return round_trip(port, ticker_request(symbol)); }
  std::unique_ptr<Child> child;
  int port = 0;
};

}  // namespace

TEST(QuotedUpstreamProgram, YahooQuotesReachTheTickerAndAHungServiceDoesNotDelayQuitting) {
  std::atomic<bool> hang{false};
  FakeUpstream yahoo([&](const FakeRequest& r) {
    if (hang) return FakeReply{200, "", "", {}, true};
    const std::string prefix = "/v8/finance/chart/";
    return FakeReply{200, "application/json",
                     yahoo_chart(r.target.substr(prefix.size(), r.target.find('?') - prefix.size())), {}};
  });
  Program p({"--source", "yahoo", "--yahoo-url", yahoo.Url(), "--cache", "1", "--upstream-timeout", "600"});
  ASSERT_GT(p.port, 0);

  // The first answer comes at once, without the quote; a later one has it.
  std::string page = p.Ask("IBM");
  EXPECT_NE(page.rfind("HTTP/1.0 200 OK\r\n", 0), std::string::npos);
  for (int i = 0; i < 200 && page.find("Last Sale:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    page = p.Ask("IBM");
  }
  EXPECT_NE(page.find("Last Sale:</td><td>&nbsp;</td><td><font face=\"Arial\"><b>212.49"), std::string::npos) << page;
  EXPECT_NE(page.find("From Yahoo Finance, fetched"), std::string::npos);
  EXPECT_NE(yahoo.Requests().at(0).head.find("User-Agent: Mozilla/5.0"), std::string::npos);

  // The service hangs: the cached quote is still served at once.
  hang = true;
  const size_t before = yahoo.Count();
  std::this_thread::sleep_for(1100ms);
  EXPECT_NE(p.Ask("IBM").find("Last Sale:"), std::string::npos);
  for (int i = 0; i < 200 && yahoo.Count() == before; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GT(yahoo.Count(), before);
  EXPECT_NE(p.Ask("IBM").find("Last Sale:"), std::string::npos);

  // SIGTERM ends the hung request (its own limit is 600 s).
  p.child->Signal(SIGTERM);
  EXPECT_EQ(p.child->Wait(30000), 0);
  EXPECT_NE(p.child->Stderr().find("zentavo-quoted: yahoo: answering"), std::string::npos);
}

TEST(QuotedUpstreamProgram, TwelveDataNeedsItsKeyFileAndNeverShowsTheKey) {
  char dir_name[] = "/tmp/zentavo-key-XXXXXX";
  const std::string dir = mkdtemp(dir_name);
  const std::string key = "Tw3lveDataK3yForTests";

  {
    Child none({built_program("zentavo-quoted"), "--listen", "127.0.0.1:0", "--source", "twelvedata", "--key-file",
                dir + "/missing.key"});
    EXPECT_EQ(none.Wait(10000), 1);
    EXPECT_NE(none.Stderr().find(dir + "/missing.key"), std::string::npos);
  }

  std::ofstream(dir + "/twelvedata.key") << "# from the dashboard\n" << key << "\n";
  ASSERT_EQ(chmod((dir + "/twelvedata.key").c_str(), 0644), 0);  // readable by all: used, with a warning
  FakeUpstream td([&](const FakeRequest&) {
    return FakeReply{200, "application/json",
                     twelvedata_error(401, "**apikey** " + key + " is incorrect or not specified"), {}};
  });
  Program p({"--source", "twelvedata", "--twelvedata-url", td.Url(), "--key-file", dir + "/twelvedata.key"});
  ASSERT_GT(p.port, 0);
  std::string page = p.Ask("IBM");
  for (int i = 0; i < 200 && td.Count() == 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(td.Count(), 1u);
  EXPECT_NE(td.Requests()[0].head.find("\r\nAuthorization: apikey " + key), std::string::npos);
  std::this_thread::sleep_for(100ms);
  page += p.Ask("IBM") + p.Ask("KO") + round_trip(p.port, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(page.find(key), std::string::npos);
  p.child->Signal(SIGTERM);
  EXPECT_EQ(p.child->Wait(30000), 0);
  const std::string err = p.child->Stderr();
  EXPECT_NE(err.find("twelvedata: failing: error 401"), std::string::npos) << err;
  EXPECT_NE(err.find("warning: the key file " + dir + "/twelvedata.key has mode 0644"), std::string::npos) << err;
  EXPECT_EQ(err.find(key), std::string::npos) << err;
  std::remove((dir + "/twelvedata.key").c_str());
  rmdir(dir.c_str());
}

// The server keeps its quotes across a restart, whichever signal stopped
// it (SIGHUP: its login session ended): the restarted one answers with the
// last good quote at once, while its service hangs.
TEST(QuotedUpstreamProgram, ARestartedServerAnswersWithTheKeptQuotesAtOnce) {
  for (int stop : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(stop);
    char dir_name[] = "/tmp/zentavo-state-XXXXXX";
    const std::string dir = mkdtemp(dir_name);
    const std::string state = dir + "/quoted-state.json";
    std::atomic<bool> hang{false};
    FakeUpstream yahoo([&](const FakeRequest& r) {
      if (hang) return FakeReply{200, "", "", {}, true};
      return yahoo_all(r);
    });
    const std::vector<std::string> args = {"--source", "yahoo", "--yahoo-url", yahoo.Url(), "--state-file", state,
                                           "--upstream-timeout", "600"};
    {
      Program p(args);
      ASSERT_GT(p.port, 0);
      // Seen for the first time: the first answer waits for the quote.
      EXPECT_NE(p.Ask("IBM").find("Last Sale:</td><td>&nbsp;</td><td><font face=\"Arial\"><b>212.49<"),
                std::string::npos);
      p.child->Signal(stop);
      EXPECT_EQ(p.child->Wait(30000), 0);
    }
    hang = true;
    Program p(args);
    ASSERT_GT(p.port, 0);
    const std::string page = p.Ask("IBM");
    EXPECT_NE(page.find("Last Sale:</td><td>&nbsp;</td><td><font face=\"Arial\"><b>212.49"), std::string::npos) << page;
    p.child->Signal(SIGTERM);
    EXPECT_EQ(p.child->Wait(30000), 0);
    std::filesystem::remove_all(dir);
  }
}

// A state file is one server's: a second server named to it says so and
// keeps none, and a file that is not a state file is left as it was.
TEST(QuotedUpstreamProgram, AStateFileIsOneServersAndNoOtherFileIsWritten) {
  char dir_name[] = "/tmp/zentavo-state-XXXXXX";
  const std::string dir = mkdtemp(dir_name);
  FakeUpstream yahoo([](const FakeRequest& r) { return yahoo_all(r); });
  const auto args = [&](const std::string& state) {
    return std::vector<std::string>{"--source", "yahoo", "--yahoo-url", yahoo.Url(), "--state-file", state};
  };
  const auto stop = [](Program& p) {
    p.child->Signal(SIGTERM);
    EXPECT_EQ(p.child->Wait(30000), 0);
    return p.child->Stderr();
  };

  const std::string notes = dir + "/notes.txt";
  std::ofstream(notes) << "buy low\nsell high\n";
  {
    Program p(args(notes));
    ASSERT_GT(p.port, 0);
    EXPECT_TRUE(has_quote(p.Ask("IBM")));
    const std::string err = stop(p);
    EXPECT_NE(err.find("the state file " + notes + " is not used: not a state file; it is left as it is"),
              std::string::npos)
        << err;
  }
  std::ifstream in(notes);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "buy low\nsell high\n");

  const std::string state = dir + "/quoted-state.json";
  Program first(args(state));
  Program second(args(state));
  ASSERT_GT(first.port, 0);
  ASSERT_GT(second.port, 0);
  EXPECT_TRUE(has_quote(first.Ask("IBM")));
  EXPECT_TRUE(has_quote(second.Ask("KO")));
  const std::string err = stop(second);
  EXPECT_NE(err.find("the state file " + state + " is kept by another server (process "), std::string::npos) << err;
  EXPECT_EQ(stop(first).find("the state file"), std::string::npos);
  std::string why;
  const auto kept = quoted::load_state(state, 100, &why);
  ASSERT_EQ(kept.size(), 1u) << why;
  EXPECT_EQ(kept[0].symbol, "IBM");
  std::filesystem::remove_all(dir);
}

// Numbers no listing has, from the service: the symbol gets no quote, the
// server stays up and answers the others (it once died on a price of 1e17).
TEST(QuotedUpstreamProgram, HostileNumbersLeaveTheServerUpForTheOtherSymbols) {
  FakeUpstream yahoo([](const FakeRequest& r) {
    const auto symbols = yahoo_symbols(r);
    YahooChart c;
    c.symbol = symbols.empty() ? "" : symbols[0];
    if (c.symbol == "HUGE") c.price = "1e17";
    if (c.symbol == "FAR") c.previous = "1e300";
    if (c.symbol == "WIDE") c.price = "\"1e400\"";
    if (c.symbol == "MANY") c.volume = "1e300";
    return FakeReply{200, "application/json", yahoo_chart(c), {"Retry-After: 999999999999999"}};
  });
  Program p({"--source", "yahoo", "--yahoo-url", yahoo.Url()});
  ASSERT_GT(p.port, 0);
  for (const char* symbol : {"HUGE", "FAR", "WIDE"}) EXPECT_EQ(page_reason(p.Ask(symbol)), quoted::Reason::kNoData) << symbol;
  EXPECT_NE(p.Ask("MANY").find("Volume:</td><td>&nbsp;</td><td><font face=\"Arial\">n/a<"), std::string::npos);
  EXPECT_NE(p.Ask("IBM").find("Last Sale:</td><td>&nbsp;</td><td><font face=\"Arial\"><b>212.49"), std::string::npos);
  p.child->Signal(SIGTERM);
  EXPECT_EQ(p.child->Wait(30000), 0);
}

// A flood of 6000 distinct symbols, each asked for once, while a ticker
// asks for its symbol every cycle (the cache 2 s, the cycle 3 s: a scale of
// the usual 60 s and 35 s): its symbol is renewed cycle after cycle all
// along, a new symbol is quoted within two cycles, the flood is dropped
// before most of it is asked for and is not kept in the state file; and a
// server restarted with a full state file quotes a new symbol within its
// first wait.
TEST(QuotedUpstreamProgram, AFloodOfSymbolsAskedForOnceStarvesNoTicker) {
  char dir_name[] = "/tmp/zentavo-flood-XXXXXX";
  const std::string dir = mkdtemp(dir_name);
  const std::string state = dir + "/quoted-state.json";
  std::atomic<int> ibm{0}, flooded{0};
  FakeUpstream yahoo([&](const FakeRequest& r) {
    const auto symbols = yahoo_symbols(r);
    std::vector<SparkEntry> entries;
    for (const auto& s : symbols) {
      // IBM's price goes up a cent each time it is asked for.
      SparkEntry e{s};
      if (s == "IBM") e.close = std::to_string(100 + ++ibm / 100) + "." + std::to_string(ibm % 100 / 10) + std::to_string(ibm % 10);
      if (s[0] == 'F') ++flooded;
      entries.push_back(e);
    }
    if (is_spark(r)) return FakeReply{200, "application/json", yahoo_spark_keyed(entries), {}};
    return FakeReply{200, "application/json", yahoo_chart(entries.at(0).symbol, entries.at(0).close), {}};
  });
  std::vector<std::string> args = {"--source", "yahoo", "--yahoo-url", yahoo.Url(), "--cache", "2", "--first-wait", "0",
                                   "--requests-per-second", "10", "--state-file", state};
  {
    Program p(args);
    ASSERT_GT(p.port, 0);
    auto price = [&](const std::string& symbol) { return page_last_sale(p.Ask(symbol)).value_or(""); };
    auto cycle = [] { std::this_thread::sleep_for(3s); };
    price("IBM");
    cycle();
    ASSERT_TRUE(has_quote(p.Ask("IBM")));
    std::atomic<bool> flooding{true};
    // Over some 6 s, two of the ticker's cycles (the flood of 6000 in 109 s
    // that once starved a server, a little faster than its scale).
    std::thread flood([&] {
      for (int i = 0; i < 6000; ++i) {
        round_trip(p.port, ticker_request("F" + std::to_string(i)));
        std::this_thread::sleep_for(1ms);
      }
      flooding = false;
    });
    // The ticker's cycles, through the flood and two after it.
    std::vector<std::string> seen;
    int after = 0;
    for (int c = 0; c < 100 && after < 3; ++c) {
      cycle();
      seen.push_back(price("IBM"));
      if (!flooding) ++after;
    }
    flood.join();
    ASSERT_FALSE(flooding) << "the flood did not end";
    ASSERT_GE(seen.size(), 4u);
    for (size_t i = 1; i < seen.size(); ++i)
      EXPECT_NE(seen[i], seen[i - 1]) << "IBM not renewed in cycle " << i << " of " << seen.size();
    // A new symbol: quoted by its third ask, two cycles after its first.
    price("NEW");
    cycle();
    price("NEW");
    cycle();
    EXPECT_TRUE(has_quote(p.Ask("NEW"))) << "a new symbol two cycles after the flood";
    EXPECT_LT(flooded, 1000) << "the flood was asked for, not dropped";
    p.child->Signal(SIGTERM);
    ASSERT_EQ(p.child->Wait(30000), 0);
  }
  std::ifstream in(state);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(kept.find("\"IBM\""), std::string::npos) << kept.substr(0, 300);
  EXPECT_NE(kept.find("\"NEW\""), std::string::npos) << kept.substr(0, 300);
  EXPECT_EQ(kept.find("\"F1"), std::string::npos) << "the flood kept: " << kept.substr(0, 300);

  // A full state file: 5000 symbols kept from earlier runs, to be renewed.
  {
    std::ofstream full(state);
    full << "{\"symbols\":[";
    for (int i = 0; i < 5000; ++i)
      full << (i ? "," : "") << "{\"symbol\":\"K" << i << "\",\"last\":10.5,\"previous\":10,\"when\":1718395201,"
           << "\"fetched\":1718395201,\"origin\":\"Yahoo Finance\"}";
    full << "]}\n";
  }
  args[7] = "3";  // --first-wait
  Program p(args);
  ASSERT_GT(p.port, 0);
  EXPECT_TRUE(has_quote(p.Ask("K7"))) << "a kept quote, at once";
  const auto start = std::chrono::steady_clock::now();
  const std::string page = p.Ask("FRESH");
  EXPECT_TRUE(has_quote(page)) << "not within its first wait: " << page.substr(page.find("<h1>"), 600);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms);
  p.child->Signal(SIGTERM);
  EXPECT_EQ(p.child->Wait(30000), 0);
  std::filesystem::remove_all(dir);
}
