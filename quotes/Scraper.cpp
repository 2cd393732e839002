// The scraping rule, one label at a time. Every scan is bounded by the
// page's length, so a page cut anywhere is safe.
//
// A page that ends before the last '>' to skip, or before the '<' that ends
// the value, is treated like a page without the label: the field keeps its
// previous value. A value cut at the page's end is most likely a page cut
// short by a silent server, and the whole old value is better than part of
// a new one.
#include "Scraper.h"

#include <cstring>
#include <string>

#include "Settings.h"
#include "State.h"

namespace {

struct LabelRule {
  std::string_view label;
  int skips;         // '>' characters between the label and its value
  bool down_marker;  // whether the down-arrow image decides the sign
};

// The count and the sign test go with the label's text; the field written
// goes with the label number.
constexpr LabelRule kRules[] = {
    {"Net Change:", 7, true},
    {"Volume:", 5, false},
};
constexpr LabelRule kDefaultRule = {{}, 6, false};

const LabelRule& rule_for(std::string_view label) {
  for (const LabelRule& rule : kRules)
    if (rule.label == label) return rule;
  return kDefaultRule;
}

constexpr size_t npos = std::string_view::npos;

// Next '>' at or after `from`; npos past the end.
size_t next_gt(std::string_view page, size_t from) {
  if (from >= page.size()) return npos;
  const void* hit = std::memchr(page.data() + from, '>', page.size() - from);
  return hit ? static_cast<const char*>(hit) - page.data() : npos;
}

// First occurrence of `needle`; memmem is glibc's fast substring search.
size_t find_label(std::string_view page, std::string_view needle) {
  const void* hit = memmem(page.data(), page.size(), needle.data(), needle.size());
  return hit ? static_cast<const char*>(hit) - page.data() : npos;
}

bool starts_with_down_marker(std::string_view rest) {
  static constexpr std::string_view kImgSrc = "<img src=\"";
  if (!rest.starts_with(kImgSrc)) return false;
  return rest.substr(kImgSrc.size()).starts_with(down_image_url());
}

}  // namespace

bool scrape_label(std::string_view page, int32 label, int32 index) {
  const std::string_view text = stock_table[label];
  const LabelRule& rule = rule_for(text);

  size_t pos = find_label(page, text);
  if (pos == npos) return false;

  // Each search starts one past the current position, so a '>' right after
  // a counted one is skipped over rather than counted.
  for (int i = 0; i < rule.skips; ++i) {
    size_t gt = next_gt(page, pos + 1);
    if (gt == npos) return false;
    pos = gt + 1;
  }
  const size_t value_begin = pos;

  bool negative = false;
  if (rule.down_marker) {
    size_t gt = next_gt(page, value_begin + 1);
    negative = gt != npos && starts_with_down_marker(page.substr(gt + 1));
  }

  const size_t value_end = page.find('<', value_begin);
  if (value_end == npos) return false;
  const std::string_view value = page.substr(value_begin, value_end - value_begin);

  QUOTE& record = list[index];
  switch (label) {
    case 0:
      record.val.assign(value);
      break;
    case 1:
      record.chg.assign(negative ? "-" : "+");
      record.chg.append(value);
      break;
    default:
      record.volume.assign(value);
      break;
  }
  return true;
}

bool is_this_something_we_want(const char* page, int32 label, int32 index) {
  return scrape_label(std::string_view(page), label, index);
}
