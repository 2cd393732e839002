// A fall is drawn red whatever address the ticker names its quote server
// by, with nothing set by the user: 127.0.0.1, localhost, ::1, a host name
// on a network, a socket handed over on every address; and a site URL
// given to the server goes with the same address set as the ticker's
// down-arrow image.
//
// Each case runs the server and the ticker in network, mount and process
// namespaces of their own (unshare), where the port is free, 10.77.0.1 is
// one of the machine's addresses and /etc/hosts names it
// quotes.zentavo.test; the X server is reached through its socket file.
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "Harness.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const char kSymbols[] = "IBM AAPL MSFT GOOG AMZN\n";
constexpr const char* kPort = "47380";

struct Case {
  const char* name;
  std::string server;  // how the server is started, PROGRAM and CSV in place
  std::string host;    // the ticker's quote_host
  std::string down;    // the ticker's down_image_url; empty: the default
};

// The namespace's own address and name, then the server, then (once the
// server listens) the ticker.
std::string script(const Case& c, const std::string& dir, const std::string& ticker) {
  std::string server = c.server;
  for (const auto& [word, value] : {std::pair<std::string, std::string>{"PROGRAM", binary("zentavo-quoted")},
                                    {"CSV", dir + "/quotes.csv"}}) {
    for (size_t at; (at = server.find(word)) != std::string::npos;) server.replace(at, word.size(), value);
  }
  // The server's lines in a file of this case's own: an earlier case's
  // "listening" must not count.
  const std::string out = dir + "/" + std::to_string(std::hash<std::string>{}(c.name)) + ".out";
  return "ip link set lo up && ip addr add 10.77.0.1/32 dev lo && mount --bind " + dir +
         "/hosts /etc/hosts || exit 97\n" + server + " >" + out + " 2>&1 &\n" +
         "i=0; until grep -q -i listening " + out + " 2>/dev/null; do\n" +
         "  i=$((i + 1)); [ $i -gt 200 ] && { cat " + out + "; exit 98; }; sleep 0.05\n" +
         "done\n" + "exec " + ticker + " 2\n";
}

}  // namespace

TEST(FallingChangeE2E, RedWhateverAddressNamesTheServer) {
  if (!have_display()) GTEST_SKIP() << "needs an X display (run under scripts/xsession.sh)";
  int status = -1;
  sh("unshare --map-root-user --net --mount --pid --fork --kill-child sh -c "
     "'ip link set lo up && ip addr add 10.77.0.1/32 dev lo && mount --bind /etc/hosts /etc/hosts' 2>/dev/null",
     &status);
  if (status != 0) GTEST_SKIP() << "this machine makes no network and mount namespaces (unshare)";

  char tmpl[] = "/tmp/zentavo-arrow-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/quotes.csv") << kFixedQuotes;
  std::ofstream(dir + "/hosts") << "127.0.0.1 localhost\n10.77.0.1 quotes.zentavo.test\n";

  const std::string plain = "PROGRAM -q --source file:CSV --listen ";
  const std::string port = kPort;
  const Case cases[] = {
      {"127.0.0.1", plain + "127.0.0.1:" + port, "127.0.0.1:" + port, ""},
      {"localhost", plain + "127.0.0.1:" + port, "localhost:" + port, ""},
      {"::1", plain + "[::1]:" + port, "[::1]:" + port, ""},
      {"a host name, the server on every address", plain + "0.0.0.0:" + port, "quotes.zentavo.test:" + port, ""},
      {"a socket handed over on every address",
       "systemd-socket-activate -l 0.0.0.0:" + port + " PROGRAM -q --source file:CSV", "127.0.0.1:" + port, ""},
      {"a site URL and the same arrow set for the ticker",
       plain + "127.0.0.1:" + port + " --site-url http://quotes.example", "localhost:" + port,
       "http://quotes.example/images/nc_down.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickerInstall install("zentavo", std::string(kSymbols));
    std::map<std::string, std::string> env = {
        {"ZENTAVO_QUOTE_HOST", c.host},
        {"XDG_CONFIG_HOME", install.Dir() + "/config"},
        {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}};
    if (!c.down.empty()) env["ZENTAVO_DOWN_IMAGE_URL"] = c.down;
    auto run = std::make_unique<Child>(
        std::vector<std::string>{"unshare", "--map-root-user", "--net", "--mount", "--pid", "--fork", "--kill-child",
                                 "sh", "-c", script(c, dir, install.Program())},
        env, true);
    const auto id = find_window("^Zentavo$", 15000);
    ASSERT_TRUE(id.has_value()) << "no strip: " << run->Drain();
    Geometry strip;
    for (int i = 0; i < 120 && strip.width == 0; ++i, sleep_ms(25))
      if (auto g = window_geometry(*id)) strip = *g;
    // Generous: a loaded machine may take its time to start both.
    const QuoteColours colours = wait_for_quote_colours(strip, 160);
    EXPECT_GT(colours.red, 20) << "the falls (AAPL, GOOG) are red; amber " << colours.amber << "; " << run->Drain();
    EXPECT_GT(colours.green, 20) << "the rises are green";
    run.reset();
    // The next case's strip is not this one.
    for (int i = 0; i < 600 && !find_windows("^Zentavo$").empty(); ++i) sleep_ms(25);
    ASSERT_TRUE(find_windows("^Zentavo$").empty()) << "the strip stayed after its ticker was killed";
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
