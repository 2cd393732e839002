// zentavo.conf: its lines, its mistakes, and how the files and the
// environment stack up.
#include <sys/stat.h>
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
      // What the file holds is shown cut to 40 bytes and with its control
      // bytes escaped, so that it can neither flood nor drive the terminal.
      {std::string(100, 'x') + "\n", {}, "1: not a \"key = value\" line, ignored: " + std::string(40, 'x') + "...\n"},
      {"\x1b]0;owned\x07 \x1b[2J\r\n", {},
       "1: not a \"key = value\" line, ignored: \\x1B]0;owned\\x07 \\x1B[2J\n"},
      {std::string(5000, 'k') + " = v\n", {},
       "1: unknown setting \"" + std::string(40, 'k') +
           "...\", ignored (known: quote_host, down_image_url, editor)\n"},
      {"\n\x9b" "31m = v\n", {},
       "2: unknown setting \"\\x9B31m\", ignored (known: quote_host, down_image_url, editor)\n"},
      // Each value within its limit: a host name of 253 bytes and a port for
      // the host, 4 KiB for the others; a longer one is refused, and the
      // line before it stands.
      {"quote_host = " + std::string(253, 'h') + ":65535\n", {{"quote_host", std::string(253, 'h') + ":65535"}}, ""},
      {"quote_host = a:1\nquote_host = " + std::string(254, 'h') + ":65535\n", {{"quote_host", "a:1"}},
       "2: quote_host is longer than 259 bytes, ignored: " + std::string(40, 'h') + "...\n"},
      {"down_image_url = http://h/" + std::string(4096 - 9, 'd') + "\n",
       {{"down_image_url", "http://h/" + std::string(4096 - 9, 'd')}}, ""},
      {"down_image_url = http://h/" + std::string(4096 - 8, 'd') + "\neditor = " + std::string(4097, 'e') + "\n", {},
       "1: down_image_url is longer than 4096 bytes, ignored: http://h/" + std::string(31, 'd') + "...\n"
       "2: editor is longer than 4096 bytes, ignored: " + std::string(40, 'e') + "...\n"},
      // A value's control bytes are kept: the value is the file's; where it
      // is shown (the banner, an alert) escapes them.
      {"quote_host = a\x1b" "b\n", {{"quote_host", "a\x1b" "b"}}, ""},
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
  EXPECT_EQ(down_image_url(), "/images/nc_down.gif");
  EXPECT_EQ(editor_setting(), "");

  load_settings({install, user}, err.get());
  EXPECT_EQ(quote_host(), "127.0.0.1:47380");
  EXPECT_EQ(down_image_url(), "/images/nc_down.gif") << "the path alone, whatever the host";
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

  EXPECT_EQ(err.Text(), "");
}

// An empty value is "not set here": the layer below stands, down to the
// built-in default.
TEST_F(SettingsFiles, AnEmptyValueLeavesTheLayerBelowStanding) {
  struct Case {
    const char* install;
    const char* user;
    const char* host;
    const char* down;
    const char* editor;
  };
  const Case cases[] = {
      {"quote_host = 127.0.0.1:47380\n", "quote_host =\n", "127.0.0.1:47380", "/images/nc_down.gif", ""},
      {"quote_host = 127.0.0.1:47380\n", "quote_host = \t \n", "127.0.0.1:47380", "/images/nc_down.gif", ""},
      {"quote_host =\n", "quote_host =\n", "localhost", "/images/nc_down.gif", ""},
      {"quote_host =\neditor =\n", "quote_host = q.example.org:81\n", "q.example.org:81", "/images/nc_down.gif", ""},
      {"down_image_url = http://i.example.org/d.gif\neditor = vi\n", "down_image_url =\neditor =\n", "localhost",
       "http://i.example.org/d.gif", "vi"},
  };
  Captured err;
  for (const Case& c : cases) {
    load_settings({Write("install.conf", c.install), Write("user.conf", c.user)}, err.get());
    const std::string where = std::string("installation: ") + c.install + "user: " + c.user;
    EXPECT_EQ(quote_host(), c.host) << where;
    EXPECT_EQ(down_image_url(), c.down) << where;
    EXPECT_EQ(editor_setting(), c.editor) << where;
  }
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
  EXPECT_NE(text.find(dir_ + "/a-directory.conf: is a directory, not a settings file; ignored\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(good + ":2: not a \"key = value\" line, ignored: bad line\n"), std::string::npos) << text;
}

