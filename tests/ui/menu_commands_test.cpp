// Config and About: their alerts, the editors tried after the notice, and
// the failure alert when none of them opens the file.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Editor.h"
#include "Kernel.h"
#include "MenuCommands.h"
#include "Settings.h"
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
    bin_ = dir_ + "/bin";
    ran_ = dir_ + "/ran";
    mkdir(bin_.c_str(), 0755);
    std::snprintf(exepath, sizeof exepath, "%s/myquotes.txt", dir);
    const char* path = std::getenv("PATH");
    path_ = path ? path : "";
    // Only the programs a test puts there can be found.
    setenv("PATH", bin_.c_str(), 1);
    unsetenv("VISUAL");
    unsetenv("EDITOR");
  }
  void TearDown() override {
    stop_config_command();
    set_editor_setting("");
    setenv("PATH", path_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    exepath[0] = '\0';
    ViewFixture::TearDown();
  }

  // A program in bin_ that appends its name and arguments, each followed
  // by '|', and a line break to ran_, then exits with status.
  void Fake(const std::string& name, int status) {
    const std::string path = bin_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s|' " << name << " \"$@\" >> " << ran_
                        << "\necho >> " << ran_ << "\nexit " << status << "\n";
    chmod(path.c_str(), 0755);
  }
  // No fakes, nothing ran.
  void Clear() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(bin_))
      std::filesystem::remove(entry.path(), ignored);
    std::filesystem::remove(ran_, ignored);
  }
  // A fresh case: these fakes (by exit status; -1: not installed), the
  // settings file's editor and $VISUAL (null: unset); the editors a
  // terminal runs (vi, nano) there or not.
  void Arrange(int myedit, int terminal, int xdg_open, const char* setting, const char* visual,
               bool terminal_editors = true) {
    Clear();
    if (myedit >= 0) Fake("myedit", myedit);
    if (terminal >= 0) Fake("x-terminal-emulator", terminal);
    if (xdg_open >= 0) Fake("xdg-open", xdg_open);
    if (terminal_editors)
      for (const char* editor : {"vi", "nano"}) Fake(editor, 0);
    set_editor_setting(setting);
    if (visual) setenv("VISUAL", visual, 1); else unsetenv("VISUAL");
  }
  std::string Ran() const {
    std::stringstream all;
    all << std::ifstream(ran_).rdbuf();
    return all.str();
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

  std::string dir_, bin_, ran_, path_;
};

TEST_F(MenuCommandsTest, ConfigNoticeThenTheEditorOnTheSymbolFile) {
  Fake("myedit", 0);
  set_editor_setting("myedit");
  hl::AlertInfo notice = RunAndAnswer(run_config_command);
  EXPECT_EQ(notice.title, "HI");
  EXPECT_EQ(notice.text, kConfigNotice);
  EXPECT_EQ(notice.buttons, (std::vector<std::string>{"Roger!"}));
  std::string ran;
  for (int i = 0; i < 300 && ran.empty(); ++i, snooze(10000)) ran = Ran();
  EXPECT_EQ(ran, "myedit|" + dir_ + "/myquotes.txt|\n") << "one argument: the symbol file's full path";
  EXPECT_FALSE(hl::WaitForAlert(300).has_value()) << "no alert for an editor that ran";
}

TEST_F(MenuCommandsTest, EditorsAreTriedInOrderUntilOneRuns) {
  struct Case {
    const char* what;
    const char* setting;
    const char* visual;  // null: unset
    const char* editor;
    int myedit, terminal, xdg_open;  // exit statuses; -1: not installed
    std::string ran;                 // with FILE for the symbol file
    bool terminal_editors = true;    // vi and nano there
  };
  const Case cases[] = {
      {"the setting, in words", "myedit --new-window", nullptr, nullptr, 0, 0, 0,
       "myedit|--new-window|FILE|\n"},
      {"VISUAL in a terminal after a setting that cannot start", "no-such-editor", "vi -R", "nano",
       -1, 0, 0, "x-terminal-emulator|-e|vi|-R|FILE|\n"},
      {"xdg-open after failures at once", "myedit", nullptr, "nano", 1, 1, 0,
       "myedit|FILE|\nx-terminal-emulator|-e|nano|FILE|\nxdg-open|FILE|\n"},
      {"xdg-open alone", "", "", "  ", -1, -1, 0, "xdg-open|FILE|\n"},
      {"the same editor twice is tried once", "", "vi", "vi", -1, 1, 0,
       "x-terminal-emulator|-e|vi|FILE|\nxdg-open|FILE|\n"},
      // A terminal would start, say the editor is not there and stay open.
      {"a terminal is not started for an editor that is not there", "", "nano", nullptr, -1, 0, 0,
       "xdg-open|FILE|\n", false},
      {"nor the setting's terminal", "x-terminal-emulator -e nano", nullptr, nullptr, -1, 0, 0, "xdg-open|FILE|\n",
       false},
  };
  const std::string file = dir_ + "/myquotes.txt";
  for (const Case& c : cases) {
    Arrange(c.myedit, c.terminal, c.xdg_open, c.setting, c.visual, c.terminal_editors);
    if (c.editor) setenv("EDITOR", c.editor, 1); else unsetenv("EDITOR");

    const EditorAttempt attempt = open_in_editor(editor_commands(file), kEditorWatch);
    EXPECT_TRUE(attempt.opened) << c.what;
    std::string ran = c.ran;
    for (size_t at; (at = ran.find("FILE")) != std::string::npos;) ran.replace(at, 4, file);
    EXPECT_EQ(Ran(), ran) << c.what;
  }
}

