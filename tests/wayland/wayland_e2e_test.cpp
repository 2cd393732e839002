// The ticker as a user meets it on a Wayland desktop: zentavo under a
// headless sway, fed fixed quotes by our server on loopback, seen through
// grim and sway's tree, driven by a virtual pointer and keyboard.
#include <signal.h>

#include <gtest/gtest.h>

#include "../e2e/ShownAgain.h"
#include "WaylandTools.h"

using namespace e2e;

namespace {

constexpr uint32_t kMenuFace = 0xdbdbdb;       // the pop-up menu's background
constexpr uint32_t kMenuHighlight = 0x989898;  // the item under the pointer
const char kSymbols[] = "IBM AAPL MSFT GOOG AMZN\nTSLA NVDA INTC ORCL CSCO\n";
constexpr int kStrip = 51;  // rows: font size 24 + 26, and the last row

// The bounding box of the pixels of one colour; none when there are none.
std::optional<Geometry> box_of(const Image& image, uint32_t rgb, int grow = 0) {
  int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.At(x, y) == rgb) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return std::nullopt;
  return Geometry{x0 - grow, y0 - grow, x1 - x0 + 1 + 2 * grow, y1 - y0 + 1 + 2 * grow};
}

bool same_rows(const Image& a, const Image& b, int top, int bottom) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = top; y <= bottom; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.At(x, y) != b.At(x, y)) return false;
  return true;
}

// The output the strip is on unless told otherwise.
const char kScreen[] = "HEADLESS-1";

// The strip's text in a shot of its output, where the strip shows rows
// [top, top + rows): the rows its amber covers in the left half, from the
// strip's top, and the 2x2 blocks on the grid of the output's pixels whose
// four pixels differ (none where a frame of half the resolution was
// doubled).
struct Lettering {
  int top = -1, rows = 0, mixed_blocks = 0;
};
Lettering lettering(const Image& shot, int top, int rows) {
  Lettering l;
  const int half = shot.width / 2;
  int first = -1, last = -1;
  for (int y = top; y < top + rows && y < shot.height; ++y)
    if (count_colour(shot, {0, y, half, 1}, kAmber, 60) > 0) {
      if (first < 0) first = y;
      last = y;
    }
  if (first >= 0) {
    l.top = first - top;
    l.rows = last - first + 1;
  }
  for (int y = top; y + 1 < top + rows && y + 1 < shot.height; y += 2)
    for (int x = 0; x + 1 < half; x += 2) {
      const uint32_t p = shot.At(x, y);
      if (shot.At(x + 1, y) != p || shot.At(x, y + 1) != p || shot.At(x + 1, y + 1) != p)
        ++l.mixed_blocks;
    }
  return l;
}

class WaylandE2E : public ::testing::Test {
 protected:
  virtual const char* Layout() const { return "us"; }

  void SetUp() override {
    if (!wl::have_sway()) GTEST_SKIP() << "needs a sway session (run under scripts/waysession.sh)";
    input_ = std::make_unique<wl::Input>(Layout());
    Image first = wl::grab(kScreen);
    ASSERT_GT(first.width, 0) << "grim cannot read the screen";
    width_ = first.width;
    height_ = first.height;
  }

  // Starts zentavo (the backend as the user gets it: chosen by itself) and
  // waits for its strip to show rows [top, top + rows).
  void Launch(std::map<std::string, std::string> env = {}, const char* symbols = kSymbols) {
    server_ = std::make_unique<QuoteServer>();
    install_ = std::make_unique<TickerInstall>("zentavo", symbols);
    env["ZENTAVO_QUOTE_HOST"] = server_->Address();
    env.emplace("ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
    ticker_ = std::make_unique<Child>(std::vector<std::string>{install_->Program(), "1"}, env, true);
    ASSERT_TRUE(WaitRows(height_ - kStrip, kStrip, 15000))
        << "no strip at the bottom edge; " << ticker_->Drain();
  }

  // Waits until the strip's edge spans exactly rows [top, top + count).
  bool WaitRows(int top, int count, int timeout_ms = 5000) {
    for (int waited = 0; waited <= timeout_ms; waited += 50) {
      rows_ = wl::strip_rows(wl::grab(kScreen));
      if (rows_ && rows_->top == top && rows_->count() == count) return true;
      sleep_ms(50);
    }
    return false;
  }

  Geometry StripArea() const {
    return Geometry{0, rows_ ? rows_->top : 0, width_, rows_ ? rows_->count() : 0};
  }

  bool WaitQuotes() {
    for (int i = 0; i < 60; ++i) {
      const Image shot = wl::grab(kScreen);
      if (count_colour(shot, StripArea(), kGreen) > 20 && count_colour(shot, StripArea(), kRed) > 20)
        return true;
      sleep_ms(250);
    }
    return false;
  }

  // A click of the middle button gives the strip the keyboard and opens no
  // menu.
  void Focus() {
    ASSERT_TRUE(input_->ok()) << "no virtual pointer and keyboard";
    input_->Move(300, rows_->top + 20);
    input_->Click("middle");
    sleep_ms(200);
  }

  // Opens the menu with a click at x, y and returns its place (its face
  // and the one-pixel edge around it).
  std::optional<Geometry> OpenMenu(int x, int y) {
    input_->Move(x, y);
    input_->Click("left");
    for (int i = 0; i < 100; ++i) {
      if (auto menu = box_of(wl::grab(kScreen), kMenuFace, 1)) return menu;
      sleep_ms(50);
    }
    return std::nullopt;
  }

  // The centre row of item i of the menu (Config, About, a separator, Quit)
  // inside its edge and inset.
  static int ItemRow(const Geometry& menu, int item) {
    const int itemHeight = (menu.height - 2 * 4 - 9) / 3;
    const int separator = item >= 3 ? 9 - itemHeight : 0;
    return menu.y + 4 + item * itemHeight + separator + itemHeight / 2;
  }

  int width_ = 0, height_ = 0;
  std::optional<wl::Rows> rows_;
  std::unique_ptr<QuoteServer> server_;
  std::unique_ptr<TickerInstall> install_;
  std::unique_ptr<Child> ticker_;
  std::unique_ptr<wl::Input> input_;
};

TEST_F(WaylandE2E, StripDocksAtTheBottomAcrossTheOutputWithQuotesInColour) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // The edge runs along the whole bottom row and up both ends.
  const Image shot = wl::grab(kScreen);
  EXPECT_EQ(wl::strip_rows(shot, width_ - 1)->top, height_ - kStrip);
  EXPECT_EQ(shot.At(width_ / 2, height_ - 1), 0x606060u);
  // The exclusive zone: the workspace ends where the strip begins.
  auto space = wl::sway_workspace();
  ASSERT_TRUE(space);
  EXPECT_EQ(space->y + space->height, height_ - kStrip);

