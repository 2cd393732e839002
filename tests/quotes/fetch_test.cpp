// The fetch against scripted servers on 127.0.0.1: how the response is
// collected (close, chunks, silence, size limit), the request on the wire,
// and the failure alerts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "FailureAlert.h"
#include "Net.h"
#include "Fetch.h"
#include "QuoteFixture.h"
#include "Request.h"
#include "ScriptedServer.h"
#include "Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDownUrl = "http://127.0.0.1/images/nc_down.gif";

std::string page_body(const std::string& val, const std::string& chg, bool down,
                      const std::string& volume) {
  std::string body = "<html><table><tr><td>Last Sale:</td><td></td><td><font><b>" + val +
                     "</b></font></td></tr><tr><td>Net Change:</td><td></td><td><font><b><i>" +
                     chg + "</i>";
  if (down) body += "<img src=\"" + kDownUrl + "\" alt=\"down\">";
  body += "</b></font></td></tr><tr><td>Volume:</td><td></td><td><font>" + volume +
          "</font></td></tr></table></html>\n";
  return body;
}

std::string response(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body;
}


double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class FetchTest : public QuoteListFixture {
 protected:
  void SetUp() override {
    fSavedResolver = set_resolver(&no_name_resolves);
    fSavedHost = quote_host();
    set_down_image_url(kDownUrl);
    set_failure_alert_handler([this](const std::string& text) { fAlerts.push_back(text); });
    make_list({"ZNTV", "OTHER"}, "1", "+2", "3");
  }
  void TearDown() override {
    set_failure_alert_handler({});
    set_fetch_silence_seconds(kSilenceSeconds);
    set_fetch_deadline_seconds(kFetchDeadlineSeconds);
    set_down_image_url("");
    set_quote_host(fSavedHost);
    set_resolver(fSavedResolver);
    QuoteListFixture::TearDown();
  }
  // Fetches list[0] from `server`; returns the seconds it took.
  double fetch_from(const ScriptedServer& server) {
    set_quote_host(server.address());
    const auto start = Clock::now();
    stock_symbol_lookup(list[0].quote, 0);
    return seconds_since(start);
  }
  void expect_record(const std::string& val, const std::string& chg, const std::string& volume) {
    EXPECT_EQ(list[0].val, val);
    EXPECT_EQ(list[0].chg, chg);
    EXPECT_EQ(list[0].volume, volume);
    // The other record is never touched.
    EXPECT_EQ(list[1].val, "1");
    EXPECT_EQ(list[1].chg, "+2");
    EXPECT_EQ(list[1].volume, "3");
  }

  std::vector<std::string> fAlerts;
  std::string fSavedHost;
  resolver_func fSavedResolver = nullptr;
};

TEST_F(FetchTest, WholePageThenCloseIsScrapedWithoutWaiting) {
  ScriptedServer server({Step::send(response(page_body("41 1/4", "5/8", true, "1,234,500"))),
                         Step::close()});
  const double took = fetch_from(server);
  expect_record("41 1/4", "-5/8", "1,234,500");
  EXPECT_TRUE(fAlerts.empty());
  // The close, not the silence limit, ended the receive loop.
  EXPECT_LT(took, kSilenceSeconds);

  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request,
            "GET /quote.dll?mode=stock&symbol=ZNTV&symbol=&symbol=&symbol=&symbol=&symbol="
            "&symbol=&symbol=&symbol=&symbol=&multi.x=95&multi.y=10 HTTP/1.0\r\n\r\n");
  EXPECT_EQ(request.size(), 140u + 4u);
}

