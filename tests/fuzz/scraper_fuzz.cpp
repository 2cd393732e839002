// The scraper over any page: all three labels into one record of a
// one-record list. Beyond the sanitizers it checks what the rule promises:
// a field is written only when its label is on the page, a stored value is
// a run of the page without '<', and a change carries its sign.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Scraper.h"
#include "State.h"

namespace {

const char kOld[] = "\x01old";

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A terminated page ends at its first NUL, as the fetch hands it over.
  const std::string page(reinterpret_cast<const char*>(data), size);
  const std::string_view text(page.c_str());

  static char symbol[] = "SYM";
  list.assign(1, QUOTE{});
  list[0].quote = symbol;
  list[0].val = list[0].chg = list[0].volume = kOld;

  for (int32 label = 0; label < 3; ++label) {
    const bool found = is_this_something_we_want(page.c_str(), label, 0);
    if (found) check(text.find(stock_table[label]) != std::string_view::npos);
  }

  const std::string* values[] = {&list[0].val, &list[0].volume};
  for (const std::string* value : values) {
    if (*value == kOld) continue;
    check(value->find('<') == std::string::npos);
    check(text.find(*value) != std::string_view::npos);
  }
  if (list[0].chg != kOld) {
    check(!list[0].chg.empty() && (list[0].chg[0] == '+' || list[0].chg[0] == '-'));
    const std::string_view change = std::string_view(list[0].chg).substr(1);
    check(change.find('<') == std::string_view::npos);
    check(text.find(change) != std::string_view::npos);
  }
  list.clear();
  return 0;
}
