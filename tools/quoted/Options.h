// The command line of zentavo-quoted.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quoted {

struct Options {
  std::string listen = "127.0.0.1:47380";
  // "real" (Yahoo, then Twelve Data when its key is there), "sim",
  // "file:PATH" or a chain "yahoo,twelvedata".
  std::string source = "real";
  std::vector<std::string> upstreams{"yahoo", "twelvedata"};  // the chain's services, in order; empty for sim and file
  bool twelvedata_if_key = true;  // "real": Twelve Data only when its key file is there
  bool fractions = false;
  std::optional<std::string> site_url;  // without a trailing '/'
  size_t max_connections = 256;
  std::chrono::milliseconds timeout{10000};
  bool quiet = false;
  std::chrono::milliseconds idle_exit{0};  // stop after this long without a request; 0 for never
  // What the quote pages show: a mark on a stale quote's last sale, and
  // the change in percent instead of the net change.
  bool stale_mark = true;
  bool percent_change = false;

  // The upstream services.
  std::chrono::seconds cache{60};
  // The quotes and symbols kept across restarts; the default place
  // (default_state_file) when not given, none when "off".
  std::optional<std::string> state_file;
  // How long the page of a symbol seen for the first time waits for its quote.
  std::chrono::milliseconds first_wait{3000};
  std::chrono::milliseconds upstream_timeout{10000};
  double requests_per_second = 2;
  std::string yahoo_url = "https://query1.finance.yahoo.com";
  std::string user_agent;  // for Yahoo; empty for its default
  std::string twelvedata_url = "https://api.twelvedata.com";
  std::optional<std::string> key_file;  // Twelve Data's; the default place when empty
  bool no_user_key = false;             // never the default place in a home directory
  std::optional<std::string> config;    // the settings file named on the command line
  double twelvedata_credits = 8;        // a minute
  double twelvedata_daily_credits = 800;
};

// Checks an upstream base URL: http:// or https://, a host, no query;
// returns it without a trailing '/', or nothing.
std::optional<std::string> parse_base_url(const std::string& text);
// Whether a base URL's host is this machine (127.0.0.0/8, ::1, localhost).
bool is_loopback_url(const std::string& base_url);

// Either options to run with, or a text to print and an exit status
// (--help and --version: stdout, 0; mistakes: stderr, 2).
struct ParsedCommandLine {
  std::optional<Options> options;
  std::string text;
  int exit_status = 0;
  std::string mistake;  // a mistake's own words, without the program's name and the hint
  bool unknown = false;  // the mistake is an unknown option
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace quoted
