// The settings and their defaults. Read once; the setters exist for
// tests, which change them while the updater is not running.
#include "Settings.h"

#include <cstdlib>

namespace {

struct Settings {
  std::string host;
  std::string down_url;  // as configured; empty means the default
  std::string down_url_effective;
  std::string editor;

  Settings() {
    const char* h = std::getenv("ZENTAVO_QUOTE_HOST");
    host = h && *h ? h : "localhost";
    const char* d = std::getenv("ZENTAVO_DOWN_IMAGE_URL");
    down_url = d ? d : "";
    const char* e = std::getenv("ZENTAVO_EDITOR");
    editor = e ? e : "";
    refresh();
  }
  void refresh() {
    down_url_effective = down_url.empty() ? "http://" + host + "/images/nc_down.gif" : down_url;
  }
};

Settings& settings() {
  static Settings s;
  return s;
}

}  // namespace

const std::string& quote_host() { return settings().host; }
const std::string& down_image_url() { return settings().down_url_effective; }
const std::string& editor_setting() { return settings().editor; }

HostAndPort split_host_port(const std::string& setting) {
  HostAndPort out{setting, 80};
  const size_t colon = setting.rfind(':');
  if (colon == std::string::npos || colon == 0) return out;
  // More than one ':' is not a name with a port.
  if (setting.find(':') != colon) return out;
  const std::string digits = setting.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return out;
  unsigned port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return out;
    port = port * 10 + (c - '0');
  }
  if (port == 0 || port > 65535) return out;
  out.host = setting.substr(0, colon);
  out.port = static_cast<uint16>(port);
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

void set_editor_setting(const std::string& editor) { settings().editor = editor; }
