// What cmake --install puts under a prefix, and whether its desktop entry,
// manual pages, unit and icons hold up.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppIcon.h"
#include "Installed.h"
#include "SettingsFile.h"

using namespace install_test;
namespace fs = std::filesystem;

namespace {

// A shell command's output (stdout and stderr apart) and status.
struct Ran {
  std::string out, err;
  int status = -1;
};
Ran run(const std::string& command) {
  char tmpl[] = "/tmp/zentavo-run-XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  const std::string dir = tmpl;
  const int raw = std::system(("(" + command + ") >'" + dir + "/out' 2>'" + dir + "/err'").c_str());
  Ran r{read_file(dir + "/out"), read_file(dir + "/err"), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return r;
}

bool have(const std::string& tool) { return run("command -v " + tool).status == 0; }

TEST(InstalledTree, TheProgramsAndTheirFilesAndNothingElse) {
  Installed installed;
  // No service units: an install into a prefix relies on the ticker
  // starting the server.
  const std::vector<std::string> expected = {
      "bin/zentavo",
      "bin/zentavo-pulse",
      "bin/zentavo-quoted",
      "etc/zentavo/zentavo-quoted.conf",
      "etc/zentavo/zentavo.conf",
      "share/applications/zentavo.desktop",
      "share/doc/zentavo/changelog.gz",
      "share/doc/zentavo/copyright",
      "share/doc/zentavo/examples/nginx-zentavo-quotes.conf",
      "share/icons/hicolor/16x16/apps/zentavo.png",
      "share/icons/hicolor/32x32/apps/zentavo.png",
      "share/icons/hicolor/48x48/apps/zentavo.png",
      "share/icons/hicolor/scalable/apps/zentavo.svg",
      "share/man/man1/zentavo-pulse.1.gz",
      "share/man/man1/zentavo-quoted.1.gz",
      "share/man/man1/zentavo.1.gz",
      "share/zentavo/myquotes.txt",
  };
  EXPECT_EQ(installed.Files(), expected) << "no test, benchmark or myquotes.txt beside the programs";
  for (const char* program : {"bin/zentavo", "bin/zentavo-pulse", "bin/zentavo-quoted"}) {
    struct stat st;
    ASSERT_EQ(stat(installed.Path(program).c_str(), &st), 0) << program;
    EXPECT_TRUE(st.st_mode & S_IXUSR) << program;
  }
  const Ran version = run("'" + installed.Path("bin/zentavo-quoted") + "' --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("zentavo-quoted ", 0), 0u) << version.out;
  EXPECT_EQ(read_file(installed.Path("share/zentavo/myquotes.txt")),
            read_file(std::string(ZENTAVO_SOURCE_DIR) + "/dist/myquotes.txt"));
}

TEST(InstalledTree, DesktopEntryAndManualPagesAreClean) {
  ASSERT_TRUE(have("desktop-file-validate") && have("man")) << "scripts/deps.sh --test installs them";
  Installed installed;
  const Ran desktop = run("desktop-file-validate '" + installed.Path("share/applications/zentavo.desktop") + "'");
  EXPECT_EQ(desktop.status, 0);
  EXPECT_EQ(desktop.out + desktop.err, "");

  const std::string man = "MANPATH='" + installed.Path("share/man") + "' MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings ";
  for (const char* page : {"zentavo", "zentavo-pulse", "zentavo-quoted"}) {
    const Ran r = run(man + page);
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
    EXPECT_NE(r.out.find(page), std::string::npos) << page;
  }
  // Every setting is described, under its key and its variable.
  const std::string zentavo = run(man + "zentavo").out;
  for (const char* name : {"quote_host", "down_image_url", "editor", "ZENTAVO_QUOTE_HOST", "ZENTAVO_DOWN_IMAGE_URL",
                           "ZENTAVO_EDITOR", "ZENTAVO_FONT_FILE", "XDG_CONFIG_HOME", "myquotes.txt", "zentavo.conf",
                           "EXIT STATUS", "KEYS", "MENU"})
    EXPECT_NE(zentavo.find(name), std::string::npos) << name;
  for (const char* key : kSettingKeys) EXPECT_NE(zentavo.find(key), std::string::npos) << key;
  EXPECT_EQ(run(man + "zentavo-pulse").out, zentavo) << "the pulse program's page is the ticker's";
  // Every option the server lists in its help, and the user service.
  const std::string quoted = run(man + "zentavo-quoted").out;
  const std::string help = run("'" + installed.Path("bin/zentavo-quoted") + "' --help").out;
  int options = 0;
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    const size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    const std::string option = help.substr(at, end - at);
    ++options;
    EXPECT_NE(quoted.find(option), std::string::npos) << option;
  }
  EXPECT_GT(options, 10) << help;
  for (const char* text : {"EXIT STATUS", "systemctl status zentavo-quoted.socket", "journalctl -u zentavo-quoted"})
    EXPECT_NE(quoted.find(text), std::string::npos) << text;
}

TEST(InstalledTree, PrefixSettingsPointTheTickerAtTheServersAddress) {
  Installed installed;
  // The ticker and a server it starts agree on the installation's address;
  // the server's own default site address is the same, so the arrows agree.
  const std::string host = setting_in(installed.Path("etc/zentavo/zentavo.conf"), "quote_host");
  EXPECT_EQ(host.rfind("127.", 0), 0u) << "loopback only: " << host;
  EXPECT_EQ(setting_in(installed.Path("etc/zentavo/zentavo.conf"), "down_image_url"), "");
  EXPECT_EQ(setting_in(installed.Path("etc/zentavo/zentavo-quoted.conf"), "source"), "real")
      << "real quotes, never the simulated market";
  EXPECT_NE(setting_in(installed.Path("etc/zentavo/zentavo-quoted.conf"), "idle-exit"), "") << "it stops when idle";
  // The key goes where the server a ticker starts reads it: its user's own.
  const std::string conf = read_file(installed.Path("etc/zentavo/zentavo-quoted.conf"));
  EXPECT_NE(conf.find("~/.config/zentavo/twelvedata.key"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("etc/zentavo/twelvedata.key"), std::string::npos) << "read by no server of a prefix: " << conf;
}

// The package's files, staged as cpack stages them: settings in /etc, the
// socket and the sandboxed service in /lib/systemd/system, agreeing with
// each other and with the ticker's settings.
TEST(InstalledTree, PackageLayoutHasItsServiceSocketActivatedAndSandboxed) {
  Installed staged(Installed::Layout::Package);
  std::vector<std::string> system;
  for (const std::string& f : staged.Files())
    if (f.rfind("usr/", 0) != 0) system.push_back(f);
  EXPECT_EQ(system, (std::vector<std::string>{"etc/zentavo/zentavo-quoted.conf", "etc/zentavo/zentavo.conf",
                                              "lib/systemd/system/zentavo-quoted.service",
                                              "lib/systemd/system/zentavo-quoted.socket"}));
  const std::string socket = staged.Path("lib/systemd/system/zentavo-quoted.socket");
  const std::string service = staged.Path("lib/systemd/system/zentavo-quoted.service");
  const std::vector<std::string> listen = unit_words(socket, "ListenStream");
  ASSERT_EQ(listen.size(), 1u);
  EXPECT_EQ(listen[0].rfind("127.", 0), 0u) << "loopback only: " << listen[0];
  EXPECT_EQ(setting_in(staged.Path("etc/zentavo/zentavo.conf"), "quote_host"), listen[0]);
  EXPECT_EQ(unit_words(socket, "WantedBy"), std::vector<std::string>{"sockets.target"});
  const std::vector<std::string> exec = unit_words(service, "ExecStart");
  ASSERT_FALSE(exec.empty());
  EXPECT_EQ(exec[0], "/usr/bin/zentavo-quoted");
  EXPECT_TRUE(std::find(exec.begin(), exec.end(), "--listen") == exec.end()) << "the socket is handed over";
  EXPECT_EQ(unit_words(service, "LoadCredential"),
            std::vector<std::string>{"twelvedata.key:/etc/zentavo/twelvedata.key"});
  EXPECT_NE(read_file(staged.Path("etc/zentavo/zentavo-quoted.conf")).find("/etc/zentavo/twelvedata.key"),
            std::string::npos)
      << "the settings say where the service's key goes";
  EXPECT_EQ(unit_words(service, "DynamicUser"), std::vector<std::string>{"yes"});

  ASSERT_TRUE(have("systemd-analyze")) << "scripts/deps.sh --test installs systemd";
  const Ran security =
      run("systemd-analyze security --offline=yes --root='" + staged.Prefix() + "' '" + service + "'");
  EXPECT_EQ(security.status, 0) << security.err;
  const std::string overall = "Overall exposure level for zentavo-quoted.service: ";
  const size_t at = security.out.find(overall);
  ASSERT_NE(at, std::string::npos) << security.out << security.err;
  const double score = std::stod(security.out.substr(at + overall.size()));
  EXPECT_LE(score, 2.0) << security.out;
  // The unit parses without a complaint (the sandbox itself never runs here).
  EXPECT_EQ(security.err.find("zentavo-quoted"), std::string::npos) << security.err;
}

// Moves one built file aside for the test's time.
class Aside {
 public:
  explicit Aside(std::string path) : fPath(std::move(path)) { fs::rename(fPath, fPath + ".aside"); }
  ~Aside() { fs::rename(fPath + ".aside", fPath); }

 private:
  std::string fPath;
};

TEST(InstalledTree, AnIncompleteBuildInstallsNothing) {
  const std::string missing = std::string(ZENTAVO_BINARY_DIR) + "/icons/zentavo-48.png";
  char tmpl[] = "/tmp/zentavo-install-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string prefix = tmpl;
  Ran r;
  {
    Aside aside(missing);
    r = run("'" + std::string(ZENTAVO_CMAKE) + "' --install '" + ZENTAVO_BINARY_DIR + "' --prefix '" + prefix + "'");
  }
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find(missing), std::string::npos) << "names the missing file: " << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("--target zentavo_installed"), std::string::npos) << "says how to build it";
  EXPECT_TRUE(fs::is_empty(prefix)) << "nothing copied";
  fs::remove_all(prefix);
}

// The PNG's pixels as 0xAARRGGBB, or nothing.
std::vector<unsigned long> read_png(const std::string& path, int size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  const bool ok = static_cast<int>(image.width) == size && static_cast<int>(image.height) == size &&
                  png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
  png_image_free(&image);
  if (!ok) return {};
  std::vector<unsigned long> px;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    px.push_back((static_cast<unsigned long>(rgba[i + 3]) << 24) | (static_cast<unsigned long>(rgba[i]) << 16) |
                 (static_cast<unsigned long>(rgba[i + 1]) << 8) | rgba[i + 2]);
  return px;
}

TEST(InstalledTree, IconFilesAreTheWindowsIcon) {
  Installed installed;
  for (int size : {16, 32, 48}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    const auto png = read_png(installed.Path("share/icons/hicolor/" + dir + "/apps/zentavo.png"), size);
    EXPECT_EQ(png, art::DrawIcon(size)) << "pixel for pixel the window's drawing at " << size;
  }

  // The scalable icon, rendered at 48 pixels, is the same picture: nearly
  // every pixel close to the raster one (edges are anti-aliased apart).
  ASSERT_TRUE(have("rsvg-convert")) << "scripts/deps.sh --test installs librsvg2-bin";
  const std::string rendered = installed.Path("svg-48.png");
  const Ran r = run("rsvg-convert -w 48 -h 48 -o '" + rendered + "' '" +
                    installed.Path("share/icons/hicolor/scalable/apps/zentavo.svg") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto svg = read_png(rendered, 48);
  const auto raster = art::DrawIcon(48);
  ASSERT_EQ(svg.size(), raster.size());
  int far = 0, lit = 0;
  for (size_t i = 0; i < raster.size(); ++i) {
    int worst = 0;
    for (int shift : {16, 8, 0})
      worst = std::max(worst, std::abs(int((svg[i] >> shift) & 0xff) - int((raster[i] >> shift) & 0xff)));
    far += worst > 96;
    lit += ((svg[i] >> 16) & 0xff) > 128;
  }
  EXPECT_LT(far, 48 * 48 / 50) << "pixels far from the raster icon";
  EXPECT_GT(lit, 48 * 48 / 10) << "the amber line is there";
}

}  // namespace
