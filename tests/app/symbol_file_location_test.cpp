// Which myquotes.txt is read: beside the program, the per-user file, a copy
// of the installation's starter, or none. Each case lays out a fresh tree:
//   ROOT/prefix/bin              the program's directory
//   ROOT/prefix/share/zentavo    the installation's starter
//   ROOT/config/zentavo          $XDG_CONFIG_HOME/zentavo
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Locations.h"
#include "State.h"
#include "SymbolFileLocation.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// Keeps XDG_CONFIG_HOME and HOME as they were.
class EnvGuard {
 public:
  EnvGuard() {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
    }
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class SymbolFileLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zentavo-location-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    bin_ = root_ + "/prefix/bin";
    fs::create_directories(bin_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    exepath[0] = '\0';
  }

  std::string Beside() const { return bin_ + "/myquotes.txt"; }
  std::string Starter() const { return root_ + "/prefix/share/zentavo/myquotes.txt"; }
  std::string PerUser() const { return root_ + "/config/zentavo/myquotes.txt"; }

  // choose_symbol_file with what it writes on its error stream.
  std::string Choose(std::string* messages) {
    FILE* err = std::tmpfile();
    const std::string chosen = choose_symbol_file(symbol_file_places(bin_.c_str()), err);
    std::rewind(err);
    char buf[4096];
    size_t n = std::fread(buf, 1, sizeof buf, err);
    std::fclose(err);
    if (messages) messages->assign(buf, n);
    return chosen;
  }

  std::string root_, bin_;
  EnvGuard env_;
};

