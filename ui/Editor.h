// Opening the symbol file in an editor for Config: the commands to try, in
// order, and starting them until one of them runs.
#pragma once
#include <string>
#include <vector>

#include "SupportDefs.h"

// A program and its arguments, the file last: started without a shell.
using EditorCommand = std::vector<std::string>;

// The commands Config tries on file, in order: the editor setting; $VISUAL
// and $EDITOR, each in a terminal emulator (x-terminal-emulator -e); then
// xdg-open. Each setting is split into words at blanks (no quoting); unset
// or blank ones are left out, and so is a command already on the list.
std::vector<EditorCommand> editor_commands(const std::string& file);

// A command that did not open the file, and why.
struct EditorFailure {
  std::string command;  // its words before the file, joined by blanks
  std::string why;      // "cannot be started", "exited with status 1"
};

struct EditorAttempt {
  bool opened = false;
  std::vector<EditorFailure> failures;  // of the commands tried before
};

// Starts the commands in order until one runs. One that cannot be started
// (a terminal's command too: "x-terminal-emulator -e nano" without nano is
// not started), or that ends within watch (microseconds) with a failure
// status, gives way to the next; one that ends with status 0 (a launcher that handed the file
// on) or still runs after watch has opened the file. Each failure is also
// told on standard error. Interruptible.
EditorAttempt open_in_editor(const std::vector<EditorCommand>& commands, bigtime_t watch);

// The failure alert's text: the file, so that the user can open it by
// hand, and each command tried.
std::string editor_failure_text(const std::string& file, const std::vector<EditorFailure>& failures);
