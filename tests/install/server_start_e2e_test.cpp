// The installed ticker and its quote servers: where nothing answers at the
// installation's address it starts one of the user's own, quotes appear,
// two tickers started together start one server, a ticker's quit leaves the
// server running (to its idle exit), and a quote host the user set starts
// nothing; the machine's server turned on later is used at once; another
// user's server is never used; each user's symbols stay with their server.
//
// The installation's address is a fixed loopback port, so each test runs
// in network and process namespaces of its own (unshare): the port is the
// test's, and the server the ticker starts, detached as it is, ends with
// the namespace. The X server is reached through its socket file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// A ticker to start: as the test's own user (empty user) with the
// fixture's environment, or as another user with a home of its own.
struct TickerAs {
  std::string user;
  std::string home;  // that user's; its config, runtime and state folders are made in it
  std::string env;   // more shell assignments
};

class TickerStartsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "needs an X display (run under scripts/xsession.sh)";
    if (!can_make_namespaces()) GTEST_SKIP() << "no network and process namespaces can be made here";
    installed_ = std::make_unique<Installed>();
    char tmpl[] = "/tmp/zentavo-start-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Other users read the installation, the quotes and their own homes in here.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(installed_->Prefix(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir_ + "/home");
    fs::create_directories(dir_ + "/runtime");
    fs::permissions(dir_ + "/runtime", fs::perms::owner_all);
    // Fixed quotes, through the installation's own settings file for its server.
    std::ofstream(dir_ + "/quotes.csv") << kFixedQuotes;
    fs::create_directories(installed_->Path("etc/zentavo"));
    std::ofstream(installed_->Path("etc/zentavo/zentavo-quoted.conf")) << "source = file:" << dir_ << "/quotes.csv\n";
    env_ = {{"HOME", dir_ + "/home"},
            {"XDG_CONFIG_HOME", dir_ + "/config"},
            {"XDG_STATE_HOME", dir_ + "/state"},
            {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
            {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}};
  }
  void TearDown() override {
    script_.reset();
    installed_.reset();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Runs `body` in the namespaces, after `before` and then the tickers,
  // started at once, each in a session of its own as from a terminal; the
  // body starts once the test touches "quit", after SIGTERM has gone to
  // each ticker's whole process group (as a terminal's signals go) and the
  // tickers have ended. With other users among the tickers the namespaces
  // are made as root, whose users they are; otherwise as the test's user,
  // root in them.
  void Run(const std::vector<TickerAs>& tickers, const std::string& before, const std::string& body) {
    const bool other_users =
        std::any_of(tickers.begin(), tickers.end(), [](const TickerAs& t) { return !t.user.empty(); });
    std::ostringstream script;
    script << "ip link set lo up || exit 97\n"
           << "cd '" << dir_ << "'\n"
           << before << "pids=\n";
    int i = 0;
    for (const TickerAs& t : tickers) {
      ++i;
      std::string as;
      if (!t.user.empty()) {
        for (const char* sub : {"/config", "/runtime", "/state"}) fs::create_directories(t.home + sub);
        sh("chown -R '" + t.user + ":' '" + t.home + "' && chmod 700 '" + t.home + "/runtime'");
        as = "setpriv --reuid=" + t.user + " --regid=$(id -g " + t.user + ") --init-groups env HOME=" + t.home +
             " XDG_CONFIG_HOME=" + t.home + "/config XDG_RUNTIME_DIR=" + t.home + "/runtime XDG_STATE_HOME=" + t.home +
             "/state ";
      }
      // Several tickers on one display on purpose: each would leave at
      // once beside the first otherwise.
      script << "setsid " << as << "env -u ZENTAVO_QUOTE_HOST -u ZENTAVO_DOWN_IMAGE_URL ZENTAVO_ALLOW_SEVERAL=1 "
             << t.env << " '" << installed_->Path("bin/zentavo") << "' 1 >ticker" << i << ".out 2>&1 &\n"
             << "pids=\"$pids $!\"\n";
    }
    script << "i=0; until [ -e quit ]; do i=$((i+1)); [ $i -gt 1200 ] && break; sleep 0.05; done\n"
           << "for p in $pids; do kill -TERM -$p 2>/dev/null; done\n"
           << "for p in $pids; do\n"
           << "  i=0; while kill -0 $p 2>/dev/null && [ $i -lt 100 ]; do i=$((i+1)); sleep 0.05; done\n"
           << "  kill -0 $p 2>/dev/null && { echo \"ticker $p did not quit\"; kill -KILL $p; }\n"
           << "done\n"
           << body;
    std::vector<std::string> argv = {"unshare", "--net", "--pid", "--fork", "--kill-child", "--mount-proc"};
    if (!other_users) argv.insert(argv.begin() + 1, "--map-root-user");
    argv.insert(argv.end(), {"sh", "-c", script.str()});
    script_ = std::make_unique<Child>(argv, env_, true);
  }
  void Run(int tickers, const std::string& ticker_env, const std::string& body) {
    Run(std::vector<TickerAs>(tickers, TickerAs{"", "", ticker_env}), "", body);
  }
  // Lets the script go on, and its output once it has ended.
  std::string Finish() {
    std::ofstream(dir_ + "/quit") << "";
    auto status = script_->Wait(60000);
    const std::string out = script_->Drain();
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  // What the body reports about the servers in the namespace: the user's
  // own server is wherever the address in the runtime folder says.
  static constexpr const char* kReport =
      "sleep 0.5\n"
      "echo \"servers: $(pgrep -c -x zentavo-quoted)\"\n"
      "for p in $(pgrep -x zentavo-quoted); do echo \"command: $(tr '\\0' ' ' </proc/$p/cmdline)\"; done\n"
      "address=$(cat runtime/zentavo-quoted.address 2>/dev/null)\n"
      "echo \"answers: $(curl -s --max-time 5 \"http://${address:-none}/quote.dll?mode=stock&symbol=IBM\" | "
      "grep -c 'Last Sale:')\"\n"
      "echo \"started: $(cat runtime/zentavo-quoted.log 2>/dev/null | grep -c 'zentavo-quoted: quotes from')\"\n";

  std::unique_ptr<Installed> installed_;
  std::string dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Child> script_;
};

// Tests with a second user: root makes one (as the session scripts do)
// when it is missing; `nobody` is a third.
class OtherUsers : public TickerStartsServer {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "another user's server and tickers need root to run as other users";
    int status = -1;
    sh("id zentavo-test >/dev/null 2>&1 || useradd --create-home --shell /usr/sbin/nologin zentavo-test", &status);
    ASSERT_EQ(status, 0) << "cannot make the user zentavo-test";
    sh("id nobody >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0) << "no user nobody";
    TickerStartsServer::SetUp();
  }
  // A shell line that runs a quote server as nobody on `address`, serving
  // `csv` (a file in the test's folder), its log in `log`.
  static std::string NobodysServer(const std::string& address, const std::string& csv, const std::string& log) {
    return "setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups " + std::string(ZENTAVO_BINARY_DIR) +
           "/zentavo-quoted --listen " + address + " --source file:$PWD/" + csv + " --state-file off >" + log +
           " 2>&1 &\n"
           "i=0; until curl -s -o /dev/null http://" + address + "/ || [ $i -gt 100 ]; do i=$((i+1)); sleep 0.05; done\n";
  }
};

// The strip of a ticker, once it sits at the bottom edge.
Geometry strip_of(const std::string& id) {
  const Geometry root = root_geometry();
  Geometry strip;
  for (int i = 0; i < 400; ++i, sleep_ms(25)) {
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
  // On a port of its own (the installation's address stays free for the
  // machine's server), with its idle exit, and the user's own key and state.
  EXPECT_NE(out.find("command: " + installed_->Path("bin/zentavo-quoted") +
                     " --listen 127.0.0.1:0 --idle-exit 10 --quiet \n"),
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

// The machine's server turned on (its socket, as systemd holds it) while a
// ticker uses the user's own: the address is free, so the socket takes it
// at once, and the ticker's next fetches go to the machine's server, whose
// quotes (all rising here) replace the falls on the strip.
TEST_F(TickerStartsServer, TheMachinesServerTurnedOnLaterIsUsedAtOnce) {
  std::ofstream(dir_ + "/rises.csv") << "symbol,last,change,volume\n"
                                        "IBM,1.25,+1.00,100\nAAPL,2.25,+1.00,100\nMSFT,3.25,+1.00,100\n"
                                        "GOOG,4.25,+1.00,100\nAMZN,5.25,+1.00,100\nTSLA,6.25,+1.00,100\n"
                                        "NVDA,7.25,+1.00,100\nINTC,8.25,+1.00,100\nORCL,9.25,+1.00,100\n"
                                        "CSCO,1.50,+1.00,100\nKO,1.75,+1.00,100\nDIS,2.75,+1.00,100\n";
  const std::string turn_on =
      "( i=0; until [ -e turn-on ] || [ $i -gt 1200 ]; do i=$((i+1)); sleep 0.05; done\n"
      "  systemd-socket-activate -l 127.0.0.1:47380 '" + installed_->Path("bin/zentavo-quoted") +
      "' --source file:$PWD/rises.csv >machine.log 2>&1 &\n"
      "  i=0; until ss -Hltn 'sport = 47380' | grep -q . || [ $i -gt 200 ]; do i=$((i+1)); sleep 0.05; done\n"
      "  ss -Hltn 'sport = 47380' | grep -q . && echo listening >socket.state ) &\n";
  Run({TickerAs{}}, turn_on, kReport);
  auto id = find_window("^Zentavo$", 15000);
  ASSERT_TRUE(id.has_value()) << "the strip did not appear: " << script_->Drain();
  const Geometry strip = strip_of(*id);
  // Generous: a loaded machine may take its time to start the user's server.
  const QuoteColours before = wait_for_quote_colours(strip, 160);
  ASSERT_GT(before.red, 20) << "the user's own server's falls first; amber " << before.amber << ", green "
                            << before.green << ", strip at y " << strip.y << "; the ticker: "
                            << read_file(dir_ + "/ticker1.out")
                            << "; its server: " << read_file(dir_ + "/runtime/zentavo-quoted.log");

  std::ofstream(dir_ + "/turn-on") << "";
  std::string state, machine;
  for (int i = 0; i < 200 && state.empty(); ++i, sleep_ms(50)) state = read_file(dir_ + "/socket.state");
  EXPECT_EQ(state, "listening\n") << "the socket took the installation's address within 10 s";
  int red = -1;
  for (int i = 0; i < 80 && red != 0; ++i, sleep_ms(250)) red = count_colour(screenshot(), strip, kRed);
  EXPECT_EQ(red, 0) << "the machine's rises replaced the user's own server's falls";
  machine = read_file(dir_ + "/machine.log");
  EXPECT_NE(machine.find("serving on the socket systemd handed over"), std::string::npos) << machine;
  EXPECT_NE(machine.find("symbol="), std::string::npos) << "the ticker asked the machine's server: " << machine;
  Finish();
}

// Another user's servers: one on the installation's address, feeding false
// quotes (every symbol at 1.00, down 99), and one on the port the user's
// own server had once (the address the runtime folder still names, which
// anyone may take once that server has stopped). The ticker asks neither,
// says whose the first is, and gets its quotes from a server it starts.
TEST_F(OtherUsers, AnotherUsersServerIsNotUsedAndTheTickerSaysWhose) {
  std::ofstream falls(dir_ + "/falls.csv");
  falls << "symbol,last,change,volume\n";
  for (const char* symbol : {"IBM", "AAPL", "MSFT", "GOOG", "AMZN", "TSLA", "NVDA", "INTC", "ORCL", "CSCO", "KO", "DIS"})
    falls << symbol << ",1.00,-99.00,1\n";
  falls.close();
  const std::string home = dir_ + "/users/zentavo-test";
  fs::create_directories(home + "/runtime");
  std::ofstream(home + "/runtime/zentavo-quoted.address") << "127.0.0.1:47390\n";
  Run({TickerAs{"zentavo-test", home, ""}},
      NobodysServer("127.0.0.1:47380", "falls.csv", "nobody1.log") +
          NobodysServer("127.0.0.1:47390", "falls.csv", "nobody2.log"),
      "echo \"nobody asked: $(cat nobody1.log nobody2.log | grep -c 'symbol=')\"\n"
      "echo \"own servers: $(pgrep -c -u zentavo-test -x zentavo-quoted)\"\n"
      "echo \"own address: $(cat " + home + "/runtime/zentavo-quoted.address)\"\n"
      "cat ticker1.out\n");
  auto alert = find_window("^ERROR$", 30000);
  ASSERT_TRUE(alert.has_value()) << "no alert said why: " << script_->Drain();
  sh("xdotool windowactivate --sync " + *alert + " key Return");
  auto id = find_window("^Zentavo$", 15000);
  ASSERT_TRUE(id.has_value()) << script_->Drain();
  const QuoteColours c = wait_for_quote_colours(strip_of(*id));
  EXPECT_GT(c.green, 20) << "rises: the user's own server's quotes, not the other user's";
  EXPECT_GT(c.red, 20);

  const std::string out = Finish();
  EXPECT_NE(out.find("The quote server at 127.0.0.1:47380 belongs to the user nobody, not to this machine's quote "
                     "service: its quotes are not used."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("nobody asked: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("own servers: 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("own address: 127.0.0.1:47390\n"), std::string::npos) << out;
}

// Two users' tickers without the machine's server: each user's symbols go
// to a server of that user's own, and its state (the quotes and symbols
// kept across restarts) is in that user's home alone.
TEST_F(OtherUsers, EachUsersSymbolsStayWithTheirOwnServer) {
  const std::string yahoo = "'" + std::string(ZENTAVO_BINARY_DIR) + "/tests/install/fake_yahoo' >yahoo.port &\n"
                            "i=0; until [ -s yahoo.port ] || [ $i -gt 200 ]; do i=$((i+1)); sleep 0.05; done\n"
                            "printf 'source = yahoo\\nyahoo-url = http://127.0.0.1:%s\\n' $(cat yahoo.port) >'" +
                            installed_->Path("etc/zentavo/zentavo-quoted.conf") + "'\n";
  const std::string mine = dir_ + "/users/zentavo-test", theirs = dir_ + "/users/nobody";
  for (const auto& [home, symbols] : {std::pair{mine, "IBM AAPL\n"}, std::pair{theirs, "MSFT GOOG\n"}}) {
    fs::create_directories(home + "/config/zentavo");
    std::ofstream(home + "/config/zentavo/myquotes.txt") << symbols;
  }
  Run({TickerAs{"zentavo-test", mine, ""}, TickerAs{"nobody", theirs, ""}}, yahoo,
      "for p in $(pgrep -x zentavo-quoted); do echo \"server of $(ps -o user= -p $p)\"; done\n"
      "pkill -TERM -x zentavo-quoted\n"
      "i=0; while pgrep -x zentavo-quoted >/dev/null && [ $i -lt 100 ]; do i=$((i+1)); sleep 0.05; done\n"
      "for f in $(find " + dir_ + " -name quoted-state.json); do echo \"state $f: $(tr -d '\\n' <$f)\"; done\n");
  // Both users' servers started, and quotes on the screen; a few cycles more.
  for (const auto& home : {mine, theirs})
    for (int i = 0; i < 300 && !fs::exists(home + "/runtime/zentavo-quoted.address"); ++i) sleep_ms(50);
  const Geometry root = root_geometry();
  for (int i = 0; i < 60 && count_colour(screenshot(), root, kRed) < 40; ++i) sleep_ms(250);
  sleep_ms(2000);
  const std::string out = Finish();
  EXPECT_NE(out.find("server of zentavo-test\n"), std::string::npos) << out;
  EXPECT_NE(out.find("server of nobody\n"), std::string::npos) << out;
  std::istringstream lines(out);
  std::string line;
  int states = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("state ", 0) != 0) continue;
    ++states;
    const bool is_mine = line.rfind("state " + mine + "/", 0) == 0, is_theirs = line.rfind("state " + theirs + "/", 0) == 0;
    EXPECT_TRUE(is_mine || is_theirs) << "a state outside the users' homes: " << line;
    for (const char* s : {"IBM", "AAPL"}) EXPECT_EQ(line.find(s) != std::string::npos, is_mine) << s << ": " << line;
    for (const char* s : {"MSFT", "GOOG"}) EXPECT_EQ(line.find(s) != std::string::npos, is_theirs) << s << ": " << line;
  }
  EXPECT_EQ(states, 2) << out;
}
