// The ticker under KWin (Plasma's compositor), headless: it chooses the
// Wayland backend there, docks as a layer surface and reserves its rows
// (the exclusive zone), which a maximised window is offered the screen
// without. Runs in scripts/kwinsession.sh, which skips where KWin cannot
// start.
#include <signal.h>

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "../e2e/Harness.h"

using namespace e2e;

namespace {

// The size KWin offers a maximised window; none when it offers none.
std::optional<std::pair<int, int>> Maximised() {
  int status = -1;
  const std::string out = sh(binary("tests/wayland/zentavo-test-maximized") + " 2>/dev/null", &status);
  std::istringstream in(out);
  int w = 0, h = 0;
  if (status != 0 || !(in >> w >> h)) return std::nullopt;
  return std::make_pair(w, h);
}

TEST(KWinE2E, TheStripReservesItsRowsAsALayerSurface) {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (!display || std::string(display) != "wayland-kwin") GTEST_SKIP() << "run under scripts/kwinsession.sh";
  const auto before = Maximised();
  ASSERT_TRUE(before.has_value()) << "KWin offers no size to a maximised window";

  TickerInstall install("zentavo", "");
  Child ticker({install.Program()},
               {{"ZENTAVO_QUOTE_HOST", "127.0.0.1:9"},
                {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}},
               true);
  std::optional<std::pair<int, int>> during;
  for (int tries = 0; tries < 50; ++tries) {
    during = Maximised();
    if (during && during->second == before->second - 51) break;
    sleep_ms(200);
  }
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(during->first, before->first);
  EXPECT_EQ(during->second, before->second - 51) << "the strip's 51 rows are not reserved: "
                                                 << ticker.Drain();
  EXPECT_TRUE(ticker.Running());
  ticker.Signal(SIGTERM);
  EXPECT_EQ(ticker.Wait(5000).value_or(-1), 0);
  // Its rows are free again once it has gone.
  std::optional<std::pair<int, int>> after;
  for (int tries = 0; tries < 25; ++tries) {
    after = Maximised();
    if (after && after->second == before->second) break;
    sleep_ms(200);
  }
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->second, before->second);
  std::printf("maximised under KWin: %dx%d, %dx%d with the strip\n", before->first, before->second,
              during->first, during->second);
}

}  // namespace
