// The directories the ticker looks in besides its own: the user's
// configuration directory and the data directory of an installation.
#pragma once
#include <string>
#include <vector>

// The directory that holds the running executable, without a trailing
// "/"; empty when its path is unknown.
std::string executable_dir();

// $XDG_CONFIG_HOME/zentavo, or $HOME/.config/zentavo when XDG_CONFIG_HOME
// is unset, empty or not an absolute path; empty when neither gives one.
std::string user_config_dir();

// Where an installation keeps its shared files: PREFIX/share/zentavo for a
// program in PREFIX/bin (the install directories as configured), found from
// the executable's directory so that an installation works under any
// prefix. Empty for an empty exe_dir.
std::string install_data_dir(const std::string& exe_dir);

// Where an installation keeps its settings, as GNUInstallDirs places them:
// /etc/zentavo for the prefix /usr, PREFIX/etc/zentavo for any other prefix
// (PREFIX being the parent of PREFIX/bin). Empty for an empty exe_dir.
std::string install_config_dir(const std::string& exe_dir);

// The settings files, in the order they are read (a later one wins): the
// installation's defaults, then the user's own. Either may be empty.
std::vector<std::string> settings_files(const std::string& exe_dir);
