// The lists of open alerts and menus (see KitRegistry.h).
#include "KitRegistry.h"

#include <algorithm>

namespace platform::kit {

namespace {
std::mutex gLock;
std::vector<OpenAlert> gAlerts;
std::vector<OpenMenu> gMenus;

template <typename T>
void Remove(std::vector<T>& list, NativeWindow* window) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [window](const T& item) { return item.window == window; }),
             list.end());
}
}  // namespace

void RegisterAlert(const OpenAlert& alert) {
  std::lock_guard<std::mutex> hold(gLock);
  gAlerts.push_back(alert);
}

void UnregisterAlert(NativeWindow* window) {
  std::lock_guard<std::mutex> hold(gLock);
  Remove(gAlerts, window);
}

std::vector<OpenAlert> OpenAlerts() {
  std::lock_guard<std::mutex> hold(gLock);
  return gAlerts;
}

void RegisterMenu(const OpenMenu& menu) {
  std::lock_guard<std::mutex> hold(gLock);
  gMenus.push_back(menu);
}

void UnregisterMenu(NativeWindow* window) {
  std::lock_guard<std::mutex> hold(gLock);
  Remove(gMenus, window);
}

std::vector<OpenMenu> OpenMenus() {
  std::lock_guard<std::mutex> hold(gLock);
  return gMenus;
}

void WithOpenAlerts(const std::function<void(const std::vector<OpenAlert>&)>& f) {
  std::lock_guard<std::mutex> hold(gLock);
  f(gAlerts);
}

void WithOpenMenus(const std::function<void(const std::vector<OpenMenu>&)>& f) {
  std::lock_guard<std::mutex> hold(gLock);
  f(gMenus);
}

}  // namespace platform::kit
