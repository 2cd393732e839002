// The pop-up menu's Config and About commands, run on the window thread.
#pragma once
#include "SupportDefs.h"

// Tells the user to restart after editing, then opens exepath in an editor
// (the commands of Editor.h, tried in order) on a thread of its own, which
// shows a failure alert naming the file and the commands tried when none
// of them could open it.
void run_config_command();
// Stops that thread, wherever it is (the quit sequence; a new Config).
void stop_config_command();
// The About box.
void run_about_command();

// How long a started editor is watched for a failure at once.
constexpr bigtime_t kEditorWatch = 1500000;

extern const char kConfigNotice[];
extern const char kAboutText[];
