// The installed ticker starting its installation's quote server where
// nothing answers at the installation's address: quotes appear, two
// tickers started together start one server, a ticker's quit leaves the
// server running (to its idle exit), and a quote host the user set starts
// nothing.
//
// The installation's address is a fixed loopback port, so each test runs
// in network and process namespaces of its own (unshare): the port is the
// test's, and the server the ticker starts, detached as it is, ends with
// the namespace. The X server is reached through its socket file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Harness.h"
#include "Installed.h"

using namespace e2e;
using namespace install_test;
namespace fs = std::filesystem;

namespace {

bool can_make_namespaces() {
  int status = -1;
  sh("unshare --map-root-user --net --pid --fork --kill-child --mount-proc sh -c 'ip link set lo up' 2>/dev/null",
     &status);
  return status == 0;
}

class TickerStartsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "needs an X display (run under scripts/xsession.sh)";
    if (!can_make_namespaces()) GTEST_SKIP() << "no network and process namespaces can be made here";
    installed_ = std::make_unique<Installed>();
    char tmpl[] = "/tmp/zentavo-start-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ + "/home");
    fs::create_directories(dir_ + "/runtime");
    fs::permissions(dir_ + "/runtime", fs::perms::owner_all);
    // Fixed quotes, through the installation's own settings file for its server.
    std::ofstream(dir_ + "/quotes.csv") << kFixedQuotes;
    fs::create_directories(installed_->Path("etc/zentavo"));
    std::ofstream(installed_->Path("etc/zentavo/zentavo-quoted.conf")) << "source = file:" << dir_ << "/quotes.csv\n";
    env_ = {{"HOME", dir_ + "/home"},
            {"XDG_CONFIG_HOME", dir_ + "/config"},
            {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
            {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}};
  }
  void TearDown() override {
    script_.reset();
    installed_.reset();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Runs `body` in the namespaces, after `tickers` installed tickers have
  // been started at once with `ticker_env` (shell assignments), each in a
  // session of its own as from a terminal; the body starts once the test
  // touches "quit", after SIGTERM has gone to each ticker's whole process
  // group (as a terminal's signals go) and the tickers have ended.
  void Run(int tickers, const std::string& ticker_env, const std::string& body) {
    std::ostringstream script;
    script << "ip link set lo up || exit 97\n"
           << "cd '" << dir_ << "'\n"
           << "pids=\n"
           << "for i in $(seq " << tickers << "); do\n"
           // Several tickers on one display on purpose: each would leave at
           // once beside the first otherwise.
           << "  setsid env -u ZENTAVO_QUOTE_HOST -u ZENTAVO_DOWN_IMAGE_URL ZENTAVO_ALLOW_SEVERAL=1 "
           << ticker_env << " '"
           << installed_->Path("bin/zentavo") << "' 1 >ticker$i.out 2>&1 &\n"
           << "  pids=\"$pids $!\"\n"
           << "done\n"
           << "i=0; until [ -e quit ]; do i=$((i+1)); [ $i -gt 1200 ] && break; sleep 0.05; done\n"
           << "for p in $pids; do kill -TERM -$p 2>/dev/null; done\n"
           << "for p in $pids; do\n"
           << "  i=0; while kill -0 $p 2>/dev/null && [ $i -lt 100 ]; do i=$((i+1)); sleep 0.05; done\n"
           << "  kill -0 $p 2>/dev/null && { echo \"ticker $p did not quit\"; kill -KILL $p; }\n"
           << "done\n"
           << body;
    script_ = std::make_unique<Child>(
        std::vector<std::string>{"unshare", "--map-root-user", "--net", "--pid", "--fork", "--kill-child",
                                 "--mount-proc", "sh", "-c", script.str()},
        env_, true);
  }
  // Lets the script go on, and its output once it has ended.
  std::string Finish() {
    std::ofstream(dir_ + "/quit") << "";
    auto status = script_->Wait(60000);
    const std::string out = script_->Drain();
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  // What the body reports about the servers in the namespace.
  static constexpr const char* kReport =
      "sleep 0.5\n"
      "echo \"servers: $(pgrep -c -x zentavo-quoted)\"\n"
      "for p in $(pgrep -x zentavo-quoted); do echo \"command: $(tr '\\0' ' ' </proc/$p/cmdline)\"; done\n"
      "echo \"answers: $(curl -s --max-time 5 'http://127.0.0.1:47380/quote.dll?mode=stock&symbol=IBM' | "
      "grep -c 'Last Sale:')\"\n"
      "echo \"started: $(cat runtime/zentavo-quoted.log 2>/dev/null | grep -c 'zentavo-quoted: quotes from')\"\n"
      "echo \"refused: $(cat runtime/zentavo-quoted.log 2>/dev/null | grep -c 'cannot listen')\"\n";

  std::unique_ptr<Installed> installed_;
  std::string dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Child> script_;
};

// The strip of a ticker, once it sits at the bottom edge.
Geometry strip_of(const std::string& id) {
  const Geometry root = root_geometry();
  Geometry strip;
  for (int i = 0; i < 120; ++i, sleep_ms(25)) {
    if (auto g = window_geometry(id)) strip = *g;
    if (strip.y == root.height - 51) break;
  }
  return strip;
}

}  // namespace

TEST_F(TickerStartsServer, NothingListeningTheTickerStartsItAndItsQuitLeavesItRunning) {
  Run(1, "", kReport);
  auto id = find_window("^Zentavo$", 15000);
  ASSERT_TRUE(id.has_value()) << "the strip did not appear: " << script_->Drain();
  const QuoteColours c = wait_for_quote_colours(strip_of(*id));
  EXPECT_GT(c.green, 20) << "rises from the started server";
  EXPECT_GT(c.red, 20) << "falls, their arrows at the address the ticker expects";
  EXPECT_TRUE(find_windows("^ERROR$").empty()) << "no fetch failed";

  const std::string out = Finish();
  // The ticker has quit; the server it started is still there and serving.
  EXPECT_NE(out.find("servers: 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("answers: 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("started: 1\n"), std::string::npos) << out;
  // On the installation's address, with its idle exit, and no user's key.
  EXPECT_NE(out.find("command: " + installed_->Path("bin/zentavo-quoted") +
                     " --listen 127.0.0.1:47380 --idle-exit 10 --no-user-key --quiet \n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("did not quit"), std::string::npos) << out;
}

TEST_F(TickerStartsServer, TwoTickersStartedTogetherStartOneServer) {
  Run(2, "", kReport);
  std::vector<std::string> strips;
  for (int i = 0; i < 300 && strips.size() < 2; ++i, sleep_ms(50)) strips = find_windows("^Zentavo$");
  ASSERT_EQ(strips.size(), 2u) << script_->Drain();
  // Where a window manager puts two docks at one edge is its own affair:
  // the quotes are looked for on the whole screen.
  const Geometry root = root_geometry();
  const QuoteColours c = wait_for_quote_colours(Geometry{0, 0, root.width, root.height});
  EXPECT_GT(c.green, 20);
  EXPECT_GT(c.red, 20);
  EXPECT_TRUE(find_windows("^ERROR$").empty()) << "neither ticker failed to fetch";

  const std::string out = Finish();
  EXPECT_NE(out.find("started: 1\n"), std::string::npos) << "one server started: " << out;
  EXPECT_NE(out.find("refused: 0\n"), std::string::npos) << "and no second one tried: " << out;
  EXPECT_NE(out.find("servers: 1\n"), std::string::npos) << out;
}

// A quote host of the user's own, elsewhere or on another loopback port, in
// the environment or in the user's settings file: the fetch fails as it
// always has, and no server is started.
TEST_F(TickerStartsServer, AQuoteHostTheUserSetStartsNothing) {
  struct Case {
    const char* name;
    std::string ticker_env;  // shell assignments
    std::string user_setting;  // the user's zentavo.conf
  } cases[] = {
      {"remote host in the environment", "ZENTAVO_QUOTE_HOST=192.0.2.1:47380", ""},
      {"another loopback port in the user's file", "", "quote_host = 127.0.0.1:47381\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ + "/quit");
    fs::remove_all(dir_ + "/config");
    if (!c.user_setting.empty()) {
      fs::create_directories(dir_ + "/config/zentavo");
      std::ofstream(dir_ + "/config/zentavo/zentavo.conf") << c.user_setting;
      std::ofstream(dir_ + "/config/zentavo/myquotes.txt") << "IBM\n";
    }
    Run(1, c.ticker_env, kReport);
    auto alert = find_window("^ERROR$", 20000);
    EXPECT_TRUE(alert.has_value()) << "the fetch failed as before: " << script_->Drain();
    const std::string out = Finish();
    EXPECT_NE(out.find("servers: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("answers: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("started: 0\n"), std::string::npos) << out;
    for (int i = 0; i < 100 && !find_windows("^ERROR$").empty(); ++i) sleep_ms(50);
  }
}

// A user's settings file from an earlier version names its quote server's
// address, 127.0.0.1:8080: where nothing answers there, the installation's
// address stands instead, and the ticker says so.
TEST_F(TickerStartsServer, TheEarlierVersionsAddressGivesWayToTheInstallations) {
  fs::create_directories(dir_ + "/config/zentavo");
  std::ofstream(dir_ + "/config/zentavo/zentavo.conf") << "quote_host = 127.0.0.1:8080\n";
  Run(1, "", kReport + std::string("cat ticker1.out\n"));
  auto id = find_window("^Zentavo$", 15000);
  ASSERT_TRUE(id.has_value()) << "the strip did not appear: " << script_->Drain();
  const QuoteColours c = wait_for_quote_colours(strip_of(*id));
  EXPECT_GT(c.green, 20);
  EXPECT_GT(c.red, 20);
  EXPECT_TRUE(find_windows("^ERROR$").empty()) << "no fetch failed";
  const std::string out = Finish();
  EXPECT_NE(out.find("started: 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("nothing answers at 127.0.0.1:8080, where an earlier version's quote server was; using the "
                     "installation's 127.0.0.1:47380"),
            std::string::npos)
      << out;
}
