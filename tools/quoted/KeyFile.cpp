#include "KeyFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace quoted {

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

std::string read_key_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the key file " + path + ": " + std::strerror(errno));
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
