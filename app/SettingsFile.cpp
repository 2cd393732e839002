#include "SettingsFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "ShownText.h"

const char* const kSettingKeys[3] = {"quote_host", "down_image_url", "editor"};

namespace {

// A host name is at most 253 bytes; the port adds ":" and five digits.
constexpr size_t kMaxHostSetting = 253 + 6;
constexpr size_t kMaxOtherSetting = 4096;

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

void tell(FILE* err, const std::string& path, const std::string& what) {
  std::fprintf(err, "%s: %s: %s\n", program_invocation_short_name, shown_text(path).c_str(), what.c_str());
}

void cannot_read(const std::string& path, int error, FILE* err) {
  std::fprintf(err, "%s: cannot read %s: %s\n", program_invocation_short_name, shown_text(path).c_str(),
               std::strerror(error));
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

void not_regular(const std::string& path, mode_t mode, FILE* err) {
  tell(err, path, std::string("is ") + kind_of(mode) + ", not a settings file; ignored");
}

void too_large(const std::string& path, FILE* err) {
  tell(err, path,
       "is larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes, not a settings file; ignored");
}

// Closes on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

size_t max_setting_length(const std::string& key) {
  return key == "quote_host" ? kMaxHostSetting : kMaxOtherSetting;
}

SettingsValues parse_settings(const std::string& text, const std::string& name, FILE* err) {
  SettingsValues values;
  std::istringstream in(text);
  std::string line;
  const std::string file = shown_text(name);
  const auto tell_line = [&](int number, const std::string& what) {
    std::fprintf(err, "%s: %s:%d: %s\n", program_invocation_short_name, file.c_str(), number, what.c_str());
  };
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string content = trim(line);
    if (content.empty() || content[0] == '#') continue;
    const size_t eq = content.find('=');
    const std::string key = eq == std::string::npos ? std::string() : trim(content.substr(0, eq));
    if (key.empty()) {
      tell_line(number, "not a \"key = value\" line, ignored: " + shown_text(content, kShownLineBytes));
      continue;
    }
    if (!known_key(key)) {
      tell_line(number, "unknown setting \"" + shown_text(key, kShownLineBytes) + "\", ignored (known: " +
                            key_list() + ")");
      continue;
    }
    std::string value = trim(content.substr(eq + 1));
    if (value.size() > max_setting_length(key)) {
      tell_line(number, key + " is longer than " + std::to_string(max_setting_length(key)) +
                            " bytes, ignored: " + shown_text(value, kShownLineBytes));
      continue;
    }
    values[key] = std::move(value);
  }
  return values;
}

SettingsValues read_settings_file(const std::string& path, FILE* err) {
  // As for the symbol file: anything but a regular file is refused before
  // it is opened, and again on what was opened, in case the name changed in
  // between; O_NONBLOCK keeps a FIFO that took the name meanwhile from
  // blocking the open.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    // No file (or no directory for it) is the usual case: the defaults.
    if (errno != ENOENT && errno != ENOTDIR) cannot_read(path, errno, err);
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    not_regular(path, info.st_mode, err);
    return {};
  }
  const Fd file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    cannot_read(path, errno, err);
    return {};
  }
  if (fstat(file.fd, &info) != 0) {
    cannot_read(path, errno, err);
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    not_regular(path, info.st_mode, err);
    return {};
  }
  if (info.st_size > static_cast<off_t>(kMaxSettingsFileBytes)) {
    too_large(path, err);
    return {};
  }
  // Up to one byte more than the limit, which tells a file that grew since
  // fstat.
  std::string text;
  char chunk[4096];
  while (text.size() <= kMaxSettingsFileBytes) {
    const ssize_t n = read(file.fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      cannot_read(path, errno, err);
      return {};
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  if (text.size() > kMaxSettingsFileBytes) {
    too_large(path, err);
    return {};
  }
  return parse_settings(text, path, err);
}
