// What a new user meets first, under openbox: the banner lines, the middle
// click that gives the strip the keyboard without the menu, and Config
// when no editor will open the symbol file.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "StripTest.h"

using namespace e2e;

namespace {

class DesktopE2E : public StripTest {};

TEST_P(DesktopE2E, BannersNameTheProgramAndSayWhatItWillDo) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const std::string program = GetParam();
  EXPECT_EQ(ticker_->ReadLine(5000).value_or(""), program + " 0.002, a scrolling stock ticker for X11 and Wayland");
  EXPECT_EQ(ticker_->ReadLine(5000).value_or(""),
            "quotes from " + server_->Address() +
                " for the symbols in myquotes.txt; keys and menu: zentavo(1) or the README");
}

TEST_P(DesktopE2E, MiddleClickGivesTheKeyboardWithoutTheMenu) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const Geometry strip = WaitAt(0, root_.height - 51);
  ASSERT_EQ(strip.y, root_.height - 51);
  FocusStrip(strip);
  EXPECT_EQ(FocusedWindow(), id_);
  sleep_ms(300);
  EXPECT_TRUE(find_windows("^fPopUp$").empty()) << "the middle button opens no menu";
  Key("Up");
  EXPECT_EQ(WaitAt(0, 0).y, 0);
}

// Config with no editor that will open the file: after the notice, an alert
// (titled like the program's other failures) instead of silence, while the
// strip runs on.
TEST_P(DesktopE2E, ConfigAlertsWhenNoEditorOpensTheFile) {
  install_ = std::make_unique<TickerInstall>(GetParam(), "IBM AAPL\n");
  const std::string bin = install_->Dir() + "/bin", tried = install_->Dir() + "/tried";
  mkdir(bin.c_str(), 0755);
  // Stands for a desktop without a text editor association.
  auto fake = [&](const std::string& name, int status) {
    std::ofstream(bin + "/" + name) << "#!/bin/sh\necho " << name << " \"$@\" >> " << tried
                                    << "\nexit " << status << "\n";
    chmod((bin + "/" + name).c_str(), 0755);
  };
  fake("xdg-open", 4);
  fake("broken-editor", 1);
  struct Case {
    const char* editor;
    std::string tried;  // the programs that ran, with their arguments
  };
  const std::string file = install_->Dir() + "/myquotes.txt";
  const Case cases[] = {
      {"no-such-editor", "xdg-open " + file + "\n"},
      {"broken-editor", "broken-editor " + file + "\nxdg-open " + file + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    std::remove(tried.c_str());
    ASSERT_NO_FATAL_FAILURE(
        Launch({{"ZENTAVO_EDITOR", c.editor}, {"PATH", bin}, {"VISUAL", ""}, {"EDITOR", ""}}));
    const Geometry strip = WaitAt(0, root_.height - 51);
    Click(strip.x + 300, strip.y + 25, 1);
    // The keys are the menu's once it is up (a slow machine's menu comes
    // late, and its keys would go to the strip).
    ASSERT_TRUE(find_window("^fPopUp$", 10000).has_value()) << "no menu";
    sh("xdotool mousemove " + std::to_string(strip.x + 900) + " " + std::to_string(strip.y - 400));
    sleep_ms(150);
    Key("Down Return");  // Config
    auto notice = find_window("^HI$", 10000);
    ASSERT_TRUE(notice.has_value()) << "the restart notice";
    sh("xdotool windowactivate --sync " + *notice + " key Return");

    auto alert = find_window("^ERROR$", 10000);
    ASSERT_TRUE(alert.has_value()) << "no alert after the editors failed";
    std::stringstream ran;
    ran << std::ifstream(tried).rdbuf();
    EXPECT_EQ(ran.str(), c.tried);
    // The strip is not blocked by the alert.
    FocusStrip(strip);
    EXPECT_EQ(FocusedWindow(), id_) << "the strip did not take the keyboard beside the alert";
    Key("Up");
    EXPECT_EQ(WaitAt(0, 0, 51, 10000).y, 0);
    sh("xdotool windowactivate --sync " + *alert + " key Return");
    for (int i = 0; i < 100 && !find_windows("^ERROR$").empty(); ++i) sleep_ms(20);
    EXPECT_TRUE(find_windows("^ERROR$").empty());
    EXPECT_TRUE(ticker_->Running());
    ticker_->Signal(SIGTERM);
    EXPECT_EQ(ticker_->Wait(5000).value_or(-1), 0);
  }
}

// One strip per display: a second copy, of either program, says so and
// exits 0, leaving the first alone; on another display one runs.
TEST_P(DesktopE2E, ASecondCopyOnTheSameDisplayLeavesTheFirstAlone) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const Geometry strip = WaitAt(0, root_.height - 51);
  ASSERT_EQ(strip.y, root_.height - 51);
  const std::map<std::string, std::string> env = {
      {"ZENTAVO_QUOTE_HOST", server_->Address()},
      {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}};
  for (const char* other : {"zentavo", "zentavo-pulse"}) {
    SCOPED_TRACE(other);
    TickerInstall copy(other, "IBM\n");
    Child second({copy.Program()}, env, true);
    const std::optional<int> status = second.Wait(10000);
    ASSERT_TRUE(status.has_value()) << "the second copy runs on";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(second.Drain().find(std::string(other) + ": already running on this display"),
              std::string::npos);
    EXPECT_TRUE(ticker_->Running());
    EXPECT_EQ(find_windows("^Zentavo$").size(), 1u);
  }

  // A display of its own (no window manager): there it runs. The X server
  // counts once a client can talk to it; one that cannot be reached, or
  // whose number answers but not to the ticker (its number taken in the
  // meantime by a server in another namespace), gives way to another,
  // three at most. A ticker that refuses every display still fails.
  std::unique_ptr<Child> xvfb;
  std::unique_ptr<Child> elsewhere_child;
  std::string found;
  std::string told;
  for (int attempt = 0; attempt < 3 && found.empty(); ++attempt) {
    elsewhere_child.reset();
    xvfb = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    const std::optional<std::string> number = xvfb->ReadLine(10000);
    if (!number) continue;
    const std::string display = ":" + *number;
    int status = -1;
    for (int i = 0; i < 50 && status != 0; ++i) {
      sh("xdpyinfo -display " + display + " >/dev/null 2>&1", &status);
      if (status != 0) sleep_ms(100);
    }
    if (status != 0) continue;
    std::map<std::string, std::string> there = env;
    there["DISPLAY"] = display;
    elsewhere_child = std::make_unique<Child>(std::vector<std::string>{install_->Program()}, there, true);
    for (int i = 0; i < 200 && found.empty() && elsewhere_child->Running(); ++i) {
      found = sh("DISPLAY=" + display + " xdotool search --onlyvisible --name '^Zentavo$' 2>/dev/null");
      if (found.empty()) sleep_ms(50);
    }
    if (found.empty()) told += "\n" + display + ": " + elsewhere_child->Drain();
  }
  ASSERT_TRUE(elsewhere_child) << "no second X server";
  Child& elsewhere = *elsewhere_child;
  EXPECT_FALSE(found.empty()) << "no strip on a second display:" << told;
  EXPECT_TRUE(elsewhere.Running());
  EXPECT_TRUE(ticker_->Running());
  elsewhere.Signal(SIGTERM);
  EXPECT_EQ(elsewhere.Wait(5000).value_or(-1), 0);
}

