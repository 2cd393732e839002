#include "StripTest.h"

#include <sstream>

namespace e2e {

namespace {
const char kSymbols[] = "IBM AAPL MSFT GOOG AMZN\nTSLA NVDA INTC ORCL CSCO\n";
}  // namespace

void StripTest::SetUp() {
  if (!have_display()) GTEST_SKIP() << "needs an X display (run under scripts/xsession.sh)";
  root_ = root_geometry();
}

void StripTest::Launch(std::map<std::string, std::string> env) {
  if (!server_) server_ = std::make_unique<QuoteServer>();
  if (!install_) install_ = std::make_unique<TickerInstall>(GetParam(), kSymbols);
  env["ZENTAVO_QUOTE_HOST"] = server_->Address();
  env.emplace("ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
  // The last copy goes first: the new one would leave at once beside it.
  ticker_.reset();
  ticker_ = std::make_unique<Child>(std::vector<std::string>{install_->Program()}, env, true);
  id_ = find_window("^Zentavo$", 10000).value_or("");
  ASSERT_FALSE(id_.empty()) << "the strip did not appear: " << ticker_->Drain();
}

void StripTest::Key(const std::string& keys) { sh("xdotool key --delay 30 " + keys); }

void StripTest::Click(int x, int y, int button) {
  sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
     std::to_string(button));
}

void StripTest::FocusStrip(const Geometry& strip) {
  Click(strip.x + 200, strip.y + strip.height / 2, 2);
  for (int i = 0; i < 200 && FocusedWindow() != id_; ++i) sleep_ms(25);
}

std::string StripTest::FocusedWindow() {
  std::string focus = sh("xdotool getwindowfocus 2>/dev/null");
  while (!focus.empty() && (focus.back() == '\n' || focus.back() == ' ')) focus.pop_back();
  return focus;
}

std::vector<long> StripTest::Cardinals(const std::string& property) {
  // "_NET_WM_STRUT_PARTIAL(CARDINAL) = 0, 0, 0, 51, ..."
  const std::string line = sh("xprop -id " + id_ + " " + property + " 2>/dev/null");
  std::vector<long> values;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return values;
  std::istringstream in(line.substr(eq + 1));
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::stol(item));
  return values;
}

}  // namespace e2e
