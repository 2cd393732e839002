// HiDPI on X11: with Xft.dpi at 192 the strip and its text are twice the
// size they are at 96 dpi, at 144 one and a half times, whatever else the
// display is. Runs in the
// "hidpi" session (3840x2160, Xft.dpi 192; see tests/CMakeLists.txt) and
// sets the resource back to 96 itself for the comparison.
#include <signal.h>

#include "StripTest.h"

using namespace e2e;

namespace {

struct Measured {
  Geometry strip;
  long strut_bottom = -1;
  int glyph_top = -1, glyph_bottom = -1;  // the amber rows, from the strip's top
  Geometry menu;                          // the pop-up menu a click opens
};

class HiDpiE2E : public StripTest {
 protected:
  // The strip of a program showing only its loading text (an empty symbol
  // file), its strut and the rows its text covers.
  Measured Run(int rows) {
    Measured m;
    TickerInstall install(GetParam(), "");
    Child ticker = Start(install);
    id_ = find_window("^Zentavo$", 10000).value_or("");
    EXPECT_FALSE(id_.empty()) << ticker.Drain();
    if (id_.empty()) return m;
    m = Measure(rows);
    ticker.Signal(SIGTERM);
    EXPECT_EQ(ticker.Wait(5000).value_or(-1), 0);
    return m;
  }

  static Child Start(const TickerInstall& install) {
    return Child({install.Program()},
                 {{"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"},
                  {"ZENTAVO_QUOTE_HOST", "127.0.0.1:9"}},
                 true);
  }

