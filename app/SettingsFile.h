// The settings file, zentavo.conf: one setting a line,
//
//   # a comment: a line whose first non-blank character is '#'
//   quote_host = 127.0.0.1:47380
//   down_image_url = http://quotes.example/images/nc_down.gif
//   editor = mousepad
//
// Blanks around the key and the value are dropped; the value is the rest
// of the line as it stands (no quoting, so '#' inside it is kept). An empty
// value means "not set in this file": an earlier file's value, else the
// default, stands. When a key stands twice the later line wins.
//
// The file is read only when it is a regular file (or a link to one) of at
// most kMaxSettingsFileBytes, and each value only up to its key's limit, so
// that a file that is not a settings file (a FIFO, a device, a huge file)
// can neither stall the start nor take the memory. Whatever the file holds
// is shown in messages cut and with its control bytes escaped.
#pragma once
#include <cstdio>
#include <map>
#include <string>

// The keys a settings file may hold.
extern const char* const kSettingKeys[3];

// Far above any real settings file.
constexpr size_t kMaxSettingsFileBytes = 64 * 1024;
// The longest value a key takes: for quote_host a host name of 253 bytes
// and ":65535"; for the addresses and the editor's command line 4 KiB.
size_t max_setting_length(const std::string& key);

using SettingsValues = std::map<std::string, std::string>;

// The settings in text; name is the file's path for messages. A line that
// is not "key = value" with a known key and a value within its limit is
// told on err, once, as "NAME:LINE: ..." and skipped.
SettingsValues parse_settings(const std::string& text, const std::string& name, FILE* err);

// The settings in the file at path. No file there gives none, silently; a
// file that cannot be read, is not a regular file or is too large gives
// none and one line on err. Never blocks, not even on a FIFO.
SettingsValues read_settings_file(const std::string& path, FILE* err);
