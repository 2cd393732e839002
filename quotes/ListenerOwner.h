// Who owns the TCP sockets that would take a connection to a loopback
// address: the kernel knows each listening socket's owner and tells anyone
// who asks (sock_diag netlink, as ss(8) reads it), so a ticker can tell the
// machine's quote server from one another user put on its address.
#pragma once
#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "SupportDefs.h"

// The owners of every listening socket that a connection to host:port
// would reach: those bound to that address or to the wildcard, IPv4 and
// dual-stack IPv6. Empty when none listens; nothing when the kernel could
// not be asked. Interruptible (the fetch thread's waits).
std::optional<std::vector<uid_t>> listener_owners(in_addr host, uint16 port);

// "alice", or "uid 1234" for an id without a name.
std::string user_name(uid_t uid);
