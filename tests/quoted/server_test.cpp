// The server on 127.0.0.1: the ticker's own fetch against it, HTTP/1.0 and
// 1.1 clients, bad requests, and clients that are slow, silent or too many.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "Client.h"
#include "RunningServer.h"
#include "FailureAlert.h"
#include "Fetch.h"
#include "FileSource.h"
#include "Server.h"
#include "Service.h"
#include "Settings.h"
#include "SimSource.h"
#include "State.h"

using namespace quoted;
using namespace quoted_test;

namespace {

constexpr std::time_t kNoon = 20000LL * 86400 + 12 * 3600;

std::optional<HttpResponse> get(int port, std::string_view request) {
  return parse_response(round_trip(port, request));
}

class TempCsv {
 public:
  explicit TempCsv(const std::string& text) {
    char name[] = "/tmp/zentavo-quoted-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    fPath = name;
    std::ofstream(fPath) << text;
  }
  ~TempCsv() { std::filesystem::remove(fPath); }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

}  // namespace

// The ticker's fetch and scraper, pointed at the server by the address it
// bound (or another name of it), with the ticker's default arrow address.
class QuotedTickerFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    fSavedHost = quote_host();
    set_failure_alert_handler([this](const std::string& text) { fAlerts.push_back(text); });
    set_down_image_url("");
  }
  void TearDown() override {
    set_failure_alert_handler({});
    set_quote_host(fSavedHost);
    list.clear();
    numquotes = 0;
  }
  QUOTE Fetch(const RunningServer& server, const std::string& symbol) { return Fetch(server.Address(), symbol); }
  QUOTE Fetch(const std::string& host, const std::string& symbol) {
    set_quote_host(host);
    std::vector<char> buffer(kSymbolBufferSize, '\0');
    symbol.copy(buffer.data(), symbol.size());
    list.clear();
    QUOTE q;
    q.quote = buffer.data();
    list.push_back(q);
    numquotes = 1;
    stock_symbol_lookup(list[0].quote, 0);
    QUOTE got = list[0];
    got.quote = nullptr;
    list.clear();
    return got;
  }

  std::vector<std::string> fAlerts;
  std::string fSavedHost;
};

TEST_F(QuotedTickerFetch, FileQuotesArriveWithTheirSigns) {
  TempCsv csv("IBM,41 1/4,-5/8,\"1,234,500\"\nMSFT,101.50,+0.25,20000\nT,17.00,0.00,5\n");
  FileSource source(csv.Path());
  RunningServer server(source);
  struct Case {
    const char *symbol, *val, *chg, *volume;
  } cases[] = {
      {"IBM", "41 1/4", "-5/8", "1,234,500"},
      {"msft", "101.50", "+0.25", "20000"},
      {"T", "17.00", "+0.00", "5"},
      {"NONE", "unknown", "-", ""},  // the reason, in the last sale's place
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    const QUOTE q = Fetch(server, c.symbol);
    EXPECT_EQ(q.val, c.val);
    EXPECT_EQ(q.chg, c.chg);
    EXPECT_EQ(q.volume, c.volume);
  }
  EXPECT_TRUE(fAlerts.empty());
}

