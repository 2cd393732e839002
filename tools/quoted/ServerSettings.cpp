#include "ServerSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "Options.h"
#include "Sandbox.h"
#include "ShownText.h"

namespace quoted {
namespace {

constexpr size_t kMaxSize = 64 * 1024;

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\v\f";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool is_yes(const std::string& v) { return v == "yes" || v == "true" || v == "on"; }
bool is_no(const std::string& v) { return v == "no" || v == "false" || v == "off"; }

SettingsArgs failure(std::string text, bool unreadable = false) { return {{}, std::move(text), unreadable}; }

// A mistake of the command line's words about a value from the file: the
// value in it shown as the file's text is, the rest escaped as well.
std::string shown_mistake(const std::string& mistake, const std::string& value) {
  const size_t at = value.empty() ? std::string::npos : mistake.find(value);
  if (at == std::string::npos) return shown_text(mistake, 4 * kShownLineBytes);
  return shown_text(mistake.substr(0, at)) + shown_text(value, kShownLineBytes) +
         shown_text(mistake.substr(at + value.size()), kShownLineBytes);
}

}  // namespace

std::string settings_file_for(const std::string& exe_dir) {
  if (exe_dir == "/usr/bin" || exe_dir == "/bin") return "/etc/zentavo/zentavo-quoted.conf";
  const size_t slash = exe_dir.rfind('/');
  // Only an installation's bin/ has a settings folder beside it; a build
  // tree has none.
  if (slash == std::string::npos || exe_dir.substr(slash) != "/bin") return {};
  return exe_dir.substr(0, slash) + "/etc/zentavo/zentavo-quoted.conf";
}

SettingsArgs parse_server_settings(const std::string& text, const std::string& name) {
  SettingsArgs out;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = shown_text(name) + ":" + std::to_string(number) + ": ";
    const std::string content = trim(line);
    if (content.empty() || content[0] == '#') continue;
    const size_t eq = content.find('=');
    if (eq == std::string::npos)
      return failure(where + "not a \"name = value\" line: " + shown_text(content, kShownLineBytes));
    std::string key = trim(content.substr(0, eq));
    const std::string value = trim(content.substr(eq + 1));
    for (char& c : key)
      if (c == '_') c = '-';
    if (key.empty() || key[0] == '-' || key.find_first_of(" \t") != std::string::npos)
      return failure(where + "not a \"name = value\" line: " + shown_text(content, kShownLineBytes));
    if (key == "help" || key == "version" || key == "config")
      return failure(where + key + " has no place in a settings file");
    if (value.empty()) continue;

    // Whether the option takes a value is the command line's to say: alone,
    // an option that needs one is a mistake, and a flag is not. So every
    // long option, whoever adds it, can stand in the file.
    const std::string option = "--" + key;
    const ParsedCommandLine alone = parse_command_line({option});
    if (alone.options) {
      if (is_yes(value))
        out.args.push_back(option);
      else if (!is_no(value))
        return failure(where + shown_text(key, kShownLineBytes) + " is yes or no, not " +
                       shown_text(value, kShownLineBytes));
      continue;
    }
    const std::string arg = option + "=" + value;
    const ParsedCommandLine given = parse_command_line({arg});
    if (!given.options)
      return failure(where + (given.unknown ? "unknown setting \"" + shown_text(key, kShownLineBytes) +
                                                  "\" (the long options of zentavo-quoted --help, without "
                                                  "their dashes)"
                                            : shown_mistake(given.mistake, value)));
    out.args.push_back(arg);
  }
  return out;
}

SettingsArgs read_server_settings(const std::string& path, bool required) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (!required && (error == ENOENT || error == ENOTDIR)) return {};
    return failure("cannot read the settings file " + shown_text(path) + ": " + file_problem(path, error), true);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failure("the settings file " + shown_text(path) + " is not a regular file", true);
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return failure("cannot read the settings file " + shown_text(path) + ": " + std::strerror(error), true);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxSize) {
      ::close(fd);
      return failure("the settings file " + shown_text(path) + " is larger than 64 KiB", true);
    }
  }
  ::close(fd);
  if (text.find('\0') != std::string::npos)
    return failure("the settings file " + shown_text(path) + " is not text (a NUL byte)", true);
  return parse_server_settings(text, path);
}

}  // namespace quoted
