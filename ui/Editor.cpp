// The editor chain behind Config.
#include "Editor.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Kernel.h"
#include "Settings.h"
#include "ShownText.h"

namespace {

// A command line is shown up to this many bytes.
constexpr size_t kShownCommandBytes = 200;

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > i) out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The program a terminal is to run ("x-terminal-emulator -e nano FILE":
// nano), when the command names one before the file. A terminal starts
// even when that program is not there, and stays open saying so, so that
// the command would pass for an editor that runs.
const std::string* program_in_terminal(const EditorCommand& command) {
  for (size_t i = 1; i + 2 < command.size(); ++i)
    if (command[i] == "-e") return &command[i + 1];
  return nullptr;
}

std::string joined(const EditorCommand& command) {
  std::string out;
  for (size_t i = 0; i + 1 < command.size(); ++i) out += (i ? " " : "") + command[i];
  return out;
}

}  // namespace

std::vector<EditorCommand> editor_commands(const std::string& file) {
  std::vector<EditorCommand> out;
  auto add = [&](EditorCommand command) {
    if (command.empty()) return;
    command.push_back(file);
    if (std::find(out.begin(), out.end(), command) == out.end()) out.push_back(std::move(command));
  };
  add(words(editor_setting()));
  // The traditional editor variables name terminal editors (vi, nano),
  // and the ticker usually has no terminal of its own.
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    std::vector<std::string> editor = words(env(variable));
    if (editor.empty()) continue;
    EditorCommand command = {"x-terminal-emulator", "-e"};
    command.insert(command.end(), editor.begin(), editor.end());
    add(std::move(command));
  }
  add({"xdg-open"});
  return out;
}

EditorAttempt open_in_editor(const std::vector<EditorCommand>& commands, bigtime_t watch) {
  EditorAttempt attempt;
  for (const EditorCommand& command : commands) {
    std::vector<const char*> argv;
    for (const std::string& word : command) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    std::string why;
    const std::string* inside = program_in_terminal(command);
    thread_id image = -1;
    if (inside && !can_load_image(inside->c_str())) {
      why = "cannot be started: " + shown_text(*inside, kShownCommandBytes) + " is not found";
    } else if ((image = load_image(static_cast<int32>(command.size()), argv.data(),
                                   const_cast<const char**>(environ))) < 0 ||
               resume_thread(image) != B_OK) {
      why = "cannot be started";
    } else {
      int32 status = 0;
      const status_t ended = wait_for_image(image, watch, &status);
      // Still running (B_TIMED_OUT), or an end nobody saw: it started.
      if (ended != B_OK || status == 0) {
        attempt.opened = true;
        return attempt;
      }
      why = "exited with status " + std::to_string(status);
    }
    // The command comes from a settings file or the environment: shown
    // escaped and cut, on the terminal and in the alert.
    const std::string shown = shown_text(joined(command), kShownCommandBytes);
    std::fprintf(stderr, "zentavo: editor %s %s\n", shown.c_str(), why.c_str());
    attempt.failures.push_back({shown, why});
  }
  return attempt;
}

std::string editor_failure_text(const std::string& file, const std::vector<EditorFailure>& failures) {
  std::string text = "No editor could open the symbol file; open it by hand:\n" + file + "\n\nTried:\n";
  for (const EditorFailure& failure : failures) text += failure.command + ": " + failure.why + "\n";
  return text;
}
