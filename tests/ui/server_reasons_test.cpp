// The strip says why a symbol has no quote. The built quote server, on
// 127.0.0.1 with fixed quotes or with fake market-data services, answers
// the ticker's own fetch; the composed line and the drawn strip show each
// reason where the last sale stands, in amber, with a red "-" for the
// change and no volume, and the simulated market's prices with their
// mark. A server that cannot be reached still gives its alert, and the
// strip keeps what it showed.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Child.h"
#include "Client.h"
#include "FailureAlert.h"
#include "FakeUpstream.h"
#include "Fetch.h"
#include "Settings.h"
#include "UpstreamFixtures.h"
#include "ViewFixture.h"

using namespace quoted_test;

namespace {

constexpr uint32_t kAmber = 0xffc800;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kRed = 0xff0000;

// The built server with these options, on a free loopback port.
struct QuoteServer {
  explicit QuoteServer(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {built_program("zentavo-quoted"), "--listen", "127.0.0.1:0", "-q",
                                     "--state-file", "off"};
    argv.insert(argv.end(), options.begin(), options.end());
    child = std::make_unique<Child>(argv);
    port = loopback_port_in(child->ReadLine(10000).value_or(""));
  }
  ~QuoteServer() {
    child->Signal(SIGTERM);
    child->Wait(30000);
  }
  std::unique_ptr<Child> child;
  int port = 0;
};

// A directory of the test's own for the files the servers read.
struct TempDir {
  TempDir() {
    char name[] = "/tmp/zentavo-reasons-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string Write(const std::string& name, const std::string& text, mode_t mode) const {
    const std::string file = path + "/" + name;
    std::ofstream(file) << text;
    chmod(file.c_str(), mode);
    return file;
  }
  std::string path;
};

class ServerReasonsOnTheStrip : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    fSavedHost = quote_host();
    set_failure_alert_handler([this](const std::string& text) { fAlerts.push_back(text); });
  }
  void TearDown() override {
    set_failure_alert_handler({});
    set_quote_host(fSavedHost);
    set_down_image_url("");
    ViewFixture::TearDown();
  }

  // The ticker's fetch of one symbol from the server at port, into a
  // record that starts as given: its four fields.
  std::vector<std::string> Fetch(int port, const std::string& symbol,
                                 const std::vector<std::string>& before = {"", "", ""}) {
    set_quote_host("127.0.0.1:" + std::to_string(port));
    set_down_image_url("");  // from the host, as the ticker has it
    std::vector<char> buffer(kSymbolBufferSize, '\0');
    symbol.copy(buffer.data(), symbol.size());
    list.clear();
    QUOTE q;
    q.quote = buffer.data();
    q.val = before[0];
    q.chg = before[1];
    q.volume = before[2];
    list.push_back(q);
    numquotes = 1;
    stock_symbol_lookup(list[0].quote, 0);
    std::vector<std::string> out = {symbol, list[0].val, list[0].chg, list[0].volume};
    list.clear();
    numquotes = 0;
    return out;
  }

  std::vector<std::string> fAlerts;
  std::string fSavedHost;
};

}  // namespace

