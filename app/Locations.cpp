#include "Locations.h"

#include <cstdlib>
#include <filesystem>

#include "Application.h"

std::string executable_dir() {
  if (!be_app) {
    // Before the application exists (main reads the settings first).
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
  }
  app_info app;
  if (be_app->GetAppInfo(&app) != B_OK) return {};
  BEntry entry(&app.ref, false);
  BPath dir;
  if (entry.GetPath(&dir) != B_OK || dir.GetParent(&dir) != B_OK) return {};
  return dir.Path();
}

std::string user_config_dir() {
  // Relative values are to be ignored, as the XDG base directory rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/zentavo";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/zentavo";
  return {};
}

std::string install_data_dir(const std::string& exe_dir) {
  if (exe_dir.empty()) return {};
  const BPath data((exe_dir + "/" + ZENTAVO_DATA_FROM_BIN).c_str());
  return data.InitCheck() == B_OK ? data.Path() : std::string();
}

std::string install_config_dir(const std::string& exe_dir) {
  if (exe_dir.empty()) return {};
  const BPath prefix((exe_dir + "/" + ZENTAVO_PREFIX_FROM_BIN).c_str());
  if (prefix.InitCheck() != B_OK) return {};
  const std::string p = prefix.Path();
  // The one prefix whose settings live outside it, so that a package's
  // conffiles are in /etc where administrators look for them.
  return p == "/usr" ? "/etc/zentavo" : (p == "/" ? "" : p) + "/etc/zentavo";
}

std::vector<std::string> settings_files(const std::string& exe_dir) {
  const std::string config = install_config_dir(exe_dir);
  const std::string user = user_config_dir();
  return {config.empty() ? config : config + "/zentavo.conf", user.empty() ? user : user + "/zentavo.conf"};
}
