// What the two answer-reader fuzz targets share: an input is one answer of
// a service (byte 0 picks its HTTP status, the rest is its body), and
// whatever a reader makes of it must be a quote or a reason, with texts
// that keep to the page's forms.
#pragma once
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Reading.h"
#include "Upstream.h"

namespace upstream_fuzz {

constexpr std::time_t kWall = 1718400000;

inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

inline quoted::HttpAnswer answer_of(const uint8_t* data, size_t size) {
  static const int statuses[] = {200, 200, 200, 200, 404, 429, 403, 400, 401, 503, 302, 500};
  quoted::HttpAnswer a;
  a.status = size == 0 ? 200 : statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
  a.content_type = "application/json;charset=utf-8";
  a.retry_after = size > 1 && data[0] & 0x80 ? "999999999999999" : "";
  if (size > 1) a.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  return a;
}

// "212.49", "0.00001785": digits, one point, at least two decimals.
inline bool decimal(const std::string& t) {
  const size_t point = t.find('.');
  if (point == std::string::npos || point == 0 || t.size() - point - 1 < 2 || t.size() > 24) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (i != point && !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

inline bool volume_text(const std::string& t) {
  if (t == quoted::kUnknownText) return true;
  if (t.empty() || t.size() > 24) return false;
  for (char c : t)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != ',') return false;
  return true;
}

inline void check_result(const quoted::BatchResult& r, const std::vector<std::string>& asked) {
  check(r.fault.empty() || r.symbols.empty(), "a fault and symbols at once");
  if (r.retry_after) check(r.retry_after->count() >= 0 && r.retry_after->count() <= 86400, "a rest beyond a day");
  for (const auto& [symbol, s] : r.symbols) {
    bool was_asked = false;
    for (const auto& a : asked) was_asked = was_asked || a == symbol;
    check(was_asked, "a symbol not asked for");
    check(s.quote.has_value() != !s.problem.empty(), "neither a quote nor a reason, or both");
    if (!s.quote) continue;
    const quoted::Quote& q = *s.quote;
    check(decimal(q.last), "a last sale that is no decimal");
    check(q.change == quoted::kUnknownText || decimal(q.change), "a change that is no decimal");
    check(!(q.up && q.down), "up and down");
    check(volume_text(q.volume), "a volume that is no count");
    check(q.percent == quoted::kUnknownText || (q.percent.size() <= 12 && q.percent.back() == '%'), "a percent");
    check(q.when > 0, "no time");
  }
}

}  // namespace upstream_fuzz
