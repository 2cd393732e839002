// The installation's nginx configuration (dist/nginx-zentavo-quotes.conf)
// in front of the built server, with Debian's nginx on loopback: a hundred
// tickers' worth of requests for fifty symbols, every one through nginx.
// The server, its quotes from a fake Yahoo on loopback and renewed only
// after a minute, sees each symbol once, and every ticker gets the same
// quotes. Only what is particular to this machine is changed in the
// configuration: its ports and its cache's folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Child.h"
#include "Client.h"
#include "FakeServices.h"
#include "FakeUpstream.h"
#include "PageFields.h"

using namespace quoted_test;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr int kTickers = 100, kSymbols = 50;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A port of 127.0.0.1 that nothing listens on just now.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

// Replaces the one place `from` stands in text.
bool replace_once(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

struct TempDir {
  TempDir() {
    char name[] = "/tmp/zentavo-nginx-XXXXXX";
    path = mkdtemp(name);
    // nginx's workers may run as another user.
    std::filesystem::permissions(path, std::filesystem::perms::all);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

// The lines of the server's log that are requests for symbol.
size_t requests_for(const std::string& log, const std::string& symbol) {
  size_t n = 0;
  const std::string asked = "symbol=" + symbol + "&";
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) n += line.find(asked) != std::string::npos;
  return n;
}

}  // namespace

// The one place the front test moves: nginx makes the cache's own folder
// but not the one it lies in, so `nginx -t` on the configuration as the
// README installs it fails unless Debian's nginx has that folder.
TEST(QuotedNginxFront, TheCacheLiesInAFolderDebiansNginxHas) {
  ASSERT_EQ(access(kNginx, X_OK), 0) << "scripts/deps.sh --test installs Debian's nginx";
  std::istringstream site(read_file(std::string(ZENTAVO_SOURCE_DIR) + "/dist/nginx-zentavo-quotes.conf"));
  std::string cache;
  for (std::string word; site >> word && cache.empty();)
    if (word == "proxy_cache_path") site >> cache;
  ASSERT_FALSE(cache.empty());
  const std::filesystem::path parent = std::filesystem::path(cache).parent_path();
  EXPECT_TRUE(std::filesystem::is_directory(parent)) << parent << ", the folder of " << cache << ", is not there";
}

TEST(QuotedNginxFront, OneRequestPerSymbolForAllTheTickers) {
  ASSERT_EQ(access(kNginx, X_OK), 0) << "scripts/deps.sh --test installs Debian's nginx";
  FakeUpstream yahoo([](const FakeRequest& r) { return yahoo_all(r); });
  std::vector<std::string> symbols;
  for (int i = 1; i <= kSymbols; ++i) symbols.push_back("ZS" + std::to_string(100 + i));

  Child server({built_program("zentavo-quoted"), "--listen", "127.0.0.1:0", "--source", "yahoo", "--yahoo-url",
                yahoo.Url(), "--requests-per-second", "10", "--state-file", "off"});
  const int port = loopback_port_in(server.ReadLine(10000).value_or(""));
  ASSERT_GT(port, 0);
  // The server's own cache first, asked directly: a site's server has its
  // quotes at hand, and its requests to the service are paced.
  for (const auto& s : symbols) {
    bool quoted = false;
    for (int tries = 0; tries < 200 && !quoted; ++tries) {
      const auto r = parse_response(round_trip(port, ticker_request(s)));
      quoted = r && has_quote(r->body);
      if (!quoted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(quoted) << s;
  }
  server.ReadStderr(200);  // the log so far

  TempDir dir;
  std::string site = read_file(std::string(ZENTAVO_SOURCE_DIR) + "/dist/nginx-zentavo-quotes.conf");
  const int front = free_port();
  ASSERT_TRUE(replace_once(site, "/var/lib/nginx/zentavo-quotes", dir.path + "/cache"));
  ASSERT_TRUE(replace_once(site, "listen 47381;", "listen 127.0.0.1:" + std::to_string(front) + ";"));
  ASSERT_TRUE(replace_once(site, "listen [::]:47381;", ""));
  ASSERT_TRUE(replace_once(site, "http://127.0.0.1:47380", "http://127.0.0.1:" + std::to_string(port)));
  std::ofstream(dir.path + "/site.conf") << site;
  const passwd* me = getpwuid(geteuid());
  std::ofstream(dir.path + "/nginx.conf")
      << (geteuid() == 0 && me ? "user " + std::string(me->pw_name) + ";\n" : "")
      << "worker_processes 1;\ndaemon off;\npid " << dir.path << "/nginx.pid;\nerror_log " << dir.path
      << "/error.log warn;\nevents { worker_connections 1024; }\nhttp {\n"
      << "  client_body_temp_path " << dir.path << "/body;\n  proxy_temp_path " << dir.path << "/proxy;\n"
      << "  fastcgi_temp_path " << dir.path << "/fastcgi;\n  uwsgi_temp_path " << dir.path << "/uwsgi;\n"
      << "  scgi_temp_path " << dir.path << "/scgi;\n  include " << dir.path << "/site.conf;\n}\n";
  // Its own process group, so that its workers go with it whatever ends the test.
  Child nginx({kNginx, "-e", dir.path + "/error.log", "-p", dir.path, "-c", dir.path + "/nginx.conf"}, -1, true);
  bool up = false;
  for (int tries = 0; tries < 200 && !up; ++tries) {
    up = Connection(front).ok();
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(up) << read_file(dir.path + "/error.log");

  // The tickers all at once: a burst for the first symbol, which nginx
  // has not seen yet, then each ticker on through the others in an order
  // of its own.
  std::vector<std::map<std::string, std::string>> got(kTickers);
  std::atomic<int> hits{0}, ready{0};
  std::vector<std::thread> tickers;
  for (int t = 0; t < kTickers; ++t)
    tickers.emplace_back([&, t] {
      ++ready;
      while (ready < kTickers) std::this_thread::yield();
      for (int i = 0; i < kSymbols; ++i) {
        const std::string& s = symbols[i == 0 ? 0 : static_cast<size_t>(1 + (i - 1 + t) % (kSymbols - 1))];
        const auto r = parse_response(round_trip(front, ticker_request(s), 15000));
        if (!r || r->status != 200) continue;
        got[static_cast<size_t>(t)][s] = page_last_sale(r->body).value_or("") + " " + r->body;
        hits += r->Header("x-cache-status") == "HIT";
      }
    });
  for (auto& t : tickers) t.join();

  const std::string log = server.ReadStderr(500);
  size_t upstream = 0;
  for (const auto& s : symbols) {
    SCOPED_TRACE(s);
    EXPECT_EQ(requests_for(log, s), 1u) << "the server asked once per symbol";
    upstream += requests_for(log, s);
    for (int t = 0; t < kTickers; ++t) {
      ASSERT_EQ(got[static_cast<size_t>(t)].count(s), 1u) << "ticker " << t << " got no answer";
      EXPECT_EQ(got[static_cast<size_t>(t)][s], got[0][s]) << "ticker " << t;
    }
    EXPECT_TRUE(has_quote(got[0][s])) << got[0][s].substr(0, 300);
  }
  std::printf("nginx front: %d requests from %d tickers, %zu of them passed to the server, %d answered from "
              "nginx's cache (HIT)\n",
              kTickers * kSymbols, kTickers, upstream, hits.load());
}
