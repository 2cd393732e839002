// The settings and their defaults. Read once at start-up; the setters exist
// for tests, which change them while the updater is not running.
#include "Settings.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "SettingsFile.h"
#include "ShownText.h"

namespace {

struct Settings {
  std::string host;
  std::string down_url;  // as configured; empty means the default
  std::string down_url_effective;
  std::string editor_file;  // the files' editor; the variable is read at each use
  std::optional<std::string> editor_override;  // a test's

  Settings() { take({}, stderr); }

  // files, then the environment: a variable set to something overrides them.
  void take(const SettingsValues& files, FILE* err) {
    host = pick(files, "quote_host", "ZENTAVO_QUOTE_HOST", err);
    if (host.empty()) host = "localhost";
    down_url = pick(files, "down_image_url", "ZENTAVO_DOWN_IMAGE_URL", err);
    const auto editor = files.find("editor");
    editor_file = editor == files.end() ? std::string() : editor->second;
    refresh();
  }
  static std::string pick(const SettingsValues& files, const char* key, const char* variable, FILE* err) {
    const char* env = std::getenv(variable);
    if (env && *env) {
      // Bounded as a file's value is, so that no setting is ever huge.
      const size_t length = std::strlen(env);
      if (length <= max_setting_length(key)) return env;
      std::fprintf(err, "%s: %s is longer than %zu bytes, ignored: %s\n", program_invocation_short_name, variable,
                   max_setting_length(key), shown_text(env, kShownLineBytes).c_str());
    }
    const auto it = files.find(key);
    return it == files.end() ? std::string() : it->second;
  }
  // The default is the path alone, as our server writes the arrow: the
  // same whatever address names the server, which is not always the one
  // the server would name itself by (localhost for 127.0.0.1, a host name
  // for a server bound to every address).
  void refresh() { down_url_effective = down_url.empty() ? kDefaultDownImage : down_url; }
  static constexpr const char* kDefaultDownImage = "/images/nc_down.gif";
};

Settings& settings() {
  static Settings s;
  return s;
}

}  // namespace

void load_settings(const std::vector<std::string>& files, FILE* err) {
  SettingsValues merged;
  for (const std::string& file : files) {
    if (file.empty()) continue;
    // An empty value is "not set here": the layer below it stands.
    for (auto& [key, value] : read_settings_file(file, err))
      if (!value.empty()) merged[key] = value;
  }
  settings().take(merged, err);
}

const std::string& quote_host() { return settings().host; }
const std::string& down_image_url() { return settings().down_url_effective; }
std::string editor_setting() {
  if (settings().editor_override) return *settings().editor_override;
  const char* env = std::getenv("ZENTAVO_EDITOR");
  return env && *env ? env : settings().editor_file;
}

namespace {

// 1..65535 written in decimal digits alone; 0 otherwise.
uint16 port_number(const std::string& digits) {
  if (digits.empty() || digits.size() > 5) return 0;
  unsigned port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? static_cast<uint16>(port) : 0;
}

}  // namespace

HostAndPort split_host_port(const std::string& setting) {
  HostAndPort out{setting, 80};
  // An IPv6 address with a port is written in brackets, as in a URL:
  // "[::1]:47380"; "[::1]" alone is port 80.
  if (setting.size() > 2 && setting.front() == '[') {
    const size_t close = setting.find(']');
    if (close == std::string::npos || close == 1) return out;
    const uint16 port = close + 1 == setting.size() ? 80
                        : setting[close + 1] == ':' ? port_number(setting.substr(close + 2))
                                                    : 0;
    if (port == 0) return out;
    out.host = setting.substr(1, close - 1);
    out.port = port;
    return out;
  }
  const size_t colon = setting.rfind(':');
  if (colon == std::string::npos || colon == 0) return out;
  // More than one ':' is not a name with a port (a bare IPv6 address).
  if (setting.find(':') != colon) return out;
  const uint16 port = port_number(setting.substr(colon + 1));
  if (port == 0) return out;
  out.host = setting.substr(0, colon);
  out.port = port;
  return out;
}

void set_quote_host(const std::string& host) {
  settings().host = host;
  settings().refresh();
}

void set_down_image_url(const std::string& url) {
  settings().down_url = url;
  settings().refresh();
}

void set_editor_setting(const std::string& editor) { settings().editor_override = editor; }