// What is not a settings file is refused at once, with a line that says
// what it is, and the next file still counts; nothing is read from a device
// or a FIFO, and nothing past the size limit.
TEST_F(SettingsFiles, OnlyARegularFileWithinTheLimitIsRead) {
  const std::string fifo = dir_ + "/fifo.conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir_ + "/zero.conf";
  fs::create_symlink("/dev/zero", zero);
  const std::string random = dir_ + "/random.conf";
  fs::create_symlink("/dev/urandom", random);
  const std::string huge = dir_ + "/huge.conf";  // 100 MB, sparse
  ASSERT_EQ(truncate(Write("huge.conf", "quote_host = huge:1\n").c_str(), 100 << 20), 0);
  std::string full_text = "quote_host = full:1\n";
  full_text.resize(kMaxSettingsFileBytes, '#');
  const std::string full = Write("full.conf", full_text);
  const std::string over = Write("over.conf", full_text + "\n");
  const std::string linked = dir_ + "/linked.conf";
  fs::create_symlink(Write("target.conf", "quote_host = linked:1\n"), linked);

  struct Case {
    std::string path;
    std::string host;     // what the file gives; "next:1" when it gives nothing
    std::string message;  // after "PROGRAM: PATH: ", empty for none
  };
  const Case cases[] = {
      {fifo, "next:1", "is a FIFO, not a settings file; ignored\n"},
      {zero, "next:1", "is a character device, not a settings file; ignored\n"},
      {random, "next:1", "is a character device, not a settings file; ignored\n"},
      {huge, "next:1", "is larger than 65536 bytes, not a settings file; ignored\n"},
      {over, "next:1", "is larger than 65536 bytes, not a settings file; ignored\n"},
      {full, "full:1", ""},
      {linked, "linked:1", ""},
  };
  for (const Case& c : cases) {
    const std::string next = Write("next.conf", c.host == "next:1" ? "quote_host = next:1\n" : "");
    Captured err;
    load_settings({next, c.path}, err.get());
    EXPECT_EQ(quote_host(), c.host) << c.path;
    EXPECT_EQ(err.Text(), c.message.empty() ? "" : std::string(program_invocation_short_name) + ": " + c.path +
                                                       ": " + c.message)
        << c.path;
  }
}

// Control bytes in a file's name are escaped in its messages as well.
TEST_F(SettingsFiles, TheFileNameIsEscapedInItsMessages) {
  const std::string name = Write("bad\x1b[31m.conf", "oops\n");
  Captured err;
  load_settings({name}, err.get());
  EXPECT_EQ(err.Text(), std::string(program_invocation_short_name) + ": " + dir_ +
                            "/bad\\x1B[31m.conf:1: not a \"key = value\" line, ignored: oops\n");
}

// The environment's values are bounded like the files'.
TEST_F(SettingsFiles, AnOverlongVariableIsIgnoredForTheFiles) {
  const std::string user = Write("user.conf", "quote_host = from-file:1\n");
  setenv("ZENTAVO_QUOTE_HOST", std::string(100000, 'h').c_str(), 1);
  Captured err;
  load_settings({user}, err.get());
  EXPECT_EQ(quote_host(), "from-file:1");
  EXPECT_EQ(err.Text(), std::string(program_invocation_short_name) +
                            ": ZENTAVO_QUOTE_HOST is longer than 259 bytes, ignored: " + std::string(40, 'h') +
                            "...\n");
}

}  // namespace