TEST_F(MenuCommandsTest, NoEditorThatRunsGivesAFailureAlertNamingTheFileAndEachCommand) {
  struct Case {
    const char* what;
    const char* setting;
    const char* visual;
    int myedit, terminal, xdg_open;  // exit statuses; -1: not installed
    const char* tried;
    bool terminal_editors = true;  // vi and nano there
  };
  const Case cases[] = {
      {"a missing editor", "no-such-editor", nullptr, -1, -1, -1,
       "no-such-editor: cannot be started\nxdg-open: cannot be started\n"},
      {"control bytes in the command are shown escaped", "no-such\x1b]0;x\x07-editor", nullptr, -1, -1, -1,
       "no-such\\x1B]0;x\\x07-editor: cannot be started\nxdg-open: cannot be started\n"},
      {"editors that exit with 1 at once", "myedit -w", "vi", 1, 1, 1,
       "myedit -w: exited with status 1\nx-terminal-emulator -e vi: exited with status 1\n"
       "xdg-open: exited with status 1\n"},
      {"an editor that is not there, in a terminal", "", "nano", -1, 0, -1,
       "x-terminal-emulator -e nano: cannot be started: nano is not found\nxdg-open: cannot be started\n", false},
  };
  const std::string file = dir_ + "/myquotes.txt";
  for (const Case& c : cases) {
    Arrange(c.myedit, c.terminal, c.xdg_open, c.setting, c.visual, c.terminal_editors);

    RunAndAnswer(run_config_command);  // the notice
    auto alert = hl::WaitForAlert(10000);
    ASSERT_TRUE(alert.has_value()) << c.what;
    EXPECT_EQ(alert->title, "ERROR") << c.what;
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"Shitty"})) << c.what;
    EXPECT_EQ(alert->text, "No editor could open the symbol file; open it by hand:\n" + file +
                               "\n\nTried:\n" + c.tried)
        << c.what;
    EXPECT_TRUE(hl::PressAlertButton(alert->window, 0));
    for (int i = 0; i < 300 && !hl::Alerts().empty(); ++i) snooze(10000);
    EXPECT_TRUE(hl::Alerts().empty()) << c.what;
  }
}

// The window thread shows the notice and goes back to its loop: the editor
// is watched, and its failure shown, elsewhere; a quit ends both at once.
TEST_F(MenuCommandsTest, TheWatchLeavesTheWindowThreadFreeAndAQuitEndsIt) {
  // An editor that runs until the test ends it, after failing late.
  const std::string pid_file = dir_ + "/pid";
  std::ofstream(bin_ + "/slow") << "#!/bin/sh\necho $$ > " << pid_file << "\nexec /bin/sleep 30\n";
  chmod((bin_ + "/slow").c_str(), 0755);
  set_editor_setting("slow");
  RunAndAnswer(run_config_command);
  EXPECT_GE(find_thread("Editor"), 0) << "Config returned while the watch goes on elsewhere";
  pid_t pid = 0;
  for (int i = 0; i < 300 && pid <= 0; ++i, snooze(10000)) std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  stop_config_command();
  EXPECT_LT(find_thread("Editor"), 0);
  kill(pid, SIGTERM);

  // A failure alert on the editor's thread goes with a quit.
  set_editor_setting("no-such-editor");
  RunAndAnswer(run_config_command);
  auto alert = hl::WaitForAlert(10000);
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, "ERROR");
  stop_config_command();
  EXPECT_TRUE(hl::Alerts().empty()) << "the quit closes the failure alert";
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
