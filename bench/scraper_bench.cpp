// Scraping a 256 KiB page for all three labels, beside a plain substring
// search (memmem, std::string_view::find) for the same labels over the same
// page. Bytes per second count the page once per full scrape (three calls).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

#include "Fetch.h"
#include "Scraper.h"
#include "Settings.h"
#include "State.h"

namespace {

// Ordinary-looking markup, rich in the labels' first letters, so a search
// that stops at every 'L', 'N' or 'V' pays for it.
const char kFiller[] =
    "<tr><td class=\"n\">Nasdaq News</td><td>Last Trade Time</td><td>Volume Avg</td>"
    "<td>Net Asset Value</td><td><font color=\"#000\">Lorem VLN</font></td></tr>\n";

const char kLabels[] =
    "<tr><td>Last Sale:</td><td></td><td><font><b>41 1/4</b></font></td></tr>"
    "<tr><td>Net Change:</td><td></td><td><font><b><i>5/8</i>"
    "<img src=\"http://localhost/images/nc_down.gif\"></b></font></td></tr>"
    "<tr><td>Volume:</td><td></td><td><font>1,234,500</font></td></tr>";

// A page of kResponseBufferSize bytes; the labels sit at `where` (0 to 1),
// or nowhere when where < 0.
std::string make_page(double where) {
  std::string page = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><table>\n";
  const size_t size = kResponseBufferSize;
  const size_t labels_at = where < 0 ? size : static_cast<size_t>(where * (size - sizeof kLabels));
  while (page.size() < size) {
    if (page.size() >= labels_at && page.size() < labels_at + sizeof kFiller) page += kLabels;
    page += kFiller;
  }
  page.resize(size);
  return page;
}

struct ListSetup {
  char symbol[kSymbolBufferSize] = "ZNTV";
  ListSetup() {
    list.assign(1, QUOTE{});
    list[0].quote = symbol;
    numquotes = 1;
  }
  ~ListSetup() {
    list.clear();
    numquotes = 0;
  }
};

void BM_ScrapeThreeLabels(benchmark::State& state) {
  ListSetup setup;
  const std::string page = make_page(state.range(0) / 100.0);
  for (auto _ : state) {
    for (int32 label = 0; label < 3; ++label)
      benchmark::DoNotOptimize(is_this_something_we_want(page.c_str(), label, 0));
  }
  if (state.range(0) >= 0 && list[0].chg != "-5/8") state.SkipWithError("labels not scraped");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
// Labels 90% of the way in, and absent (every search runs to the end).
BENCHMARK(BM_ScrapeThreeLabels)->Arg(90)->Arg(-1)->ArgName("labels_at_percent");

// The fetch's path: the page length is known, no strlen per call.
void BM_ScrapeThreeLabelsKnownLength(benchmark::State& state) {
  ListSetup setup;
  const std::string page = make_page(state.range(0) / 100.0);
  for (auto _ : state) {
    for (int32 label = 0; label < 3; ++label)
      benchmark::DoNotOptimize(scrape_label(page, label, 0));
  }
  if (state.range(0) >= 0 && list[0].chg != "-5/8") state.SkipWithError("labels not scraped");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_ScrapeThreeLabelsKnownLength)->Arg(90)->Arg(-1)->ArgName("labels_at_percent");

void BM_StrstrThreeLabels(benchmark::State& state) {
  const std::string page = make_page(state.range(0) / 100.0);
  for (auto _ : state) {
    for (int label = 0; label < 3; ++label)
      benchmark::DoNotOptimize(std::strstr(page.c_str(), stock_table[label]));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_StrstrThreeLabels)->Arg(90)->Arg(-1)->ArgName("labels_at_percent");

void BM_MemmemThreeLabels(benchmark::State& state) {
  const std::string page = make_page(state.range(0) / 100.0);
  for (auto _ : state) {
    for (int label = 0; label < 3; ++label) {
      const char* text = stock_table[label];
      benchmark::DoNotOptimize(memmem(page.data(), page.size(), text, std::strlen(text)));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_MemmemThreeLabels)->Arg(90)->Arg(-1)->ArgName("labels_at_percent");

void BM_StringViewFindThreeLabels(benchmark::State& state) {
  const std::string page = make_page(state.range(0) / 100.0);
  const std::string_view view(page);
  for (auto _ : state) {
    for (int label = 0; label < 3; ++label) benchmark::DoNotOptimize(view.find(stock_table[label]));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_StringViewFindThreeLabels)->Arg(90)->Arg(-1)->ArgName("labels_at_percent");

}  // namespace

BENCHMARK_MAIN();
