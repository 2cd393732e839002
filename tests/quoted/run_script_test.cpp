// scripts/run.sh, in a copy of the scripts folder whose deps.sh and
// build.sh are stand-ins that note what they were asked for: the build
// holds the real zentavo-quoted and a small script in the ticker's place
// that reports what it was given.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Child.h"
#include "Client.h"
#include "FakeServices.h"
#include "FakeUpstream.h"

using namespace quoted_test;
namespace fs = std::filesystem;

namespace {

const char kFakeTicker[] = R"SH(#!/bin/bash
echo "program: $(basename "$0")"
echo "args: $*"
echo "host: $ZENTAVO_QUOTE_HOST"
echo "symbols: $(wc -w < "$(dirname "$0")/myquotes.txt")"
page=$(curl -s --max-time 5 "http://$ZENTAVO_QUOTE_HOST/quote.dll?mode=stock&symbol=IBM")
echo "labels: $(grep -c -e 'Last Sale:' -e 'Net Change:' -e 'Volume:' <<<"$page")"
echo "title: $(grep -o '<title>[^<]*' <<<"$page")"
if [ "${FAKE_TICKER_WAITS:-}" = 1 ]; then
  trap 'echo "quit on TERM"; exit 0' TERM
  echo waiting
  while :; do sleep 0.05; done
fi
exit 3
)SH";

class QuotedRunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zentavo-run-XXXXXX";
    fTop = mkdtemp(name);
    fs::create_directories(fTop + "/scripts");
    fs::copy_file(std::string(ZENTAVO_SOURCE_DIR) + "/scripts/run.sh", fTop + "/scripts/run.sh");
    fs::create_directories(fTop + "/dist");
    fs::copy_file(std::string(ZENTAVO_SOURCE_DIR) + "/dist/myquotes.txt", fTop + "/dist/myquotes.txt");
    Write("scripts/deps.sh", "#!/bin/bash\necho deps \"$@\" >> \"$(dirname \"$0\")/../calls\"\n");
    Write("scripts/build.sh",
          "#!/bin/bash\nset -e\nb=\"$(dirname \"$0\")/../build\"\nmkdir -p \"$b\"\n"
          "echo \"build [$ZENTAVO_BUILD_TARGETS] [$ZENTAVO_CMAKE_ARGS]\" >> \"$b/../calls\"\n"
          "cp '" + built_program("zentavo-quoted") + "' \"$b/zentavo-quoted\"\n"
          "cp \"$b/../fake-ticker\" \"$b/zentavo\"\ncp \"$b/../fake-ticker\" \"$b/zentavo-pulse\"\n");
    Write("fake-ticker", kFakeTicker);
  }
  void TearDown() override { fs::remove_all(fTop); }

  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(fTop + "/" + rel) << text;
    chmod((fTop + "/" + rel).c_str(), 0755);
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(fTop + "/" + rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Never the real services: the demo, unless env says otherwise.
  std::unique_ptr<Child> Start(std::vector<std::string> args, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "ZENTAVO_PROGRAM", "-u", "ZENTAVO_BUILD_DIR", "-u", "STATE_DIRECTORY",
                                     "-u", "ZENTAVO_CMAKE_ARGS", "ZENTAVO_QUOTED_ARGS=--source sim",
                                     "XDG_CONFIG_HOME=" + fTop + "/config", "XDG_STATE_HOME=" + fTop + "/state"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"/bin/bash", fTop + "/scripts/run.sh"});
    argv.insert(argv.end(), args.begin(), args.end());
    // A group of its own: a test that fails half-way leaves no server or
    // ticker of the script's behind.
    return std::make_unique<Child>(argv, -1, true);
  }
  static int port_of(const std::string& out) {
    const size_t at = out.find(" from zentavo-quoted at ");
    return at == std::string::npos ? 0 : loopback_port_in(out.substr(at));
  }

  std::string fTop;
};

}  // namespace

