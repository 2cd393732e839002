/*
 * Turns the parsed options into the one QuoteSource the server asks. make_quote_source first notes
 * the options the chosen source leaves unused; make_source then builds a chain when o.upstreams
 * has names, or else looks up a whole source; the result is wrapped when prices are to be
 * converted. The caller's notes vector goes through these steps, so its order is theirs.
 */
#include "SourceFromOptions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ConvertingSource.h"
#include "SourceChain.h"
#include "Sources.h"
#include "StateFile.h"

namespace quoted {
namespace {

std::unique_ptr<QuoteSource> make_chain(const Options& o, const Clock& clock, SourceChain::Log log,
                                        std::vector<std::string>& notes) {
  std::vector<std::unique_ptr<Upstream>> services;
  // titles is complete only after the loop, so the notes about skipped services, which name those
  // that remain, have to wait until then.
  std::vector<std::string> skipped, titles;
  for (const auto& name : o.upstreams) {
    const SourceKind* kind = find_source_kind(name);
    // Under "real" a service is not named, so it may decline and say why; one named by the user
    // has to work. at() throws for a name without settings, so source_settings needs an entry for
    // each upstream.
    SourceMaking making{o.source_settings.at(name), {}, !o.real, o.no_user_key, notes, o.extended_hours};
    std::string why;
    auto service = kind->make_service(making, why);
    if (!service) {
      skipped.push_back(why);
      continue;
    }
    titles.push_back(service->Title());
    services.push_back(std::move(service));
  }
  // A chain needs at least one service. With several skipped, the error gives the first one's
  // reason alone.
  if (services.empty())
    throw std::runtime_error("no quote service can be used" + (skipped.empty() ? "" : ": " + skipped.front()));
  // "no Twelve Data key at PATH: Yahoo Finance alone"
  for (const auto& why : skipped) notes.push_back(why + ": " + and_list(titles) + " alone");
  ChainSettings settings;
  settings.cache = o.cache;
  // Three cases: no option takes the default path, "off" leaves settings.state_file as
  // ChainSettings made it, and other text is the path itself.
  if (!o.state_file)
    settings.state_file = default_state_file();
  else if (*o.state_file != "off")
    settings.state_file = *o.state_file;
  settings.http.timeout = o.upstream_timeout;
  // Connecting gets at most 5 s of the whole time: a timeout of 10 s gives 5 s here, one of 2 s
  // gives 2 s.
  settings.http.connect_timeout = std::min(o.upstream_timeout, std::chrono::milliseconds(5000));
  // The rate becomes a gap between requests: 3 per second gives 333 ms, 0.5 gives 2000 ms. The
  // rate must be above zero.
  settings.min_interval = std::chrono::milliseconds(std::llround(1000.0 / o.requests_per_second));
  auto chain = std::make_unique<SourceChain>(std::move(services), clock, settings, std::move(log));
  if (!chain->StateNote().empty()) notes.push_back(chain->StateNote());
  return chain;
}

}  // namespace

std::vector<std::string> unused_options(const Options& o) {
  // Owners whose options count as used: a chain's services and the group they share, or the whole
  // source alone.
  std::vector<std::string> in_use = o.upstreams;
  if (!in_use.empty()) in_use.push_back(kServicesOptions);
  else if (const SourceKind* kind = whole_source(o.source, nullptr)) in_use.push_back(kind->name);
  std::vector<std::string> unused;
  for (size_t i = 0; i < o.given_for.size(); ++i) {
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    const std::string& owner = o.given_for[i].first;
    const std::string& text = o.given_for[i].second;
    if (std::find(in_use.begin(), in_use.end(), owner) != in_use.end()) continue;
    // An option given twice (the settings file, then the command line)
    // is told as it stands last.
    const auto name_of = [](const std::string& t) { return t.substr(0, t.find_first_of(" =")); };
    // Names end at the first space or '=', so "--cache 120" and a later "--cache=60" are the same
    // option, and only the second is listed.
    const bool later = std::any_of(o.given_for.begin() + static_cast<std::ptrdiff_t>(i) + 1, o.given_for.end(),
                                   [&](const auto& g) { return name_of(g.second) == name_of(text); });
    if (!later) unused.push_back(text);
  }
  return unused;
}

namespace {

std::unique_ptr<QuoteSource> make_source(const Options& o, const Clock& clock,
                                         std::function<void(const std::string&)> log, std::vector<std::string>& notes) {
  if (!o.upstreams.empty()) return make_chain(o, clock, std::move(log), notes);
  std::string argument;
  const SourceKind* kind = whole_source(o.source, &argument);
  if (!kind) throw std::runtime_error("no such source: " + o.source);
  // A whole source is made only when --source asks for it, so named is true.
  return kind->make_source(
      SourceMaking{o.source_settings.at(kind->name), argument, true, o.no_user_key, notes, o.extended_hours});
}

}  // namespace

std::unique_ptr<QuoteSource> make_quote_source(const Options& o, const Clock& clock,
                                               std::function<void(const std::string&)> log,
                                               std::vector<std::string>& notes) {
  // Done before the source is made, so that this note stands ahead of the source's own.
  if (const auto unused = unused_options(o); !unused.empty()) {
    std::string list;
    for (const auto& text : unused) list += (list.empty() ? "" : ", ") + text;
    notes.push_back("not used by --source " + o.source + ": " + list);
  }
  auto source = make_source(o, clock, std::move(log), notes);
  if (o.currency.show != CurrencyShow::kConvert) return source;
  return std::make_unique<ConvertingSource>(std::move(source), o.currency.into);
}

}  // namespace quoted