  ASSERT_TRUE(WaitQuotes()) << "no rises and falls on the strip";
  const Image quotes = wl::grab(kScreen);
  EXPECT_GT(count_colour(quotes, StripArea(), kAmber), 200);
  EXPECT_GT(count_colour(quotes, StripArea(), kGreen), 20);
  EXPECT_GT(count_colour(quotes, StripArea(), kRed), 20);
  EXPECT_TRUE(ticker_->Running());
}

// One strip per compositor: a second copy, of either program, says so and
// exits 0 while the first runs on.
TEST_F(WaylandE2E, ASecondCopyLeavesTheFirstAlone) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  for (const char* other : {"zentavo", "zentavo-pulse"}) {
    SCOPED_TRACE(other);
    TickerInstall copy(other, "IBM\n");
    Child second({copy.Program(), "1"},
                 {{"ZENTAVO_QUOTE_HOST", server_->Address()},
                  {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}},
                 true);
    const std::optional<int> status = second.Wait(10000);
    ASSERT_TRUE(status.has_value()) << "the second copy runs on";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(second.Drain().find(std::string(other) + ": already running on this display"),
              std::string::npos);
    EXPECT_TRUE(ticker_->Running());
  }
  EXPECT_TRUE(WaitRows(height_ - kStrip, kStrip, 3000)) << "the first strip is still there";
}

// On an output of scale 2 the strip is drawn at the output's resolution:
// twice as many rows, text twice as tall, its edges smooth at the finer
// pixels rather than the scale-1 strip's pixels doubled into 2x2 blocks.
TEST_F(WaylandE2E, AtScaleTwoTheStripIsDrawnAtTheOutputsResolution) {
  struct Drawn {
    int strip = 0, text_top = -1, text_rows = 0, mixed_blocks = 0;
    int zone = 0;  // the rows the workspace leaves, in the output's pixels
    Geometry menu;
    bool alert = false;  // About's alert came up
  };
  auto run = [&](int scale) {
    Drawn d;
    int status = -1;
    sh("swaymsg output " + std::string(kScreen) + " scale " + std::to_string(scale) + " >/dev/null",
       &status);
    EXPECT_EQ(status, 0) << "swaymsg output scale";
    sleep_ms(300);
    TickerInstall install("zentavo", "");  // the loading text, drawn from the first frame
    Child ticker({install.Program()},
                 {{"ZENTAVO_QUOTE_HOST", "127.0.0.1:9"},
                  {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}},
                 true);
    const int rows = 51 * scale;
    EXPECT_TRUE(WaitRows(height_ - rows, rows, 10000)) << "scale " << scale << ": " << ticker.Drain();
    d.strip = rows_ ? rows_->count() : 0;
    if (auto space = wl::sway_workspace()) d.zone = height_ - (space->y + space->height) * scale;
    for (int tries = 0; tries < 40 && d.text_rows == 0; ++tries) {
      const Lettering l = lettering(wl::grab(kScreen), height_ - rows, rows);
      d.text_top = l.top;
      d.text_rows = l.rows;
      d.mixed_blocks = l.mixed_blocks;
      if (d.text_rows == 0) sleep_ms(100);
    }
    // The menu and an alert at this scale: up, and the ticker still there.
    if (auto menu = OpenMenu(300, height_ - rows / 2)) {
      d.menu = *menu;
      input_->Key("Down");
      input_->Key("Down");
      input_->Key("Return");
      for (int i = 0; i < 50 && !d.alert; ++i) {
        d.alert = wl::sway_window("HI").has_value();
        if (!d.alert) sleep_ms(100);
      }
      input_->Key("Return");
    }
    EXPECT_TRUE(ticker.Running()) << "scale " << scale << ": " << ticker.Drain();
    ticker.Signal(SIGTERM);
    EXPECT_EQ(ticker.Wait(5000).value_or(-1), 0);
    return d;
  };
  const Drawn once = run(1);
  const Drawn twice = run(2);
  EXPECT_EQ(once.strip, 51);
  EXPECT_EQ(twice.strip, 102);
  EXPECT_EQ(once.zone, 51);
  EXPECT_EQ(twice.zone, 102) << "the exclusive zone, in the output's pixels";
  ASSERT_GT(once.text_rows, 0);
  ASSERT_GT(twice.text_rows, 0);
  EXPECT_NEAR(twice.text_rows, 2 * once.text_rows, 2);
  EXPECT_NEAR(twice.text_top, 2 * once.text_top, 2);
  EXPECT_GT(twice.mixed_blocks, 100) << "the text looks pixel-doubled";
  ASSERT_GT(once.menu.height, 0) << "no menu at scale 1";
  ASSERT_GT(twice.menu.height, 0) << "no menu at scale 2";
  // Its items are the font's height apart, and a font at twice the size is
  // not exactly twice as tall: a pixel or two for each of its three items.
  EXPECT_NEAR(twice.menu.width, 2 * once.menu.width, 4);
  EXPECT_NEAR(twice.menu.height, 2 * once.menu.height, 8);
  EXPECT_TRUE(once.alert);
  EXPECT_TRUE(twice.alert) << "no About box at scale 2";
  std::printf("scale 1: strip %d rows, text %d rows; scale 2: strip %d rows, text %d rows, "
              "%d of its 2x2 blocks mixed\n",
              once.strip, once.text_rows, twice.strip, twice.text_rows, twice.mixed_blocks);
}

