// The list of sources: every source on it can be asked for by name, shows
// in --help with its options, parses those options, and is what the
// server builds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "Clock.h"
#include "Options.h"
#include "SourceFromOptions.h"
#include "Sources.h"

using namespace quoted;

namespace {

// How --source names a kind: "yahoo", or "file:PATH" with a path.
std::string asked_as(const SourceKind& kind, const std::string& argument) {
  return kind.argument ? std::string(kind.name) + ":" + argument : kind.name;
}

}  // namespace

TEST(QuotedSources, EverySourceListedIsNamedShownAndParsed) {
  const std::string help = usage_text();
  ASSERT_FALSE(source_kinds().empty());
  for (const SourceKind* kind : source_kinds()) {
    SCOPED_TRACE(kind->name);
    const std::string name = asked_as(*kind, "/tmp/q.csv");
    auto parsed = parse_command_line({"--source", name});
    ASSERT_TRUE(parsed.options) << parsed.text;
    EXPECT_EQ(parsed.options->source, name);
    const bool service = kind->make_service != nullptr;
    EXPECT_EQ(parsed.options->upstreams, service ? std::vector<std::string>{kind->name} : std::vector<std::string>{});
    EXPECT_NE(help.find("  --source " + name.substr(0, name.find('/')) + (kind->argument ? kind->argument : "")),
              std::string::npos);
    const size_t heading = help.find("Upstream services (");
    ASSERT_NE(heading, std::string::npos);
    const std::string heading_line = help.substr(heading, help.find('\n', heading) - heading);
    EXPECT_EQ(heading_line.find(kind->name) != std::string::npos, service) << heading_line;
    for (const SourceOption& option : kind->options) {
      SCOPED_TRACE(option.name);
      EXPECT_NE(help.find(option.help), std::string::npos);
      // Each option reaches its source's reader: a flag is taken, a value
      // that is missing is that option's own mistake, not an unknown one.
      auto alone = parse_command_line({option.name});
      if (option.flag) {
        EXPECT_TRUE(alone.options) << alone.text;
        EXPECT_FALSE(parse_command_line({std::string(option.name) + "=1"}).options);
      } else {
        EXPECT_FALSE(alone.options);
        EXPECT_FALSE(alone.unknown) << alone.text;
        EXPECT_EQ(alone.mistake.rfind(option.name, 0), 0u) << alone.mistake;
      }
    }
  }
  // A name on no list is refused, and the refusal names those that are.
  auto nosuch = parse_command_line({"--source", "nosuch"});
  EXPECT_FALSE(nosuch.options);
  for (const SourceKind* kind : source_kinds()) EXPECT_NE(nosuch.mistake.find(kind->name), std::string::npos);
}

// Named alone, each service is the one chain's only service; a whole
// source is itself. Twelve Data reads its key from a file given here.
TEST(QuotedSources, TheServerBuildsTheSourceNamed) {
  char key[] = "/tmp/zentavo-sources-key-XXXXXX";
  const int fd = mkstemp(key);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(key) << "0123abcdEF\n";
  char csv[] = "/tmp/zentavo-sources-csv-XXXXXX";
  const int csv_fd = mkstemp(csv);
  ASSERT_GE(csv_fd, 0);
  close(csv_fd);
  std::ofstream(csv) << "IBM,1,2,3\n";

  const struct {
    std::string source;
    std::string described;
  } cases[] = {
      {"sim", "simulated market"},
      {std::string("file:") + csv, std::string("quotes from ") + csv},
      {"yahoo", "quotes from Yahoo Finance,"},
      {"twelvedata", "quotes from Twelve Data,"},
      {"twelvedata,yahoo", "quotes from Twelve Data then Yahoo Finance,"},
  };
  SystemClock clock;
  for (const auto& c : cases) {
    auto parsed = parse_command_line({"--source", c.source, "--key-file", key, "--state-file", "off"});
    ASSERT_TRUE(parsed.options) << parsed.text;
    std::vector<std::string> notes;
    auto source = make_quote_source(*parsed.options, clock, [](const std::string&) {}, notes);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Describe().rfind(c.described, 0), 0u) << c.source << ": " << source->Describe();
  }

  // The default chain without Twelve Data's key: Yahoo alone, and a note.
  std::remove(key);
  auto real = parse_command_line({"--key-file", key, "--state-file", "off"});
  ASSERT_TRUE(real.options);
  std::vector<std::string> notes;
  auto source = make_quote_source(*real.options, clock, [](const std::string&) {}, notes);
  EXPECT_EQ(source->Describe().rfind("quotes from Yahoo Finance,", 0), 0u) << source->Describe();
  EXPECT_EQ(notes, std::vector<std::string>{"no Twelve Data key at " + std::string(key) + ": Yahoo Finance alone"});
  // Named outright, Twelve Data has to have it.
  auto named = parse_command_line({"--source", "twelvedata", "--key-file", key, "--state-file", "off"});
  EXPECT_THROW(make_quote_source(*named.options, clock, [](const std::string&) {}, notes), std::runtime_error);
  std::remove(csv);
}
