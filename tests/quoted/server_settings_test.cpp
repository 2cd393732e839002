// The server's settings file: its lines as options, its mistakes by line
// number, the file's guards, and where an installation keeps it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Options.h"
#include "ServerSettings.h"
#include "SimSource.h"
#include "YahooSource.h"

using namespace quoted;

namespace {

// The options a file and a command line give together.
Options options_from(const std::string& text, std::vector<std::string> command_line = {}) {
  // The file's text becomes command-line arguments and goes through the same parser as typed
  // options, so a test that uses this helper covers both steps. The name q.conf only serves as the
  // prefix of error messages.
  SettingsArgs file = parse_server_settings(text, "q.conf");
  EXPECT_FALSE(file.error) << *file.error;
  // The order matters: the file's arguments come first and the command line's after them, because
  // the tests below expect the later of two equal options to win.
  file.args.insert(file.args.end(), command_line.begin(), command_line.end());
  ParsedCommandLine parsed = parse_command_line(file.args);
  EXPECT_TRUE(parsed.options) << parsed.text;
  // A failed parse is already reported by the EXPECT above. Default options are returned then, so
  // the caller goes on without reading an empty optional.
  return parsed.options.value_or(Options{});
}

// A folder of its own for one test, gone at the end of the scope even when an ASSERT returns
// early.
struct TempDir {
  TempDir() {
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/zentavo-settings-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

}  // namespace

TEST(QuotedSettingsFile, LinesAreLongOptionsAndTheCommandLineWins) {
  const std::string text =
      "# the installation's server\n"
      "\n"
      "  source = file:/srv/quotes.csv  \n"
      "cache=30\n"
      "user_agent = Mozilla/5.0 (X11; Linux x86_64)\n"
      "quiet = yes\n"
      "fractions = no\n"
      "site-url =\n"
      "listen = 127.0.0.1:5000\n";
  // The text mixes a comment, an empty line, blanks around a name and value, and a line with no
  // blanks at the "=". All of them have to pass before the values below are looked at.
  const Options file = options_from(text);
  EXPECT_EQ(file.source, "file:/srv/quotes.csv");
  EXPECT_TRUE(file.upstreams.empty());
  EXPECT_EQ(file.cache, std::chrono::seconds(30));
  EXPECT_EQ(source_settings<YahooSettings>(file, "yahoo").user_agent, "Mozilla/5.0 (X11; Linux x86_64)")
      << "'_' for '-', the value's blanks kept inside";
  EXPECT_TRUE(file.quiet);
  EXPECT_EQ(source_settings<SimSettings>(file, "sim").style, PriceStyle::kDecimal) << "no: not set here";
  EXPECT_FALSE(file.site_url) << "an empty value: not set here";
  EXPECT_EQ(file.listen, "127.0.0.1:5000");

  // Typed options come as two elements, name then value, while a line of the file becomes one,
  // such as --cache=30. The parser has to take both forms in one list.
  const Options both = options_from(text, {"--listen", "127.0.0.1:0", "--source", "sim"});
  EXPECT_EQ(both.listen, "127.0.0.1:0");
  EXPECT_EQ(both.source, "sim");
  EXPECT_EQ(both.cache, std::chrono::seconds(30)) << "what the command line leaves alone stays the file's";
}

// The pages' options, the first answer's wait and the state file are
// settings like any other.
TEST(QuotedSettingsFile, PagesFirstWaitAndStateAreSettingsToo) {
  const Options file = options_from("stale-mark = off\nchange = percent\nfirst_wait = 1.5\nstate-file = /var/lib/q.json\n");
  EXPECT_FALSE(file.stale_mark);
  EXPECT_TRUE(file.percent_change);
  // The value is in seconds and may have a fraction: 1.5 becomes 1500 ms.
  EXPECT_EQ(file.first_wait, std::chrono::milliseconds(1500));
  EXPECT_EQ(file.state_file, "/var/lib/q.json");
  const Options both = options_from("change = percent\n", {"--change", "net"});
  EXPECT_FALSE(both.percent_change) << "the command line wins";
  // Extended hours and the currency, as a machine's file sets them.
  const Options market = options_from("extended-hours = on\ncurrency = EUR\nhome-currency = CHF\n");
  EXPECT_TRUE(market.extended_hours);
  // One currency line sets two fields, the way prices are shown and the currency they are
  // converted into.
  EXPECT_EQ(market.currency.show, CurrencyShow::kConvert);
  EXPECT_EQ(market.currency.into, "EUR");
  EXPECT_EQ(market.home_currency, "CHF");
  EXPECT_FALSE(options_from("extended-hours = on\n", {"--extended-hours", "off"}).extended_hours);
}

TEST(QuotedSettingsFile, AWrongLineIsToldByItsNumber) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"cache = 30\nlisten 127.0.0.1:1\n", "q.conf:2: not a \"name = value\" line: listen 127.0.0.1:1"},
      {"\n\nsorce = yahoo\n", "q.conf:3: unknown setting \"sorce\""},
      {"cache = 0\n", "q.conf:1: --cache needs seconds from 1 to 86400"},
      {"quiet = sometimes\n", "q.conf:1: quiet is yes or no, not sometimes"},
      {"--listen = 127.0.0.1:1\n", "q.conf:1: not a \"name = value\" line"},
      {"q = yes\n", "q.conf:1: unknown setting \"q\""},
      {"# ok\nconfig = /etc/other.conf\n", "q.conf:2: config has no place in a settings file"},
      {"help = yes\n", "q.conf:1: help has no place"},
      {"key = abc\n", "q.conf:1: --key: a key on the command line"},
      {"source = web\n", "q.conf:1: --source: use real, sim"},
  };
  for (const auto& c : cases) {
    const SettingsArgs r = parse_server_settings(c.text, "q.conf");
    ASSERT_TRUE(r.error) << c.text;
    // Only the start of the message is compared, so a case may leave out how it goes on.
    EXPECT_EQ(r.error->rfind(c.error, 0), 0u) << *r.error;
    // A mistake in the text is kept apart from a file that cannot be used: this flag stays false
    // here and is true for the oversized file further down.
    EXPECT_FALSE(r.unreadable);
  }
}

