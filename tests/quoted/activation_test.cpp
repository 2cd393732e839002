// zentavo-quoted started as systemd's socket activation starts it (the
// listening socket as descriptor 3, LISTEN_FDS and LISTEN_PID set), and
// its idle exit: an open connection keeps it up, and a connection that
// comes after it stopped waits on the socket for the next server.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Child.h"
#include "Client.h"
#include "PageFields.h"

using namespace quoted_test;
using namespace std::chrono_literals;

namespace {

// A socket on 127.0.0.1 with a free port, listening when asked.
struct Socket {
  explicit Socket(int type = SOCK_STREAM, bool listening = true) {
    fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && (!listening || listen(fd, 16) == 0) &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~Socket() { close(fd); }
  int fd = -1, port = 0;
};

// The server as systemd starts it: LISTEN_PID is the shell's own pid,
// which exec keeps.
std::unique_ptr<Child> activated(int fd, std::vector<std::string> args) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\"",
                                   built_program("zentavo-quoted")};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<Child>(argv, fd);
}

}  // namespace

TEST(QuotedActivation, ServesOnTheSocketHandedOver) {
  Socket handed;
  ASSERT_GT(handed.port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(handed.port);
  // --listen names a port that is not the socket's: the handed socket wins.
  auto server = activated(handed.fd, {"--listen", "127.0.0.1:1", "--source", "sim", "-q"});
  // One line says where it serves, and says it first.
  ASSERT_EQ(server->ReadLine(10000).value_or(""), "serving on the socket systemd handed over, " + address);
  const std::string page = round_trip(handed.port, ticker_request("IBM"));
  EXPECT_NE(page.find("Last Sale:"), std::string::npos) << page;
  EXPECT_EQ(page.find("http://"), std::string::npos) << "the arrows' addresses are their paths alone";
  server->Signal(SIGTERM);
  ASSERT_EQ(server->Wait(10000), 0);
  EXPECT_EQ(server->Stderr().find("serving on"), std::string::npos) << server->Stderr();
  EXPECT_EQ(server->Stderr().find("listening on"), std::string::npos) << server->Stderr();
}

TEST(QuotedActivation, ASocketThatIsNotAListeningTcpSocketIsRefused) {
  Socket datagram(SOCK_DGRAM, false), idle(SOCK_STREAM, false);
  for (int fd : {datagram.fd, idle.fd}) {
    auto server = activated(fd, {"--source", "sim", "-q"});
    EXPECT_EQ(server->Wait(10000), 1);
    EXPECT_NE(server->Stderr().find("not a listening TCP socket"), std::string::npos) << server->Stderr();
    EXPECT_EQ(server->RestOfStdout(), "");
  }
}

// Idle 3 s. A connection held open for twice that keeps the server up; once
// it ends, the server stops by itself, with status 0 and a line that says
// why. A client that comes then waits in the socket's queue, and the next
// server started on the socket answers it: nothing is lost.
TEST(QuotedActivation, IdleExitWaitsForOpenConnectionsAndLosesNone) {
  Socket handed;
  ASSERT_GT(handed.port, 0);
  auto server = activated(handed.fd, {"--source", "sim", "-q", "--idle-exit", "0.05", "--timeout", "60"});
  ASSERT_TRUE(server->ReadLine(10000));
  {
    Connection open(handed.port);
    ASSERT_TRUE(open.ok());
    EXPECT_FALSE(server->Wait(6000)) << "stopped with a connection open: " << server->Stderr();
  }
  const auto status = server->Wait(60000);
  ASSERT_TRUE(status) << "no idle exit";
  EXPECT_EQ(*status, 0);
  EXPECT_NE(server->Stderr().find("zentavo-quoted: no request for 0.05 minutes: stopping"), std::string::npos)
      << server->Stderr();

  Connection waiting(handed.port);
  ASSERT_TRUE(waiting.ok()) << "the socket outlives the server";
  ASSERT_TRUE(waiting.Send(ticker_request("IBM")));
  auto next = activated(handed.fd, {"--source", "sim", "-q"});
  EXPECT_NE(waiting.ReadAll(10000).find("Last Sale:"), std::string::npos);
}

// Without socket activation the idle exit works the same for a server
// that bound its own address.
TEST(QuotedActivation, AServerThatBoundItsOwnAddressStopsWhenIdleToo) {
  Child server({built_program("zentavo-quoted"), "--listen", "127.0.0.1:0", "--source", "sim", "-q",
                "--idle-exit", "0.02"});
  const int port = loopback_port_in(server.ReadLine(10000).value_or(""));
  ASSERT_GT(port, 0);
  EXPECT_NE(round_trip(port, ticker_request("IBM")).find("200 OK"), std::string::npos);
  EXPECT_EQ(server.Wait(60000), 0);
  EXPECT_FALSE(Connection(port).ok()) << "its own socket goes with it";
}

// A start on the socket that fails as its settings say (a wrong line, a
// settings file or a quote file it cannot read) does not leave at once:
// what waits on the socket, and what comes for a few seconds, gets pages
// that say why (the last sale "broken", the page the cause), then the
// server leaves with 78, which the unit does not restart. Once the cause is
// gone, the next start on the same socket serves quotes.
TEST(QuotedActivation, AStartThatFailsSaysWhyForAWhileAndTheNextStartServes) {
  char tmpl[] = "/tmp/zentavo-activation-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, conf = dir + "/zentavo-quoted.conf", csv = dir + "/quotes.csv";
  struct Case {
    const char* name;
    std::string settings;  // written to conf; empty: none there
    std::vector<std::string> args;
    std::string cause;   // on the page and in the log (no ':', which the page escapes)
    std::string fixed;   // the settings once it is gone; the quote file is written too
  } cases[] = {
      {"a wrong settings line", "source = file:" + csv + "\nidle-exit = ten\n", {"--config", conf},
       "idle-exit", "source = file:" + csv + "\n"},
      {"no settings file where one is named", "", {"--config", conf}, "cannot read the settings file",
       "source = file:" + csv + "\n"},
      {"a quote file that is not there", "source = file:" + csv + "\n", {"--config", conf},
       "No such file or directory", "source = file:" + csv + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(conf);
    std::filesystem::remove(csv);
    if (!c.settings.empty()) std::ofstream(conf) << c.settings;
    Socket handed;
    ASSERT_GT(handed.port, 0);
    Connection waiting(handed.port);  // came before the server started
    ASSERT_TRUE(waiting.ok());
    ASSERT_TRUE(waiting.Send(ticker_request("IBM")));
    auto server = activated(handed.fd, c.args);
    const std::string first = waiting.ReadAll(10000);
    EXPECT_EQ(page_reason(first), quoted::Reason::kBroken) << first;
    EXPECT_NE(first.find(c.cause), std::string::npos) << first;
    EXPECT_EQ(page_reason(round_trip(handed.port, ticker_request("AAPL"))), quoted::Reason::kBroken)
        << "one that comes meanwhile";
    EXPECT_EQ(server->Wait(20000), 78);
    const std::string log = server->Stderr();
    EXPECT_NE(log.find("zentavo-quoted: cannot start: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.cause), std::string::npos) << log;

    std::ofstream(conf) << c.fixed;
    std::ofstream(csv) << "symbol,last,change,volume\nIBM,141.25,+1.50,3204100\n";
    Connection next(handed.port);
    ASSERT_TRUE(next.ok()) << "the socket still takes connections";
    ASSERT_TRUE(next.Send(ticker_request("IBM")));
    auto fresh = activated(handed.fd, c.args);
    const std::string page = next.ReadAll(10000);
    EXPECT_EQ(page_last_sale(page).value_or(""), "141.25") << page;
  }
  std::filesystem::remove_all(dir);
}
