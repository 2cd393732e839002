// The ticker's list holding one record, which a page is scraped into the
// way each fetch scrapes: for tests that read the server's pages as the
// ticker does. The list and the arrow's address are the ticker's globals;
// both are as they were before once the record goes.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "Scraper.h"
#include "Settings.h"
#include "State.h"

namespace quoted_test {

class TickerRecord {
 public:
  // down_image_url: what a falling change's arrow must start with
  // (empty: the ticker's default).
  explicit TickerRecord(const std::string& down_image_url = "") : fSymbol(kSymbolBufferSize, '\0') {
    set_down_image_url(down_image_url);
    list.clear();
    QUOTE q;
    q.quote = fSymbol.data();
    list.push_back(q);
    numquotes = 1;
  }
  ~TickerRecord() {
    list.clear();
    numquotes = 0;
    set_down_image_url("");
  }
  TickerRecord(const TickerRecord&) = delete;
  TickerRecord& operator=(const TickerRecord&) = delete;

  QUOTE& operator*() { return list[0]; }
  QUOTE* operator->() { return &list[0]; }

  // Scrapes a whole response (headers and all) label by label; which of
  // the three labels (last sale, change, volume) it found.
  std::array<bool, 3> Scrape(const std::string& response) {
    std::array<bool, 3> found{};
    for (int label = 0; label < 3; ++label) found[label] = is_this_something_we_want(response.c_str(), label, 0);
    return found;
  }
  static constexpr std::array<bool, 3> kAllFound = {true, true, true};

 private:
  std::vector<char> fSymbol;
};

}  // namespace quoted_test
