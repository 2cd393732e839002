// The pop-up menu's Config and About commands, run on the window thread.
#pragma once

// Tells the user to restart after editing, then opens exepath in the text
// editor (the editor setting, else xdg-open) as a separate program.
void run_config_command();
// The About box.
void run_about_command();

extern const char kConfigNotice[];
extern const char kAboutText[];