// A change of scale under the running strip, on its own output and by a
// move to another output of scale 2: the strip then has the rows, the
// exclusive zone and the text of one started at that scale, its text
// drawn at the output's resolution and not cut at the old height.
TEST_F(WaylandE2E, AChangeOfScaleUnderTheStripIsFollowed) {
  ASSERT_NO_FATAL_FAILURE(Launch({{"ZENTAVO_WAYLAND_OUTPUT", "HEADLESS-2"}}, ""));
  // The loading text, the same in every frame, once the strip shows it at
  // that height (and, at scale 2, drawn at the output's resolution: the
  // compositor shows the last frame scaled until the next comes).
  auto text_on = [&](const std::string& output, int rows, int scale) {
    Lettering l;
    for (int tries = 0; tries < 60; ++tries) {
      const Image shot = wl::grab(output);
      const auto edge = wl::strip_rows(shot);
      if (shot.height > 0 && edge && edge->top == shot.height - rows && edge->count() == rows) {
        l = lettering(shot, shot.height - rows, rows);
        if (l.rows > 0 && (scale == 1 || l.mixed_blocks > 100)) return l;
      }
      sleep_ms(100);
    }
    return l;
  };
  const Lettering once = text_on(kScreen, kStrip, 1);
  ASSERT_GT(once.rows, 0) << "no text at scale 1";
  ASSERT_TRUE(input_->ok()) << "no virtual pointer and keyboard";
  // The menu, opened on the strip and closed again.
  auto menu_on_strip = [&](int rows) {
    std::optional<Geometry> menu = OpenMenu(300, height_ - rows / 2);
    input_->Key("Escape");
    for (int i = 0; i < 60 && box_of(wl::grab(kScreen), kMenuFace); ++i) sleep_ms(50);
    return menu;
  };
  const std::optional<Geometry> menu_once = menu_on_strip(kStrip);
  ASSERT_TRUE(menu_once) << "no menu at scale 1";
  struct Step {
    const char* command;
    const char* output;  // where the strip is then
    int scale;
  };
  for (const Step& step : {Step{"output HEADLESS-1 scale 2", "HEADLESS-1", 2},
                           Step{"output HEADLESS-1 scale 1", "HEADLESS-1", 1},
                           Step{"create_output", "HEADLESS-2", 1},
                           Step{"output HEADLESS-2 scale 2", "HEADLESS-2", 2}}) {
    SCOPED_TRACE(step.command);
    sh(std::string("swaymsg ") + step.command + " >/dev/null");
    const int rows = kStrip * step.scale;
    const Lettering now = text_on(step.output, rows, step.scale);
    ASSERT_GT(now.rows, 0) << "no strip of " << rows << " rows with text on " << step.output << "; "
                           << ticker_->Drain();
    EXPECT_NEAR(now.rows, step.scale * once.rows, 2) << "the text is not drawn whole at this scale";
    EXPECT_NEAR(now.top, step.scale * once.top, 2);
    if (step.scale == 2) {
      EXPECT_GT(now.mixed_blocks, 100) << "the text looks pixel-doubled";
    }
    if (std::string(step.output) == "HEADLESS-1") {
      auto space = wl::sway_workspace();
      ASSERT_TRUE(space);
      EXPECT_EQ(height_ - (space->y + space->height) * step.scale, rows)
          << "the exclusive zone, in the output's pixels";
      // As at a start at this scale: a pixel or two for each of its items.
      const std::optional<Geometry> menu = menu_on_strip(rows);
      ASSERT_TRUE(menu) << "no menu";
      EXPECT_NEAR(menu->width, step.scale * menu_once->width, 4);
      EXPECT_NEAR(menu->height, step.scale * menu_once->height, 8);
    }
    std::printf("%s: strip %d rows on %s, text %d rows from row %d, %d of its 2x2 blocks mixed\n",
                step.command, rows, step.output, now.rows, now.top, now.mixed_blocks);
  }
  EXPECT_TRUE(ticker_->Running());
}

