#include "Sources.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "SourceChain.h"
#include "StateFile.h"

namespace quoted {

// Every source, in the order of --help; a source's file defines its kind.
// Listed here, each is referenced, so the linker keeps it.
extern const SourceKind kSimSourceKind, kFileSourceKind, kYahooSourceKind, kTwelveDataSourceKind;
constexpr const SourceKind* kSourceKinds[] = {&kSimSourceKind, &kFileSourceKind, &kYahooSourceKind,
                                              &kTwelveDataSourceKind};

namespace {

// "--source real", the default: every service marked in_real_chain, in the
// list's order, each when it can.
constexpr const char* kRealHelp =
    "  --source real          real quotes: Yahoo Finance, then Twelve Data when\n"
    "                         its key is there (the default); never simulated\n";
constexpr const char* kChainHelp = "  --source A,B           ask A first, then B for what A could not give\n";

bool is_service(const SourceKind& kind) { return kind.make_service != nullptr; }

// "sim, file:PATH": the whole sources as --source takes them.
std::string whole_sources() {
  std::string text;
  for (const SourceKind* kind : kSourceKinds) {
    if (is_service(*kind)) continue;
    if (!text.empty()) text += ", ";
    text += kind->name;
    if (kind->argument) text += std::string(":") + kind->argument;
  }
  return text;
}

// "yahoo and twelvedata", "a, b and c".
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::vector<std::string> service_list() {
  std::vector<std::string> names;
  for (const SourceKind* kind : kSourceKinds)
    if (is_service(*kind)) names.push_back(kind->name);
  return names;
}

// "yahoo,twelvedata" -> its names; nothing when a name is no service's or
// stands twice.
std::optional<std::vector<std::string>> parse_chain(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const SourceKind* kind = find_source_kind(name);
    if (!kind || !is_service(*kind)) return std::nullopt;
    if (std::find(names.begin(), names.end(), name) != names.end()) return std::nullopt;
    names.push_back(name);
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

// The whole source that value names, and its argument.
const SourceKind* whole_source(const std::string& value, std::string* argument) {
  for (const SourceKind* kind : kSourceKinds) {
    if (is_service(*kind)) continue;
    const std::string name = kind->name;
    if (!kind->argument && value == name) return kind;
    if (kind->argument && value.size() > name.size() + 1 && value.compare(0, name.size() + 1, name + ":") == 0) {
      if (argument) *argument = value.substr(name.size() + 1);
      return kind;
    }
  }
  return nullptr;
}

std::unique_ptr<QuoteSource> make_chain(const Options& o, const Clock& clock, SourceChain::Log log,
                                        std::vector<std::string>& notes) {
  std::vector<std::unique_ptr<Upstream>> services;
  std::vector<std::string> skipped, titles;
  for (const auto& name : o.upstreams) {
    const SourceKind* kind = find_source_kind(name);
    SourceMaking making{o, o.source_settings.at(name), {}, !o.real, notes};
    std::string why;
    auto service = kind->make_service(making, why);
    if (!service) {
      skipped.push_back(why);
      continue;
    }
    titles.push_back(service->Title());
    services.push_back(std::move(service));
  }
  if (services.empty())
    throw std::runtime_error("no quote service can be used" + (skipped.empty() ? "" : ": " + skipped.front()));
  // "no Twelve Data key at PATH: Yahoo Finance alone"
  for (const auto& why : skipped) notes.push_back(why + ": " + joined(titles) + " alone");
  ChainSettings settings;
  settings.cache = o.cache;
  if (!o.state_file)
    settings.state_file = default_state_file();
  else if (*o.state_file != "off")
    settings.state_file = *o.state_file;
  settings.http.timeout = o.upstream_timeout;
  settings.http.connect_timeout = std::min(o.upstream_timeout, std::chrono::milliseconds(5000));
  settings.min_interval = std::chrono::milliseconds(std::llround(1000.0 / o.requests_per_second));
  auto chain = std::make_unique<SourceChain>(std::move(services), clock, settings, std::move(log));
  if (!chain->StateNote().empty()) notes.push_back(chain->StateNote());
  return chain;
}

}  // namespace

std::span<const SourceKind* const> source_kinds() { return kSourceKinds; }

const SourceKind* find_source_kind(std::string_view name) {
  for (const SourceKind* kind : kSourceKinds)
    if (name == kind->name) return kind;
  return nullptr;
}

std::vector<std::string> real_chain() {
  std::vector<std::string> names;
  for (const SourceKind* kind : kSourceKinds)
    if (is_service(*kind) && kind->in_real_chain) names.push_back(kind->name);
  return names;
}

std::map<std::string, std::any> default_source_settings() {
  std::map<std::string, std::any> settings;
  for (const SourceKind* kind : kSourceKinds) settings[kind->name] = kind->defaults ? kind->defaults() : std::any();
  return settings;
}

std::string read_source(Options& o, const std::optional<std::string>& value) {
  if (!value) return "--source needs real, " + whole_sources() + " or services such as " + service_list().front();
  o.upstreams.clear();
  o.real = *value == "real";
  if (o.real) {
    o.upstreams = real_chain();
  } else if (!whole_source(*value, nullptr)) {
    auto chain = parse_chain(*value);
    if (!chain)
      return "--source: use real, " + whole_sources() + ", or " + joined(service_list()) + " (A,B), not " + *value;
    o.upstreams = *chain;
  }
  o.source = *value;
  return {};
}

std::optional<FoundOption> find_source_option(std::string_view name) {
  for (const SourceKind* kind : kSourceKinds)
    for (const SourceOption& option : kind->options)
      if (name == option.name) return FoundOption{kind, &option};
  return std::nullopt;
}

std::string sources_help() {
  std::string text = kRealHelp;
  for (const SourceKind* kind : kSourceKinds) text += kind->help;
  text += kChainHelp;
  for (const SourceKind* kind : kSourceKinds)
    if (!is_service(*kind))
      for (const SourceOption& option : kind->options) text += option.help;
  return text;
}

std::string service_names() {
  std::string text;
  for (const auto& name : service_list()) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string service_options_help() {
  std::string text;
  for (const SourceKind* kind : kSourceKinds)
    if (is_service(*kind))
      for (const SourceOption& option : kind->options) text += option.help;
  return text;
}

std::unique_ptr<QuoteSource> make_quote_source(const Options& o, const Clock& clock,
                                               std::function<void(const std::string&)> log,
                                               std::vector<std::string>& notes) {
  if (!o.upstreams.empty()) return make_chain(o, clock, std::move(log), notes);
  std::string argument;
  const SourceKind* kind = whole_source(o.source, &argument);
  if (!kind) throw std::runtime_error("no such source: " + o.source);
  return kind->make_source(SourceMaking{o, o.source_settings.at(kind->name), argument, true, notes});
}

}  // namespace quoted