// Another user on the same display gets a strip of their own.
TEST_P(DesktopE2E, AnotherUserOnTheSameDisplayRunsToo) {
  int status = -1;
  sh("id zentavo-test >/dev/null 2>&1", &status);
  if (getuid() != 0 || status != 0) GTEST_SKIP() << "needs root and the user zentavo-test";
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_EQ(WaitAt(0, root_.height - 51).y, root_.height - 51);
  TickerInstall copy(GetParam(), "IBM\n");
  // The other user reads the copy and its symbol file, and keeps its
  // settings in a home of its own.
  chmod(copy.Dir().c_str(), 0755);
  chmod(copy.Program().c_str(), 0755);
  chmod((copy.Dir() + "/myquotes.txt").c_str(), 0644);
  const std::string home = copy.Dir() + "/home";
  mkdir(home.c_str(), 0777);
  chmod(home.c_str(), 0777);
  Child other({"setpriv", "--reuid=zentavo-test", "--regid=zentavo-test", "--init-groups", "--",
               copy.Program()},
              {{"ZENTAVO_QUOTE_HOST", server_->Address()},
               {"HOME", home},
               {"XDG_CONFIG_HOME", home},
               {"XDG_STATE_HOME", home},
               {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}},
              true);
  for (int i = 0; i < 200 && find_windows("^Zentavo$").size() < 2; ++i) sleep_ms(50);
  EXPECT_EQ(find_windows("^Zentavo$").size(), 2u) << other.Drain();
  EXPECT_TRUE(other.Running());
  EXPECT_TRUE(ticker_->Running());
  other.Signal(SIGTERM);
  EXPECT_EQ(other.Wait(5000).value_or(-1), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, DesktopE2E, ::testing::Values("zentavo", "zentavo-pulse"),
                         ProgramName);

}  // namespace
