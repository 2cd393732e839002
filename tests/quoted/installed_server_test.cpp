// zentavo-quoted as an installation runs it: its settings file in the
// prefix's etc/zentavo/, the command line winning over it, a wrong line
// told by its number; and its default source with no network at all,
// which serves no simulated price.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Child.h"
#include "Client.h"
#include "FakeServices.h"
#include "PageFields.h"

using namespace quoted_test;
namespace fs = std::filesystem;

namespace {

// A prefix holding a copy of the built server in bin/.
struct Prefix {
  Prefix() {
    char name[] = "/tmp/zentavo-prefix-XXXXXX";
    path = mkdtemp(name);
    fs::create_directories(path + "/bin");
    fs::create_directories(path + "/etc/zentavo");
    fs::copy_file(built_program("zentavo-quoted"), Program());
  }
  ~Prefix() { fs::remove_all(path); }
  std::string Program() const { return path + "/bin/zentavo-quoted"; }
  std::string Settings() const { return path + "/etc/zentavo/zentavo-quoted.conf"; }
  void Write(const std::string& file, const std::string& text) const { std::ofstream(file, std::ios::trunc) << text; }
  std::string path;
};

struct Running {
  explicit Running(std::vector<std::string> argv) : child(argv) {
    line = child.ReadLine(10000).value_or("");
    port = line.rfind("listening on 127.0.0.1:", 0) == 0 ? loopback_port_in(line) : 0;
  }
  std::string Page(const std::string& symbol) { return round_trip(port, ticker_request(symbol)); }
  Child child;
  std::string line;
  int port = 0;
};

}  // namespace

TEST(QuotedInstalled, ReadsThePrefixSettingsFileAndTheCommandLineWins) {
  Prefix prefix;
  const std::string csv = prefix.path + "/quotes.csv";
  prefix.Write(csv, "IBM,41 1/4,-5/8,\"1,234,500\"\n");
  prefix.Write(prefix.Settings(), "# this installation\nsource = file:" + csv +
                                      "\nlisten = 127.0.0.1:0\nquiet = yes\n");

  {
    Running file({prefix.Program()});
    ASSERT_GT(file.port, 0) << file.line << file.child.Stderr();
    EXPECT_NE(file.Page("IBM").find("<b>41 1/4</b>"), std::string::npos) << "the file's source";
    file.child.Signal(SIGTERM);
    ASSERT_EQ(file.child.Wait(10000), 0);
    EXPECT_EQ(file.child.Stderr().find("\" 200 "), std::string::npos) << "quiet, from the file";
  }
  {
    Running both({prefix.Program(), "--source", "sim"});
    ASSERT_GT(both.port, 0) << both.line;
    EXPECT_NE(both.Page("IBM").find("(simulated)"), std::string::npos) << "the command line's source";
  }
  {
    // --config names another file, which then must be there.
    const std::string other = prefix.path + "/other.conf";
    prefix.Write(other, "source = sim\nlisten = 127.0.0.1:0\n");
    Running named({prefix.Program(), "--config", other});
    ASSERT_GT(named.port, 0) << named.line;
    EXPECT_NE(named.Page("IBM").find("(simulated)"), std::string::npos);
    Child missing({prefix.Program(), "--config", prefix.path + "/none.conf"});
    EXPECT_EQ(missing.Wait(10000), 1);
    EXPECT_NE(missing.Stderr().find(prefix.path + "/none.conf"), std::string::npos);
  }

  // A wrong line: one line naming the file and the line, status 2, nothing served.
  prefix.Write(prefix.Settings(), "listen = 127.0.0.1:0\n\ncache = never\n");
  Child wrong({prefix.Program()});
  EXPECT_EQ(wrong.Wait(10000), 2);
  EXPECT_EQ(wrong.RestOfStdout(), "");
  EXPECT_EQ(wrong.Stderr(),
            "zentavo-quoted: " + prefix.Settings() + ":3: --cache needs seconds from 1 to 86400\n");
}

// The default command line in a network namespace of its own, where no
// service can be reached (and nothing else is on the default port): pages
// without quotes, never a simulated one, and the log says why.
TEST(QuotedInstalled, OfflineTheDefaultSourceServesNoSimulatedPrice) {
  int status = -1;
  {
    Child probe({"/usr/bin/unshare", "--map-root-user", "--net", "sh", "-c", "ip link set lo up"});
    status = probe.Wait(10000).value_or(-1);
  }
  if (status != 0) GTEST_SKIP() << "no network namespace can be made here";

  Prefix prefix;
  const std::string pages = prefix.path + "/pages", err = prefix.path + "/err";
  fs::create_directories(prefix.path + "/home");
  const std::string script =
      "ip link set lo up || exit 97\n"
      "HOME='" + prefix.path + "/home' XDG_CONFIG_HOME='" + prefix.path + "/home' '" + prefix.Program() +
      "' >'" + prefix.path + "/out' 2>'" + err + "' &\n"
      "s=$!\n"
      "i=0\n"
      "until grep -q '^listening on' '" + prefix.path + "/out'; do\n"
      "  i=$((i+1)); if [ $i -gt 200 ] || ! kill -0 $s 2>/dev/null; then exit 98; fi\n"
      "  sleep 0.05\n"
      "done\n"
      "for i in 1 2 3 4 5 6 7 8 9 10; do\n"
      "  curl -s --max-time 5 'http://127.0.0.1:47380/quote.dll?mode=stock&symbol=IBM' >>'" + pages + "'\n"
      "  echo '<!-- next -->' >>'" + pages + "'\n"
      "  sleep 0.3\n"
      "done\n"
      "kill $s; wait $s\n";
  Child run({"/usr/bin/unshare", "--map-root-user", "--net", "sh", "-c", script});
  ASSERT_EQ(run.Wait(60000), 0) << run.Stderr();

  std::ifstream in(pages);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  int answered = 0;
  for (size_t at = 0; (at = all.find("No quote for IBM", at)) != std::string::npos; ++at) ++answered;
  EXPECT_EQ(answered, 10) << all;
  // Every page is the reason, and the strip says offline once the first try has failed.
  std::optional<quoted::Reason> last;
  for (size_t at = 0, next; (next = all.find("<!-- next -->", at)) != std::string::npos; at = next + 1) {
    const std::string page = all.substr(at, next - at);
    EXPECT_FALSE(has_quote(page)) << page;
    last = page_reason(page);
  }
  EXPECT_EQ(last, quoted::Reason::kOffline) << all;
  EXPECT_EQ(all.find("imulated"), std::string::npos) << all;

  std::ifstream log(err);
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("zentavo-quoted: quotes from Yahoo Finance"), std::string::npos) << text;
  EXPECT_NE(text.find("no Twelve Data key at " + prefix.path + "/home/zentavo/twelvedata.key"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("imulated"), std::string::npos) << text;
}

