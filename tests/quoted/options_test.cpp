// The command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "KeyFile.h"
#include "Options.h"
#include "Server.h"
#include "SimSource.h"
#include "SourceFromOptions.h"
#include "TwelveDataSource.h"
#include "YahooSource.h"

using namespace quoted;

TEST(QuotedCommandLine, DefaultsAndEveryOption) {
  auto none = parse_command_line({});
  ASSERT_TRUE(none.options);
  EXPECT_EQ(none.options->listen, "127.0.0.1:47380");
  // Real quotes unless a demo is asked for: Yahoo, Twelve Data when its key is there.
  EXPECT_EQ(none.options->source, "real");
  EXPECT_EQ(none.options->upstreams, (std::vector<std::string>{"yahoo", "twelvedata"}));
  EXPECT_TRUE(none.options->real);
  EXPECT_FALSE(none.options->no_user_key);
  EXPECT_FALSE(none.options->config);
  EXPECT_EQ(none.options->idle_exit, std::chrono::milliseconds(0)) << "never, unless asked";
  EXPECT_EQ(parse_command_line({"--idle-exit", "0.5"}).options->idle_exit, std::chrono::milliseconds(30000));
  EXPECT_EQ(parse_command_line({"--idle-exit=10"}).options->idle_exit, std::chrono::minutes(10));
  EXPECT_EQ(source_settings<SimSettings>(*none.options, "sim").style, PriceStyle::kDecimal);
  EXPECT_FALSE(none.options->site_url);
  EXPECT_FALSE(none.options->quiet);
  EXPECT_EQ(none.options->allow.Describe(), "127.0.0.0/8, ::1");
  EXPECT_FALSE(none.options->max_connections) << "the default, within the descriptor limit";
  EXPECT_FALSE(none.options->extended_hours);
  EXPECT_EQ(none.options->currency.show, CurrencyShow::kMark);
  EXPECT_FALSE(none.options->home_currency) << "the locale's";
  for (const auto& [arg, show, into] : {std::tuple{"--currency=mark", CurrencyShow::kMark, ""},
                                        std::tuple{"--currency=off", CurrencyShow::kOff, ""},
                                        std::tuple{"--currency=JPY", CurrencyShow::kConvert, "JPY"}}) {
    const auto c = parse_command_line({arg});
    ASSERT_TRUE(c.options) << arg;
    EXPECT_EQ(c.options->currency.show, show) << arg;
    EXPECT_EQ(c.options->currency.into, into) << arg;
  }
  EXPECT_TRUE(parse_command_line({"--extended-hours", "on"}).options->extended_hours);
  EXPECT_EQ(parse_command_line({"--home-currency", "GBP"}).options->home_currency, "GBP");

  auto all = parse_command_line({"--listen", "[::1]:0", "--source=file:/tmp/q.csv", "--fractions", "--site-url",
                                 "http://quotes.example/", "--max-connections", "3", "--timeout=0.25", "-q",
                                 "--allow=192.168.1.0/24,::1"});
  ASSERT_TRUE(all.options) << all.text;
  EXPECT_EQ(all.options->listen, "[::1]:0");
  EXPECT_EQ(all.options->source, "file:/tmp/q.csv");
  EXPECT_EQ(source_settings<SimSettings>(*all.options, "sim").style, PriceStyle::kFraction);
  EXPECT_EQ(all.options->site_url, "http://quotes.example");
  EXPECT_EQ(all.options->max_connections, 3u);
  EXPECT_EQ(all.options->timeout, std::chrono::milliseconds(250));
  EXPECT_TRUE(all.options->quiet);
  EXPECT_EQ(all.options->allow.Describe(), "192.168.1.0/24, ::1");
}

