#include "KeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "Sandbox.h"
#include "ServerSettings.h"

namespace quoted {
namespace {

// Far above any real key file; a device or a huge file is refused before
// it is read, not after it has filled memory.
constexpr off_t kMaxKeyFile = 4096;

std::runtime_error failure(const std::string& path, const std::string& why) {
  return std::runtime_error("cannot read the key file " + path + ": " + why);
}

}  // namespace

std::string key_file_place(const std::string& name, const std::optional<std::string>& given, bool no_user_key) {
  if (given) return *given;
  const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
  if (credentials && credentials[0] == '/') return std::string(credentials) + "/" + name + ".key";
  return no_user_key ? std::string() : default_key_file(name);
}

std::string default_key_file(const std::string& name) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dir;
  if (config && config[0] == '/') {
    dir = config;
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home ? home : "") + "/.config";
  }
  return dir + "/zentavo/" + name + ".key";
}

std::string credential_source(const std::string& path) {
  const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
  if (!credentials || credentials[0] != '/') return {};
  const std::string dir = std::string(credentials) + "/";
  if (path.compare(0, dir.size(), dir) != 0 || path.find('/', dir.size()) != std::string::npos) return {};
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::string settings = settings_file_for(exe.parent_path().string());
  if (settings.empty()) return {};
  return settings.substr(0, settings.rfind('/') + 1) + path.substr(dir.size());
}

std::string read_key_file(const std::string& path, std::string* warning) {
  // Non-blocking, so that a FIFO put there cannot hold the server's start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw failure(path, file_problem(path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw failure(path, "it is not a regular file");
  }
  if (st.st_size > kMaxKeyFile) {
    ::close(fd);
    throw failure(path, "it is larger than " + std::to_string(kMaxKeyFile) + " bytes");
  }
  std::string text(static_cast<size_t>(kMaxKeyFile) + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      throw failure(path, std::strerror(e));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > static_cast<size_t>(kMaxKeyFile)) throw failure(path, "it grew past " + std::to_string(kMaxKeyFile) + " bytes");
  text.resize(got);

  if (warning) {
    warning->clear();
    std::string shown = path;
    if (const std::string source = credential_source(path); !source.empty()) {
      // Where the administrator keeps it, which others may read.
      shown = source;
      if (::stat(source.c_str(), &st) != 0) st.st_mode = 0;
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      *warning = "the key file " + shown + " has mode " + mode +
                 ": other users can read the key; make it private with: chmod 600 " + shown;
    }
  }

  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos || line[b] == '#') continue;
    const size_t e = line.find_last_not_of(" \t\r");
    const std::string key = line.substr(b, e - b + 1);
    // It goes into a header field: printable, without spaces.
    for (unsigned char c : key)
      if (c <= 0x20 || c >= 0x7f)
        throw std::runtime_error("the key in " + path + " holds a space or a control character");
    if (key.size() > 256) throw std::runtime_error("the key in " + path + " is too long");
    return key;
  }
  throw std::runtime_error("the key file " + path + " holds no key");
}

}  // namespace quoted
