// An installation of the build into a temporary prefix, as a user makes one
// with cmake --install; removed again with the object.
#pragma once
#include <string>
#include <vector>

namespace install_test {

class Installed {
 public:
  // cmake --install into a temporary prefix; or, for the package's layout,
  // with --prefix /usr into a temporary DESTDIR, which Prefix() then names
  // (its files are under usr/, etc/ and lib/). Throws when the install fails.
  enum class Layout { Prefix, Package };
  explicit Installed(Layout layout = Layout::Prefix);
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

// The value of a systemd unit file's KEY=, split into words at blanks;
// empty when the key is not there.
std::vector<std::string> unit_words(const std::string& unit_file, const std::string& key);
// The value of "key = value" in a settings file; empty when absent.
std::string setting_in(const std::string& file, const std::string& key);
std::string read_file(const std::string& path);

}  // namespace install_test
