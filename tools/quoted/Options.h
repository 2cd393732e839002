// The command line of zentavo-quoted.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quoted {

struct Options {
  std::string listen = "127.0.0.1:8080";
  std::string source = "sim";  // "sim" or "file:PATH"
  bool fractions = false;
  std::optional<std::string> site_url;  // without a trailing '/'
  size_t max_connections = 256;
  std::chrono::milliseconds timeout{10000};
  bool quiet = false;
};

// Either options to run with, or a text to print and an exit status
// (--help and --version: stdout, 0; mistakes: stderr, 2).
struct ParsedCommandLine {
  std::optional<Options> options;
  std::string text;
  int exit_status = 0;
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();

// The site URL by default: "http://" + the host of --listen as written +
// ":" + the port bound (no ":80" for port 80, as a browser writes it).
std::string default_site_url(const std::string& listen, int bound_port);

}  // namespace quoted
