// The command line.
#include <gtest/gtest.h>

#include "Options.h"
#include "Server.h"

using namespace quoted;

TEST(QuotedCommandLine, DefaultsAndEveryOption) {
  auto none = parse_command_line({});
  ASSERT_TRUE(none.options);
  EXPECT_EQ(none.options->listen, "127.0.0.1:8080");
  EXPECT_EQ(none.options->source, "sim");
  EXPECT_FALSE(none.options->fractions);
  EXPECT_FALSE(none.options->site_url);
  EXPECT_FALSE(none.options->quiet);

  auto all = parse_command_line({"--listen", "[::1]:0", "--source=file:/tmp/q.csv", "--fractions", "--site-url",
                                 "http://quotes.example/", "--max-connections", "3", "--timeout=0.25", "-q"});
  ASSERT_TRUE(all.options) << all.text;
  EXPECT_EQ(all.options->listen, "[::1]:0");
  EXPECT_EQ(all.options->source, "file:/tmp/q.csv");
  EXPECT_TRUE(all.options->fractions);
  EXPECT_EQ(all.options->site_url, "http://quotes.example");
  EXPECT_EQ(all.options->max_connections, 3u);
  EXPECT_EQ(all.options->timeout, std::chrono::milliseconds(250));
  EXPECT_TRUE(all.options->quiet);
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
      {"--bogus"},           {"--listen"},           {"--listen", "8080"},        {"--listen", "host:99999"},
      {"--listen", "::1:80"}, {"--source", "web"},   {"--source", "file:"},       {"--site-url", "quotes"},
      {"--timeout", "0"},    {"--timeout", "ten"},  {"--max-connections", "0"}, {"-q=1"},
      {"extra"},
  };
  for (const auto& args : wrong) {
    auto r = parse_command_line(args);
    EXPECT_FALSE(r.options) << args[0];
    EXPECT_EQ(r.exit_status, 2) << args[0];
    EXPECT_EQ(r.text.rfind("zentavo-quoted: ", 0), 0u) << r.text;
  }
}

TEST(QuotedCommandLine, ListenAddressesAndTheDefaultSite) {
  EXPECT_EQ(parse_listen("127.0.0.1:8080")->host, "127.0.0.1");
  EXPECT_EQ(parse_listen("127.0.0.1:8080")->port, 8080);
  EXPECT_EQ(parse_listen("[::1]:0")->host, "::1");
  EXPECT_EQ(parse_listen("localhost:65535")->port, 65535);
  EXPECT_FALSE(parse_listen(":80"));
  EXPECT_FALSE(parse_listen("[::1:80"));
  EXPECT_FALSE(parse_listen("host:"));
  EXPECT_FALSE(parse_listen("host:8o"));

  // It agrees with the ticker's default down-arrow address for the same host text.
  EXPECT_EQ(default_site_url("127.0.0.1:0", 41234), "http://127.0.0.1:41234");
  EXPECT_EQ(default_site_url("127.0.0.1:8080", 8080), "http://127.0.0.1:8080");
  EXPECT_EQ(default_site_url("localhost:80", 80), "http://localhost");
  EXPECT_EQ(default_site_url("[::1]:9000", 9000), "http://[::1]:9000");
}
