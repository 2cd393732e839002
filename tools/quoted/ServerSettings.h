// The server's own settings file, zentavo-quoted.conf: one long option a
// line, named without its dashes, so that an installation's source and
// limits are set without editing the command line of a service unit:
//
//   # a comment
//   source = file:/var/lib/quotes.csv
//   idle-exit = 10
//   quiet = yes
//
// Any long option that takes a value is "name = value"; one that takes none
// (a flag) is "name = yes" (true, on) or "name = no" (false, off: not set
// here). An empty value means "not set here". '_' may stand for '-'. The
// command line wins over the file, since its options come after the
// file's. help, version and config have no place in a file.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quoted {

// Where an installation keeps the file, for the program in exe_dir:
// /etc/zentavo/ for /usr/bin, else PREFIX/etc/zentavo/ for PREFIX/bin.
std::string settings_file_for(const std::string& exe_dir);

// The file's lines as command-line options, in order; or why not.
struct SettingsArgs {
  std::vector<std::string> args;
  std::optional<std::string> error;  // "PATH:LINE: what is wrong", or why the file cannot be read
  bool unreadable = false;            // the error is the file's, not a line's
};

// What text says; name is the file's path for messages. The first wrong
// line is the error.
SettingsArgs parse_server_settings(const std::string& text, const std::string& name);

// The file at path, read only when it is a regular file of at most 64 KiB,
// opened without blocking (a FIFO put there holds nothing up). No file
// there gives no options and no error, unless `required`.
SettingsArgs read_server_settings(const std::string& path, bool required);

}  // namespace quoted