TEST(QuotedCommandLine, HelpVersionAndMistakes) {
  for (const char* ask : {"--help", "-h"}) {
    auto r = parse_command_line({ask});
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.text.find("--listen ADDR:PORT"), std::string::npos);
  }
  auto v = parse_command_line({"--version"});
  EXPECT_EQ(v.exit_status, 0);
  EXPECT_EQ(v.text, "zentavo-quoted " ZENTAVO_VERSION "\n");

  const std::vector<std::vector<std::string>> wrong = {
      {"--bogus"},           {"--listen"},           {"--listen", "47380"},        {"--listen", "host:99999"},
      {"--listen", "::1:80"}, {"--source", "web"},   {"--source", "file:"},       {"--site-url", "quotes"},
      {"--timeout", "0"},    {"--timeout", "ten"},  {"--max-connections", "0"}, {"-q=1"},
      {"extra"},
      {"--source", "yahoo,"}, {"--source", "yahoo,yahoo"}, {"--source", "yahoo,sim"}, {"--source", "nosuch"},
      {"--cache", "0"},      {"--upstream-timeout", "x"}, {"--requests-per-second", "50"},
      {"--yahoo-url", "ftp://x"}, {"--yahoo-url", "http://"}, {"--yahoo-url", "http://h/?q=1"},
      {"--twelvedata-url", "http://api.example.com"}, {"--twelvedata-url", "http://127.0.0.1.example.com"},
      {"--key", "abc"},      {"--api-key=abc"},     {"--key-file"},
      {"--config"},          {"--config="},         {"--no-user-key=yes"},
      {"--idle-exit"},       {"--idle-exit", "-1"}, {"--idle-exit", "soon"},  {"--idle-exit", "10081"},
      {"--allow"},           {"--allow", "192.168.1.0/33"}, {"--allow", "lan"}, {"--allow", "10.0.0.1,"},
      {"--extended-hours"},  {"--extended-hours", "yes"}, {"--currency"}, {"--currency", "usd"},
      {"--currency", "GBp"}, {"--currency", "EURO"}, {"--home-currency", "pence"}, {"--home-currency"},
  };
  for (const auto& args : wrong) {
    auto r = parse_command_line(args);
    EXPECT_FALSE(r.options) << args[0];
    EXPECT_EQ(r.exit_status, 2) << args[0];
    EXPECT_EQ(r.text.rfind("zentavo-quoted: ", 0), 0u) << r.text;
  }
}

TEST(QuotedCommandLine, UpstreamServices) {
  auto none = parse_command_line({});
  EXPECT_EQ(none.options->cache, std::chrono::seconds(60));
  // Named outright, each service is needed: no key, no start.
  for (const char* source : {"sim", "yahoo", "twelvedata", "yahoo,twelvedata", "file:/tmp/q.csv"}) {
    auto named = parse_command_line({"--source", source});
    ASSERT_TRUE(named.options) << source;
    EXPECT_FALSE(named.options->real) << source;
  }
  auto again = parse_command_line({"--source", "sim", "--source", "real", "--no-user-key", "--config=/tmp/c"});
  ASSERT_TRUE(again.options);
  EXPECT_EQ(again.options->upstreams, (std::vector<std::string>{"yahoo", "twelvedata"}));
  EXPECT_TRUE(again.options->real);
  EXPECT_TRUE(again.options->no_user_key);
  EXPECT_EQ(again.options->config, "/tmp/c");

  auto all = parse_command_line({"--source", "twelvedata,yahoo", "--cache", "30", "--upstream-timeout=2.5",
                                 "--requests-per-second", "1", "--yahoo-url", "http://127.0.0.1:9/",
                                 "--twelvedata-url", "http://[::1]:9", "--key-file", "/tmp/k", "--user-agent",
                                 "Mozilla/5.0 Test", "--twelvedata-credits", "55", "--twelvedata-daily-credits", "0"});
  ASSERT_TRUE(all.options) << all.text;
  EXPECT_EQ(all.options->upstreams, (std::vector<std::string>{"twelvedata", "yahoo"}));
  EXPECT_EQ(all.options->cache, std::chrono::seconds(30));
  EXPECT_EQ(all.options->upstream_timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(all.options->requests_per_second, 1);
  const auto& yahoo = source_settings<YahooSettings>(*all.options, "yahoo");
  EXPECT_EQ(yahoo.url, "http://127.0.0.1:9");
  EXPECT_EQ(yahoo.user_agent, "Mozilla/5.0 Test");
  const auto& twelvedata = source_settings<TwelveDataSettings>(*all.options, "twelvedata");
  EXPECT_EQ(twelvedata.url, "http://[::1]:9");
  EXPECT_EQ(twelvedata.key_file, "/tmp/k");
  EXPECT_EQ(twelvedata.credits, 55);
  EXPECT_EQ(twelvedata.daily_credits, 0);
  EXPECT_EQ(source_settings<YahooSettings>(*none.options, "yahoo").url, YahooSource::kDefaultUrl);
  EXPECT_EQ(source_settings<TwelveDataSettings>(*none.options, "twelvedata").credits, 8);

  // A later --source replaces the chain; a file path may hold commas.
  auto file = parse_command_line({"--source", "yahoo", "--source", "file:/tmp/a,b.csv"});
  ASSERT_TRUE(file.options);
  EXPECT_TRUE(file.options->upstreams.empty());
  EXPECT_EQ(file.options->source, "file:/tmp/a,b.csv");

  // The key never on the command line; its mistake names the way that works.
  auto key = parse_command_line({"--key", "abc"});
  EXPECT_NE(key.text.find("--key-file"), std::string::npos);
  EXPECT_EQ(key.text.find("abc"), std::string::npos);

  EXPECT_TRUE(is_loopback_url("http://127.0.0.1:47380"));
  EXPECT_TRUE(is_loopback_url("http://localhost"));
  EXPECT_TRUE(is_loopback_url("http://[::1]:80/x"));
  EXPECT_FALSE(is_loopback_url("http://127.0.0.1.example.com"));
  EXPECT_FALSE(is_loopback_url("https://api.twelvedata.com"));
}

// What the pages show, the first answer's wait, and the kept state.
TEST(QuotedCommandLine, PagesFirstWaitAndState) {
  auto none = parse_command_line({});
  ASSERT_TRUE(none.options);
  EXPECT_TRUE(none.options->stale_mark);
  EXPECT_FALSE(none.options->percent_change);
  EXPECT_EQ(none.options->first_wait, std::chrono::milliseconds(3000));
  EXPECT_FALSE(none.options->state_file);
  auto set = parse_command_line({"--stale-mark=off", "--change", "percent", "--first-wait", "0.5", "--state-file",
                                 "/tmp/s.json"});
  ASSERT_TRUE(set.options) << set.text;
  EXPECT_FALSE(set.options->stale_mark);
  EXPECT_TRUE(set.options->percent_change);
  EXPECT_EQ(set.options->first_wait, std::chrono::milliseconds(500));
  EXPECT_EQ(set.options->state_file, "/tmp/s.json");
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--stale-mark", "yes"}, {"--change", "gross"}, {"--first-wait", "11"},
        {"--first-wait", "-1"}, {"--state-file="}, {"--change"}}) {
    auto r = parse_command_line(wrong);
    EXPECT_FALSE(r.options) << wrong[0];
    EXPECT_EQ(r.exit_status, 2);
  }
}

