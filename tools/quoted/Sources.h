// Every quote source the server knows, each declared in its own file as a
// SourceKind, and what is built from their list: the names --source takes,
// the sources' lines and options in --help, and the source the options ask
// for.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Clock.h"
#include "Options.h"
#include "SourceKind.h"

namespace quoted {

std::span<const SourceKind* const> source_kinds();
const SourceKind* find_source_kind(std::string_view name);

// Reads --source's value (nothing when none was given) into o: the source
// and the chain of services. The mistake's words, or empty.
std::string read_source(Options& o, const std::optional<std::string>& value);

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

// The source the options ask for: a whole source, or a chain of services.
// log gets what the chain's services say; notes what to tell once the
// server has its address. Throws std::runtime_error when it cannot be used.
std::unique_ptr<QuoteSource> make_quote_source(const Options& o, const Clock& clock,
                                               std::function<void(const std::string&)> log,
                                               std::vector<std::string>& notes);

}  // namespace quoted
