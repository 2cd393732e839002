/*
 * Holds the one list of source kinds and answers questions about it by walking that list: lookup
 * by name, parsing of --source, default settings and pieces of --help. A kind with make_service is
 * a service, which can join a chain; one without it is a whole source, and this test divides the
 * names, the parsing and the help. parse_source tries "real" first, then a whole source, then a
 * comma-separated chain. Texts and name lists are built afresh at each call, while kinds and
 * options are handed out as pointers into the list.
 */
#include "Sources.h"

#include <algorithm>

namespace quoted {

// Every source, in the order of --help; a source's file defines its kind.
// Listed here, each is referenced, so the linker keeps it.
extern const SourceKind kSimSourceKind, kFileSourceKind, kYahooSourceKind, kTwelveDataSourceKind;
// The order matters beyond --help: real_chain keeps it, so it decides which service comes first by
// default. Only addresses are taken here; the kinds hold vectors, so reading them while static
// objects are still being built could find one not ready.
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
  // For "yahoo,twelvedata" the first pass takes "yahoo" and moves start to 6; the second finds no
  // comma and returns both. After a trailing comma start equals the size, and substr gives an
  // empty name, which is looked up like the others.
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

}  // namespace

// The span points at the static array, so it stays valid as long as the program runs.
std::span<const SourceKind* const> source_kinds() { return kSourceKinds; }

std::string and_list(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // With three items, i == 1 puts ", " before its item and i == 2, the last, puts " and ".
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}


// The match is exact, case included. The pointer is to the listed kind itself, so callers do not
// own it.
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
  // A kind without defaults still gets an entry, an empty std::any, so looking up any listed
  // kind's name finds one. settings_as would throw std::bad_any_cast on such an entry.
  for (const SourceKind* kind : kSourceKinds) settings[kind->name] = kind->defaults ? kind->defaults() : std::any();
  return settings;
}

const SourceKind* whole_source(const std::string& value, std::string* argument) {
  for (const SourceKind* kind : kSourceKinds) {
    if (is_service(*kind)) continue;
    const std::string name = kind->name;
    // A kind that takes no argument has to match the whole value: "sim" will do, "sim:x" will not.
    if (!kind->argument && value == name) return kind;
    // At least one character has to follow the colon: "file:" has 5 characters, not more than 5,
    // and is refused, while "file:a" gives the argument "a". The caller's argument is written only
    // here.
    if (kind->argument && value.size() > name.size() + 1 && value.compare(0, name.size() + 1, name + ":") == 0) {
      if (argument) *argument = value.substr(name.size() + 1);
      return kind;
    }
  }
  return nullptr;
}

std::optional<SourceChoice> parse_source(const std::optional<std::string>& value, std::string* mistake) {
  // mistake is written without a test for null, so callers must pass a string. front() relies on
  // the list holding at least one service.
  if (!value) {
    *mistake = "--source needs real, " + whole_sources() + " or services such as " + service_list().front();
    return std::nullopt;
  }
  SourceChoice choice{*value, {}, *value == "real"};
  if (choice.real) {
    choice.upstreams = real_chain();
  } else if (!whole_source(*value, nullptr)) {
    // Reached only when no whole source matched, so the comma in "file:a,b" stays part of the
    // path.
    auto chain = parse_chain(*value);
    if (!chain) {
      *mistake = "--source: use real, " + whole_sources() + ", or " + and_list(service_list()) +
                 " (A,B), not " + *value;
      return std::nullopt;
    }
    choice.upstreams = *chain;
  }
  return choice;
}

// The option pointer leads into the kind's own vector, so it holds only while that vector is left
// unchanged.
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
  // Only whole sources' options are added here; the services' come from service_options_help, so
  // none is printed by both.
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

}  // namespace quoted
