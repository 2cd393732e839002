// The refresh-time argument: the strtol reading, the 1..1000 bounds, the
// one-argument rule, and what the real programs print and return.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "Settings.h"
#include "State.h"

namespace {

struct ArgCase {
  const char* arg;
  bool valid;
  int32 seconds;
};

const ArgCase kArgCases[] = {
    {"1", true, 1},        {"1000", true, 1000},   {"35", true, 35},
    {"12abc", true, 12},   {" 7", true, 7},        {"+7", true, 7},
    {"\t\n 9", true, 9},   {"0", false, 0},        {"1001", false, 0},
    {"-5", false, 0},      {"abc", false, 0},      {"0x10", false, 0},
    {"", false, 0},        {"99999999999999999999999", false, 0},
    {"-99999999999999999999999", false, 0},       {"- 5", false, 0},
};

TEST(RefreshTime, ParsesLikeStrtolWithinBounds) {
  for (const ArgCase& c : kArgCases) {
    int32 seconds = -42;
    EXPECT_EQ(parse_refresh_time(c.arg, &seconds), c.valid) << '"' << c.arg << '"';
    EXPECT_EQ(seconds, c.valid ? c.seconds : -42) << '"' << c.arg << '"';
  }
}

std::string run_check(std::vector<const char*> args, bool* ok) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  *ok = check_arguments(static_cast<int>(args.size()), argv.data(), out);
  std::fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

TEST(RefreshTime, OnlyASingleArgumentIsExamined) {
  bool ok = false;
  sleep_time = 35;
  EXPECT_EQ(run_check({"zentavo"}, &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(sleep_time, 35);

  EXPECT_EQ(run_check({"zentavo", "0", "5"}, &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(sleep_time, 35);

  EXPECT_EQ(run_check({"zentavo", "7"}, &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(sleep_time, 7);

  EXPECT_EQ(run_check({"zentavo", "1001"}, &ok), "Invalid refresh time\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(sleep_time, 7);
  sleep_time = 35;
}

// The two banner lines: who is starting, and what it will do.
TEST(Banners, NameAndVersionThenTheQuoteHostAndWhereTheKeysAreTold) {
  set_quote_host("127.0.0.1:47380");
  struct Case {
    const char* argv0;  // null: none given
    std::string name;
  };
  for (const Case& c : {Case{"/opt/zentavo/zentavo-pulse", "zentavo-pulse"}, Case{"zentavo", "zentavo"},
                        Case{nullptr, "zentavo"}}) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    print_banners(out, c.argv0);
    std::fclose(out);
    const std::string text(buffer, size);
    free(buffer);
    EXPECT_EQ(text, c.name + " 0.002, a scrolling stock ticker for X11 and Wayland\n"
                    "quotes from 127.0.0.1:47380 for the symbols in myquotes.txt; "
                    "keys and menu: zentavo(1) or the README\n");
  }
  set_quote_host("localhost");
}

// A host from a settings file reaches the terminal escaped: it can neither
// retitle nor recolour it, nor overwrite the line.
TEST(Banners, TheQuoteHostIsEscaped) {
  set_quote_host("h\x1b]0;owned\x07\r:80");
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  print_banners(out, "zentavo");
  std::fclose(out);
  const std::string text(buffer, size);
  free(buffer);
  set_quote_host("localhost");
  EXPECT_NE(text.find("quotes from h\\x1B]0;owned\\x07\\x0D:80 for"), std::string::npos) << text;
}

// The real programs: banners, the message, exit status 255, nothing else.
TEST(RefreshTime, ProgramsRejectBadArgumentsBeforeAnythingElse) {
  for (const char* program : {"zentavo", "zentavo-pulse"}) {
    for (const char* arg : {"0", "1001", "-5", "abc", "0x10", "''"}) {
      // No display and no symbol file: the check must come before both.
      std::string command = std::string("env -u DISPLAY ZENTAVO_BACKEND=x11 ZENTAVO_QUOTE_HOST=quotes.example ") +
                            ZENTAVO_BINARY_DIR + "/" + program + " " + arg + " 2>&1";
      FILE* pipe = popen(command.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      std::string output;
      std::array<char, 512> chunk;
      size_t n;
      while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
      int status = pclose(pipe);
      ASSERT_TRUE(WIFEXITED(status)) << command;
      EXPECT_EQ(WEXITSTATUS(status), 255) << command;
      std::string expected_start = std::string(program) + " 0.002";
      EXPECT_EQ(output.rfind(expected_start, 0), 0u) << output;
      size_t first = output.find('\n');
      ASSERT_NE(first, std::string::npos);
      size_t second = output.find('\n', first + 1);
      ASSERT_NE(second, std::string::npos);
      EXPECT_EQ(output.substr(first + 1, second - first).rfind("quotes from quotes.example ", 0), 0u)
          << output;
      EXPECT_EQ(output.substr(second + 1), "Invalid refresh time\n") << command;
    }
  }
}

// A settings file that is not one (a FIFO, a link to a device) is told and
// passed over: the program starts as far as its argument check at once
// instead of waiting on the FIFO for ever or reading the device. `timeout`
// only ends a program that hangs; its status 124 fails the test.
TEST(RefreshTime, ProgramsPassOverSettingsFilesThatAreNot) {
  char tmpl[] = "/tmp/zentavo-conf-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string config = std::string(tmpl) + "/zentavo";
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  const std::string conf = config + "/zentavo.conf";
  struct Case {
    const char* what;
    std::string message;
  };
  for (const Case& c : {Case{"fifo", "is a FIFO"}, Case{"/dev/zero", "is a character device"}}) {
    unlink(conf.c_str());
    if (std::string(c.what) == "fifo") {
      ASSERT_EQ(mkfifo(conf.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(symlink(c.what, conf.c_str()), 0);
    }
    const std::string command = std::string("timeout 60 env -u DISPLAY -u ZENTAVO_QUOTE_HOST ZENTAVO_BACKEND=x11 ") +
                                "XDG_CONFIG_HOME=" + tmpl + " " + ZENTAVO_BINARY_DIR + "/zentavo 0 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 512> chunk;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 255) << c.what << ": " << output;
    EXPECT_NE(output.find("zentavo: " + conf + ": " + c.message + ", not a settings file; ignored\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Invalid refresh time\n"), std::string::npos) << output;
  }
  unlink(conf.c_str());
  rmdir(config.c_str());
  rmdir(tmpl);
}

}  // namespace
