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

std::vector<std::string> settings_files(const std::string& exe_dir) {
  const std::string data = install_data_dir(exe_dir);
  const std::string user = user_config_dir();
  return {data.empty() ? data : data + "/zentavo.conf", user.empty() ? user : user + "/zentavo.conf"};
}