// Only a regular file of a key's size is read: anything else is refused at
// once (a FIFO would block the start, a device would fill memory).
TEST(QuotedKeyFile, RefusesWhatIsNotASmallRegularFileAndWarnsWhenOthersMayReadIt) {
  char dir_name[] = "/tmp/zentavo-keys-XXXXXX";
  const std::string dir = mkdtemp(dir_name);
  const std::string fifo = dir + "/fifo", big = dir + "/big", link = dir + "/zero", sub = dir + "/sub";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(big) << std::string(5000, 'k') << "\n";
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const struct {
    std::string path, why;
  } refused[] = {
      {fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {link, "not a regular file"},
      {sub, "not a regular file"},  {big, "larger than 4096 bytes"},
  };
  for (const auto& c : refused) {
    try {
      read_key_file(c.path);
      ADD_FAILURE() << "read a key from " << c.path;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }

  const std::string key = dir + "/twelvedata.key";
  std::ofstream(key) << "0123abcdEF\n";
  const struct {
    mode_t mode;
    std::string warned;  // empty: no warning
  } modes[] = {{0600, ""}, {0400, ""}, {0644, "has mode 0644"}, {0640, "has mode 0640"}, {0604, "has mode 0604"}};
  for (const auto& m : modes) {
    ASSERT_EQ(chmod(key.c_str(), m.mode), 0);
    std::string warning = "stale";
    EXPECT_EQ(read_key_file(key, &warning), "0123abcdEF");
    if (m.warned.empty()) {
      EXPECT_EQ(warning, "") << std::oct << m.mode;
    } else {
      EXPECT_NE(warning.find(m.warned), std::string::npos) << warning;
      EXPECT_NE(warning.find(key), std::string::npos) << warning;
      EXPECT_NE(warning.find("chmod 600"), std::string::npos) << warning;
      EXPECT_EQ(warning.find("0123abcdEF"), std::string::npos) << warning;
    }
  }
  for (const auto& f : {fifo, big, link, key}) std::remove(f.c_str());
  rmdir(sub.c_str());
  rmdir(dir.c_str());
}

// The options a source does not take are told, as last given, not dropped.
TEST(QuotedCommandLine, OptionsTheSourceDoesNotTake) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> unused;
  } cases[] = {
      {{"--source", "sim", "--change", "percent", "--cache=120", "--fractions", "--no-user-key"},
       {"--change percent", "--cache=120", "--no-user-key"}},
      {{"--change", "percent", "--cache", "5", "--yahoo-url", "http://127.0.0.1:1"}, {}},
      {{"--source", "yahoo", "--fractions", "--twelvedata-url", "http://127.0.0.1:1"},
       {"--fractions", "--twelvedata-url http://127.0.0.1:1"}},
      {{"--source", "file:/q.csv", "--cache", "5", "--cache", "9"}, {"--cache 9"}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_command_line(c.args);
    ASSERT_TRUE(parsed.options) << parsed.text;
    EXPECT_EQ(unused_options(*parsed.options), c.unused) << c.args[0] << " " << c.args[1];
  }
}

TEST(QuotedCommandLine, KeyFiles) {
  char name[] = "/tmp/zentavo-key-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  auto write = [&](const std::string& text) { std::ofstream(name, std::ios::trunc) << text; };
  write("# my Twelve Data key\n\n  0123abcdEF  \r\nignored\n");
  EXPECT_EQ(read_key_file(name), "0123abcdEF");
  for (const char* bad : {"", "# only a comment\n", "two words\n"}) {
    write(bad);
    try {
      read_key_file(name);
      ADD_FAILURE() << "read a key from: " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find("words"), std::string::npos);  // never the text itself
    }
  }
  std::remove(name);
  EXPECT_THROW(read_key_file(name), std::runtime_error);

  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(default_key_file("twelvedata"), "/cfg/zentavo/twelvedata.key");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(default_key_file("twelvedata"), "/home/u/.config/zentavo/twelvedata.key");
  if (home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

// A key named outright wins; under systemd the credentials folder comes
// before any home directory, and a server shared by the machine's users
// reads none from a home.
TEST(QuotedCommandLine, WhereTheKeyIsLookedFor) {
  struct Case {
    std::optional<std::string> given;
    const char* credentials;  // CREDENTIALS_DIRECTORY, or none
    bool no_user_key;
    std::string expected;
  } cases[] = {
      {"/k/mine.key", "/run/credentials/zentavo-quoted.service", true, "/k/mine.key"},
      {std::nullopt, "/run/credentials/zentavo-quoted.service", false,
       "/run/credentials/zentavo-quoted.service/twelvedata.key"},
      {std::nullopt, "/run/credentials/zentavo-quoted.service", true,
       "/run/credentials/zentavo-quoted.service/twelvedata.key"},
      {std::nullopt, nullptr, false, "/cfg/zentavo/twelvedata.key"},
      {std::nullopt, "relative/dir", false, "/cfg/zentavo/twelvedata.key"},
      {std::nullopt, nullptr, true, ""},
  };
  const char* saved = std::getenv("CREDENTIALS_DIRECTORY");
  const std::string saved_value = saved ? saved : "";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_config = config ? config : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  for (const auto& c : cases) {
    if (c.credentials)
      setenv("CREDENTIALS_DIRECTORY", c.credentials, 1);
    else
      unsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_EQ(key_file_place("twelvedata", c.given, c.no_user_key), c.expected)
        << (c.credentials ? c.credentials : "-") << " " << c.no_user_key;
  }
  if (saved)
    setenv("CREDENTIALS_DIRECTORY", saved_value.c_str(), 1);
  else
    unsetenv("CREDENTIALS_DIRECTORY");
  if (config)
    setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST(QuotedCommandLine, ListenAddresses) {
  EXPECT_EQ(parse_listen("127.0.0.1:47380")->host, "127.0.0.1");
  EXPECT_EQ(parse_listen("127.0.0.1:47380")->port, 47380);
  EXPECT_EQ(parse_listen("[::1]:0")->host, "::1");
  EXPECT_EQ(parse_listen("localhost:65535")->port, 65535);
  EXPECT_FALSE(parse_listen(":80"));
  EXPECT_FALSE(parse_listen("[::1:80"));
  EXPECT_FALSE(parse_listen("host:"));
  EXPECT_FALSE(parse_listen("host:8o"));
}
