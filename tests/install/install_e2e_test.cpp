// The installed ticker as a new user meets it: started through PREFIX/bin
// under Xvfb with an empty home, it copies the starter, shows quotes from
// the installed quote server at the installation's address, and Config
// opens the per-user file.
//
// That address is a fixed loopback port. So that the test owns that
// port whatever else runs on the machine, server and ticker run in a
// network namespace of their own (unshare); the X server is reached through
// its socket file, which the namespace does not hide.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Harness.h"
#include "Installed.h"

using namespace e2e;
using namespace install_test;
namespace fs = std::filesystem;

namespace {


// Runs the script given to it as its first argument; within a fresh network
// namespace with loopback up, when the machine allows one.
std::vector<std::string> in_own_network(bool netns, const std::string& script) {
  if (!netns) return {"sh", "-c", script};
  return {"unshare", "--map-root-user", "--net", "--pid", "--fork", "--kill-child",
          "sh", "-c", "ip link set lo up || exit 97\n" + script};
}

bool can_make_network_namespace() {
  int status = -1;
  sh("unshare --map-root-user --net --pid --fork --kill-child sh -c 'ip link set lo up' 2>/dev/null", &status);
  return status == 0;
}

bool port_free(const std::string& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Opens the strip's menu with a button, then moves the pointer off it so
// that the keys below start from no highlighted item.
void open_menu(const Geometry& strip, int button) {
  const int x = strip.x + 300, y = strip.y + strip.height / 2;
  sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " + std::to_string(button));
  sleep_ms(300);
  sh("xdotool mousemove " + std::to_string(x + 600) + " " + std::to_string(y - 400));
  sleep_ms(150);
}

void key(const std::string& keys) { sh("xdotool key --delay 30 " + keys); }

class InstalledTicker : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "needs an X display (run under scripts/xsession.sh)";
    installed_ = std::make_unique<Installed>();
    char tmpl[] = "/tmp/zentavo-user-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    user_ = tmpl;
    fs::create_directories(user_ + "/home");
    // A new user: an empty home, and a configuration directory not made yet.
    env_ = {{"HOME", user_ + "/home"},
            {"XDG_CONFIG_HOME", user_ + "/config"},
            {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}};
  }
  void TearDown() override {
    ticker_.reset();
    installed_.reset();
    std::error_code ignored;
    fs::remove_all(user_, ignored);
  }

  std::string PerUserFile() const { return user_ + "/config/zentavo/myquotes.txt"; }

  // Quotes for every symbol of the starter, rising and falling in turn.
  std::string CsvForStarter() const {
    std::istringstream symbols(read_file(installed_->Path("share/zentavo/myquotes.txt")));
    std::string csv = "symbol,last,change,volume\n", symbol;
    for (int i = 0; symbols >> symbol; ++i)
      csv += symbol + "," + std::to_string(100 + i) + ".25," + (i % 2 ? "-1.50" : "+2.75") + ",1234567\n";
    return csv;
  }

  Geometry root_;
  std::unique_ptr<Installed> installed_;
  std::string user_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Child> ticker_;
};