// Beside a panel: layer-shell stacks exclusive zones, so a strip started
// while another layer surface reserves the bottom rows (here a first
// strip, run beside it on purpose) docks above it, and windows keep clear
// of both.
TEST_F(WaylandE2E, APanelsExclusiveZoneKeepsItsRows) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  TickerInstall copy("zentavo", "");
  Child second({copy.Program(), "1"},
               {{"ZENTAVO_QUOTE_HOST", server_->Address()},
                {"ZENTAVO_ALLOW_SEVERAL", "1"},
                {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}},
               true);
  // The second zone is reserved by its surface's first commit, before
  // either strip's frame at its place is on the screen: waited for too.
  std::optional<Geometry> space;
  Image shot;
  auto edge = [&](int y) { return shot.height == height_ ? shot.At(width_ / 2, y) : 0u; };
  for (int waited = 0; waited < 10000; waited += 100) {
    space = wl::sway_workspace();
    shot = wl::grab(kScreen);
    if (space && space->y + space->height == height_ - 2 * kStrip && edge(height_ - 2 * kStrip) == 0x606060u &&
        edge(height_ - kStrip) == 0x606060u)
      break;
    sleep_ms(100);
  }
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(space->y + space->height, height_ - 2 * kStrip) << second.Drain();
  // The second strip's edge: its top row, one strip above the first.
  EXPECT_EQ(edge(height_ - 2 * kStrip), 0x606060u);
  EXPECT_EQ(edge(height_ - kStrip), 0x606060u);
  EXPECT_TRUE(second.Running());
  EXPECT_TRUE(ticker_->Running());
}

TEST_F(WaylandE2E, AnOrdinaryWindowStopsAtTheStripAtEitherEdge) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  Child probe({binary("tests/wayland/wayland_probe_window")}, {{"ZENTAVO_BACKEND", "wayland"}});
  std::optional<Geometry> window;
  for (int i = 0; i < 100 && !window; ++i, sleep_ms(50)) window = wl::sway_window("zentavo-probe");
  ASSERT_TRUE(window) << "the probe window did not appear";
  // Tiled: it fills what the strip leaves (sway's own title bar included).
  EXPECT_EQ(window->y + window->height, height_ - kStrip);
  EXPECT_EQ(wl::sway_workspace()->height, height_ - kStrip);

  ASSERT_NO_FATAL_FAILURE(Focus());
  input_->Key("Up");
  ASSERT_TRUE(WaitRows(0, kStrip)) << "the strip did not dock at the top";
  for (int i = 0; i < 100 && window->y + window->height != height_; ++i, sleep_ms(50))
    window = wl::sway_window("zentavo-probe").value_or(*window);
  EXPECT_GE(window->y, kStrip);
  EXPECT_EQ(window->y + window->height, height_);
  auto space = wl::sway_workspace();
  ASSERT_TRUE(space);
  EXPECT_EQ(space->y, kStrip);
}

TEST_F(WaylandE2E, ArrowKeysDockParkAndResizeAfterAClick) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(Focus());
  input_->Key("Up");
  EXPECT_TRUE(WaitRows(0, kStrip)) << "Up: not at the top";
  input_->Key("Down");
  EXPECT_TRUE(WaitRows(height_ - kStrip, kStrip)) << "Down: not at the bottom";
  // Right parks it: only its top rows stay on screen, and only they are kept
  // free of windows.
  input_->Key("Right");
  EXPECT_TRUE(WaitRows(height_ - 6, 6)) << "Right: not parked";
  auto space = wl::sway_workspace();
  ASSERT_TRUE(space);
  EXPECT_EQ(space->height, height_ - 6);
  // Left: a point larger, and a strip in the lower half docks at the bottom.
  input_->Key("Left");
  EXPECT_TRUE(WaitRows(height_ - kStrip - 1, kStrip + 1)) << "Left: not one row taller at the bottom";
  EXPECT_TRUE(ticker_->Running());
}

// Where the keyboard goes while the ticker runs: a window of the test's own
// beside the strip, which says which keys reach it, must get what is typed
// into it except while the strip holds the keyboard after a click on it.
class WaylandKeyboard : public WaylandE2E {
 protected:
  static constexpr int kUp = 30, kDown = 31;  // raw_char of the arrow keys

  void OpenProbe() {
    probe_ = std::make_unique<Child>(std::vector<std::string>{binary("tests/wayland/wayland_probe_window")},
                                     std::map<std::string, std::string>{{"ZENTAVO_BACKEND", "wayland"}});
    ASSERT_EQ(probe_->ReadLine(10000), std::optional<std::string>("shown"));
    ASSERT_TRUE(ProbeArea()) << "the probe window did not appear";
  }

  // Where sway has put the probe window now (it tiles it beside the strip).
  std::optional<Geometry> ProbeArea() {
    std::optional<Geometry> area;
    for (int i = 0; i < 100 && !area; ++i, sleep_ms(50)) area = wl::sway_window("zentavo-probe");
    return area;
  }

  void PointAtProbe() {
    auto area = ProbeArea();
    ASSERT_TRUE(area);
    input_->Move(area->x + area->width / 2, area->y + area->height / 2);
  }

  void ClickProbe() {
    ASSERT_NO_FATAL_FAILURE(PointAtProbe());
    input_->Click("left");
    sleep_ms(200);
  }

