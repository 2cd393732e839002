// Interruptible forms of the BSD socket calls the quote fetch makes. Each
// behaves like the call it is named after, except that a thread killed while
// blocked in it leaves by thread_stopped. Sockets are plain fds.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include "SupportDefs.h"

// Resolves an IPv4 address for host (a name or a dotted quad). false when
// it does not resolve, or not within timeout microseconds (-1: no limit).
// The blocking resolver runs off the calling thread, on a small thread of
// its own that owns its result; a caller that is killed or whose time is up
// leaves at once and the lookup finishes unobserved. While a lookup of a
// host is under way, other callers for that host wait for it rather than
// start another one.
bool resolve_host(const char* host, in_addr* out, bigtime_t timeout = -1);
// The calls below keep the plain behaviour for sockets the caller made
// non-blocking. SIGPIPE is never raised.
//
// connect(2); blocks until connected or failed, or for at most timeout
// microseconds when one is given (-1: as long as the kernel tries; then
// ETIMEDOUT). -1 with errno on failure.
int connect_socket(int fd, const sockaddr* addr, socklen_t len, bigtime_t timeout = -1);
// send(2) of the whole buffer as far as the peer takes it; -1 on failure.
ssize_t send_socket(int fd, const void* buf, size_t len, int flags);
// recv(2): bytes received, 0 after the peer closed, -1 on error.
ssize_t recv_socket(int fd, void* buf, size_t len, int flags);
// select(2) on a one-socket read set: 1 readable (data or peer closed),
// 0 timed out, -1 the wait failed.
int wait_readable(int fd, long seconds, long microseconds);
int closesocket(int fd);

// The blocking resolver that resolve_host runs off-thread (getaddrinfo by
// default). Tests swap in their own to make lookups slow or failing without
// touching real DNS; returns the one it replaces. Dotted quads never reach it.
using resolver_func = bool (*)(const char* host, in_addr* out);
resolver_func set_resolver(resolver_func resolver);