TEST_F(FetchTest, ChunksOfAnySizeAreAssembledInOrder) {
  const std::string whole = response(page_body("12.5", "0.25", false, "1,000"));
  const size_t split = whole.find("Net Change:") + 5;  // inside the label
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  std::vector<Case> cases = {
      {"one_byte_chunks", one_byte_steps(whole)},
      {"label_split_across_chunks",
       {Step::send(whole.substr(0, split)), Step::pause(100), Step::send(whole.substr(split))}},
      {"server_keeps_the_connection_open_between_chunks",
       {Step::send(whole.substr(0, 10)), Step::pause(50), Step::send(whole.substr(10, 150)),
        Step::pause(50), Step::send(whole.substr(160))}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_list({"ZNTV", "OTHER"}, "1", "+2", "3");
    c.steps.push_back(Step::close());
    ScriptedServer server(c.steps);
    fetch_from(server);
    expect_record("12.5", "+0.25", "1,000");
  }
  EXPECT_TRUE(fAlerts.empty());
}

TEST_F(FetchTest, SilenceIsCountedAfreshBeforeEveryReceive) {
  // Gaps shorter than the limit, adding up to more than it.
  set_fetch_silence_seconds(1);
  const std::string whole = response(page_body("7", "1", true, "99"));
  const size_t third = whole.size() / 3;
  ScriptedServer server({Step::send(whole.substr(0, third)), Step::pause(600),
                         Step::send(whole.substr(third, third)), Step::pause(600),
                         Step::send(whole.substr(2 * third)), Step::close()});
  fetch_from(server);
  expect_record("7", "-1", "99");
}

TEST_F(FetchTest, SilentServerLeavesTheRecordAndRaisesNoAlert) {
  set_fetch_silence_seconds(1);
  ScriptedServer server({Step::hold()});
  const double took = fetch_from(server);
  EXPECT_GE(took, 1.0);
  expect_record("1", "+2", "3");
  EXPECT_TRUE(fAlerts.empty());
  // The fetch closed its end after giving up.
  EXPECT_TRUE(server.wait_for_peer_closes(1, 5000));
}

TEST_F(FetchTest, SilentServerIsGivenFifteenSeconds) {
  ScriptedServer server({Step::hold()});
  const double took = fetch_from(server);
  EXPECT_GE(took, 15.0);
  expect_record("1", "+2", "3");
  EXPECT_TRUE(fAlerts.empty());
}

TEST_F(FetchTest, PartOfAPageThenSilenceStoresTheLabelsThatCame) {
  set_fetch_silence_seconds(1);
  const std::string whole = response(page_body("41", "3/4", true, "500"));
  const std::string part = whole.substr(0, whole.find("Volume:"));
  ScriptedServer server({Step::send(part), Step::hold()});
  const double took = fetch_from(server);
  EXPECT_GE(took, 1.0);
  expect_record("41", "-3/4", "3");
  EXPECT_TRUE(fAlerts.empty());
}

// Servers that never fall silent for the silence limit: the deadline ends
// the fetch and what came by then is scraped.
struct TrickleCase {
  const char* name;
  int pause_ms;       // between two sends
  bool header_lines;  // header lines before the page, else bytes in its middle
  std::string val, chg;  // the record afterwards (its volume never comes)
};
void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.name; }

class FetchDeadlineTest : public FetchTest, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(FetchDeadlineTest, TricklingServerIsCutOffAtTheDeadline) {
  const TrickleCase& c = GetParam();
  set_fetch_deadline_seconds(2);
  const std::string body = page_body("41", "3/4", true, "500");
  const size_t volume = body.find("Volume:");
  // What comes first, a trickle that would last a minute, then the rest.
  std::vector<Step> steps;
  steps.push_back(Step::send(c.header_lines ? "HTTP/1.0 200 OK\r\n"
                                            : response(body.substr(0, volume))));
  for (int ms = 0; ms < 60000; ms += c.pause_ms) {
    steps.push_back(Step::pause(c.pause_ms));
    steps.push_back(Step::send(c.header_lines ? "X-Pad: " + std::to_string(ms) + "\r\n" : "x"));
  }
  steps.push_back(Step::send(c.header_lines ? "\r\n" + body : body.substr(volume)));
  steps.push_back(Step::close());
  ScriptedServer server(steps);

