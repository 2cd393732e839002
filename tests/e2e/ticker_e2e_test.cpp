// The whole ticker as a user meets it: both programs under Xvfb and openbox,
// fed by our quote server on loopback.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Harness.h"

using namespace e2e;

namespace {

const char kSymbols[] = "IBM AAPL MSFT GOOG AMZN\nTSLA NVDA INTC ORCL CSCO\n";

// A loopback listener that accepts connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fFd, 64);
    socklen_t len = sizeof a;
    getsockname(fFd, reinterpret_cast<sockaddr*>(&a), &len);
    fAddress = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  ~SilentServer() { close(fFd); }
  const std::string& Address() const { return fAddress; }

 private:
  int fFd;
  std::string fAddress;
};

class TickerE2E : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "needs an X display (run under scripts/xsession.sh)";
    root_ = root_geometry();
  }

  std::unique_ptr<Child> Start(TickerInstall& install, const std::string& host,
                               std::map<std::string, std::string> env = {},
                               std::vector<std::string> args = {}) {
    env["ZENTAVO_QUOTE_HOST"] = host;
    // The user's own settings and symbol file stay out of it.
    env.emplace("XDG_CONFIG_HOME", install.Dir() + "/config");
    env.emplace("ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
    std::vector<std::string> argv = {install.Program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, env, true);
  }

  std::string WaitForStrip() {
    auto id = find_window("^Zentavo$", 10000);
    EXPECT_TRUE(id.has_value()) << "the strip did not appear";
    return id.value_or("");
  }

  // Polls the strip's geometry until pred holds (the window manager and our
  // next draw take a moment).
  template <typename Pred>
  Geometry WaitGeometry(const std::string& id, Pred pred, int timeout_ms = 3000) {
    Geometry g;
    for (int waited = 0; waited <= timeout_ms; waited += 25) {
      if (auto now = window_geometry(id)) {
        g = *now;
        if (pred(g)) return g;
      }
      sleep_ms(25);
    }
    return g;
  }

  // Our quote server and a copy of the program with kSymbols beside it.
  void Prepare() {
    server_ = std::make_unique<QuoteServer>();
    install_ = std::make_unique<TickerInstall>(GetParam(), kSymbols);
  }

  // Starts the prepared program and waits for its strip at the bottom edge.
  void Launch(std::map<std::string, std::string> env = {}, std::vector<std::string> args = {}) {
    // The last copy goes first: the new one would leave at once beside it.
    ticker_.reset();
    ticker_ = Start(*install_, server_->Address(), std::move(env), std::move(args));
    id_ = WaitForStrip();
    ASSERT_FALSE(id_.empty()) << ticker_->Drain();
    strip_ = WaitGeometry(id_, [&](const Geometry& g) { return g.y == root_.height - 51; });
  }

  void Key(const std::string& keys) { sh("xdotool key --delay 30 " + keys); }

  // Clicking the strip gives it the keyboard (and opens its menu, which
  // Escape closes again).
  void Focus(const Geometry& strip) {
    sh("xdotool mousemove " + std::to_string(strip.x + 200) + " " + std::to_string(strip.y + 20) +
       " click 1");
    sleep_ms(300);
    Key("Escape");
    sleep_ms(200);
  }

  Geometry root_;
  std::unique_ptr<QuoteServer> server_;
  std::unique_ptr<TickerInstall> install_;
  std::unique_ptr<Child> ticker_;
  std::string id_;
  Geometry strip_;
};

TEST_P(TickerE2E, StripDocksFullWidthAtTheBottomAndShowsQuotes) {
  Prepare();
  ASSERT_NO_FATAL_FAILURE(Launch({}, {"1"}));
  auto& ticker = ticker_;
  Geometry g = strip_;
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.width, root_.width);
  EXPECT_EQ(g.height, 51);
  EXPECT_EQ(g.y, root_.height - 51);

  // Quotes arrive after the first cycle: amber text with green and red changes.
  const QuoteColours c = wait_for_quote_colours(g);
  EXPECT_GT(c.amber, 200);
  EXPECT_GT(c.green, 20);
  EXPECT_GT(c.red, 20);
  EXPECT_TRUE(ticker->Running());
}

