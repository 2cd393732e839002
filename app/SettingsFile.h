// The settings file, zentavo.conf: one setting a line,
//
//   # a comment: a line whose first non-blank character is '#'
//   quote_host = 127.0.0.1:47380
//   down_image_url = http://127.0.0.1:47380/images/nc_down.gif
//   editor = mousepad
//
// Blanks around the key and the value are dropped; the value is the rest
// of the line as it stands (no quoting, so '#' inside it is kept). An empty
// value means the default. When a key stands twice the later line wins.
#pragma once
#include <cstdio>
#include <map>
#include <string>

// The keys a settings file may hold.
extern const char* const kSettingKeys[3];

using SettingsValues = std::map<std::string, std::string>;

// The settings in text; name is the file's path for messages. A line that
// is not "key = value" with a known key is told on err, once, as
// "NAME:LINE: ..." and skipped.
SettingsValues parse_settings(const std::string& text, const std::string& name, FILE* err);

// The settings in the file at path. No file there gives none, silently; a
// file that cannot be read gives none and one line on err.
SettingsValues read_settings_file(const std::string& path, FILE* err);
