// The program's settings, read from the environment on first use:
//   ZENTAVO_QUOTE_HOST      the quote server, "host" (port 80) or "host:port";
//                           default "localhost"
//   ZENTAVO_DOWN_IMAGE_URL  the down-arrow image whose tag right after a net
//                           change marks it as a fall; default
//                           "http://" + quote_host + "/images/nc_down.gif",
//                           the address our own quote server uses
//   ZENTAVO_EDITOR          the editor Config tries first on the symbol file,
//                           a program and its arguments separated by blanks;
//                           default none
#pragma once
#include <string>

#include "SupportDefs.h"

// The host setting as given, port included when it carries one.
const std::string& quote_host();
const std::string& down_image_url();
// Empty when none is set.
const std::string& editor_setting();

// The host setting split into a name to resolve and a TCP port. A trailing
// ":digits" is taken as the port when it lies in 1..65535; otherwise the
// whole text is the name (and will most likely not resolve).
struct HostAndPort {
  std::string host;
  uint16 port = 80;
};
HostAndPort split_host_port(const std::string& setting);

// Overrides for tests and tools; call only while no fetch runs. An empty
// down-image address goes back to the default for the current host.
void set_quote_host(const std::string& host);
void set_down_image_url(const std::string& url);
void set_editor_setting(const std::string& editor);