TEST_F(SymbolFileLocationTest, BesideThenPerUserThenACopyOfTheStarterThenNone) {
  enum Which { kBeside, kPerUser, kNone };
  struct Case {
    const char* name;
    bool beside, per_user, starter;
    Which chosen;
    bool copied;  // the per-user file is the starter's copy afterwards
  };
  const Case cases[] = {
      {"all three: beside wins", true, true, true, kBeside, false},
      {"beside alone", true, false, false, kBeside, false},
      {"beside and starter: no copy", true, false, true, kBeside, false},
      {"per-user and starter: per-user, left as it is", false, true, true, kPerUser, false},
      {"per-user alone", false, true, false, kPerUser, false},
      {"starter alone: copied", false, false, true, kPerUser, true},
      {"none", false, false, false, kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    EnvGuard::Set("XDG_CONFIG_HOME", root_ + "/config");
    if (c.beside) put(Beside(), "BESIDE\n");
    if (c.per_user) put(PerUser(), "MINE\n");
    if (c.starter) put(Starter(), "IBM AAPL\nMSFT\n");

    std::string messages;
    const std::string chosen = Choose(&messages);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(chosen, c.chosen == kBeside ? Beside() : c.chosen == kPerUser ? PerUser() : "");
    if (c.copied) {
      EXPECT_EQ(slurp(PerUser()), "IBM AAPL\nMSFT\n");
    } else if (c.per_user) {
      EXPECT_EQ(slurp(PerUser()), "MINE\n");
    } else {
      EXPECT_FALSE(fs::exists(PerUser())) << "nothing is copied when it is not needed";
    }
    if (c.starter) {
      EXPECT_EQ(slurp(Starter()), "IBM AAPL\nMSFT\n") << "the starter stays as it is";
    }
  }
}

TEST_F(SymbolFileLocationTest, StarterCopyMakesPrivateDirectoriesAndLeavesNoTemporaryFile) {
  EnvGuard::Set("XDG_CONFIG_HOME", root_ + "/deep/config");
  put(Starter(), "IBM\n");
  const std::string per_user = root_ + "/deep/config/zentavo/myquotes.txt";
  EXPECT_EQ(Choose(nullptr), per_user);
  EXPECT_EQ(slurp(per_user), "IBM\n");
  struct stat st;
  ASSERT_EQ(stat((root_ + "/deep/config/zentavo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(root_ + "/deep/config/zentavo")) entries += !e.path().empty();
  EXPECT_EQ(entries, 1) << "only myquotes.txt";
}

TEST_F(SymbolFileLocationTest, PerUserDirectoryFromTheEnvironment) {
  struct Case {
    std::optional<std::string> xdg, home;  // relative to root_ when they start without '/'
    std::string expected;                  // relative to root_; empty: no per-user place
  };
  const Case cases[] = {
      {"/config", "/home", "/config/zentavo"},
      {std::nullopt, "/home", "/home/.config/zentavo"},
      {"", "/home", "/home/.config/zentavo"},
      {"relative/config", "/home", "/home/.config/zentavo"},  // not absolute: ignored
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "relative-home", ""},
  };
  for (const Case& c : cases) {
    auto abs = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
      if (!v || v->empty() || (*v)[0] != '/') return v;
      return root_ + *v;
    };
    EnvGuard::Set("XDG_CONFIG_HOME", abs(c.xdg));
    EnvGuard::Set("HOME", abs(c.home));
    EXPECT_EQ(user_config_dir(), c.expected.empty() ? "" : root_ + c.expected)
        << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    // Without a per-user place the starter cannot be copied: none.
    put(Starter(), "IBM\n");
    if (c.expected.empty()) {
      EXPECT_EQ(Choose(nullptr), "");
    }
  }
}

TEST_F(SymbolFileLocationTest, ThereButUnusableIsNotPassedOver) {
  EnvGuard::Set("XDG_CONFIG_HOME", root_ + "/config");
  put(Starter(), "IBM\n");
  // A dangling link beside the program is still the user's choice of file.
  ASSERT_EQ(symlink((root_ + "/gone").c_str(), Beside().c_str()), 0);
  EXPECT_EQ(Choose(nullptr), Beside());
  fs::remove(Beside());
  // So is a per-user directory in the place of the file.
  fs::create_directories(PerUser());
  EXPECT_EQ(Choose(nullptr), PerUser());
}

TEST_F(SymbolFileLocationTest, FailedCopyIsToldAndGivesNone) {
  put(Starter(), "IBM\n");
  // The per-user directory would have to be made inside a plain file.
  put(root_ + "/config", "not a directory");
  EnvGuard::Set("XDG_CONFIG_HOME", root_ + "/config");
  std::string messages;
  EXPECT_EQ(Choose(&messages), "");
  EXPECT_NE(messages.find("cannot create " + root_ + "/config/zentavo"), std::string::npos) << messages;
  EXPECT_NE(messages.find("Not a directory"), std::string::npos) << messages;

  // An unreadable starter: told, nothing left behind.
  fs::remove(root_ + "/config");
  fs::remove(Starter());
  fs::create_directories(Starter());  // a directory cannot be read as a file
  EXPECT_EQ(Choose(&messages), "");
  EXPECT_NE(messages.find("cannot copy " + Starter() + " to " + PerUser()), std::string::npos) << messages;
  EXPECT_FALSE(fs::exists(PerUser()));
  EXPECT_TRUE(fs::is_empty(root_ + "/config/zentavo")) << "no temporary file left";
}

// A link planted where the copy is made: at its temporary name in the
// user's own directory, or anywhere in a per-user directory that others can
// write. The copy is refused and told, and the file the link points to keeps
// what it held.
TEST_F(SymbolFileLocationTest, APlantedLinkIsNeverWrittenThrough) {
  EnvGuard::Set("XDG_CONFIG_HOME", root_ + "/config");
  put(Starter(), "IBM\n");
  const std::string dir = root_ + "/config/zentavo";
  const std::string victim = root_ + "/victim";
  const std::string temporary = PerUser() + ".new-" + std::to_string(getpid());
  struct Case {
    mode_t mode;
    std::string message;
  };
  const Case cases[] = {
      {0700, "cannot copy " + Starter() + " to " + PerUser() + ": File exists"},
      {0777, dir + " is writable by other users; no copy of myquotes.txt is made there"},
      {01777, dir + " is writable by other users; no copy of myquotes.txt is made there"},
      {0720, dir + " is writable by other users; no copy of myquotes.txt is made there"},
  };
  for (const Case& c : cases) {
    fs::create_directories(dir);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    put(victim, "precious\n");
    ASSERT_EQ(symlink(victim.c_str(), temporary.c_str()), 0);
    std::string messages;
    EXPECT_EQ(Choose(&messages), "") << std::oct << c.mode;
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    EXPECT_EQ(slurp(victim), "precious\n") << std::oct << c.mode;
    EXPECT_FALSE(fs::exists(fs::symlink_status(PerUser()))) << std::oct << c.mode;
    EXPECT_TRUE(fs::is_symlink(temporary)) << "what it did not make stays";
    fs::remove_all(dir);
  }
}

TEST_F(SymbolFileLocationTest, ExepathIsTheFileChosenWithinItsBuffer) {
  EnvGuard::Set("XDG_CONFIG_HOME", root_ + "/config");
  put(Starter(), "IBM\n");
  locate_symbol_file(bin_.c_str());
  EXPECT_EQ(std::string(exepath), PerUser());
  put(Beside(), "X\n");
  locate_symbol_file(bin_.c_str());
  EXPECT_EQ(std::string(exepath), Beside());

  // A per-user path that would not fit in 1024 bytes is not used, and the
  // starter is not copied there.
  fs::remove(Beside());
  const std::string part(200, 'c');
  const std::string deep = root_ + "/" + part + "/" + part + "/" + part + "/" + part + "/" + part;
  EnvGuard::Set("XDG_CONFIG_HOME", deep);
  locate_symbol_file(bin_.c_str());
  EXPECT_STREQ(exepath, "");
  EXPECT_FALSE(fs::exists(deep));
}

TEST(ExePath, DirectoryPlusFileNameWithinItsBuffer) {
  build_exepath("/opt/zentavo");
  EXPECT_STREQ(exepath, "/opt/zentavo/myquotes.txt");
  build_exepath(nullptr);
  EXPECT_STREQ(exepath, "myquotes.txt");

  // directory + "/" + 12 characters + NUL = 1024 exactly fits.
  std::string fits(1024 - 1 - 12 - 1, 'd');
  build_exepath(fits.c_str());
  EXPECT_EQ(std::strlen(exepath), 1023u);
  EXPECT_EQ(std::string(exepath), fits + "/myquotes.txt");

  std::string too_long = fits + "d";
  build_exepath(too_long.c_str());
  EXPECT_STREQ(exepath, "");
  exepath[0] = '\0';
}

TEST(InstallDataDir, BesideTheProgramsDirectory) {
  EXPECT_EQ(install_data_dir("/usr/bin"), "/usr/share/zentavo");
  EXPECT_EQ(install_data_dir("/home/u/.local/bin"), "/home/u/.local/share/zentavo");
  EXPECT_EQ(install_data_dir(""), "");
}

TEST(InstallConfigDir, EtcOfThePrefixAndSlashEtcForUsr) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin", "/etc/zentavo"},
      {"/usr/local/bin", "/usr/local/etc/zentavo"},
      {"/home/u/.local/bin", "/home/u/.local/etc/zentavo"},
      {"/opt/zentavo/bin", "/opt/zentavo/etc/zentavo"},
      {"/bin", "/etc/zentavo"},
      {"", ""},
  };
  for (const auto& [bin, config] : cases) EXPECT_EQ(install_config_dir(bin), config) << bin;
  EnvGuard guard;
  EnvGuard::Set("XDG_CONFIG_HOME", "/home/u/.config");
  EXPECT_EQ(settings_files("/usr/bin"),
            (std::vector<std::string>{"/etc/zentavo/zentavo.conf", "/home/u/.config/zentavo/zentavo.conf"}));
}

}  // namespace