  // The next key the probe says it received; none within timeout_ms.
  std::optional<int> ProbeKey(int timeout_ms = 3000) {
    auto line = probe_->ReadLine(timeout_ms);
    if (!line || line->rfind("key ", 0) != 0) return std::nullopt;
    return std::stoi(line->substr(4));
  }

  // The strip shows rows [top, top + count) and still does a while later.
  bool StaysAt(int top, int count) {
    sleep_ms(500);
    rows_ = wl::strip_rows(wl::grab(kScreen));
    return rows_ && rows_->top == top && rows_->count() == count;
  }

  std::unique_ptr<Child> probe_;
};

TEST_F(WaylandKeyboard, AnotherWindowGetsItsKeysBeforeTheStripIsClickedAndOnceThePointerLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(input_->ok()) << "no virtual pointer and keyboard";
  ASSERT_NO_FATAL_FAILURE(OpenProbe());
  ASSERT_NO_FATAL_FAILURE(ClickProbe());
  input_->Key("a");
  EXPECT_EQ(ProbeKey(), std::optional<int>('a')) << "the strip kept the keyboard without a click";
  input_->Key("Up");
  EXPECT_EQ(ProbeKey(), std::optional<int>(kUp));
  EXPECT_TRUE(StaysAt(height_ - kStrip, kStrip)) << "Up typed into the probe moved the strip";

  // A middle click gives the strip the keyboard; docking at the top moves it
  // from under the pointer, and it keeps the keyboard for Down.
  ASSERT_NO_FATAL_FAILURE(Focus());
  input_->Key("Up");
  EXPECT_TRUE(WaitRows(0, kStrip)) << "Up after a click: not at the top";
  input_->Key("Down");
  EXPECT_TRUE(WaitRows(height_ - kStrip, kStrip)) << "Down after a click: not at the bottom";
  EXPECT_EQ(ProbeKey(300), std::nullopt) << "keys for the strip reached the probe";

  // The pointer leaves the strip, without a click: the keyboard goes back.
  ASSERT_NO_FATAL_FAILURE(PointAtProbe());
  sleep_ms(200);
  input_->Key("Up");
  EXPECT_EQ(ProbeKey(), std::optional<int>(kUp)) << "the strip kept the keyboard after the pointer left";
  EXPECT_TRUE(StaysAt(height_ - kStrip, kStrip)) << "Up moved the strip after the pointer left it";
  ASSERT_NO_FATAL_FAILURE(ClickProbe());
  input_->Key("b");
  EXPECT_EQ(ProbeKey(), std::optional<int>('b'));
  EXPECT_TRUE(ticker_->Running());
}

TEST_F(WaylandKeyboard, KeysStayWithTheStripWhileItShrinksFromUnderThePointerUntilAClickElsewhere) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(input_->ok()) << "no virtual pointer and keyboard";
  ASSERT_NO_FATAL_FAILURE(OpenProbe());
  // Clicked in its top rows, so that the smaller font leaves the pointer
  // above the strip.
  input_->Move(300, rows_->top + 3);
  input_->Click("middle");
  sleep_ms(200);
  // Left: the font one size larger, 24 to 26, then 12 (the strip is the
  // size plus 27 rows).
  for (int size : {25, 26, 12, 13}) {
    input_->Key("Left");
    EXPECT_TRUE(WaitRows(height_ - size - 27, size + 27)) << "Left: not at size " << size;
  }
  // Parked, it is off the pointer too; Up leaves park.
  input_->Key("Right");
  EXPECT_TRUE(WaitRows(height_ - 6, 6)) << "Right: not parked";
  input_->Key("Up");
  EXPECT_TRUE(WaitRows(0, 13 + 27)) << "Up: did not leave park for the top";
  EXPECT_EQ(ProbeKey(300), std::nullopt) << "keys for the strip reached the probe";

  // A click on the other window takes the keyboard from the strip.
  ASSERT_NO_FATAL_FAILURE(ClickProbe());
  input_->Key("Down");
  EXPECT_EQ(ProbeKey(), std::optional<int>(kDown)) << "the strip kept the keyboard after a click elsewhere";
  EXPECT_TRUE(StaysAt(0, 13 + 27)) << "Down typed into the probe moved the strip";
  EXPECT_TRUE(ticker_->Running());
}

TEST_F(WaylandKeyboard, TheMenusClickGivesTheStripTheKeyboardUntilAClickElsewhereClosesIt) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(input_->ok()) << "no virtual pointer and keyboard";
  ASSERT_NO_FATAL_FAILURE(OpenProbe());
  const int x = 500, y = height_ - 20;
  ASSERT_TRUE(OpenMenu(x, y)) << "no menu after a click on the strip";
  input_->Key("Escape");
  bool closed = false;
  for (int i = 0; i < 60 && !closed; ++i, sleep_ms(50)) closed = !box_of(wl::grab(kScreen), kMenuFace);
  ASSERT_TRUE(closed) << "Escape left the menu open";
  // The pointer is still on the strip: the click that opened the menu gave
  // it the keyboard.
  input_->Key("Up");
  EXPECT_TRUE(WaitRows(0, kStrip)) << "Up after the menu: not at the top";
  input_->Key("Down");
  EXPECT_TRUE(WaitRows(height_ - kStrip, kStrip)) << "Down after the menu: not at the bottom";

  // A click on the other window closes the menu and takes the keyboard.
  ASSERT_TRUE(OpenMenu(x, y));
  ASSERT_NO_FATAL_FAILURE(ClickProbe());
  closed = false;
  for (int i = 0; i < 60 && !closed; ++i, sleep_ms(50)) closed = !box_of(wl::grab(kScreen), kMenuFace);
  EXPECT_TRUE(closed) << "a click elsewhere left the menu open";
  input_->Key("Up");
  EXPECT_EQ(ProbeKey(), std::optional<int>(kUp)) << "the strip kept the keyboard after its menu closed";
  EXPECT_TRUE(StaysAt(height_ - kStrip, kStrip)) << "Up typed into the probe moved the strip";
  EXPECT_TRUE(ticker_->Running());
}

