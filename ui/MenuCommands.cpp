// Config and About. Config's notice runs on the window thread; the editor
// is started and watched on a thread of its own ("Editor"), which shows the
// failure alert when no editor could open the file, so that the strip runs
// on meanwhile.
#include "MenuCommands.h"

#include <string>

#include "Alert.h"
#include "Editor.h"
#include "FailureAlert.h"
#include "Kernel.h"
#include "State.h"

const char kConfigNotice[] =
    "Note: you must restart the application after making changes for them to take effect\n";
const char kAboutText[] = "Zentavo 0.002 by Orlimund\nSay hi to Orlimund on IRC: #zentavo on irc.libera.chat";

namespace {

// Written by the window thread only while no editor thread runs.
thread_id gEditorTID = -1;
std::string gEditorFile;

int32 editor_thread(void*) {
  const EditorAttempt attempt = open_in_editor(editor_commands(gEditorFile), kEditorWatch);
  if (!attempt.opened) show_failure_alert(editor_failure_text(gEditorFile, attempt.failures));
  return 0;
}

}  // namespace

void run_config_command() {
  // A notice closed by a quit rather than by "Roger!" starts no editor.
  if ((new BAlert("HI", kConfigNotice, "Roger!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT))->Go() < 0)
    return;
  // A new Config replaces the last one's watch (and its alert, if it shows one).
  stop_config_command();
  gEditorFile = exepath;
  gEditorTID = spawn_thread(editor_thread, "Editor", B_NORMAL_PRIORITY, nullptr);
  resume_thread(gEditorTID);
}

void stop_config_command() {
  if (gEditorTID >= 0) kill_thread(gEditorTID);
  gEditorTID = -1;
}

void run_about_command() {
  (new BAlert("HI", kAboutText, "Werd, IRC!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_IDEA_ALERT))->Go();
}
