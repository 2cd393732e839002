// What a quote source says about itself where it is defined: the name that
// --source takes, its lines of --help, its own options and how it is made.
// Each source's file ends in its SourceKind; Sources.cpp lists them all, and
// the option parser, --help and the chain are built from that list.
#pragma once
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Quote.h"
#include "Upstream.h"

namespace quoted {

// An option of a source's own, such as --yahoo-url.
struct SourceOption {
  const char* name;  // "--yahoo-url"
  bool flag;         // takes no value: "--name=VALUE" is then no such option
  const char* help;  // its lines of --help, each ending in '\n'
  // Reads the value (nothing for a flag, or when none was given) into the
  // source's settings; the mistake's words, or empty when it will do.
  std::string (*read)(std::any& settings, const std::optional<std::string>& value);
};

// What a source is made from.
struct SourceMaking {
  const std::any& settings;  // the source's own, as its options left them
  std::string argument;      // what follows "NAME:" in --source ("file:PATH")
  // Named in --source, so it has to work; otherwise the source is one of
  // the default chain's ("real") and joins only when it can.
  bool named;
  bool no_user_key;                 // no key from a home directory (--no-user-key)
  std::vector<std::string>& notes;  // told once the server has its address
  bool extended_hours = false;      // pre- and post-market trades asked for (--extended-hours on)
};

struct SourceKind {
  const char* name;      // as --source names it: "yahoo", "file"
  const char* argument;  // "PATH" for a source written NAME:PATH (not empty); nullptr for none
  const char* help;     // its --source lines of --help
  std::vector<SourceOption> options;
  std::any (*defaults)();  // its settings before any option
  // A whole source (the simulated market, a file) is a QuoteSource; a
  // market-data service is an Upstream, which joins a chain with the cache,
  // the pacing and the fallback (SourceChain). Each throws
  // std::runtime_error when it cannot be used; a service that is not named
  // and cannot join returns nothing and says why in skipped.
  std::unique_ptr<QuoteSource> (*make_source)(const SourceMaking&);
  std::unique_ptr<Upstream> (*make_service)(const SourceMaking&, std::string& skipped);
  bool in_real_chain;  // a service that "--source real", the default, asks when it can
};

// A source's settings as its defaults() made them.
template <class Settings>
Settings& settings_as(std::any& settings) {
  return std::any_cast<Settings&>(settings);
}
template <class Settings>
const Settings& settings_as(const std::any& settings) {
  return std::any_cast<const Settings&>(settings);
}

}  // namespace quoted