// sway's default focus_follows_mouse: whatever the user did with the strip
// (a click, keys that move it away from the pointer, its menu), once the
// pointer is moved onto another window, without a click, what is typed
// goes to that window and the strip stays where it is.
TEST_F(WaylandKeyboard, KeysGoToTheWindowThePointerIsMovedOntoAfterTheStripMovedAway) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(input_->ok()) << "no virtual pointer and keyboard";
  ASSERT_NO_FATAL_FAILURE(OpenProbe());
  const int top = 0, bottom = height_ - kStrip;
  struct Case {
    const char* name;
    int start;          // the strip's top before: clicked there
    const char* click;  // the button; left opens the menu, closed with Escape
    const char* key;    // moves the strip away from the pointer
    int end;            // the strip's top after
  };
  const Case cases[] = {
      {"a click, then Up", bottom, "middle", "Up", top},
      {"a click at the top, then Down", top, "middle", "Down", bottom},
      {"the menu, then Up", bottom, "left", "Up", top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The strip at its start edge, the keyboard with the probe.
    if (!StaysAt(c.start, kStrip)) {
      input_->Move(300, rows_->top + 20);
      input_->Click("middle");
      sleep_ms(200);
      input_->Key(c.start == top ? "Up" : "Down");
      ASSERT_TRUE(WaitRows(c.start, kStrip));
    }
    ASSERT_NO_FATAL_FAILURE(ClickProbe());
    input_->Key("x");
    ASSERT_EQ(ProbeKey(), std::optional<int>('x')) << "the probe does not have the keyboard";

    input_->Move(500, c.start + 20);
    input_->Click(c.click);
    sleep_ms(200);
    if (std::string(c.click) == "left") {
      bool open = false;
      for (int i = 0; i < 60 && !open; ++i, sleep_ms(50)) open = box_of(wl::grab(kScreen), kMenuFace).has_value();
      ASSERT_TRUE(open) << "no menu";
      input_->Key("Escape");
      bool closed = false;
      for (int i = 0; i < 60 && !closed; ++i, sleep_ms(50)) closed = !box_of(wl::grab(kScreen), kMenuFace);
      ASSERT_TRUE(closed) << "Escape left the menu open";
    }
    input_->Key(c.key);
    ASSERT_TRUE(WaitRows(c.end, kStrip)) << c.key << " did not move the strip";
    EXPECT_EQ(ProbeKey(300), std::nullopt) << "a key for the strip reached the probe";

    // Onto the probe, without a click, and type (after a moment, as a
    // person does: the strip hears of the move as the probe does).
    ASSERT_NO_FATAL_FAILURE(PointAtProbe());
    sleep_ms(200);
    input_->Key("a");
    EXPECT_EQ(ProbeKey(), std::optional<int>('a')) << "the text did not reach the window under the pointer";
    input_->Key(c.key == std::string("Up") ? "Down" : "Up");
    EXPECT_EQ(ProbeKey(), std::optional<int>(c.key == std::string("Up") ? kDown : kUp));
    EXPECT_TRUE(StaysAt(c.end, kStrip)) << "a key typed over the probe moved the strip";
  }
  EXPECT_TRUE(ticker_->Running());
}

// The claim that rests on the strip's own move also ends a while (3 s)
// after its last key, where the pointer stands: keys then go to the window
// that had them before the click.
TEST_F(WaylandKeyboard, AWhileAfterItsLastKeyTheStripMovedAwayLetsTheKeyboardGo) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(input_->ok()) << "no virtual pointer and keyboard";
  ASSERT_NO_FATAL_FAILURE(OpenProbe());
  ASSERT_NO_FATAL_FAILURE(ClickProbe());
  ASSERT_NO_FATAL_FAILURE(Focus());
  input_->Key("Up");
  ASSERT_TRUE(WaitRows(0, kStrip)) << "Up: not at the top";
  input_->Key("Down");
  ASSERT_TRUE(WaitRows(height_ - kStrip, kStrip)) << "keys a moment apart: still the strip's";
  input_->Key("Up");
  ASSERT_TRUE(WaitRows(0, kStrip));
  sleep_ms(5000);  // the while, with room for a busy machine
  input_->Key("Down");
  EXPECT_EQ(ProbeKey(), std::optional<int>(kDown)) << "the strip kept the keyboard";
  EXPECT_TRUE(StaysAt(0, kStrip)) << "Down moved the strip after the while";
  EXPECT_TRUE(ticker_->Running());
}

