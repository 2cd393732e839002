// The installation's own quote server, started by the ticker where nothing
// answers at the installation's loopback address (no systemd, or its socket
// turned off).
//
// Only for that address, and only for an installed ticker: a quote host the
// user set to anything else starts nothing. The server is started detached
// (a session of its own, its output away from the terminal), on that
// address, with its idle exit and no user's key, since every user of the
// machine may share it; no ticker ever stops it. Tickers that find nothing
// at the same moment start one server between them: the first holds a lock
// (a name in the abstract socket namespace, which the machine's users share
// and which goes with its holder) while it starts the server and waits for
// it to answer; the others wait for the lock, then find it answering.
#pragma once
#include <cstdio>
#include <string>

struct InstallationServer {
  std::string address;  // "127.0.0.1:47380"; empty: none to start
  std::string program;  // PREFIX/bin/zentavo-quoted
};

// The server of the installation that the program in exe_dir belongs to;
// none when that is no installation (a build tree).
InstallationServer installation_server(const std::string& exe_dir);

// Set once at start-up, before any fetch.
void set_installation_server(const InstallationServer& server);

// Called when nothing answered at quote_host: true when quote_host is the
// installation's address and its server answers there now, started here or
// by another ticker meanwhile. After a start that came to nothing, it is
// not tried again for a minute, so a broken installation costs one wait,
// not one per symbol. Interruptible (the fetch thread's waits).
bool start_installation_server(const std::string& quote_host);

// An earlier version's user service served 127.0.0.1:8080, and users were
// told to name that address in their settings. Where an installed ticker's
// quote host is still that address and nothing answers there, the
// installation's address stands instead, said once on `out`, so that an
// upgrade needs no step. Anything that answers at the old address keeps it.
void retire_old_default_address(std::FILE* out);

// Minutes without a request after which a server started here stops.
constexpr int kStartedServerIdleMinutes = 10;
