// zentavo.conf: its lines, its mistakes, and how the files and the
// environment stack up.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Settings.h"
#include "SettingsFile.h"

namespace fs = std::filesystem;

namespace {

// What a call wrote to its error stream.
class Captured {
 public:
  Captured() : fFile(std::tmpfile()) {}
  ~Captured() { std::fclose(fFile); }
  FILE* get() { return fFile; }
  std::string Text() {
    std::fflush(fFile);
    std::rewind(fFile);
    std::string out;
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fFile)) > 0) out.append(buf, n);
    return out;
  }

 private:
  FILE* fFile;
};

TEST(SettingsFile, LinesCommentsAndMistakes) {
  struct Case {
    std::string text;
    SettingsValues values;
    std::string messages;  // each "LINE: what", after "PROGRAM: NAME:"
  };
  const Case cases[] = {
      {"", {}, ""},
      {"quote_host = 127.0.0.1:47380\n", {{"quote_host", "127.0.0.1:47380"}}, ""},
      {"  quote_host=host:99  \r\n\teditor =  /opt/My Editor/edit\n",
       {{"quote_host", "host:99"}, {"editor", "/opt/My Editor/edit"}}, ""},
      {"# a comment\n\n   # another = one\ndown_image_url = http://h/i.gif#x\n",
       {{"down_image_url", "http://h/i.gif#x"}}, ""},
      {"editor =\n", {{"editor", ""}}, ""},
      {"quote_host = a\nquote_host = b\n", {{"quote_host", "b"}}, ""},
      {"quote_host = a = b\n", {{"quote_host", "a = b"}}, ""},
      {"quote_host 127.0.0.1\neditor = vi\n", {{"editor", "vi"}},
       "1: not a \"key = value\" line, ignored: quote_host 127.0.0.1\n"},
      {"= value\n", {}, "1: not a \"key = value\" line, ignored: = value\n"},
      {"\n\nqoute_host = x\nQUOTE_HOST = y\n", {},
       "3: unknown setting \"qoute_host\", ignored (known: quote_host, down_image_url, editor)\n"
       "4: unknown setting \"QUOTE_HOST\", ignored (known: quote_host, down_image_url, editor)\n"},
  };
  const std::string prefix = std::string(program_invocation_short_name) + ": /x/zentavo.conf:";
  for (const Case& c : cases) {
    Captured err;
    EXPECT_EQ(parse_settings(c.text, "/x/zentavo.conf", err.get()), c.values) << c.text;
    std::string expected;
    for (size_t start = 0; start < c.messages.size();) {
      const size_t end = c.messages.find('\n', start) + 1;
      expected += prefix + c.messages.substr(start, end - start);
      start = end;
    }
    EXPECT_EQ(err.Text(), expected) << c.text;
  }
}

class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zentavo-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* v : {"ZENTAVO_QUOTE_HOST", "ZENTAVO_DOWN_IMAGE_URL", "ZENTAVO_EDITOR"}) unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : {"ZENTAVO_QUOTE_HOST", "ZENTAVO_DOWN_IMAGE_URL", "ZENTAVO_EDITOR"}) unsetenv(v);
    load_settings({}, stderr);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
    return dir_ + "/" + name;
  }
  std::string dir_;
};

TEST_F(SettingsFiles, UserFileOverInstallationOverDefaultsAndTheEnvironmentOverAll) {
  const std::string install = Write("install.conf", "quote_host = 127.0.0.1:47380\neditor = install-editor\n");
  const std::string user = Write("user.conf", "editor = my-editor\n");
  Captured err;

  load_settings({}, err.get());
  EXPECT_EQ(quote_host(), "localhost");
  EXPECT_EQ(down_image_url(), "http://localhost/images/nc_down.gif");
  EXPECT_EQ(editor_setting(), "");

  load_settings({install, user}, err.get());
  EXPECT_EQ(quote_host(), "127.0.0.1:47380");
  EXPECT_EQ(down_image_url(), "http://127.0.0.1:47380/images/nc_down.gif") << "follows the host";
  EXPECT_EQ(editor_setting(), "my-editor");

  Write("user.conf", "quote_host = quotes.example.org\ndown_image_url = http://img.example.org/d.gif\n");
  load_settings({install, user}, err.get());
  EXPECT_EQ(quote_host(), "quotes.example.org");
  EXPECT_EQ(down_image_url(), "http://img.example.org/d.gif");
  EXPECT_EQ(editor_setting(), "install-editor");

  setenv("ZENTAVO_QUOTE_HOST", "10.1.2.3:81", 1);
  setenv("ZENTAVO_EDITOR", "env-editor", 1);
  setenv("ZENTAVO_DOWN_IMAGE_URL", "", 1);  // empty: as if unset
  load_settings({install, user}, err.get());
  EXPECT_EQ(quote_host(), "10.1.2.3:81");
  EXPECT_EQ(down_image_url(), "http://img.example.org/d.gif");
  EXPECT_EQ(editor_setting(), "env-editor");
  unsetenv("ZENTAVO_EDITOR");
  EXPECT_EQ(editor_setting(), "install-editor") << "the variable is read at each use";

  // An empty value in the user's file gives the default back.
  unsetenv("ZENTAVO_QUOTE_HOST");
  Write("user.conf", "quote_host =\n");
  load_settings({install, user}, err.get());
  EXPECT_EQ(quote_host(), "localhost");
  EXPECT_EQ(err.Text(), "");
}

TEST_F(SettingsFiles, MissingFilesAreSilentUnreadableOnesAreTold) {
  Captured err;
  load_settings({"", dir_ + "/none.conf", dir_ + "/no-dir/zentavo.conf"}, err.get());
  EXPECT_EQ(quote_host(), "localhost");
  EXPECT_EQ(err.Text(), "");

  fs::create_directories(dir_ + "/a-directory.conf");
  const std::string good = Write("good.conf", "quote_host = h:1\nbad line\n");
  load_settings({dir_ + "/a-directory.conf", good}, err.get());
  EXPECT_EQ(quote_host(), "h:1") << "the readable file still counts";
  const std::string text = err.Text();
  EXPECT_NE(text.find("cannot read " + dir_ + "/a-directory.conf: Is a directory\n"), std::string::npos) << text;
  EXPECT_NE(text.find(good + ":2: not a \"key = value\" line, ignored: bad line\n"), std::string::npos) << text;
}

}  // namespace