TEST_F(QuotedRunScript, InstallsBuildsServesAndPassesOnTheTickersStatus) {
  auto run = Start({"1", "two words"});
  ASSERT_EQ(run->Wait(30000), 3);
  const std::string out = run->RestOfStdout();
  // The build and run packages only (no --test), and what an installation
  // carries (so that the install steps work after it), without tests.
  EXPECT_EQ(Read("calls"),
            "deps\nbuild [zentavo_installed] [-DZENTAVO_BUILD_TESTS=OFF -DZENTAVO_BUILD_BENCH=OFF]\n");
  EXPECT_NE(out.find("wrote a starter"), std::string::npos) << out;
  EXPECT_NE(out.find("program: zentavo\n"), std::string::npos) << out;
  EXPECT_NE(out.find("args: 1 two words\n"), std::string::npos) << out;
  const int port = port_of(out);
  ASSERT_GT(port, 0) << out;
  EXPECT_NE(out.find("host: 127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("symbols: 12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("labels: 3\n"), std::string::npos) << out;
  // The demo, asked for outright: said on the terminal and in the page's title.
  EXPECT_EQ(out.find("asking for real quotes"), std::string::npos) << out;
  EXPECT_NE(out.find("run.sh: simulated quotes (not real prices) from zentavo-quoted at"), std::string::npos) << out;
  EXPECT_NE(out.find("title: <title>IBM "), std::string::npos) << out;
  EXPECT_NE(out.find(" (simulated) - Zentavo quote server\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("does not take"), std::string::npos) << "no option was given that it does not take: " << out;
  EXPECT_NE(out.find("Ctrl+C"), std::string::npos) << out;
  EXPECT_FALSE(Connection(port).ok()) << "the server was stopped";
  EXPECT_NE(Read("build/zentavo-quoted.log").find("\" 200 "), std::string::npos);

  // An existing symbol file is left alone; the other program on request.
  Write("build/myquotes.txt", "IBM T\n");
  auto pulse = Start({}, {"ZENTAVO_PROGRAM=zentavo-pulse"});
  ASSERT_EQ(pulse->Wait(30000), 3);
  const std::string again = pulse->RestOfStdout();
  EXPECT_EQ(again.find("wrote a starter"), std::string::npos);
  EXPECT_NE(again.find("program: zentavo-pulse\n"), std::string::npos) << again;
  EXPECT_NE(again.find("symbols: 2\n"), std::string::npos) << again;
  EXPECT_EQ(Read("build/myquotes.txt"), "IBM T\n");
}

TEST_F(QuotedRunScript, ASignalToTheScriptQuitsTheTickerAndStopsTheServer) {
  auto run = Start({}, {"FAKE_TICKER_WAITS=1"});
  std::string out;
  for (int lines = 0; lines < 20; ++lines) {
    auto line = run->ReadLine(30000);
    ASSERT_TRUE(line) << out;
    out += *line + "\n";
    if (*line == "waiting") break;
  }
  const int port = port_of(out);
  ASSERT_GT(port, 0) << out;
  EXPECT_TRUE(Connection(port).ok());
  run->Signal(SIGTERM);
  ASSERT_EQ(run->Wait(10000), 0);
  EXPECT_NE(run->RestOfStdout().find("quit on TERM"), std::string::npos);
  EXPECT_FALSE(Connection(port).ok());
}

TEST_F(QuotedRunScript, RefusesAnUnknownProgram) {
  auto run = Start({}, {"ZENTAVO_PROGRAM=zentavo-fast"});
  EXPECT_EQ(run->Wait(10000), 2);
  EXPECT_NE(run->Stderr().find("zentavo-fast"), std::string::npos);
}


// By default real quotes are asked for first. With no service answering
// (here: every service's address refuses, as offline), the script moves
// its own server to the simulated market and says so where one looks.
TEST_F(QuotedRunScript, OfflineItSwitchesToTheSimulatedMarketAndSaysSo) {
  RefusingPort nobody;
  ASSERT_GT(nobody.port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(nobody.port);
  auto run = Start({}, {"ZENTAVO_QUOTED_ARGS=--yahoo-url " + url + " --twelvedata-url " + url + " --change percent",
                        "ZENTAVO_REAL_QUOTES_WAIT=2"});
  ASSERT_EQ(run->Wait(60000), 3);
  const std::string out = run->RestOfStdout();
  EXPECT_NE(out.find("run.sh: asking for real quotes"), std::string::npos) << out;
  EXPECT_NE(out.find("run.sh: no real quote service answered within 2 s"), std::string::npos) << out;
  EXPECT_NE(out.find("SIMULATED MARKET: the prices shown are made up, not real quotes"), std::string::npos) << out;
  EXPECT_NE(out.find("ZENTAVO_QUOTED_ARGS=\"--source yahoo\" bash scripts/run.sh"), std::string::npos) << out;
  EXPECT_NE(out.find("run.sh: simulated quotes (not real prices) from zentavo-quoted at"), std::string::npos) << out;
  // What of the options given the demo does not take is said, not dropped.
  EXPECT_NE(out.find("run.sh: options that the simulated market does not take, and that do nothing: --yahoo-url " +
                     url + ", --twelvedata-url " + url + ", --change percent\n"),
            std::string::npos)
      << out;
  // The ticker was started only after the switch: its quotes are the demo's.
  EXPECT_NE(out.find("labels: 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" (simulated) - Zentavo quote server\n"), std::string::npos) << out;
  EXPECT_NE(Read("build/zentavo-quoted.log").find("zentavo-quoted: simulated market"), std::string::npos)
      << Read("build/zentavo-quoted.log");
}

// A service that answers keeps the real quotes, and nothing says simulated.
TEST_F(QuotedRunScript, WhenAServiceAnswersItKeepsTheRealQuotes) {
  FakeUpstream yahoo([](const FakeRequest& r) { return yahoo_all(r); });
  RefusingPort nobody;
  auto run = Start({}, {"ZENTAVO_QUOTED_ARGS=--yahoo-url " + yahoo.Url() + " --twelvedata-url http://127.0.0.1:" +
                            std::to_string(nobody.port)});
  ASSERT_EQ(run->Wait(60000), 3);
  const std::string out = run->RestOfStdout();
  EXPECT_NE(out.find("run.sh: asking for real quotes"), std::string::npos) << out;
  EXPECT_NE(out.find("run.sh: quotes from zentavo-quoted at"), std::string::npos) << out;
  EXPECT_NE(out.find("labels: 3\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("imulated"), std::string::npos) << out;
  EXPECT_EQ(out.find("SIMULATED"), std::string::npos) << out;
  EXPECT_GT(yahoo.Count(), 0u);
}
