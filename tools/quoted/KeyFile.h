// The key of a market-data service, read from a file of its own: never
// from the command line (other users can read that) nor from the
// environment. The file holds the key on its first line that is neither
// blank nor a '#' comment.
#pragma once
#include <optional>
#include <string>

namespace quoted {

// $XDG_CONFIG_HOME/zentavo/NAME.key, or ~/.config/zentavo/NAME.key.
std::string default_key_file(const std::string& service_name);

// Where the key is looked for: the path given; else, under systemd with
// credentials ($CREDENTIALS_DIRECTORY, LoadCredential=), NAME.key there;
// else default_key_file, unless no_user_key (a server that serves every
// user reads no one's key). Empty when there is nowhere to look.
std::string key_file_place(const std::string& service_name, const std::optional<std::string>& given,
                           bool no_user_key);

// The key; throws std::runtime_error (naming the file, never the key's
// text) when the file cannot be read, is not a regular file, is larger than
// 4 KiB or holds no usable key. A file that its group or other users may
// read is still used; `warning`, when given, then says so and how to fix it
// (and is empty otherwise). A key in systemd's credentials is a private
// copy: the file it was copied from (`credential_source`) is looked at.
std::string read_key_file(const std::string& path, std::string* warning = nullptr);

// The file systemd's LoadCredential= copied the credential `path` from: the
// installation's settings folder (/etc/zentavo for the program in
// /usr/bin), where the service's unit takes it; empty when path is no
// credential or the program is no installation's.
std::string credential_source(const std::string& path);

}  // namespace quoted