// What the file holds is shown as the ticker shows its own settings
// file's text: control bytes escaped (\x1B), at most 40 bytes of a line or
// a value; nothing it holds reaches the terminal or floods it.
TEST(QuotedSettingsFile, WhatTheFileHoldsIsShownEscapedAndCut) {
  // The expected cut: 100 or 60000 x's both show as 40 of them and three dots.
  const std::string x40 = std::string(40, 'x') + "...";
  struct Case {
    std::string name, text, error;
  } cases[] = {
      {"q.conf", "listen\x1b]0;owned\x07 127\n", "q.conf:1: not a \"name = value\" line: listen\\x1B]0;owned\\x07 127"},
      {"q.conf", std::string(100, 'x') + "\n", "q.conf:1: not a \"name = value\" line: " + x40},
      {"q.conf", "listen = " + std::string(60000, 'x') + "\n", "q.conf:1: --listen: not an ADDR:PORT: " + x40},
      {"q.conf", "listen = \x1b[2J\n", "q.conf:1: --listen: not an ADDR:PORT: \\x1B[2J"},
      {"q.conf", "quiet = " + std::string(100, 'x') + "\n", "q.conf:1: quiet is yes or no, not " + x40},
      {"q.conf", "s\x07urce = yahoo\n", "q.conf:1: unknown setting \"s\\x07urce\""},
      {"q.conf", std::string(100, 'x') + " = 1\n", "q.conf:1: unknown setting \"" + x40 + "\""},
      {"q\x1b.conf", "cache = 0\n", "q\\x1B.conf:1: --cache needs seconds from 1 to 86400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const SettingsArgs r = parse_server_settings(c.text, c.name);
    ASSERT_TRUE(r.error);
    // The comparison covers the length of the expected text only, so the message may continue
    // after it.
    EXPECT_EQ(r.error->substr(0, c.error.size()), c.error);
    EXPECT_LT(r.error->size(), 300u);
    // The bytes are read as unsigned, since as signed chars those from 0x80 up could be negative
    // and fail the test for control bytes.
    for (unsigned char b : *r.error) EXPECT_TRUE(b >= 0x20 && b != 0x7f) << int(b);
  }
  // A source's mistake echoes the value too.
  const SettingsArgs source = parse_server_settings("source = file\x1b" + std::string(5000, 's') + "\n", "q.conf");
  ASSERT_TRUE(source.error);
  EXPECT_LT(source.error->size(), 300u) << *source.error;
  EXPECT_EQ(source.error->find('\x1b'), std::string::npos) << *source.error;
}

// The same path goes through several states in turn: absent, valid, at the size limit, one byte
// over, and holding a NUL. Each step relies on the one before, so their order has to stay.
TEST(QuotedSettingsFile, OnlyASmallRegularFileIsReadAndNoneIsNoError) {
  TempDir dir;
  const std::string conf = dir.path + "/zentavo-quoted.conf";

  // None there: nothing to add, unless it was named.
  EXPECT_FALSE(read_server_settings(conf, false).error);
  EXPECT_TRUE(read_server_settings(conf, false).args.empty());
  EXPECT_TRUE(read_server_settings(conf, true).error);

  // The unnamed stream closes at the end of the statement, which puts the bytes in the file before
  // the next line reads it.
  std::ofstream(conf) << "cache = 30\n";
  const SettingsArgs good = read_server_settings(conf, false);
  EXPECT_FALSE(good.error);
  EXPECT_EQ(good.args, (std::vector<std::string>{"--cache=30"}));

  // 64 KiB of comments is read; a byte more is refused.
  std::ofstream(conf, std::ios::trunc) << std::string(64 * 1024 - 1, '#') << "\n";
  // 65535 "#" and a newline make exactly 65536 bytes, all one comment, so size alone could cause
  // an error here.
  EXPECT_FALSE(read_server_settings(conf, false).error);
  std::ofstream(conf, std::ios::app) << "#";
  const SettingsArgs big = read_server_settings(conf, false);
  ASSERT_TRUE(big.error);
  EXPECT_NE(big.error->find("larger than 64 KiB"), std::string::npos);
  EXPECT_TRUE(big.unreadable);

  // The NUL is streamed as a single char because a string literal would end at it. The valid first
  // line does not save the file.
  std::ofstream(conf, std::ios::trunc) << "cache = 30\n" << '\0' << "\n";
  EXPECT_TRUE(read_server_settings(conf, false).error);

  // A FIFO would block an ordinary open until a writer came: refused at once.
  const std::string fifo = dir.path + "/fifo.conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The second argument is false here too: it excuses a file that is absent, not one of the wrong
  // kind. No writer ever opens this FIFO, so a blocking open would hang the test.
  const SettingsArgs from_fifo = read_server_settings(fifo, false);
  ASSERT_TRUE(from_fifo.error);
  EXPECT_NE(from_fifo.error->find("not a regular file"), std::string::npos);
  const SettingsArgs from_dir = read_server_settings(dir.path, false);
  ASSERT_TRUE(from_dir.error);
  EXPECT_NE(from_dir.error->find("not a regular file"), std::string::npos);
}

TEST(QuotedSettingsFile, AnInstallationKeepsItInItsConfigurationFolder) {
  struct Case {
    const char* exe_dir;
    const char* file;
  } cases[] = {
      {"/usr/bin", "/etc/zentavo/zentavo-quoted.conf"},
      {"/usr/local/bin", "/usr/local/etc/zentavo/zentavo-quoted.conf"},
      {"/home/u/.local/bin", "/home/u/.local/etc/zentavo/zentavo-quoted.conf"},
      {"/opt/zentavo/bin", "/opt/zentavo/etc/zentavo/zentavo-quoted.conf"},
      {"/home/u/src/zentavo/build", ""},  // a build tree: none
      {"", ""},
  };
  // The settings sit in etc/zentavo beside the bin folder, so /opt/zentavo/bin leads to
  // /opt/zentavo/etc/zentavo. /usr/bin is the exception, with /etc and not /usr/etc.
  for (const auto& c : cases) EXPECT_EQ(settings_file_for(c.exe_dir), c.file) << c.exe_dir;
}