TEST_F(WaylandE2E, PlusAndMinusChangeTheSpeed) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitQuotes());
  ASSERT_NO_FATAL_FAILURE(Focus());
  // From 3 to 0: the ticker stands still.
  for (int i = 0; i < 3; ++i) input_->Key("minus");
  sleep_ms(300);
  const Image a = wl::grab(kScreen);
  sleep_ms(500);
  const Image b = wl::grab(kScreen);
  EXPECT_TRUE(same_rows(a, b, rows_->top, rows_->bottom)) << "still moving at speed 0";
  input_->Key("KP_Add");
  sleep_ms(300);
  const Image c = wl::grab(kScreen);
  sleep_ms(500);
  const Image d = wl::grab(kScreen);
  EXPECT_FALSE(same_rows(c, d, rows_->top, rows_->bottom)) << "not moving at speed 1";
}

// The speed keys are the keys whose characters without modifiers are "+"
// and "-": on the US layout "+" is the keypad's, and the main one (Shift
// and "=") is "=".
class WaylandKeysDe : public WaylandE2E {
 protected:
  const char* Layout() const override { return "de"; }
};

bool Moving(const wl::Rows& rows) {
  const Image a = wl::grab(kScreen);
  sleep_ms(500);
  const Image b = wl::grab(kScreen);
  return !same_rows(a, b, rows.top, rows.bottom);
}

TEST_F(WaylandE2E, TheShiftedEqualKeyIsNotPlusOnTheUsLayout) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitQuotes());
  ASSERT_NO_FATAL_FAILURE(Focus());
  for (int i = 0; i < 3; ++i) input_->Key("minus");
  sleep_ms(300);
  ASSERT_FALSE(Moving(*rows_));
  input_->Key("plus");  // Shift and "=": raw_char "=", no command
  sleep_ms(300);
  EXPECT_FALSE(Moving(*rows_)) << "Shift+= counted as +";
  input_->Key("KP_Add");
  sleep_ms(300);
  EXPECT_TRUE(Moving(*rows_));
}

TEST_F(WaylandE2E, AHeldKeyRepeats) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitQuotes());
  ASSERT_NO_FATAL_FAILURE(Focus());
  // From 3, one press leaves it at 2; held past the compositor's repeat
  // delay (600 ms in sway) it repeats down to 0.
  input_->Hold("minus", 1500);
  sleep_ms(300);
  EXPECT_FALSE(Moving(*rows_)) << "a held minus did not repeat";
}

TEST_F(WaylandKeysDe, PlusAndMinusAreTheirOwnKeysOnTheGermanLayout) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitQuotes());
  ASSERT_NO_FATAL_FAILURE(Focus());
  for (int i = 0; i < 3; ++i) input_->Key("minus");
  sleep_ms(300);
  EXPECT_FALSE(Moving(*rows_)) << "minus did not slow it to 0";
  input_->Key("plus");  // unshifted on the German layout
  sleep_ms(300);
  EXPECT_TRUE(Moving(*rows_)) << "plus did not start it again";
}

TEST_F(WaylandE2E, MenuOpensAtTheClickWithItsItemsAboutShowsAnAlertQuitEnds) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(input_->ok()) << "no virtual pointer and keyboard";
  const int x = 500, y = height_ - 20;
  auto menu = OpenMenu(x, y);
  ASSERT_TRUE(menu) << "no menu after a click on the strip";
  // Too low to open downwards: it opens upwards from the pointer.
  EXPECT_EQ(menu->x, x);
  EXPECT_EQ(menu->y + menu->height, y + 1);
  EXPECT_GT(menu->height, 60);

  // Escape closes it, choosing nothing.
  input_->Key("Escape");
  bool closed = false;
  for (int i = 0; i < 60 && !closed; ++i, sleep_ms(50)) closed = !box_of(wl::grab(kScreen), kMenuFace);
  EXPECT_TRUE(closed) << "Escape left the menu open";

  // The item under the pointer is highlighted; About opens its alert,
  // whose button Enter presses.
  menu = OpenMenu(x, y);
  ASSERT_TRUE(menu);
  input_->Move(x + 30, ItemRow(*menu, 1));
  bool lit = false;
  for (int i = 0; i < 60 && !lit; ++i, sleep_ms(50)) {
    const Geometry item{menu->x + 2, ItemRow(*menu, 1) - 3, menu->width - 4, 6};
    lit = count_colour(wl::grab(kScreen), item, kMenuHighlight, 0) > 50;
  }
  EXPECT_TRUE(lit) << "About is not highlighted under the pointer";
  input_->Click("left");
  std::optional<Geometry> alert;
  for (int i = 0; i < 100 && !alert; ++i, sleep_ms(50)) alert = wl::sway_window("HI");
  ASSERT_TRUE(alert) << "About showed no alert";
  input_->Key("Return");
  for (int i = 0; i < 100 && alert; ++i, sleep_ms(50)) alert = wl::sway_window("HI");
  EXPECT_FALSE(alert) << "Enter did not close the alert; " << ticker_->Drain();

  menu = OpenMenu(x, y);
  ASSERT_TRUE(menu);
  input_->Move(x + 30, ItemRow(*menu, 3));
  input_->Click("left");
  EXPECT_EQ(ticker_->Wait(10000), std::optional<int>(0)) << ticker_->Drain();
}

