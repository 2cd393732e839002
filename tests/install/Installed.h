// An installation of the build into a temporary prefix, as a user makes one
// with cmake --install; removed again with the object.
#pragma once
#include <string>
#include <vector>

namespace install_test {

class Installed {
 public:
  Installed();  // throws when cmake --install fails
  ~Installed();
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

  const std::string& Prefix() const { return fPrefix; }
  std::string Path(const std::string& relative) const { return fPrefix + "/" + relative; }
  // Every file and link under the prefix, relative to it, sorted.
  std::vector<std::string> Files() const;

 private:
  std::string fPrefix;
};

// The installed user unit's ExecStart, split into words.
std::vector<std::string> unit_command(const Installed& installed);
// The value of "key = value" in a settings file; empty when absent.
std::string setting_in(const std::string& file, const std::string& key);
std::string read_file(const std::string& path);

}  // namespace install_test