  // The strip once it is rows high at the bottom, its strut, its text and
  // the menu a click on it opens.
  Measured Measure(int rows) {
    Measured m;
    m.strip = WaitAt(0, root_.height - rows, rows);
    for (int waited = 0; waited < 3000 && m.strut_bottom != rows; waited += 50) {
      const std::vector<long> strut = Cardinals("_NET_WM_STRUT_PARTIAL");
      if (strut.size() == 12) m.strut_bottom = strut[3];
      if (m.strut_bottom != rows) sleep_ms(50);
    }
    // The loading text is drawn from the first frame on; the same rows in
    // two shots in a row, since a window the X server has just resized
    // shows what it held until the frame drawn at the new size comes.
    int last_top = -2, last_bottom = -2;
    for (int tries = 0; tries < 40; ++tries) {
      const Image shot = screenshot();
      int top = -1, bottom = -1;
      for (int y = 0; y < m.strip.height && shot.width > 0; ++y)
        if (count_colour(shot, {0, m.strip.y + y, shot.width / 2, 1}, kAmber, 60) > 0) {
          if (top < 0) top = y;
          bottom = y;
        }
      if (top >= 0 && top == last_top && bottom == last_bottom) break;
      last_top = top;
      last_bottom = bottom;
      sleep_ms(100);
    }
    m.glyph_top = last_top < 0 ? -1 : last_top;
    m.glyph_bottom = last_bottom;
    Click(m.strip.x + 300, m.strip.y + m.strip.height / 2, 1);
    if (auto menu = find_window("^fPopUp$", 3000)) {
      if (auto g = window_geometry(*menu)) m.menu = *g;
      Key("Escape");
      for (int i = 0; i < 60 && !find_windows("^fPopUp$").empty(); ++i) sleep_ms(50);
    }
    return m;
  }
};

TEST_P(HiDpiE2E, TheStripAndItsTextScaleWithXftDpi) {
  const std::string dpi = sh("xrdb -query | grep -i '^Xft.dpi'");
  ASSERT_NE(dpi.find("192"), std::string::npos) << "the session sets no Xft.dpi of 192: " << dpi;
  const Measured twice = Run(102);
  sh("echo 'Xft.dpi: 96' | xrdb -merge -");
  const Measured once = Run(51);
  // A scale that is not whole rounds each length to the nearest pixel:
  // 51 rows times 1.5 are 77 (76.5 rounded), the 6 parked rows 9.
  sh("echo 'Xft.dpi: 144' | xrdb -merge -");
  const Measured half_again = Run(77);
  sh("echo 'Xft.dpi: 192' | xrdb -merge -");

  EXPECT_EQ(once.strip.height, 51);
  EXPECT_EQ(twice.strip.height, 102);
  EXPECT_EQ(twice.strip.y, root_.height - 102);
  EXPECT_EQ(twice.strip.width, root_.width);
  EXPECT_EQ(once.strut_bottom, 51);
  EXPECT_EQ(twice.strut_bottom, 102);
  EXPECT_EQ(half_again.strip.height, 77);
  EXPECT_EQ(half_again.strut_bottom, 77);
  ASSERT_GE(once.glyph_top, 0) << "no text at 96 dpi";
  ASSERT_GE(twice.glyph_top, 0) << "no text at 192 dpi";
  const int once_rows = once.glyph_bottom - once.glyph_top + 1;
  const int twice_rows = twice.glyph_bottom - twice.glyph_top + 1;
  // Hinting may move an edge by a pixel either way.
  EXPECT_NEAR(twice_rows, 2 * once_rows, 2) << once_rows << " rows at 96 dpi";
  EXPECT_NEAR(twice.glyph_top, 2 * once.glyph_top, 2);
  EXPECT_NEAR(half_again.glyph_bottom - half_again.glyph_top + 1, 1.5 * once_rows, 2);
  ASSERT_GT(once.menu.height, 0) << "no menu at 96 dpi";
  // Its items are the font's height apart, and a font at twice the size is
  // not exactly twice as tall: a pixel or two for each of its three items.
  EXPECT_NEAR(twice.menu.width, 2 * once.menu.width, 4);
  EXPECT_NEAR(twice.menu.height, 2 * once.menu.height, 8);
  std::printf("strip %d, %d and %d rows, text %d, %d and %d rows high, menu %dx%d, %dx%d and %dx%d "
              "at 96, 144 and 192 dpi\n",
              once.strip.height, half_again.strip.height, twice.strip.height, once_rows,
              half_again.glyph_bottom - half_again.glyph_top + 1, twice_rows, once.menu.width,
              once.menu.height, half_again.menu.width, half_again.menu.height, twice.menu.width,
              twice.menu.height);
}

// Xft.dpi set again while the program runs (xrdb -merge, as desktops'
// settings tools set it): the strip, its strut, its text and its menu
// follow, as at a start at that dpi.
TEST_P(HiDpiE2E, XftDpiSetWhileItRunsIsFollowed) {
  sh("echo 'Xft.dpi: 96' | xrdb -merge -");
  TickerInstall install(GetParam(), "");
  Child ticker = Start(install);
  id_ = find_window("^Zentavo$", 10000).value_or("");
  ASSERT_FALSE(id_.empty()) << ticker.Drain();
  const Measured once = Measure(51);
  ASSERT_EQ(once.strip.height, 51) << ticker.Drain();
  ASSERT_GE(once.glyph_top, 0) << "no text at 96 dpi";
  ASSERT_GT(once.menu.height, 0) << "no menu at 96 dpi";
  const int once_rows = once.glyph_bottom - once.glyph_top + 1;
  struct Step {
    const char* dpi;
    int rows;
    float scale;
  };
  for (const Step& step : {Step{"144", 77, 1.5f}, Step{"192", 102, 2}, Step{"96", 51, 1}}) {
    SCOPED_TRACE(step.dpi);
    const long long set = realtime_us();
    sh(std::string("echo 'Xft.dpi: ") + step.dpi + "' | xrdb -merge -");
    // Generous: the program looks ten times a second.
    const Geometry strip = WaitGeometry(
        [&](const Geometry& g) { return g.height == step.rows && g.y == root_.height - step.rows; },
        10000);
    const long long followed_ms = (realtime_us() - set) / 1000;
    const Measured m = Measure(step.rows);
    EXPECT_EQ(strip.height, step.rows);
    EXPECT_EQ(m.strut_bottom, step.rows);
    ASSERT_GE(m.glyph_top, 0) << "no text at " << step.dpi << " dpi";
    EXPECT_NEAR(m.glyph_bottom - m.glyph_top + 1, step.scale * once_rows, 2);
    EXPECT_NEAR(m.glyph_top, step.scale * once.glyph_top, 2);
    EXPECT_NEAR(m.menu.width, step.scale * once.menu.width, 4);
    EXPECT_NEAR(m.menu.height, step.scale * once.menu.height, 8);
    std::printf("Xft.dpi %s: strip %d rows %lld ms after xrdb, strut %ld, text %d rows, menu %dx%d\n",
                step.dpi, strip.height, followed_ms, m.strut_bottom,
                m.glyph_bottom - m.glyph_top + 1, m.menu.width, m.menu.height);
  }
  EXPECT_TRUE(ticker.Running()) << ticker.Drain();
  ticker.Signal(SIGTERM);
  EXPECT_EQ(ticker.Wait(5000).value_or(-1), 0);
  sh("echo 'Xft.dpi: 192' | xrdb -merge -");
}

INSTANTIATE_TEST_SUITE_P(Programs, HiDpiE2E, ::testing::Values("zentavo", "zentavo-pulse"), ProgramName);

}  // namespace
