// The allow list over a real link: the server in a network namespace of
// the test's own, its clients in another, joined by a veth pair, asking
// from an address it allows and from one it does not. The addresses are
// of a range kept for documentation, and exist only in these namespaces.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Child.h"
#include "PageFields.h"
#include "TickerTarget.h"

using namespace quoted_test;

namespace {

constexpr const char* kServer = "198.51.100.1";
constexpr const char* kAllowed = "198.51.100.2";
constexpr const char* kOther = "198.51.100.3";

// Standard output and error of a shell command, and its exit status.
std::string sh(const std::string& command, int* status = nullptr) {
  return shell_output(command + " 2>&1", status);
}

// Two namespaces and the link between them; gone with the object.
class Link {
 public:
  Link() {
    const std::string id = std::to_string(getpid());
    server = "zentavo-allow-s" + id;
    client = "zentavo-allow-c" + id;
    const std::string a = "zva" + id, b = "zvb" + id;
    int status = -1;
    fWhy = sh("set -e\n"
              "ip netns add " + server + "\n"
              "ip netns add " + client + "\n"
              "ip link add " + a + " netns " + server + " type veth peer name " + b + " netns " + client + "\n"
              "ip -n " + server + " addr add " + kServer + "/24 dev " + a + "\n"
              "ip -n " + client + " addr add " + kAllowed + "/24 dev " + b + "\n"
              "ip -n " + client + " addr add " + kOther + "/24 dev " + b + "\n"
              "ip -n " + server + " link set " + a + " up\n"
              "ip -n " + client + " link set " + b + " up\n"
              "ip -n " + server + " link set lo up\n",
              &status);
    fMade = status == 0;
  }
  ~Link() { sh("ip netns del " + server + "; ip netns del " + client); }
  bool Made() const { return fMade; }
  const std::string& Why() const { return fWhy; }

  // What a client at `from` gets for `path`: the body, then a line with
  // the status. From the server's own address: a client on its machine.
  std::string Get(const std::string& from, int port, const std::string& path) const {
    return sh("ip netns exec " + (from == kServer ? server : client) + " curl -s --max-time 10 --interface " + from +
              " -w '\\n%{http_code}' 'http://" + kServer + ":" + std::to_string(port) + path + "'");
  }

  std::string server, client;

 private:
  bool fMade = false;
  std::string fWhy;
};

int status_of(const std::string& got) { return std::atoi(got.substr(got.rfind('\n') + 1).c_str()); }

}  // namespace

TEST(QuotedAllowed, AClientFromAnotherNetworkIsServedOnlyWhenAllowed) {
  Link link;
  if (!link.Made()) GTEST_SKIP() << "no network namespaces can be made here (ip netns add needs root): " << link.Why();

  struct Case {
    const char* name;
    std::vector<std::string> allow;  // the option, or none for the default
    bool allowed_served;
  } cases[] = {
      {"--allow names the client", {"--allow", std::string(kAllowed) + "/32,::1"}, true},
      {"this machine alone, by default", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ip = sh("command -v ip");
    ip.erase(ip.find_last_not_of('\n') + 1);
    std::vector<std::string> argv = {ip, "netns", "exec", link.server, built_program("zentavo-quoted"), "--listen",
                                     std::string(kServer) + ":0", "--source", "sim", "--state-file", "off"};
    argv.insert(argv.end(), c.allow.begin(), c.allow.end());
    Child server(argv);
    const std::string line = server.ReadLine(10000).value_or("");
    const std::string prefix = std::string("listening on ") + kServer + ":";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line << server.ReadStderr(200);
    const int port = std::atoi(line.substr(prefix.size()).c_str());

    const std::string quote = link.Get(kAllowed, port, ticker_target("IBM"));
    // The machine itself, on its own address of the network, is served.
    EXPECT_TRUE(has_quote(link.Get(kServer, port, ticker_target("IBM"))));
    const std::string other = link.Get(kOther, port, ticker_target("IBM"));
    ASSERT_EQ(status_of(quote), 200) << quote;
    ASSERT_EQ(status_of(other), 200) << other;
    EXPECT_EQ(page_reason(other), quoted::Reason::kNotAllowed) << other;
    EXPECT_EQ(has_quote(quote), c.allowed_served) << quote;
    if (!c.allowed_served) {
      EXPECT_EQ(page_reason(quote), quoted::Reason::kNotAllowed) << quote;
    }
    EXPECT_EQ(status_of(link.Get(kOther, port, "/")), 403);
    link.Get(kOther, port, ticker_target("MSFT"));

    server.Signal(SIGTERM);
    ASSERT_EQ(server.Wait(10000), 0);
    const std::string log = server.Stderr();
    // The start says who is served, and where that leaves the others out.
    EXPECT_NE(log.find(std::string("clients allowed: ") + (c.allowed_served ? std::string(kAllowed) + ", ::1"
                                                                              : "127.0.0.0/8, ::1")),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("only this machine's own clients are allowed") == std::string::npos, c.allowed_served) << log;
    // One line for the address, however often it asks; each request logged.
    const std::string told = std::string(kOther) + " is not allowed";
    EXPECT_NE(log.find(told), std::string::npos) << log;
    EXPECT_EQ(log.find(told), log.rfind(told)) << log;
    size_t refused = 0;
    for (size_t at = 0; (at = log.find(" not allowed\n", at)) != std::string::npos; ++at) ++refused;
    EXPECT_EQ(refused, c.allowed_served ? 3u : 4u) << log;
  }
}
