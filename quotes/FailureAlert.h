// The fetch's failure alerts: title "ERROR", one button "Shitty". Blocks
// the calling thread until the button is pressed (or the thread is killed).
#pragma once
#include <functional>
#include <string>

void show_failure_alert(const std::string& text);

// Test seam: replaces how the alert is shown (an empty function restores
// the BAlert). Set only while no fetch runs.
void set_failure_alert_handler(std::function<void(const std::string&)> handler);
