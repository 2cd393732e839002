// The source the server's options ask for, made from the list of sources
// (Sources.h): a whole source, or a chain of services with the cache, the
// pacing, the fallback and the state kept across restarts (SourceChain);
// with --currency CODE, wrapped to convert its prices (ConvertingSource).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "Options.h"
#include "Quote.h"

namespace quoted {

// The options given that the source asked for does not take ("--cache
// 120" with --source sim), as last given.
std::vector<std::string> unused_options(const Options& o);

// log gets what the chain's services say; notes, what to tell once the
// server has its address, beginning with the options the source does not
// take. Throws std::runtime_error when the source cannot be used.
std::unique_ptr<QuoteSource> make_quote_source(const Options& o, const Clock& clock,
                                               std::function<void(const std::string&)> log,
                                               std::vector<std::string>& notes);

}  // namespace quoted
