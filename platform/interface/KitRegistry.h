// The alerts and pop-up menus open right now, with where their buttons and
// items lie, so that a test backend can press them the way a user would.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Backend.h"

namespace platform::kit {

struct OpenAlert {
  NativeWindow* window = nullptr;
  std::string title, text;
  std::vector<std::string> buttons;
  std::vector<BRect> buttonFrames;  // window coordinates
};

struct OpenMenu {
  NativeWindow* window = nullptr;
  std::vector<std::string> labels;  // "" for a separator
  std::vector<BRect> itemFrames;    // window coordinates
};

void RegisterAlert(const OpenAlert& alert);
void UnregisterAlert(NativeWindow* window);
std::vector<OpenAlert> OpenAlerts();

void RegisterMenu(const OpenMenu& menu);
void UnregisterMenu(NativeWindow* window);
std::vector<OpenMenu> OpenMenus();

// Call f with the registry held: an alert or menu cannot close meanwhile, so
// its window may be looked at (the copies above may name windows gone since).
void WithOpenAlerts(const std::function<void(const std::vector<OpenAlert>&)>& f);
void WithOpenMenus(const std::function<void(const std::vector<OpenMenu>&)>& f);

}  // namespace platform::kit
