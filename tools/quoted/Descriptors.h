// How many connections the server can hold: each takes a descriptor, and
// so does each connection over the limit while it gets its 503. The soft
// limit on descriptors is raised as far as the hard one allows (a service
// whose sandbox forbids that gets its limit from its unit instead).
#pragma once
#include <cstddef>
#include <string>

namespace quoted {

// Connections served at once unless --max-connections says otherwise:
// 10,000 clients are held with their answers in a fraction of a second
// on one core.
constexpr size_t kDefaultMaxConnections = 16384;

// Raises the soft limit to the hard one where it can; returns the limit
// in force.
size_t raise_descriptor_limit();

// The connections the limit holds, with a quarter as many refused ones
// waiting for their 503 to be taken and a few descriptors to spare; at
// least 1.
size_t connections_within(size_t descriptors);
// And the other way round: about the descriptors that many connections need.
size_t descriptors_for(size_t connections);

}  // namespace quoted