  const double took = fetch_from(server);
  EXPECT_GE(took, 2.0);
  // Well before the trickle's end, and before the silence limit could
  // have ended it.
  EXPECT_LT(took, kSilenceSeconds);
  expect_record(c.val, c.chg, "3");
  EXPECT_TRUE(fAlerts.empty());
  // The fetch closed the connection itself.
  EXPECT_TRUE(server.wait_for_peer_closes(1, 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Trickles, FetchDeadlineTest,
    ::testing::Values(TrickleCase{"a_byte_every_100ms_after_two_labels", 100, false, "41", "-3/4"},
                      TrickleCase{"a_header_line_every_1500ms", 1500, true, "1", "+2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A listener whose one-place accept queue is taken: the kernel drops the
// next SYN, so a connect to it is never answered.
class UnansweredListener {
 public:
  UnansweredListener() {
    fListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fListener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fListener, 0), 0);
    socklen_t len = sizeof a;
    getsockname(fListener, reinterpret_cast<sockaddr*>(&a), &len);
    fAddress = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    fFiller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fFiller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~UnansweredListener() {
    close(fFiller);
    close(fListener);
  }
  const std::string& address() const { return fAddress; }

 private:
  int fListener = -1, fFiller = -1;
  std::string fAddress;
};

TEST_F(FetchTest, AConnectNeverAnsweredEndsAtTheDeadline) {
  set_fetch_deadline_seconds(2);
  UnansweredListener listener;
  set_quote_host(listener.address());
  const auto start = Clock::now();
  stock_symbol_lookup(list[0].quote, 0);
  const double took = seconds_since(start);
  EXPECT_GE(took, 1.5);
  EXPECT_LT(took, 30.0) << "the kernel's own connect timeout is minutes";
  EXPECT_EQ(fAlerts, std::vector<std::string>{"Failed to connect\n"});
  expect_record("1", "+2", "3");
}

// A resolver that answers only once the test lets it, like a name server
// that never replies.
struct HeldResolver {
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool released = false;
  static inline int calls = 0, finished = 0;
  static bool Resolve(const char*, in_addr* out) {
    std::unique_lock<std::mutex> hold(m);
    ++calls;
    cv.wait_for(hold, std::chrono::seconds(120), [] { return released; });
    out->s_addr = htonl(INADDR_LOOPBACK);
    ++finished;
    cv.notify_all();
    return true;
  }
  // Lets the lookups end and waits for them, so that none outlives the test.
  static void Release() {
    std::unique_lock<std::mutex> hold(m);
    released = true;
    cv.notify_all();
    cv.wait_for(hold, std::chrono::seconds(60), [] { return finished == calls; });
  }
};

TEST_F(FetchTest, ALookupThatIsNeverAnsweredEndsAtTheDeadlineAndIsAskedOnce) {
  set_fetch_deadline_seconds(1);
  set_resolver(&HeldResolver::Resolve);
  set_quote_host("held.example.invalid:8080");
  // Each fetch of a cycle meets the same unanswered lookup: each ends at its
  // own deadline, and the resolver is asked once for all of them.
  for (int fetch = 0; fetch < 3; ++fetch) {
    const auto start = Clock::now();
    stock_symbol_lookup(list[0].quote, 0);
    const double took = seconds_since(start);
    EXPECT_GE(took, 0.9) << fetch;
    EXPECT_LT(took, 30.0) << fetch << ": the lookup is held for minutes";
  }
  {
    std::lock_guard<std::mutex> hold(HeldResolver::m);
    EXPECT_EQ(HeldResolver::calls, 1);
    EXPECT_EQ(HeldResolver::finished, 0) << "the fetches did not wait for the lookup";
  }
  EXPECT_EQ(fAlerts, std::vector<std::string>(3, "Cannot resolve held.example.invalid:8080\n"));
  expect_record("1", "+2", "3");
  HeldResolver::Release();
}

TEST_F(FetchTest, EmptyResponseChangesNothing) {
  ScriptedServer server({Step::close()});
  fetch_from(server);
  expect_record("1", "+2", "3");
  EXPECT_TRUE(fAlerts.empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FetchTest, ANulByteEndsThePage) {
  const std::string page = "Last Sale:<1><2><3><4><5><6>12<" + std::string(1, '\0') +
                           "Volume:<1><2><3><4><5>99<";
  ScriptedServer server({Step::send(page), Step::close()});
  fetch_from(server);
  expect_record("12", "+2", "3");
}

TEST_F(FetchTest, OnlyTheFirst256KiBAreScraped) {
  // Last sale well inside the limit; the net change's value runs across
  // it (cut short: kept); the volume label lies beyond it (never seen).
  std::string head = response("<html>Last Sale:<1><2><3><4><5><6>41<");
  const std::string change = "Net Change:<1><2><3><4><5><6><7>5/8";
  std::string filler(kResponseBufferSize - head.size() - change.size() + 1, 'x');
  std::string big = head + filler + change + "</i>" + std::string(50000, 'y') +
                    "Volume:<1><2><3><4><5>77</font>" + std::string(10000, 'z');
  ASSERT_GT(big.size(), kResponseBufferSize + 40000);
  ASSERT_EQ(big.find("</i>"), kResponseBufferSize + 1);

  // No close from the server: only the fetch's own close ends the exchange.
  ScriptedServer server({Step::send(big)});
  const auto sockets_before = open_sockets();
  const double took = fetch_from(server);
  EXPECT_EQ(list[0].val, "41");
  EXPECT_EQ(list[0].chg, "+2");
  EXPECT_EQ(list[0].volume, "3");
  EXPECT_LT(took, kSilenceSeconds);
  // The connection is closed once the buffer is full.
  EXPECT_TRUE(server.wait_for_peer_closes(1, 5000));
  EXPECT_EQ(open_sockets(), sockets_before);
}

TEST_F(FetchTest, UnsafeSymbolBytesArriveEncoded) {
  ScriptedServer server({Step::send(response(page_body("1.5", "0", false, "10"))),
                         Step::close()});
  set_quote_host(server.address());
  make_list({"A B&symbol=X\r\nHost: evil", "OTHER"}, "1", "+2", "3");
  stock_symbol_lookup(list[0].quote, 0);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], build_quote_request("A B&symbol=X\r\nHost: evil"));
  EXPECT_NE(server.requests()[0].find("symbol=A%20B%26symbol%3DX%0D%0AHost:%20evil&symbol=&"),
            std::string::npos);
  EXPECT_EQ(list[0].val, "1.5");
}

struct FailureCase {
  const char* name;
  std::string host;  // quote_host setting; "{refused}" gets a closed port
  std::string alert;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FetchFailureTest : public FetchTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FetchFailureTest, AlertsAndLeavesTheRecord) {
  std::string host = GetParam().host;
  std::string alert = GetParam().alert;
  if (host == "{refused}") host = "127.0.0.1:" + std::to_string(unused_loopback_port());
  if (alert.find("{host}") != std::string::npos) alert.replace(alert.find("{host}"), 6, host);

  set_quote_host(host);
  const auto sockets_before = open_sockets();
  stock_symbol_lookup(list[0].quote, 0);
  EXPECT_EQ(fAlerts, std::vector<std::string>{alert});
  expect_record("1", "+2", "3");
  // The socket made before the failure is closed again.
  EXPECT_EQ(open_sockets(), sockets_before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FetchFailureTest,
    ::testing::Values(FailureCase{"refused", "{refused}", "Failed to connect\n"},
                      FailureCase{"unresolvable", "quotes.invalid", "Cannot resolve {host}\n"},
                      FailureCase{"unresolvable_with_port", "no-such-host.invalid:47380",
                                  "Cannot resolve {host}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchTest, HasTcpDataComeIn) {
  set_fetch_silence_seconds(1);
  ScriptedServer server({Step::pause(1500), Step::send("x"), Step::hold()});
  set_quote_host(server.address());
  // Drive one connection by hand through the public pieces: a connection
  // made with the fetch's own request, then the readiness rule.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = build_quote_request("ZNTV");
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));

  const auto start = Clock::now();
  EXPECT_FALSE(has_tcp_data_come_in(fd, 1));  // nothing within one second
  EXPECT_GE(seconds_since(start), 1.0);
  EXPECT_TRUE(has_tcp_data_come_in(fd, 2));  // the byte comes at 1.5 s
  char c = 0;
  EXPECT_EQ(::recv(fd, &c, 1, 0), 1);
  EXPECT_EQ(c, 'x');
  server.release();  // the server then waits for our close
  ::shutdown(fd, SHUT_WR);
  EXPECT_TRUE(server.wait_for_peer_closes(1, 5000));
  ::close(fd);
  // A wait that fails (here on a descriptor that is not open) counts as
  // readable, so that the receive which follows fails and ends the loop.
  const int unused_fd = 1000;
  ASSERT_EQ(fcntl(unused_fd, F_GETFD), -1);
  EXPECT_TRUE(has_tcp_data_come_in(unused_fd, 1));
}

}  // namespace
