// The bytes of one HTTP response: status line, header fields and body.
#pragma once
#include <string>

#include "Service.h"

namespace quoted {

// version 10 or 11, as the request had it. Every response closes the
// connection; a HEAD response carries the length of the body it leaves out.
std::string response_bytes(const Reply& reply, unsigned version, bool head_only);

}  // namespace quoted
