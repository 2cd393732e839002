// Failure alerts, shown through the kit's BAlert unless a test replaced it.
#include "FailureAlert.h"

#include "Alert.h"

namespace {
std::function<void(const std::string&)>& handler() {
  static std::function<void(const std::string&)> h;
  return h;
}
}  // namespace

void show_failure_alert(const std::string& text) {
  if (handler()) {
    handler()(text);
    return;
  }
  // Go deletes the alert once a button is pressed (or the thread is killed).
  BAlert* alert = new BAlert("ERROR", text.c_str(), "Shitty", nullptr, nullptr, B_WIDTH_AS_USUAL,
                             B_INFO_ALERT);
  alert->Go();
}

void set_failure_alert_handler(std::function<void(const std::string&)> h) {
  handler() = std::move(h);
}
