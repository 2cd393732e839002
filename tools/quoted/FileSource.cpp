#include "FileSource.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Reading.h"
#include "Sandbox.h"
#include "SourceKind.h"

namespace quoted {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One CSV record; nullopt when a quoted field is left open.
std::optional<std::vector<std::string>> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      const size_t comma = line.find(',', i);
      i = comma == std::string_view::npos ? line.size() : comma;
    } else {
      const size_t comma = line.find(',', i);
      const size_t end = comma == std::string_view::npos ? line.size() : comma;
      field = std::string(trim(line.substr(i, end - i)));
      i = end;
    }
    fields.push_back(std::move(field));
    if (i >= line.size()) break;
    ++i;  // past the comma
  }
  return fields;
}

bool has_nonzero_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// "41.25" as a number, with its decimals: digits with at most one '.'.
std::optional<std::pair<double, int>> plain_decimal(std::string_view s) {
  if (s.empty() || s.size() > 30 || s.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  const size_t dot = s.find('.');
  if (s.find('.', dot == std::string_view::npos ? s.size() : dot + 1) != std::string_view::npos) return std::nullopt;
  if (s == ".") return std::nullopt;
  const int decimals = dot == std::string_view::npos ? 0 : static_cast<int>(s.size() - dot - 1);
  return std::make_pair(std::strtod(std::string(s).c_str(), nullptr), decimals);
}

// The figures of a line whose last sale and change are plain decimals, so
// that its prices can be converted into another currency.
std::optional<Reading> figures_of(const Quote& q) {
  const auto last = plain_decimal(q.last);
  const auto change = plain_decimal(q.change);
  if (!last || !usable_price(last->first) || !change) return std::nullopt;
  Reading r;
  r.last = last->first;
  r.change = q.down ? -change->first : change->first;
  r.decimals = std::max(2, last->second);
  r.when = q.when;
  r.currency = q.currency;
  return r;
}

FileSource::Warn default_warn() {
  return [](const std::string& text) { std::fprintf(stderr, "zentavo-quoted: %s\n", text.c_str()); };
}

}  // namespace

std::map<std::string, Quote> parse_quote_csv(std::string_view text, std::vector<std::string>* problems) {
  std::map<std::string, Quote> quotes;
  bool first_record = true;
  int number = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++number;
    const std::string_view content = trim(line);
    if (content.empty() || content.front() == '#') continue;

    auto fields = split_fields(content);
    auto complain = [&](const char* why) {
      if (problems) problems->push_back("line " + std::to_string(number) + ": " + why);
    };
    if (!fields) {
      complain("a quoted field is not closed");
      continue;
    }
    const bool header = first_record && UpperCase((*fields)[0]) == "SYMBOL";
    first_record = false;
    if (header) continue;
    if (fields->size() < 4) {
      complain("needs symbol,last,change,volume");
      continue;
    }
    Quote q;
    q.symbol = UpperCase((*fields)[0]);
    if (q.symbol.empty()) {
      complain("the symbol is empty");
      continue;
    }
    q.last = (*fields)[1];
    std::string_view change = (*fields)[2];
    const bool minus = !change.empty() && change.front() == '-';
    if (!change.empty() && (change.front() == '-' || change.front() == '+')) change = trim(change.substr(1));
    q.change = std::string(change);
    q.down = minus && has_nonzero_digit(change);
    q.up = !minus && has_nonzero_digit(change);
    q.volume = (*fields)[3];
    if (fields->size() >= 5 && !(*fields)[4].empty()) {
      if (is_currency_code((*fields)[4]))
        q.currency = (*fields)[4];
      else
        complain("the currency is not a code such as USD or GBp, and is left out");
    }
    quotes[q.symbol] = std::move(q);
  }
  return quotes;
}

FileSource::FileSource(std::string path, Warn warn) : fPath(std::move(path)), fWarn(warn ? warn : default_warn()) {
  Refresh(true);
}

void FileSource::Refresh(bool first) {
  struct stat st {};
  if (stat(fPath.c_str(), &st) != 0) {
    const std::string why = fPath + ": " + file_problem(fPath, errno);
    if (first) throw std::runtime_error(why);
    if (!fMissing) fWarn(why + " (serving the quotes read before)");
    fMissing = true;
    return;
  }
  const Stamp now{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                  static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  // File times move in coarse steps: a rewrite soon after the last read
  // may leave the stamp as it was. So a file changed less than a second
  // before it was read is read again until it has settled.
  if (!first && now == fStamp && !fMissing && !fRacy) return;

  std::ifstream in(fPath, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) {
    // An empty file reads as a failed copy; it simply holds no quotes.
    if (st.st_size != 0) {
      const std::string why = fPath + ": cannot be read";
      if (first) throw std::runtime_error(why);
      if (!fMissing) fWarn(why + " (serving the quotes read before)");
      fMissing = true;
      return;
    }
  }
  std::vector<std::string> problems;
  fQuotes = parse_quote_csv(text.str(), &problems);
  // The same problems read again (the file has not changed) are told once.
  if (problems != fProblems)
    for (const auto& p : problems) fWarn(fPath + ": " + p);
  fProblems = std::move(problems);
  fStamp = now;
  fMissing = false;
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  fRacy = static_cast<long long>(clock.tv_sec) * 1000000000 + clock.tv_nsec - now.mtime_ns < 1000000000;
  // The quotes are as old as the file.
  for (auto& [symbol, q] : fQuotes) {
    q.when = static_cast<std::time_t>(st.st_mtim.tv_sec);
    q.reading = figures_of(q);
  }
}

std::optional<Rate> FileSource::RateFor(const Quote&, const std::string& from, const std::string& to, std::time_t now) {
  const std::string pair = from + to + "=X";
  auto it = fQuotes.find(pair);
  if (it == fQuotes.end() || !it->second.reading) return std::nullopt;
  return Rate{it->second.reading->last, pair, "the file " + fPath, it->second.when, now};
}

std::optional<Quote> FileSource::Lookup(std::string_view symbol, std::time_t) {
  Refresh(false);
  auto it = fQuotes.find(UpperCase(symbol));
  if (it == fQuotes.end()) return std::nullopt;
  return it->second;
}

std::string FileSource::Describe() const { return "quotes from " + fPath; }

}  // namespace quoted

namespace quoted {

extern const SourceKind kFileSourceKind{
    .name = "file",
    .argument = "PATH",
    .help = "  --source file:PATH     quotes from a CSV file of symbol,last,change,volume\n"
            "                         lines (and a currency, such as GBp, if any), read\n"
            "                         again whenever it changes\n",
    .options = {},
    .defaults = nullptr,
    .make_source = [](const SourceMaking& m) -> std::unique_ptr<QuoteSource> {
      return std::make_unique<FileSource>(m.argument);
    },
    .make_service = nullptr,
    .in_real_chain = false,
};

}  // namespace quoted
