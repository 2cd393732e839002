#include "SettingsFile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

const char* const kSettingKeys[3] = {"quote_host", "down_image_url", "editor"};

namespace {

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\v\f";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool known_key(const std::string& key) {
  for (const char* k : kSettingKeys)
    if (key == k) return true;
  return false;
}

std::string key_list() {
  std::string list;
  for (const char* k : kSettingKeys) list += (list.empty() ? "" : ", ") + std::string(k);
  return list;
}

void cannot_read(const std::string& path, int error, FILE* err) {
  std::fprintf(err, "%s: cannot read %s: %s\n", program_invocation_short_name, path.c_str(), std::strerror(error));
}

}  // namespace

SettingsValues parse_settings(const std::string& text, const std::string& name, FILE* err) {
  SettingsValues values;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string content = trim(line);
    if (content.empty() || content[0] == '#') continue;
    const size_t eq = content.find('=');
    const std::string key = eq == std::string::npos ? std::string() : trim(content.substr(0, eq));
    if (key.empty()) {
      std::fprintf(err, "%s: %s:%d: not a \"key = value\" line, ignored: %s\n", program_invocation_short_name,
                   name.c_str(), number, content.c_str());
    } else if (!known_key(key)) {
      std::fprintf(err, "%s: %s:%d: unknown setting \"%s\", ignored (known: %s)\n", program_invocation_short_name,
                   name.c_str(), number, key.c_str(), key_list().c_str());
    } else {
      values[key] = trim(content.substr(eq + 1));
    }
  }
  return values;
}

SettingsValues read_settings_file(const std::string& path, FILE* err) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // No file (or no directory for it) is the usual case: the defaults.
    if (errno != ENOENT && errno != ENOTDIR) cannot_read(path, errno, err);
    return {};
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      cannot_read(path, errno, err);
      close(fd);
      return {};
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return parse_settings(text, path, err);
}