TEST_F(ServerReasonsOnTheStrip, EachReasonStandsInTheLastSalesColumn) {
  TempDir dir;
  const std::string csv = dir.Write("quotes.csv", "IBM,212.49,-1.75,\"70,122,748\"\n", 0644);
  const std::string key = dir.Write("twelvedata.key", "NotAValidKeyForTests\n", 0600);
  FakeUpstream forbidding([](const FakeRequest&) { return FakeReply{403, "text/html", "<h1>Forbidden</h1>", {}}; });
  FakeUpstream not_knowing([](const FakeRequest&) { return FakeReply{404, "application/json", yahoo_not_found(), {}}; });
  FakeUpstream key_refusing([](const FakeRequest&) {
    return FakeReply{200, "application/json", twelvedata_error(401, "**apikey** is incorrect"), {}};
  });
  FakeUpstream hanging([](const FakeRequest&) { return FakeReply{200, "", "", {}, true}; });
  RefusingPort down;

  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* symbol;
    const char* line;  // the segment the ticker composes: 7, 10, 9 and 23 columns
  } cases[] = {
      {"fixed quotes", {"--source", "file:" + csv}, "IBM", "IBM    212.49    -1.75    70,122,748             "},
      {"fixed quotes, a symbol not in them", {"--source", "file:" + csv}, "NOPE",
       "NOPE   unknown   -                               "},
      {"a service that refuses", {"--source", "yahoo", "--yahoo-url", forbidding.Url()}, "IBM",
       "IBM    refused   -                               "},
      {"a symbol the service does not know", {"--source", "yahoo", "--yahoo-url", not_knowing.Url()}, "NOPE",
       "NOPE   unknown   -                               "},
      {"a key refused",
       {"--source", "twelvedata", "--twelvedata-url", key_refusing.Url(), "--key-file", key}, "IBM",
       "IBM    refused   -                               "},
      {"no service reachable", {"--source", "yahoo", "--yahoo-url", down.Url()}, "IBM",
       "IBM    offline   -                               "},
      {"still starting", {"--source", "yahoo", "--yahoo-url", hanging.Url(), "--first-wait", "0"}, "IBM",
       "IBM    starting  -                               "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuoteServer server(c.options);
    ASSERT_GT(server.port, 0);
    // Whatever the record held before, nothing of it stays.
    const auto fields = Fetch(server.port, c.symbol, {"99.99", "+1.00", "1,000"});
    EXPECT_TRUE(fAlerts.empty());
    Publish({fields, {"NEXT", "1.00", "+0.01", "1"}});
    EXPECT_EQ(ticker_line.substr(0, 49), c.line);

    xpos.store(0);
    DrawOnce();
    const float advance = Advance();
    auto x0 = [&](int cell) { return static_cast<int>(std::lround(cell * advance)); };
    const int val_cells = static_cast<int>(fields[1].size());
    EXPECT_GT(Count(x0(7), x0(7 + val_cells), kAmber), 50);
    EXPECT_EQ(Lit(x0(7 + val_cells) + 1, x0(17) - 1), 0) << "nothing between the last sale and the change";
    const bool quote = fields[1][0] >= '0' && fields[1][0] <= '9';
    EXPECT_GT(Count(x0(17), x0(17 + static_cast<int>(fields[2].size())), kRed), 10);
    EXPECT_EQ(Count(x0(17), x0(26), kGreen), 0) << "nothing reads as a rise";
    if (quote)
      EXPECT_GT(Count(x0(26), x0(36), kAmber), 50);
    else
      EXPECT_EQ(Lit(x0(18), x0(49) - 1), 0) << "no figure after the reason";
    EXPECT_GT(Count(x0(49), x0(53), kAmber), 30);
  }
}

TEST_F(ServerReasonsOnTheStrip, SimulatedPricesCarryTheirMark) {
  const std::vector<std::string> markets[] = {{"--source", "sim"}, {"--source", "sim", "--fractions"}};
  for (const auto& options : markets) {
    SCOPED_TRACE(options.size());
    QuoteServer server(options);
    ASSERT_GT(server.port, 0);
    for (const char* symbol : {"IBM", "AAPL", "MSFT"}) {
      const auto fields = Fetch(server.port, symbol);
      EXPECT_TRUE(fields[1].ends_with("sim")) << fields[1];
      EXPECT_TRUE(fields[1][0] >= '0' && fields[1][0] <= '9') << fields[1];
      Publish({fields, {"NEXT", "1.00", "+0.01", "1"}});
      EXPECT_EQ(ticker_line.substr(7, fields[1].size()), fields[1]);
    }
  }
  EXPECT_TRUE(fAlerts.empty());
}

// The reason is the server's word; a server that does not answer at all
// is the ticker's own alert, as ever, and the record keeps its reason.
TEST_F(ServerReasonsOnTheStrip, AServerThatCannotBeReachedGivesTheAlert) {
  RefusingPort nobody;
  const auto fields = Fetch(nobody.port, "IBM", {"offline", "-", ""});
  ASSERT_EQ(fAlerts.size(), 1u);
  EXPECT_EQ(fAlerts[0], "Failed to connect\n");
  EXPECT_EQ(fields, (std::vector<std::string>{"IBM", "offline", "-", ""}));
}
