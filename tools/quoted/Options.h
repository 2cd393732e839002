// The command line of zentavo-quoted.
#pragma once
#include <any>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AllowList.h"
#include "Currency.h"
#include "OptionValues.h"
#include "Sources.h"

namespace quoted {

struct Options {
  std::string listen = "127.0.0.1:47380";
  // "real" (the default chain), a whole source ("sim", "file:PATH") or a
  // chain of services ("yahoo,twelvedata"); Sources.cpp lists them.
  std::string source = "real";
  std::vector<std::string> upstreams = real_chain();  // the chain's services, in order; empty for a whole source
  bool real = true;  // "real": each service joins only when it can (Twelve Data: when its key is there)
  // Each source's own settings by its name, as its options left them
  // (see SourceKind.h; YahooSource.h has Yahoo's, and so on).
  std::map<std::string, std::any> source_settings = default_source_settings();
  std::optional<std::string> site_url;  // without a trailing '/'
  // The clients served; others get pages that say they are not allowed.
  AllowList allow = AllowList::Loopback();
  std::optional<size_t> max_connections;  // none: the default, within the descriptor limit
  std::chrono::milliseconds timeout{10000};
  bool quiet = false;
  std::chrono::milliseconds idle_exit{0};  // stop after this long without a request; 0 for never
  // What the quote pages show: a mark on a stale quote's last sale, and
  // the change in percent instead of the net change.
  bool stale_mark = true;
  bool percent_change = false;
  // Pre- and post-market trades shown while the regular session is closed.
  bool extended_hours = false;
  // The currency's code on last sales, or prices converted (its home is
  // home_currency's, else the locale's: see Currency.h).
  CurrencySettings currency{};
  std::optional<std::string> home_currency;

  // The upstream services.
  std::chrono::seconds cache{60};
  // The quotes and symbols kept across restarts; the default place
  // (default_state_file) when not given, none when "off".
  std::optional<std::string> state_file;
  // How long the page of a symbol seen for the first time waits for its quote.
  std::chrono::milliseconds first_wait{3000};
  std::chrono::milliseconds upstream_timeout{10000};
  double requests_per_second = 2;
  bool no_user_key = false;             // no service's key from its default place in a home directory
  std::optional<std::string> config;    // the settings file named on the command line

  // The options given that only some sources use, as given ("--cache 120"),
  // with whose they are: a source's name, or kServicesOptions for those of
  // every market-data service; so that the server can say which of them
  // the source in use does not take.
  std::vector<std::pair<std::string, std::string>> given_for;
};

constexpr const char* kServicesOptions = "services";

// A source's settings, of the type its SourceKind's defaults() makes.
template <class Settings>
const Settings& source_settings(const Options& o, const std::string& source) {
  return std::any_cast<const Settings&>(o.source_settings.at(source));
}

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
