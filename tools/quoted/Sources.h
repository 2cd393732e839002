// Every quote source the server knows, each declared in its own file as a
// SourceKind, and what is built from their list: the names --source takes,
// the default chain, each source's settings before any option and the
// sources' lines and options in --help. SourceFromOptions.h makes the
// source the options ask for from the same list.
#pragma once
#include <any>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SourceKind.h"

namespace quoted {

std::span<const SourceKind* const> source_kinds();
const SourceKind* find_source_kind(std::string_view name);

// The services of "--source real", in the list's order.
std::vector<std::string> real_chain();
// Every source's settings before any option, by its name.
std::map<std::string, std::any> default_source_settings();

// What --source's value asks for.
struct SourceChoice {
  std::string source;                  // as given: "real", "sim", "file:PATH", "yahoo,twelvedata"
  std::vector<std::string> upstreams;  // the chain's services, in order; empty for a whole source
  bool real = false;                   // "real": each service joins only when it can
};
// Nothing when value (none: not given) names no source; mistake then says why.
std::optional<SourceChoice> parse_source(const std::optional<std::string>& value, std::string* mistake);
// The whole source that value names ("sim", "file:PATH"), with the argument
// after its name; nullptr for none.
const SourceKind* whole_source(const std::string& value, std::string* argument);

// The source option called `name`, and whose it is; nothing when no source
// has one.
struct FoundOption {
  const SourceKind* kind;
  const SourceOption* option;
};
std::optional<FoundOption> find_source_option(std::string_view name);

// Pieces of --help: every form of --source (the default chain first) with
// the whole sources' options after them; the services' names ("yahoo,
// twelvedata"); the services' options.
std::string sources_help();
std::string service_names();
std::string service_options_help();

// "a", "a and b", "a, b and c".
std::string and_list(const std::vector<std::string>& items);

}  // namespace quoted
