// zentavo-quoted as users and scripts start it: its command line, the
// address line, curl as a client, the log and the signals that stop it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Child.h"
#include "Client.h"
#include "TickerTarget.h"

using namespace quoted_test;

namespace {

const std::string kTickerPath = ticker_target("IBM");

// The program started on a free loopback port, its address read back;
// the simulated market unless extra names another source.
struct Started {
  explicit Started(std::vector<std::string> extra) {
    std::vector<std::string> argv = {built_program("zentavo-quoted"), "--listen", "127.0.0.1:0", "--source", "sim"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child = std::make_unique<Child>(argv);
    line = child->ReadLine(10000).value_or("");
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) == 0 && loopback_port_in(line) > 0 &&
        line == prefix + std::to_string(loopback_port_in(line))) {
      port = loopback_port_in(line);
      address = "127.0.0.1:" + std::to_string(port);
    }
  }
  std::unique_ptr<Child> child;
  std::string line, address;
  int port = 0;
};

struct TempDir {
  TempDir() {
    char name[] = "/tmp/zentavo-quoted-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

}  // namespace

TEST(QuotedProgram, ServesCurlOverHttp10And11AndTheArrow) {
  Started s({});
  ASSERT_GT(s.port, 0) << "first line: " << s.line;
  const std::string url = "http://" + s.address;

  const std::string one_oh = shell_output("curl -s -i --max-time 10 --http1.0 '" + url + kTickerPath + "'");
  EXPECT_EQ(one_oh.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << one_oh.substr(0, 300);
  EXPECT_NE(one_oh.find("Last Sale:"), std::string::npos);

  const std::string one_one =
      shell_output("curl -s -i --max-time 10 --http1.1 '" + url + "/quote.dll?symbol=msft'");
  EXPECT_EQ(one_one.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << one_one.substr(0, 300);
  EXPECT_NE(one_one.find("Connection: close\r\n"), std::string::npos);
  EXPECT_NE(one_one.find("<h1>MSFT</h1>"), std::string::npos);

  TempDir dir;
  const std::string gif = dir.path + "/nc_down.gif";
  const std::string code = shell_output("curl -s -o '" + gif + "' -w '%{http_code} %{content_type}' --max-time 10 '" +
                                        url + "/images/nc_down.gif'");
  EXPECT_EQ(code, "200 image/gif");
  EXPECT_NE(shell_output("identify '" + gif + "'").find("GIF 11x7"), std::string::npos) << "ImageMagick reads it";

  s.child->Signal(SIGTERM);
  ASSERT_EQ(s.child->Wait(10000), 0);
  // A start-up line, then one line per request.
  const std::string err = s.child->Stderr();
  int requests = 0;
  for (size_t at = 0; (at = err.find("\" 200 ", at)) != std::string::npos; ++at) ++requests;
  EXPECT_EQ(requests, 3) << err;
}

TEST(QuotedProgram, QuietAndStoppedBySignalsWithStatusZero) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    // A limit that fits any descriptor limit: nothing is said about it.
    Started s({"-q", "--max-connections", "100"});
    ASSERT_GT(s.port, 0) << s.line;
    EXPECT_NE(round_trip(s.port, ticker_request("IBM")).find("200 OK"), std::string::npos);
    Connection silent(s.port);  // an open connection does not delay the stop
    s.child->Signal(sig);
    EXPECT_EQ(s.child->Wait(10000), 0);
    // Quiet, and still it says what it serves.
    EXPECT_EQ(s.child->Stderr(), "zentavo-quoted: simulated market (decimals): made-up prices, not real quotes; "
                                 "images at /images/ of any address the server is reached by; clients allowed: "
                                 "127.0.0.0/8, ::1\n");
    EXPECT_EQ(s.child->RestOfStdout(), "");
  }
}

// Standard error is a pipe that nobody reads (until the middle of the
// test): the log fills it, and then its own queue, and still every request
// is served, the lines that did not fit are counted where they are
// missing, and SIGTERM stops the server with the pipe still full.
TEST(QuotedProgram, ALogThatNobodyReadsHoldsUpNeitherRequestsNorTheStop) {
  Started s({});
  ASSERT_GT(s.port, 0) << s.line;
  // 3000 lines of some 220 bytes: more than the pipe and the queue hold.
  auto flood = [&] {
    for (int i = 0; i < 3000; ++i) {
      const auto r = parse_response(round_trip(s.port, ticker_request("IBM")));
      ASSERT_TRUE(r && r->status == 200) << "request " << i << " not answered";
    }
  };
  ASSERT_NO_FATAL_FAILURE(flood());
  // Read the log while asking once more, until the count of what was lost
  // appears (the next line to fit brings it).
  std::string err;
  for (int tries = 0; tries < 100 && err.find(" log lines dropped here") == std::string::npos; ++tries) {
    round_trip(s.port, ticker_request("MSFT"));
    err += s.child->ReadStderr(100);
  }
  EXPECT_NE(err.find(" log lines dropped here: the log did not keep up\n"), std::string::npos);
  EXPECT_NE(err.find("\" 200 "), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(flood());
  s.child->Signal(SIGTERM);
  EXPECT_EQ(s.child->Wait(10000), 0) << "the stop waits for the log";
}

TEST(QuotedProgram, TheArrowIsAtItsPathOnAnyAddressUnlessASiteIsGiven) {
  TempDir dir;
  const std::string csv = dir.path + "/quotes.csv";
  std::ofstream(csv) << "IBM,41 1/4,-5/8,\"1,234,500\"\n";

  // Bound to one address or to all of them (reached here by 127.0.0.1).
  for (const std::string listen : {"127.0.0.1", "0.0.0.0"}) {
    Child plain({built_program("zentavo-quoted"), "--listen", listen + ":0", "-q", "--source", "file:" + csv});
    const std::string line = plain.ReadLine(10000).value_or("");
    ASSERT_EQ(line.rfind("listening on " + listen + ":", 0), 0u) << line;
    const int port = std::stoi(line.substr(line.rfind(':') + 1));
    EXPECT_NE(round_trip(port, ticker_request("IBM")).find("<i>5/8</i><img src=\"/images/nc_down.gif\""),
              std::string::npos)
        << listen;
  }

  Started given({"-q", "--source", "file:" + csv, "--site-url", "http://quotes.example/"});
  ASSERT_GT(given.port, 0) << given.line;
  EXPECT_NE(round_trip(given.port, ticker_request("IBM"))
                .find("<i>5/8</i><img src=\"http://quotes.example/images/nc_down.gif\""),
            std::string::npos);
}

TEST(QuotedProgram, HelpVersionAndFailures) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* in_stdout;
    const char* in_stderr;
  } cases[] = {
      {{"--help"}, 0, "--source file:PATH", ""},
      {{"--version"}, 0, "zentavo-quoted ", ""},
      {{"--bogus"}, 2, "", "unknown option --bogus"},
      {{"--listen", "nowhere"}, 2, "", "--listen"},
      {{"--listen", "127.0.0.1:0", "--source", "file:/nonexistent/quotes.csv"}, 1, "", "/nonexistent/quotes.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {built_program("zentavo-quoted")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child child(argv);
    ASSERT_EQ(child.Wait(10000), c.status);
    const std::string out = child.RestOfStdout(), err = child.Stderr();
    EXPECT_NE(out.find(c.in_stdout), std::string::npos) << out;
    EXPECT_NE(err.find(c.in_stderr), std::string::npos) << err;
    if (c.status != 0) {
      EXPECT_EQ(out, "");
    }
  }
}

// Whoever holds the port, the second server says so in one line and stops,
// whether it is quiet or not, and serves nothing of its own there.
TEST(QuotedProgram, APortInUseIsOneLineAndAFailure) {
  Started first({"-q"});
  ASSERT_GT(first.port, 0);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"-q"}, std::vector<std::string>{}}) {
    std::vector<std::string> argv = {built_program("zentavo-quoted"), "--listen", first.address};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Child second(argv);
    EXPECT_EQ(second.Wait(10000), 1);
    EXPECT_EQ(second.RestOfStdout(), "") << "no \"listening on\" line";
    EXPECT_EQ(second.Stderr(), "zentavo-quoted: cannot listen on " + first.address +
                                   ": Address already in use, another program holds it (--listen picks another)\n");
  }
  EXPECT_TRUE(Connection(first.port).ok()) << "the first server goes on";
}
