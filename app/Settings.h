// The ticker's settings. Each comes from its environment variable when that
// is set and not empty, else from the settings files (SettingsFile.h) that
// load_settings read, the later file winning, else its default:
//   quote_host      ZENTAVO_QUOTE_HOST      the quote server, "host" (port 80)
//                                           or "host:port"; default "localhost"
//   down_image_url  ZENTAVO_DOWN_IMAGE_URL  the down-arrow image whose tag right
//                                           after a net change marks it as a
//                                           fall; default "/images/nc_down.gif",
//                                           the address our own server gives
//                                           it unless told a site URL
//   editor          ZENTAVO_EDITOR          the editor Config tries first on
//                                           the symbol file, a program and its
//                                           arguments separated by blanks;
//                                           empty when none is set; the
//                                           variable is read anew each time
// Until load_settings runs, only the environment counts (first use reads it).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "SupportDefs.h"

// Reads the settings files in order (empty names skipped), telling
// malformed lines on err. Call once, before any fetch.
void load_settings(const std::vector<std::string>& files, FILE* err);

// The host setting as given, port included when it carries one.
const std::string& quote_host();
const std::string& down_image_url();
std::string editor_setting();

// The host setting split into a name to resolve and a TCP port. A trailing
// ":digits" is taken as the port when it lies in 1..65535; otherwise the
// whole text is the name (and will most likely not resolve). An IPv6
// address takes its port in brackets, "[::1]:47380"; a bare "::1" is port 80.
struct HostAndPort {
  std::string host;
  uint16 port = 80;
};
HostAndPort split_host_port(const std::string& setting);

// Overrides for tests and tools; call only while no fetch runs. An empty
// down-image address goes back to the default for the current host.
void set_quote_host(const std::string& host);
void set_down_image_url(const std::string& url);
// Takes the editor setting's place, whatever the environment and files say.
void set_editor_setting(const std::string& editor);
