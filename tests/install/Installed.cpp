#include "Installed.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace install_test {

Installed::Installed(Layout layout) {
  char tmpl[] = "/tmp/zentavo-install-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  fPrefix = tmpl;
  const std::string install = std::string("'") + ZENTAVO_CMAKE + "' --install '" + ZENTAVO_BINARY_DIR + "' --prefix ";
  const std::string command = (layout == Layout::Package ? "DESTDIR='" + fPrefix + "' " + install + "/usr"
                                                         : install + "'" + fPrefix + "'") +
                              " > '" + fPrefix + ".log' 2>&1";
  const int status = std::system(command.c_str());
  if (status != 0) {
    const std::string log = read_file(fPrefix + ".log");
    throw std::runtime_error("cmake --install failed:\n" + log);
  }
  fs::remove(fPrefix + ".log");
}

Installed::~Installed() {
  std::error_code ignored;
  fs::remove_all(fPrefix, ignored);
  fs::remove(fPrefix + ".log", ignored);
}

std::vector<std::string> Installed::Files() const {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(fPrefix)) {
    if (entry.is_directory() && !entry.is_symlink()) continue;
    files.push_back(entry.path().lexically_relative(fPrefix).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> unit_words(const std::string& unit_file, const std::string& key) {
  std::istringstream unit(read_file(unit_file));
  std::string line;
  while (std::getline(unit, line)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::istringstream words(line.substr(key.size() + 1));
    std::vector<std::string> out;
    for (std::string w; words >> w;) out.push_back(w);
    return out;
  }
  return {};
}

std::string setting_in(const std::string& file, const std::string& key) {
  std::istringstream in(read_file(file));
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    k.erase(k.find_last_not_of(' ') + 1);
    v.erase(0, v.find_first_not_of(' '));
    if (k == key) return v;
  }
  return {};
}

}  // namespace install_test