// The server cannot know the name the ticker used (its request has no
// Host line) and may listen on every address at once: a fall is a fall
// whichever address the ticker names it by, with nothing set on either side.
TEST_F(QuotedTickerFetch, AFallIsAFallWhicheverAddressNamesTheServer) {
  TempCsv csv("IBM,41 1/4,-5/8,\"1,234,500\"\nMSFT,101.50,+0.25,20000\n");
  FileSource source(csv.Path());
  struct Case {
    const char* listen;
    const char* host;  // the ticker's quote_host, PORT the port bound
  } cases[] = {
      {"127.0.0.1:0", "127.0.0.1:PORT"},
      {"127.0.0.1:0", "localhost:PORT"},
      {"[::1]:0", "[::1]:PORT"},
      {"0.0.0.0:0", "127.0.0.1:PORT"},
      {"0.0.0.0:0", "localhost:PORT"},
      {"[::]:0", "[::1]:PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " named " + c.host);
    ServerOptions options;
    options.listen = c.listen;
    RunningServer server(source, options);
    std::string host = c.host;
    host.replace(host.find("PORT"), 4, std::to_string(server.Port()));
    EXPECT_EQ(Fetch(host, "IBM").chg, "-5/8");
    EXPECT_EQ(Fetch(host, "MSFT").chg, "+0.25");
  }
  EXPECT_TRUE(fAlerts.empty()) << fAlerts.front();
}

TEST_F(QuotedTickerFetch, SimulatedQuotesArriveAsTheSourceHasThem) {
  for (PriceStyle style : {PriceStyle::kDecimal, PriceStyle::kFraction}) {
    SimSource sim(style);
    RunningServer server(sim);
    int falls = 0;
    for (const char* symbol : {"IBM", "AAPL", "MSFT", "GOOG", "AMZN", "TSLA", "NVDA", "INTC", "ORCL", "CSCO"}) {
      SCOPED_TRACE(symbol);
      const auto expected = sim.Lookup(symbol, kNoon);
      const QUOTE q = Fetch(server, symbol);
      EXPECT_EQ(q.val, expected->last + "sim");
      EXPECT_EQ(q.chg, (expected->down ? "-" : "+") + expected->change);
      EXPECT_EQ(q.volume, expected->volume);
      falls += expected->down;
    }
    EXPECT_GT(falls, 0);
    EXPECT_LT(falls, 10);
  }
  EXPECT_TRUE(fAlerts.empty());
}

TEST(QuotedServer, TheTickersExactRequestWithoutHost) {
  SimSource sim;
  RunningServer server(sim);
  Connection c(server.Port());
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c.Send(ticker_request("IBM")));
  const std::string bytes = c.ReadAll();
  EXPECT_TRUE(c.ClosedWithin(1000)) << "HTTP/1.0: the server closes after the response";
  const auto r = parse_response(bytes);
  ASSERT_TRUE(r) << bytes;
  EXPECT_EQ(r->version, "HTTP/1.0");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(r->Header("content-length"), std::to_string(r->body.size()));
  EXPECT_NE(r->body.find("<title>IBM "), std::string::npos);
  EXPECT_NE(r->body.find("Simulated market"), std::string::npos);
  // Nothing in the headers looks like a label.
  const std::string head = bytes.substr(0, bytes.find("\r\n\r\n"));
  for (const char* label : {"Last Sale:", "Net Change:", "Volume:"}) EXPECT_EQ(head.find(label), std::string::npos);

  const auto log = server.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("127.0.0.1:", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("\"GET /quote.dll?mode=stock&symbol=IBM&symbol=&"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("HTTP/1.0\" 200 " + std::to_string(r->body.size()) + " IBM"), std::string::npos) << log[0];
}

TEST(QuotedServer, Http11ClientsAreServedAndTheConnectionCloses) {
  SimSource sim;
  RunningServer server(sim);
  Connection c(server.Port());
  ASSERT_TRUE(c.Send("GET /quote.dll?mode=stock&symbol=MSFT HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Connection: keep-alive\r\nUser-Agent: test\r\n\r\n"));
  const std::string bytes = c.ReadAll();
  EXPECT_TRUE(c.ClosedWithin(1000));
  const auto r = parse_response(bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, "HTTP/1.1");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->Header("connection"), "close");
  EXPECT_NE(r->body.find("<h1>MSFT</h1>"), std::string::npos);

  // HEAD: the same head, no body.
  const auto head = get(server.Port(), "HEAD /quote.dll?symbol=MSFT HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("content-length"), std::to_string(r->body.size()));
  EXPECT_TRUE(head->body.empty());
}

TEST(QuotedServer, RequestsSplitAcrossManySendsAreAssembled) {
  SimSource sim;
  RunningServer server(sim);
  Connection c(server.Port());
  const std::string request = ticker_request("AAPL");
  for (size_t i = 0; i < request.size(); i += 7) {
    ASSERT_TRUE(c.Send(request.substr(i, 7)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto r = parse_response(c.ReadAll());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("<h1>AAPL</h1>"), std::string::npos);
}

TEST(QuotedServer, BadRequestsGetAnErrorAndTheServerGoesOn) {
  SimSource sim;
  ServerOptions o;
  o.timeout = std::chrono::seconds(2);
  RunningServer server(sim, o);
  std::string filler;
  for (int i = 0; i < 2000; ++i) filler += "X-Filler: 0123456789\r\n";
  const std::string path_8k = "/quote.dll?symbol=" + std::string(8192 - 18 - 13, 'A');  // line of 8192
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"line of exactly 8 KiB", "GET " + path_8k + " HTTP/1.0\r\n\r\n", 200},
      {"line over 8 KiB", "GET " + path_8k + "A HTTP/1.0\r\n\r\n", 414},
      {"line of a megabyte", "GET /quote.dll?symbol=" + std::string(1 << 20, 'A') + " HTTP/1.0\r\n\r\n", 414},
      {"garbage", "garbage\r\n\r\n", 400},
      {"bare line feeds", "GET /quote.dll?symbol=IBM HTTP/1.0\n\n", 400},
      {"HTTP/2.0", "GET /quote.dll?symbol=IBM HTTP/2.0\r\n\r\n", 400},
      {"HTTP/0.9", "GET /quote.dll?symbol=IBM\r\n\r\n", 400},
      {"no symbol", "GET /quote.dll?mode=stock&multi.x=95 HTTP/1.0\r\n\r\n", 400},
      {"bad escape", "GET /quote.dll?symbol=%ZZ HTTP/1.0\r\n\r\n", 400},
      {"head over 16 KiB", "GET / HTTP/1.0\r\n" + filler + "\r\n", 431},
      {"body too long", "POST /quote.dll HTTP/1.0\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b'), 413},
      {"a method we do not serve", "DELETE /quote.dll?symbol=IBM HTTP/1.0\r\n\r\n", 405},
      // Never whole: answered once their time is up.
      {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 408},
      {"half a request", "GET /quote.dll?symbol=IBM HTTP/1.0\r\nHost", 408},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(server.Port());
    ASSERT_TRUE(conn.ok());
    conn.Send(c.request);
    const std::string bytes = conn.ReadAll(5000);
    const auto r = parse_response(bytes);
    ASSERT_TRUE(r) << bytes.substr(0, 200);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->Header("content-length"), std::to_string(r->body.size()));
    EXPECT_TRUE(conn.ClosedWithin(5000));
    // And the next client is served as usual.
    const auto after = get(server.Port(), ticker_request("IBM"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
  }
}

TEST(QuotedServer, ASilentClientDoesNotHoldUpOthers) {
  SimSource sim;
  ServerOptions o;
  o.timeout = std::chrono::seconds(60);
  RunningServer server(sim, o);
  Connection silent(server.Port()), half(server.Port());
  ASSERT_TRUE(silent.ok() && half.ok());
  ASSERT_TRUE(half.Send("GET /quote.dll?sym"));
  for (const char* symbol : {"IBM", "MSFT", "T"}) {
    const auto r = get(server.Port(), ticker_request(symbol));
    ASSERT_TRUE(r) << symbol;
    EXPECT_EQ(r->status, 200);
  }
  // The others are still waited for.
  EXPECT_FALSE(silent.ClosedWithin(50));
  EXPECT_FALSE(half.ClosedWithin(50));
}

TEST(QuotedServer, SlowAndSilentClientsAreCutOffAtTheirDeadline) {
  SimSource sim;
  ServerOptions o;
  o.timeout = std::chrono::milliseconds(200);
  RunningServer server(sim, o);
  Connection silent(server.Port()), trickle(server.Port());
  ASSERT_TRUE(silent.ok() && trickle.ok());
  // One byte every 20 ms: always active, never done.
  bool cut = false;
  const std::string request = ticker_request(std::string(200, 'S'));
  for (size_t i = 0; i < request.size() && !cut; ++i) {
    cut = !trickle.Send(request.substr(i, 1)) || trickle.ClosedWithin(20);
  }
  EXPECT_TRUE(cut) << "a client that never finishes its request is closed";
  EXPECT_TRUE(silent.ClosedWithin(5000));

  int timed_out = 0;
  for (const auto& line : server.Log()) timed_out += line.find("timed out reading") != std::string::npos;
  EXPECT_EQ(timed_out, 2);
}

TEST(QuotedServer, ConnectionsBeyondTheLimitAreTurnedAway) {
  SimSource sim;
  ServerOptions o;
  o.max_connections = 2;
  o.timeout = std::chrono::seconds(60);
  RunningServer server(sim, o);
  auto first = std::make_unique<Connection>(server.Port());
  Connection second(server.Port());
  // A third is refused while two are open (give the server a moment to
  // take the two).
  std::optional<HttpResponse> third;
  for (int tries = 0; tries < 500; ++tries) {
    third = get(server.Port(), ticker_request("IBM"));
    if (third && third->status == 503) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 503);

  // When one goes, there is room again.
  first.reset();
  std::optional<HttpResponse> later;
  for (int tries = 0; tries < 500; ++tries) {
    later = get(server.Port(), ticker_request("IBM"));
    if (later && later->status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);
}

TEST(QuotedServer, StopEndsRunWithClientsConnected) {
  SimSource sim;
  ServerOptions o;
  o.timeout = std::chrono::seconds(60);
  auto server = std::make_unique<RunningServer>(sim, o);
  const int port = server->Port();
  Connection silent(port);
  ASSERT_TRUE(silent.ok());
  server->Stop();  // returns only once Run() has
  EXPECT_FALSE(Connection(port).ok()) << "nobody listens any more";
  server.reset();
  EXPECT_TRUE(silent.ClosedWithin(1000));
}

// Whatever a client puts in its request reaches the log as one line of
// printable text: no second line, no terminal escapes.
TEST(QuotedServer, TheLogShowsWhatClientsSendEscaped) {
  SimSource sim;
  RunningServer server(sim);
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* request_shown;  // between the quotes
    const char* note_shown;     // at the end, after the size
  } cases[] = {
      {"a forged second line and a screen clear in the symbol",
       "GET /quote.dll?symbol=IBM%0A127.0.0.1%20[x]%20%22GET%20/%22%20200%201%1B[2J HTTP/1.0\r\n\r\n", 400,
       "GET /quote.dll?symbol=IBM%0A127.0.0.1%20[x]%20%22GET%20/%22%20200%201%1B[2J HTTP/1.0",
       "IBM\\x0A127.0.0.1\\x20[x]\\x20\\\"GET\\x20/\\\"\\x20200\\x201\\x1B[2J"},
      {"NUL, DEL and bytes that are not UTF-8", "GET /quote.dll?symbol=A%00B%7FC%FF%C3 HTTP/1.0\r\n\r\n", 400,
       "GET /quote.dll?symbol=A%00B%7FC%FF%C3 HTTP/1.0", "A\\x00B\\x7FC\\xFF\\xC3"},
      {"UTF-8 stays readable", "GET /quote.dll?symbol=N%C3%84SDAQ HTTP/1.0\r\n\r\n", 200,
       "GET /quote.dll?symbol=N%C3%84SDAQ HTTP/1.0", "N\xC3\x84SDAQ"},
      {"raw bytes in the request line", "GET /\x1b[2J\xff HTTP/1.0\r\n\r\n", 400, "GET /\\x1B[2J\\xFF HTTP/1.0", ""},
  };
  size_t lines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = get(server.Port(), c.request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    const auto log = server.LogOf(++lines);
    ASSERT_EQ(log.size(), lines) << "one line per request";
    const std::string& line = log.back();
    const std::string middle = "\"" + std::string(c.request_shown) + "\" " + std::to_string(c.status) + " " +
                               std::to_string(r->body.size());
    const std::string end = *c.note_shown ? middle + " " + c.note_shown : middle;
    EXPECT_NE(line.find("] " + middle), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end) << line;
    for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << "byte " << int(ch) << " in " << line;
  }
}

// A client that sends part of a request line and closes (one packet: "GET"
// and a FIN) is not answered, and nothing of the server's breaks: the
// parser is never asked to end a message it has not seen begin.
TEST(QuotedServer, ClientsThatCloseBeforeTheirRequestEndsAreNotAnswered) {
  SimSource sim;
  RunningServer server(sim);
  for (const char* sent : {"GET", "G", "GET /quote.dll?symbol=IBM", "GET / HTTP/1.0\r\n", "GET / HTTP/1.0\r\nHost"}) {
    SCOPED_TRACE(sent);
    Connection c(server.Port());
    ASSERT_TRUE(c.Send(sent));
    ::shutdown(c.fd(), SHUT_WR);
    EXPECT_EQ(c.ReadAll(5000), "");
    EXPECT_EQ(c.LastEnd(), Connection::End::kClosed);
    const auto after = get(server.Port(), ticker_request("IBM"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
  }
  int early = 0;
  for (const auto& line : server.Log()) early += line.find("\" 0 0 closed early") != std::string::npos;
  EXPECT_EQ(early, 5);
}

// Clients over the limit whose requests are already there when the server
// takes them (ticker-like: they send before they read) get their 503 and a
// clean end, not a reset; those beyond what the server waits for too.
TEST(QuotedServer, RefusedClientsGetTheir503AndACleanClose) {
  SimSource sim;
  ServerOptions o;
  o.max_connections = 1;
  o.timeout = std::chrono::seconds(60);
  RunningServer server(sim, o, false);
  Connection holder(server.Port());  // taken first, and served for the rest of the test
  ASSERT_TRUE(holder.ok());
  std::vector<std::unique_ptr<Connection>> clients;
  for (int i = 0; i < 80; ++i) {  // more than the 64 refused that it waits for
    clients.push_back(std::make_unique<Connection>(server.Port()));
    ASSERT_TRUE(clients.back()->ok());
    ASSERT_TRUE(clients.back()->Send(ticker_request("IBM")));
  }
  server.Start();
  int clean = 0;
  for (auto& c : clients) {
    const auto r = parse_response(c->ReadAll(10000));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, "Too many clients.\n");
    clean += c->LastEnd() == Connection::End::kClosed;
  }
  EXPECT_EQ(clean, 80) << "the others were reset";
  const auto log = server.LogOf(80);
  ASSERT_EQ(log.size(), 80u);
  EXPECT_NE(log[0].find("\"GET /quote.dll?mode=stock&symbol=IBM&"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("\" 503 18 too many connections"), std::string::npos) << log[0];
}

// Clients over the limit that send their request only once the 503 has
// come (as ab does: it writes when its socket lets it, which can be after
// the answer) get a clean end too, however many come at once: closing
// while their request is still on its way would reset them, and ab then
// loses track of its connections and stalls.
TEST(QuotedServer, RefusedClientsThatSendLateAreNotReset) {
  SimSource sim;
  ServerOptions o;
  o.max_connections = 1;
  o.timeout = std::chrono::seconds(60);
  RunningServer server(sim, o, false);
  Connection holder(server.Port());
  ASSERT_TRUE(holder.ok());
  std::vector<std::unique_ptr<Connection>> clients;
  for (int i = 0; i < 200; ++i) {  // more than the 64 refused it waits for at once
    clients.push_back(std::make_unique<Connection>(server.Port()));
    ASSERT_TRUE(clients.back()->ok());
  }
  server.Start();
  int clean = 0;
  for (auto& c : clients) {
    pollfd p{c->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the 503 comes before the request";
    ASSERT_TRUE(c->Send(ticker_request("IBM")));
    const auto r = parse_response(c->ReadAll(10000));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    // A reset after the server's end of stream still reads as an end, but
    // the socket holds the error (poll says POLLERR, which ab acts on).
    int error = 0;
    socklen_t size = sizeof error;
    ASSERT_EQ(getsockopt(c->fd(), SOL_SOCKET, SO_ERROR, &error, &size), 0);
    clean += c->LastEnd() == Connection::End::kClosed && error == 0;
    c.reset();
  }
  EXPECT_EQ(clean, 200) << "the others were reset";
}