TEST_F(InstalledTicker, FirstStartCopiesTheStarterShowsQuotesFromTheInstalledServerAndConfigEditsIt) {
  // The installation's address, where its ticker looks.
  const std::string listen = setting_in(installed_->Path("etc/zentavo/zentavo.conf"), "quote_host");
  ASSERT_FALSE(listen.empty());
  const bool netns = can_make_network_namespace();
  if (!netns && !port_free(listen))
    GTEST_SKIP() << "no network namespace can be made here, and " << listen
                 << " (the installation's address) is taken on this machine";

  const std::string csv = user_ + "/quotes.csv";
  std::ofstream(csv) << CsvForStarter();
  const std::string editor = user_ + "/editor.sh", recorded = user_ + "/editor-args";
  std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << recorded << ".tmp\nmv " << recorded << ".tmp "
                        << recorded << "\n";
  chmod(editor.c_str(), 0755);
  env_["ZENTAVO_EDITOR"] = editor;

  // The installed server on the installation's address, serving fixed
  // quotes; then the ticker with no quote setting of its own.
  const std::string server = "'" + installed_->Path("bin/zentavo-quoted") + "' --listen " + listen + " ";
  const std::string script =
      "out=" + user_ + "/server.out\n" + server + "--source 'file:" + csv + "' >\"$out\" 2>&1 &\n" +
      "s=$!\n"
      "i=0\n"
      "until grep -q '^listening on' \"$out\"; do\n"
      "  i=$((i+1)); if [ $i -gt 200 ] || ! kill -0 $s 2>/dev/null; then cat \"$out\"; exit 98; fi\n"
      "  sleep 0.05\n"
      "done\n"
      "env -u ZENTAVO_QUOTE_HOST -u ZENTAVO_DOWN_IMAGE_URL '" +
      installed_->Path("bin/zentavo") + "' 1\n"
      "status=$?\n"
      "kill $s; wait $s\n"
      "exit $status\n";
  ticker_ = std::make_unique<Child>(in_own_network(netns, script), env_, true);

  auto id = find_window("^Zentavo$", 15000);
  ASSERT_TRUE(id.has_value()) << "the strip did not appear: " << ticker_->Drain();
  EXPECT_EQ(read_file(PerUserFile()), read_file(installed_->Path("share/zentavo/myquotes.txt")))
      << "the starter is copied for the new user";

  const Geometry root = root_geometry();
  Geometry strip;
  for (int i = 0; i < 120; ++i, sleep_ms(25)) {
    if (auto g = window_geometry(*id)) strip = *g;
    if (strip.y == root.height - 51) break;
  }
  // Rises in green and falls in red: quotes from the server, their arrows
  // at the address the ticker expects.
  const QuoteColours c = wait_for_quote_colours(strip);
  EXPECT_GT(c.amber, 200);
  EXPECT_GT(c.green, 20);
  EXPECT_GT(c.red, 20);
  EXPECT_TRUE(find_windows("^ERROR$").empty()) << "no fetch failed";

  // Config: the notice, then the editor on the per-user file.
  open_menu(strip, 3);
  key("Down Return");
  auto notice = find_window("^HI$", 3000);
  ASSERT_TRUE(notice.has_value());
  sh("xdotool windowactivate --sync " + *notice + " key Return");
  std::string args;
  for (int i = 0; i < 200 && args.empty(); ++i, sleep_ms(20)) {
    std::ifstream in(recorded);
    std::getline(in, args, '\0');
  }
  EXPECT_EQ(args, PerUserFile() + "\n");

  // Quit, and the server with it.
  open_menu(strip, 1);
  key("Up Return");
  auto status = ticker_->Wait(5000);
  ASSERT_TRUE(status.has_value()) << "Quit did not end the program";
  const std::string output = ticker_->Drain();
  EXPECT_EQ(*status, 0) << output;
  EXPECT_NE(output.find("quotes from " + listen + " "), std::string::npos)
      << "the banner names the installed quote host: " << output;
}

TEST_F(InstalledTicker, WithoutAStarterOrAFileItAlertsAndExits255) {
  fs::remove(installed_->Path("share/zentavo/myquotes.txt"));
  ticker_ = std::make_unique<Child>(std::vector<std::string>{installed_->Path("bin/zentavo")}, env_, true);
  auto alert = find_window("^ERROR$", 10000);
  ASSERT_TRUE(alert.has_value()) << ticker_->Drain();
  EXPECT_TRUE(find_windows("^Zentavo$").empty()) << "no strip before the alert is answered";
  sh("xdotool windowactivate --sync " + *alert + " key Return");
  auto status = ticker_->Wait(5000);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 255);
  EXPECT_FALSE(fs::exists(PerUserFile())) << "nothing to copy, nothing made";
}

}  // namespace