// The default source's key, by where the server runs: systemd's credentials
// folder before any home directory; the empty stand-in a unit puts there
// when the administrator has no key, or a server shared by the machine's
// users, starts with Yahoo alone. Yahoo knows no symbol here, so every
// quote is Twelve Data's to give. A credential is systemd's private copy:
// the file the installation's unit copies it from, in its settings folder,
// is the one whose mode is warned of.
TEST(QuotedInstalled, TheKeyComesFromSystemdsCredentialsAndNoKeyStillStarts) {
  Prefix prefix;
  const std::string credentials = prefix.path + "/credentials", home = prefix.path + "/home";
  fs::create_directories(credentials);
  fs::create_directories(home + "/zentavo");
  prefix.Write(home + "/zentavo/twelvedata.key", "UsersOwnKey0123\n");
  chmod((home + "/zentavo/twelvedata.key").c_str(), 0600);
  FakeUpstream yahoo([](const FakeRequest&) { return FakeReply{200, "application/json", yahoo_not_found(), {}}; });
  FakeUpstream td([](const FakeRequest& r) { return twelvedata_all(r); });

  struct Case {
    const char* name;
    const char* credential;  // the file systemd put there, or none
    std::vector<std::string> extra;
    const char* key_sent;    // in the Authorization header, or none asked for
    const char* in_log;
    mode_t source_mode = 0;  // of the installation's own key file; 0: none there
  } cases[] = {
      {"credential", "SystemKey4567\n", {}, "SystemKey4567", nullptr},
      {"credential of a file others may read", "SystemKey4567\n", {}, "SystemKey4567", nullptr, 0644},
      {"credential of a private file", "SystemKey4567\n", {}, "SystemKey4567", nullptr, 0600},
      {"the unit's stand-in", "# no key: /etc/zentavo/twelvedata.key is not there\n", {}, nullptr,
       "holds no key: Yahoo Finance alone"},
      {"shared, no credentials", nullptr, {"--no-user-key"}, nullptr,
       "no Twelve Data key is read by this server: Yahoo Finance alone"},
      {"by hand", nullptr, {}, "UsersOwnKey0123", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(credentials + "/twelvedata.key");
    const std::string source = prefix.path + "/etc/zentavo/twelvedata.key";
    fs::remove(source);
    if (c.source_mode) {
      prefix.Write(source, "SystemKey4567\n");
      chmod(source.c_str(), c.source_mode);
    }
    if (c.credential) {
      prefix.Write(credentials + "/twelvedata.key", c.credential);
      chmod((credentials + "/twelvedata.key").c_str(), 0400);
    }
    const size_t before = td.Count();
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "CREDENTIALS_DIRECTORY", "XDG_CONFIG_HOME=" + home};
    if (c.credential) argv.push_back("CREDENTIALS_DIRECTORY=" + credentials);
    // No state kept: each case starts afresh.
    argv.insert(argv.end(), {prefix.Program(), "--listen", "127.0.0.1:0", "-q", "--yahoo-url", yahoo.Url(),
                             "--twelvedata-url", td.Url(), "--state-file", "off"});
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    Running server(argv);
    ASSERT_GT(server.port, 0) << "it starts: " << server.child.Stderr();
    std::string page;
    for (int i = 0; i < 100 && page.find("Last Sale:") == std::string::npos; ++i) {
      page = server.Page("IBM");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (c.key_sent) {
      EXPECT_NE(page.find("Last Sale:"), std::string::npos) << page;
      ASSERT_GT(td.Count(), before);
      EXPECT_NE(td.Requests()[before].head.find(std::string("\r\nAuthorization: apikey ") + c.key_sent),
                std::string::npos)
          << td.Requests()[before].head;
    } else {
      EXPECT_EQ(td.Count(), before) << "Twelve Data is not asked without a key";
    }
    server.child.Signal(SIGTERM);
    ASSERT_EQ(server.child.Wait(10000), 0);
    const std::string log = server.child.Stderr();
    if (c.in_log) {
      EXPECT_NE(log.find(c.in_log), std::string::npos) << log;
    }
    if (c.source_mode & 077) {
      EXPECT_NE(log.find("warning: the key file " + source + " has mode 0644: other users can read the key; make it "
                         "private with: chmod 600 " + source),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log.find("has mode"), std::string::npos) << log;
    }
  }
}