// With the font fontconfig picks (no ZENTAVO_FONT_FILE), a quit ends with
// status 0; in the ASan build that means LeakSanitizer found nothing.
TEST_P(TickerE2E, QuitWithTheSystemFontEndsWithStatusZero) {
  Prepare();
  ASSERT_NO_FATAL_FAILURE(Launch({{"ZENTAVO_FONT_FILE", ""}}));
  // Text on the strip: the font has been looked up and drawn with.
  int amber = 0;
  for (int tries = 0; tries < 40 && amber <= 200; ++tries) {
    sleep_ms(250);
    amber = count_colour(screenshot(), strip_, kAmber);
  }
  EXPECT_GT(amber, 200);
  ticker_->Signal(SIGTERM);
  auto status = ticker_->Wait(10000);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << ticker_->Drain();
}

TEST_P(TickerE2E, LoadingTextWhileTheFirstFetchWaits) {
  SilentServer silent;
  TickerInstall install(GetParam(), "IBM\n");
  auto ticker = Start(install, silent.Address());
  std::string id = WaitForStrip();
  ASSERT_FALSE(id.empty());
  Geometry g = WaitGeometry(id, [&](const Geometry& g) { return g.y == root_.height - 51; });
  // The loading text is amber at the left end; nothing green or red yet.
  Geometry left = {0, g.y, 800, g.height};
  Geometry right = {root_.width - 300, g.y, 300, g.height};
  Image shot;
  for (int tries = 0; tries < 40; ++tries) {  // the first frame may be slow under a sanitizer
    sleep_ms(250);
    shot = screenshot();
    if (count_colour(shot, left, kAmber) > 300) break;
  }
  EXPECT_GT(count_colour(shot, left, kAmber), 300);
  EXPECT_EQ(count_colour(shot, right, kAmber), 0);
  EXPECT_EQ(count_colour(shot, g, kGreen, 20), 0);
  EXPECT_EQ(count_colour(shot, g, kRed, 20), 0);

  // A close request while the fetch waits on the silent server quits at once.
  auto start = std::chrono::steady_clock::now();
  sh("wmctrl -c Zentavo");
  auto status = ticker->Wait(3000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(status.has_value()) << "still running after a close request";
  EXPECT_EQ(*status, 0);
  EXPECT_LT(seconds, 5.0);  // bench/kill_latency measures how soon; this only says "not stuck"
}

TEST_P(TickerE2E, ArrowKeysDockParkAndResize) {
  Prepare();
  ASSERT_NO_FATAL_FAILURE(Launch());
  auto& ticker = ticker_;
  const std::string id = id_;
  Geometry g = strip_;
  Focus(g);
  const int bottom = root_.height - 1;

  Key("Up");
  g = WaitGeometry(id, [](const Geometry& g) { return g.y == 0; });
  EXPECT_EQ(g.y, 0);
  Key("Down");
  g = WaitGeometry(id, [&](const Geometry& g) { return g.y == bottom - 50; });
  EXPECT_EQ(g.y, bottom - 50);
  Key("Right");
  g = WaitGeometry(id, [&](const Geometry& g) { return g.y == bottom - 5; });
  EXPECT_EQ(g.y, bottom - 5) << "parked";
  // The font-size key brings a parked strip back, one row taller.
  Key("Left");
  g = WaitGeometry(id, [&](const Geometry& g) { return g.height == 52 && g.y == bottom - 51; });
  EXPECT_EQ(g.height, 52);
  EXPECT_EQ(g.y, bottom - 51);
  // 26, then back to 12: a strip of 12 + 26, that is 39 rows.
  Key("Left Left");
  // The resize and the move that follows it are two requests: wait for both.
  g = WaitGeometry(id, [&](const Geometry& g) { return g.height == 39 && g.y == bottom - 38; });
  EXPECT_EQ(g.height, 39);
  EXPECT_EQ(g.y, bottom - 38);
  EXPECT_EQ(g.width, root_.width);
  Key("Up");
  g = WaitGeometry(id, [](const Geometry& g) { return g.y == 0; });
  EXPECT_EQ(g.y, 0);
  Key("Left");  // a strip at the top stays there as it grows
  g = WaitGeometry(id, [](const Geometry& g) { return g.height == 40 && g.y == 0; });
  EXPECT_EQ(g.height, 40);
  EXPECT_EQ(g.y, 0);
  // Ctrl-C in the terminal quits the way the menu's Quit does.
  ticker->Signal(SIGINT);
  auto status = ticker->Wait(3000);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
}

// How far the strip's picture moved left between two screenshots.
int scrolled(const Image& a, const Image& b, const Geometry& g, int max_shift) {
  int best = -1;
  long best_diff = -1;
  for (int s = 0; s <= max_shift; ++s) {
    long diff = 0;
    int samples = 0;
    for (int y = g.y + 4; y < g.y + g.height - 4; y += 2) {
      for (int x = 0; x + s < g.width; x += 3) {
        uint32_t p = b.At(x, y), q = a.At(x + s, y);
        diff += std::abs(int(p >> 16) - int(q >> 16)) + std::abs(int((p >> 8) & 0xff) - int((q >> 8) & 0xff));
        ++samples;
      }
    }
    diff = samples ? diff * 1000 / samples : 0;
    if (best < 0 || diff < best_diff) best = s, best_diff = diff;
  }
  return best;
}

// Distance per second at the current speed, from two timed screenshots.
double scroll_rate(const Geometry& g) {
  auto t0 = std::chrono::steady_clock::now();
  Image a = screenshot();
  auto t1 = std::chrono::steady_clock::now();
  sleep_ms(400);
  auto t2 = std::chrono::steady_clock::now();
  Image b = screenshot();
  auto t3 = std::chrono::steady_clock::now();
  double dt = std::chrono::duration<double>((t2 + (t3 - t2) / 2) - (t0 + (t1 - t0) / 2)).count();
  return scrolled(a, b, g, 900) / dt;
}

TEST_P(TickerE2E, PlusAndMinusChangeTheSpeed) {
  Prepare();
  ASSERT_NO_FATAL_FAILURE(Launch());
  Geometry g = strip_;
  Focus(g);
  // Wait for quotes (green or red pixels) so there is text to follow.
  for (int i = 0; i < 40 && count_colour(screenshot(), g, kGreen) + count_colour(screenshot(), g, kRed) < 40; ++i)
    sleep_ms(250);

  // "+" and "-" are the keys whose unshifted characters they are: the
  // keypad's plus, the main and the keypad minus. Speed 0: it stands still.
  Key("minus KP_Subtract minus");
  sleep_ms(300);
  Image a = screenshot();
  sleep_ms(500);
  Image b = screenshot();
  EXPECT_EQ(scrolled(a, b, g, 300), 0);

  Key("KP_Add KP_Add KP_Add");  // back to 3
  sleep_ms(300);
  double slow = scroll_rate(g);
  Key("KP_Add KP_Add KP_Add KP_Add KP_Add KP_Add KP_Add KP_Add KP_Add");  // 12
  sleep_ms(300);
  double fast = scroll_rate(g);
  EXPECT_GT(slow, 5.0);
  // 12 against 3 pixels a step: about four times as far a second.
  EXPECT_GT(fast / slow, 2.5) << slow << " " << fast;
  EXPECT_LT(fast / slow, 6.0) << slow << " " << fast;
}

TEST_P(TickerE2E, UnreachableServerRaisesOneAlertPerSymbolWhileTheStripRuns) {
  TickerInstall install(GetParam(), "AAA BBB\n");
  auto ticker = Start(install, "127.0.0.1:1");
  std::string id = WaitForStrip();
  ASSERT_FALSE(id.empty());
  for (int symbol = 0; symbol < 2; ++symbol) {
    auto alert = find_window("^ERROR$", 5000);
    ASSERT_TRUE(alert.has_value()) << "no alert for symbol " << symbol;
    // The strip still follows keys while the alert waits.
    if (symbol == 0) {
      Geometry g = WaitGeometry(id, [&](const Geometry& g) { return g.y == root_.height - 51; });
      Focus(g);
      Key("Up");
      g = WaitGeometry(id, [](const Geometry& g) { return g.y == 0; });
      EXPECT_EQ(g.y, 0);
      alert = find_window("^ERROR$", 1000);
      ASSERT_TRUE(alert.has_value());
    }
    sh("xdotool windowactivate --sync " + *alert + " key Return");
    for (int i = 0; i < 100 && !find_windows("^ERROR$").empty() &&
                    find_windows("^ERROR$").front() == *alert; ++i)
      sleep_ms(20);
  }
  // The next cycle begins only after the 35-second pause: no alert now.
  sleep_ms(500);
  EXPECT_TRUE(find_windows("^ERROR$").empty());
  ticker->Signal(SIGTERM);
  auto status = ticker->Wait(3000);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
}

// A symbol file that is missing or not a regular file: the alert, no strip,
// and status 255 once it is answered. Neither a FIFO nor a device may hold
// up the start.
TEST_P(TickerE2E, UnreadableSymbolFileAlertsAndExits255) {
  const char* const kinds[] = {"missing", "fifo", "directory", "link_to_dev_zero"};
  for (const std::string kind : kinds) {
    SCOPED_TRACE(kind);
    TickerInstall install(GetParam(), std::nullopt);
    const std::string file = install.Dir() + "/myquotes.txt";
    int made = 0;
    if (kind == "fifo") made = mkfifo(file.c_str(), 0600);
    if (kind == "directory") made = mkdir(file.c_str(), 0700);
    if (kind == "link_to_dev_zero") made = symlink("/dev/zero", file.c_str());
    ASSERT_EQ(made, 0);
    auto ticker = Start(install, "127.0.0.1:1");
    auto alert = find_window("^ERROR$", 10000);
    ASSERT_TRUE(alert.has_value()) << ticker->Drain();
    EXPECT_TRUE(find_windows("^Zentavo$").empty()) << "no strip before the alert is answered";
    sh("xdotool windowactivate --sync " + *alert + " key Return");
    auto status = ticker->Wait(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 255);
    EXPECT_TRUE(find_windows("^Zentavo$").empty());
  }
}

// Opens the strip's menu with a button, then moves the pointer off it so
// that the keys below start from no highlighted item.
void open_menu(const Geometry& strip, int button) {
  int x = strip.x + 300, y = strip.y + strip.height / 2;
  sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " + std::to_string(button));
  sleep_ms(300);
  sh("xdotool mousemove " + std::to_string(x + 600) + " " + std::to_string(y - 400));
  sleep_ms(150);
}

TEST_P(TickerE2E, MenuAboutConfigAndQuit) {
  Prepare();
  std::string editor = install_->Dir() + "/editor.sh";
  std::string recorded = install_->Dir() + "/editor-args";
  std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << recorded << ".tmp\nmv " << recorded
                        << ".tmp " << recorded << "\n";
  chmod(editor.c_str(), 0755);
  ASSERT_NO_FATAL_FAILURE(Launch({{"ZENTAVO_EDITOR", editor}}));
  auto& ticker = ticker_;
  Geometry g = strip_;

  // About: the second item.
  open_menu(g, 1);
  Key("Down Down Return");
  auto about = find_window("^HI$", 3000);
  ASSERT_TRUE(about.has_value()) << "About shows an alert titled HI";
  sh("xdotool windowactivate --sync " + *about + " key Return");
  for (int i = 0; i < 100 && !find_windows("^HI$").empty(); ++i) sleep_ms(20);
  EXPECT_TRUE(find_windows("^HI$").empty());

  // The middle button opens nothing: the same keys then do nothing either.
  open_menu(g, 2);
  Key("Down Down Return");
  EXPECT_FALSE(find_window("^HI$", 800).has_value());

  // Config with the secondary button: the notice first, the editor after it.
  open_menu(g, 3);
  Key("Down Return");
  auto notice = find_window("^HI$", 3000);
  ASSERT_TRUE(notice.has_value());
  sleep_ms(300);
  EXPECT_FALSE(std::ifstream(recorded).good()) << "the editor waits for the notice";
  sh("xdotool windowactivate --sync " + *notice + " key Return");
  std::string args;
  for (int i = 0; i < 200 && args.empty(); ++i, sleep_ms(20)) {
    std::ifstream in(recorded);
    std::getline(in, args, '\0');
  }
  EXPECT_EQ(args, install_->Dir() + "/myquotes.txt\n");
  EXPECT_TRUE(ticker->Running());

  // Quit: the last item; the program ends with status 0.
  open_menu(g, 1);
  Key("Up Return");
  auto status = ticker->Wait(3000);
  ASSERT_TRUE(status.has_value()) << "Quit did not end the program";
  EXPECT_EQ(*status, 0);
}

// A quit asked while the menu, the About box or the Config notice waits on
// the window's thread closes it and quits as usual; the notice closed so
// starts no editor.
TEST_P(TickerE2E, QuitIsHeardWhileTheMenuOrAnAlertIsOpen) {
  Prepare();
  std::string editor = install_->Dir() + "/editor.sh";
  std::string recorded = install_->Dir() + "/editor-args";
  std::ofstream(editor) << "#!/bin/sh\ntouch " << recorded << "\n";
  chmod(editor.c_str(), 0755);
  struct Case {
    const char* open;     // keys after the click: "" leaves the menu open
    const char* alert;    // the alert's title, if one opens
    const char* quit;     // how the quit is asked
  };
  const Case cases[] = {
      {"", nullptr, "TERM"},
      {"", nullptr, "close"},
      {"Down Down Return", "HI", "INT"},    // About
      {"Down Down Return", "HI", "close"},
      {"Down Return", "HI", "TERM"},        // the Config notice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.open) + " / " + c.quit);
    ASSERT_NO_FATAL_FAILURE(Launch({{"ZENTAVO_EDITOR", editor}}));
    open_menu(strip_, 1);
    if (*c.open) Key(c.open);
    if (c.alert) {
      ASSERT_TRUE(find_window(std::string("^") + c.alert + "$", 3000).has_value());
    }
    sleep_ms(200);
    ASSERT_TRUE(ticker_->Running());
    auto start = std::chrono::steady_clock::now();
    if (std::string(c.quit) == "close")
      sh("wmctrl -i -c " + id_);
    else
      ticker_->Signal(std::string(c.quit) == "TERM" ? SIGTERM : SIGINT);
    auto status = ticker_->Wait(5000);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(status.has_value()) << "still running after the quit request";
    EXPECT_EQ(*status, 0);
    std::printf("quit after %s with %s: %.0f ms\n", *c.open ? c.open : "the menu open", c.quit, ms);
    EXPECT_TRUE(find_windows("^HI$").empty());
    EXPECT_TRUE(find_windows("^Zentavo$").empty());
  }
  sleep_ms(300);
  EXPECT_FALSE(std::ifstream(recorded).good()) << "a notice closed by a quit starts no editor";
}

INSTANTIATE_TEST_SUITE_P(Programs, TickerE2E, ::testing::Values("zentavo", "zentavo-pulse"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name == "zentavo" ? std::string("Thread") : std::string("Pulse");
                         });

}  // namespace
