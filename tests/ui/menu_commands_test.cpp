// Config and About: their alerts, and the editor started after the notice.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "Kernel.h"
#include "MenuCommands.h"
#include "headless/HeadlessControl.h"
#include "ViewFixture.h"

namespace hl = platform::headless;

namespace {

class MenuCommandsTest : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    char dir[] = "/tmp/zentavo-menu-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::snprintf(exepath, sizeof exepath, "%s/myquotes.txt", dir);
  }
  void TearDown() override {
    unsetenv("ZENTAVO_EDITOR");
    std::system(("rm -rf '" + dir_ + "'").c_str());
    exepath[0] = '\0';
    ViewFixture::TearDown();
  }

  // Runs the command on a thread of its own, as the window thread would,
  // answers the alert it shows, and returns what that alert said.
  hl::AlertInfo RunAndAnswer(void (*command)()) {
    std::thread runner(command);
    auto alert = hl::WaitForAlert(5000);
    EXPECT_TRUE(alert.has_value());
    hl::AlertInfo info = alert.value_or(hl::AlertInfo{});
    if (alert) {
      EXPECT_TRUE(hl::PressAlertButton(alert->window, 0));
    }
    runner.join();
    return info;
  }

  std::string dir_;
};

TEST_F(MenuCommandsTest, ConfigNoticeThenTheEditorOnTheSymbolFile) {
  std::string editor = dir_ + "/editor.sh", recorded = dir_ + "/args";
  std::ofstream(editor) << "#!/bin/sh\nprintf '%s|' \"$@\" > " << recorded << ".tmp\nmv " << recorded
                        << ".tmp " << recorded << "\n";
  chmod(editor.c_str(), 0755);
  setenv("ZENTAVO_EDITOR", editor.c_str(), 1);

  hl::AlertInfo notice = RunAndAnswer(run_config_command);
  EXPECT_EQ(notice.title, "HI");
  EXPECT_EQ(notice.text, kConfigNotice);
  EXPECT_EQ(notice.buttons, (std::vector<std::string>{"Roger!"}));
  std::string args;
  for (int i = 0; i < 300 && args.empty(); ++i, snooze(10000)) std::getline(std::ifstream(recorded), args);
  EXPECT_EQ(args, dir_ + "/myquotes.txt|") << "one argument: the symbol file's full path";
}

TEST_F(MenuCommandsTest, MissingEditorIsNotReported) {
  setenv("ZENTAVO_EDITOR", (dir_ + "/no-such-editor").c_str(), 1);
  RunAndAnswer(run_config_command);
  EXPECT_FALSE(hl::WaitForAlert(300).has_value()) << "nothing after the notice";
}

TEST_F(MenuCommandsTest, AboutBox) {
  for (int twice = 0; twice < 2; ++twice) {
    hl::AlertInfo about = RunAndAnswer(run_about_command);
    EXPECT_EQ(about.title, "HI");
    EXPECT_EQ(about.text.rfind("Zentavo 0.002 by Orlimund\n", 0), 0u) << about.text;
    EXPECT_NE(about.text.find("IRC"), std::string::npos);
    EXPECT_EQ(about.buttons, (std::vector<std::string>{"Werd, IRC!"}));
  }
}

}  // namespace