TEST_F(WaylandE2E, TheStripFollowsItsOutputsSizeAndGoesToTheNamedOneWhenItComes) {
  ASSERT_NO_FATAL_FAILURE(Launch({{"ZENTAVO_WAYLAND_OUTPUT", "HEADLESS-2"}}));
  // The named output is not there yet: the strip is on the first.
  sh("swaymsg output HEADLESS-1 resolution 1280x720");
  bool followed = false;
  for (int i = 0; i < 100 && !followed; ++i, sleep_ms(50)) {
    const Image shot = wl::grab("HEADLESS-1");
    auto rows = wl::strip_rows(shot, 0);
    followed = shot.width == 1280 && rows && rows->top == 720 - kStrip && rows->count() == kStrip &&
               wl::strip_rows(shot, 1279) && shot.At(640, 719) == 0x606060u;
  }
  EXPECT_TRUE(followed) << "the strip did not follow the output to 1280x720";

  sh("swaymsg create_output");
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i, sleep_ms(50)) {
    auto there = wl::strip_rows(wl::grab("HEADLESS-2"));
    moved = there && there->count() == kStrip && !wl::strip_rows(wl::grab("HEADLESS-1"));
  }
  EXPECT_TRUE(moved) << "the strip did not go to HEADLESS-2 when it came";
  EXPECT_TRUE(ticker_->Running());
  sh("swaymsg output HEADLESS-1 resolution 1920x1080");
}

// While a full-screen window covers the strip, sway sends the hidden layer
// surface no frame callbacks, and the strip presents nothing (its frame
// trace stands still) while its scroll thread moves the line on; once the
// window goes, its next frame comes within a second and follows the rule
// for a strip shown again: the first frame starts where the thread left
// the line, scrolled out by now, and the next starts it again at the left.
// (Turning the output off with `dpms off` stops nothing on this sway: it
// goes on answering the strip's frame callbacks.)
TEST_F(WaylandE2E, AFullScreenWindowOverTheStripStopsItsFrames) {
  const std::string trace = "/tmp/zentavo-wayland-frames-" + std::to_string(getpid());
  std::remove(trace.c_str());
  // One short line, so that it scrolls out within a second at full speed.
  ASSERT_NO_FATAL_FAILURE(Launch({{"ZENTAVO_FRAME_TRACE", trace}}, "IBM\n"));
  bool line = false;
  for (int i = 0; i < 200 && !line; ++i, sleep_ms(50)) {
    const auto frames = read_frame_trace(trace);
    line = !frames.empty() && frames.back().width > 0;
  }
  ASSERT_TRUE(line) << "no line of quotes drawn";
  ASSERT_NO_FATAL_FAILURE(Focus());
  for (int i = 0; i < 50; ++i) input_->Key("KP_Add");  // 50 pixels a step

  Child probe({binary("tests/wayland/wayland_probe_window")}, {{"ZENTAVO_BACKEND", "wayland"}});
  ASSERT_EQ(probe.ReadLine(10000), std::optional<std::string>("shown"));
  std::optional<Geometry> window;
  for (int i = 0; i < 100 && !window; ++i, sleep_ms(50)) window = wl::sway_window("zentavo-probe");
  ASSERT_TRUE(window) << "the probe window did not appear";
  // Until sway has made it as large as the output.
  bool full = false;
  for (int i = 0; i < 100 && !full; ++i, sleep_ms(50)) {
    sh("swaymsg '[title=\"zentavo-probe\"] fullscreen enable' >/dev/null");
    window = wl::sway_window("zentavo-probe");
    full = window && window->width == width_ && window->height == height_;
  }
  ASSERT_TRUE(full) << "the probe window did not go full screen";
  sleep_ms(500);
  const auto before = read_frame_trace(trace);
  sleep_ms(3000);
  const auto during = read_frame_trace(trace);
  EXPECT_EQ(during.size(), before.size()) << "frames presented under the full-screen window";

  const long long shown = realtime_us();
  probe.Signal(SIGTERM);
  probe.Wait(5000);
  std::vector<TracedFrame> after;
  for (int i = 0; i < 200 && after.size() < during.size() + 2; ++i, sleep_ms(25))
    after = read_frame_trace(trace);
  std::remove(trace.c_str());
  ASSERT_GE(after.size(), during.size() + 2) << "no frames once the window went";
  expect_shown_again(after, during.size(), shown, before.back().x);
}

TEST_F(WaylandE2E, SigtermQuitsWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ticker_->Signal(SIGTERM);
  EXPECT_EQ(ticker_->Wait(5000), std::optional<int>(0)) << ticker_->Drain();
}

TEST_F(WaylandE2E, WithoutAUsableDisplayItSaysWhyInOneLineAndExitsOne) {
  install_ = std::make_unique<TickerInstall>("zentavo", kSymbols);
  struct Case {
    std::map<std::string, std::string> env;
    const char* says;
  };
  const Case cases[] = {
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}}, "neither WAYLAND_DISPLAY nor DISPLAY is set"},
      {{{"WAYLAND_DISPLAY", "no-such-compositor"}, {"DISPLAY", ""}},
       "cannot connect to the Wayland compositor \"no-such-compositor\""},
      {{{"ZENTAVO_BACKEND", "x11"}, {"DISPLAY", ""}}, "DISPLAY is not set"},
  };
  for (const Case& c : cases) {
    Child ticker({install_->Program()}, c.env, true);
    EXPECT_EQ(ticker.Wait(10000), std::optional<int>(1));
    // After the banner, one line says why.
    const std::string out = ticker.Drain();
    const size_t line = out.find("zentavo: cannot open display: ");
    ASSERT_NE(line, std::string::npos) << out;
    const std::string why = out.substr(line, out.find('\n', line) - line);
    EXPECT_NE(why.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find("zentavo:", line + 1), std::string::npos) << "more than one line: " << out;
  }
}

}  // namespace
