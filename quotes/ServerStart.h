// How an installed ticker reaches a quote server it can trust.
//
// The installation's loopback address (127.0.0.1:47380) is where the
// machine's server listens: systemd's socket, owned by root. Anyone on the
// machine could listen there instead, so the ticker uses a server there
// only when the kernel says its listening socket belongs to root, to the
// service's own user or to the user themself; another user's is not used,
// and the ticker says so once, naming its owner.
//
// Where no trusted server answers there (no systemd, its socket turned
// off, a prefix install, or another user's server in the way), the ticker
// uses a server of the user's own: started detached (a session of its
// own, outliving the ticker) on a free loopback port, with its idle exit,
// the user's own key and state, so that no user's symbols reach another
// and the installation's address stays free for the machine's server. Its
// address is kept in the user's runtime folder for the user's other
// tickers, which use it once the kernel says it is the user's; tickers of
// one user that start at once start one server between them (a lock in
// that folder, which no other user can take). Every fetch looks at the
// installation's address first, so once the machine's server is turned on,
// the tickers use it and the user's own server stops when idle.
//
// Only the installation's address is handled so: a quote host the user set
// to anything else is the user's choice and used as it is.
#pragma once
#include <cstdio>
#include <string>

#include "SupportDefs.h"

struct InstallationServer {
  std::string address;  // "127.0.0.1:47380"; empty: none to start
  std::string program;  // PREFIX/bin/zentavo-quoted
};

// The server of the installation that the program in exe_dir belongs to;
// none when that is no installation (a build tree).
InstallationServer installation_server(const std::string& exe_dir);

// Set once at start-up, before any fetch.
void set_installation_server(const InstallationServer& server);

// Whether quote_host is the installation's address (an installed ticker
// with its default), which connect_quote_server handles.
bool is_installation_address(const std::string& quote_host);

// A socket connected to a trusted server for the installation's address
// (see above), which the caller closes; -1 when there is none. A server of
// the user's own is started here when needed; after a start that came to
// nothing, it is not tried again for a minute, so a broken installation
// costs one wait, not one per symbol. `deadline` bounds the connects (a
// system_time() value; an alert's wait does not count). Interruptible (the
// fetch thread's waits).
int connect_quote_server(bigtime_t deadline);

// An earlier version's user service served 127.0.0.1:8080, and users were
// told to name that address in their settings. Where an installed ticker's
// quote host is still that address and nothing answers there, the
// installation's address stands instead, said once on `out`, so that an
// upgrade needs no step. Anything that answers at the old address keeps it.
void retire_old_default_address(std::FILE* out);
