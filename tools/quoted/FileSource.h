// Quotes from a CSV file of "symbol,last,change,volume" lines that users'
// own scripts keep up to date. The file is looked at (stat) on every
// request and read again whenever its identity, size or times changed, or
// while it changed less than a second ago, so a script may rewrite it in
// place or replace it by a rename.
//
// Text rules: '#' starts a comment line; blank lines are skipped; a first
// line whose first field is "symbol" is a header; fields may be quoted
// ("1,234,500") with "" for a quote; spaces around fields are dropped; the
// symbol is matched without regard to case. The change may carry a sign: a
// leading '-' marks a fall (shown with the down arrow, the sign dropped),
// '+' or none a rise; a change without a non-zero digit is neither. A
// fifth field, where there is one, is the prices' currency ("USD", "GBp"
// for pence). Exchange rates for --currency CODE are lines of their own,
// named as Yahoo names them: GBPUSD=X, the US dollars one pound buys.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Quote.h"

namespace quoted {

// The quotes a CSV text holds, by upper-case symbol; lines that cannot be
// read are described in problems (with their line numbers) and skipped.
std::map<std::string, Quote> parse_quote_csv(std::string_view text, std::vector<std::string>* problems);

class FileSource : public QuoteSource {
 public:
  using Warn = std::function<void(const std::string&)>;

  // Reads the file once; throws std::runtime_error when it cannot be read.
  explicit FileSource(std::string path, Warn warn = {});

  std::optional<Quote> Lookup(std::string_view symbol, std::time_t now) override;
  std::string Describe() const override;
  // The file's line for FROMTO=X.
  std::optional<Rate> RateFor(const Quote& of, const std::string& from, const std::string& to,
                              std::time_t now) override;

 private:
  struct Stamp {
    unsigned long long device = 0, inode = 0, size = 0;
    long long mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  // Re-reads the file when its stamp moved on. A file that has gone or
  // cannot be read keeps the quotes last read, with one warning.
  void Refresh(bool first);

  std::string fPath;
  Warn fWarn;
  Stamp fStamp;
  bool fMissing = false;
  bool fRacy = false;  // read so soon after a change that another may hide
  std::vector<std::string> fProblems;  // of the last read
  std::map<std::string, Quote> fQuotes;
};

}  // namespace quoted
