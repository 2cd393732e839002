/*
 * Turns what a quote service sends over HTTP into values a source can use, and into words for what
 * went wrong. A source such as TwelveDataSource::Read starts with check_json_answer, which yields
 * either a parsed document or a fault text. It then picks fields with member and the number
 * readers, where a missing field becomes null and then an empty optional. The fault helpers work
 * from the HttpAnswer itself, so they also serve when no JSON came. Nothing that changes is kept
 * between calls.
 */
#include "Upstream.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "Price.h"

namespace quoted {
namespace {

// The content type is compared as written, so "text/HTML" is caught only by the body, whose first
// character that is not white space must be '<'. An empty body is not HTML.
bool looks_like_html(const HttpAnswer& a) {
  if (a.content_type.find("html") != std::string::npos) return true;
  for (char c : a.body) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    return c == '<';
  }
  return false;
}

}  // namespace

std::string http_status_text(int status) {
  switch (status) {
    case 401: return "HTTP 401 Unauthorized";
    case 403: return "HTTP 403 Forbidden";
    case 404: return "HTTP 404 Not Found";
    case 429: return "HTTP 429 Too Many Requests";
    case 500: return "HTTP 500 Internal Server Error";
    case 502: return "HTTP 502 Bad Gateway";
    case 503: return "HTTP 503 Service Unavailable";
    case 504: return "HTTP 504 Gateway Timeout";
    default: break;
  }
  if (status >= 300 && status < 400) return "HTTP " + std::to_string(status) + " (a redirect, not followed)";
  return "HTTP " + std::to_string(status);
}

std::string answer_detail(const HttpAnswer& a) {
  if (!a.error.empty() || a.body.empty()) return {};
  // With exceptions off, text that is not JSON gives a discarded value, and the plain text branch
  // below takes over.
  const nlohmann::json doc = nlohmann::json::parse(a.body, nullptr, false);
  if (!doc.is_discarded() && doc.is_object()) {
    // {"finance":{"error":{"description":...}}}, the same under "chart" or
    // "spark", or {"message":...}.
    for (const auto& [key, value] : doc.items()) {
      // A value that is no object, or has no "error", passes through both lookups as null, so the
      // string test alone decides.
      const auto& description = member(member(value, "error"), "description");
      if (description.is_string()) return description.get<std::string>().substr(0, 200);
    }
    if (const auto& message = member(doc, "message"); message.is_string()) return message.get<std::string>().substr(0, 200);
    return {};
  }
  if (looks_like_html(a)) return {};
  // A line of plain text ("Too Many Requests").
  const size_t start = a.body.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  // Without a line end find_first_of gives npos; less start that is still huge, so the limit of
  // 200 applies and substr stops at the body's end.
  return a.body.substr(start, std::min<size_t>(a.body.find_first_of("\r\n", start) - start, 200));
}

// Reads both forms of the field: "120" gives 120 s, a date 90 s after wall_now gives 90 s. Nothing
// means the service named no usable time, which callers may replace with their own rest (Twelve
// Data's 60 s); zero means the time has already come.
std::optional<std::chrono::seconds> parse_retry_after(const std::string& text, std::time_t wall_now) {
  size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  const std::string t = text.substr(b, e - b + 1);
  // Capped at a day before any conversion: the service's number can be
  // anything, and a day is longer than any rest worth keeping.
  constexpr long long kDay = 86400;
  if (t.find_first_not_of("0123456789") == std::string::npos) {
    // Up to 12 digits fit a long long, so from_chars below cannot overflow.
    if (t.size() > 12) return std::chrono::seconds(kDay);  // more digits than a day has
    long long seconds = 0;
    std::from_chars(t.data(), t.data() + t.size(), seconds);
    return std::chrono::seconds(std::min(seconds, kDay));
  }
  if (t[0] == '-' || t[0] == '+') return std::nullopt;
  const time_t when = curl_getdate(t.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  if (when <= wall_now) return std::chrono::seconds(0);
  // when - wall_now cannot overflow: both are valid times, and a date far
  // away is a day.
  const long long ahead = when - wall_now > kDay ? kDay : static_cast<long long>(when - wall_now);
  return std::chrono::seconds(ahead);
}

// Empty on success, with json filled. Statuses in also pass because their bodies may hold a JSON
// error object, so the caller must still look at the status or that object.
std::string check_json_answer(const HttpAnswer& a, nlohmann::json& json, std::vector<int> also) {
  if (!a.error.empty()) return "no answer: " + a.error;
  bool wanted = a.status == 200;
  for (int s : also) wanted = wanted || a.status == s;
  if (!wanted) return http_status_text(a.status);
  if (a.body.find_first_not_of(" \t\r\n") == std::string::npos) return "an empty answer";
  if (looks_like_html(a)) return "an HTML page, not the data asked for";
  json = nlohmann::json::parse(a.body, nullptr, false);
  if (json.is_discarded()) return "an answer that is not JSON";
  return {};
}

Reason answer_reason(const HttpAnswer& a) {
  if (!a.error.empty()) return Reason::kOffline;
  if (a.status == 401 || a.status == 403 || a.status == 429) return Reason::kRefused;
  return Reason::kNoData;
}

std::optional<double> json_number(const nlohmann::json& v) {
  double d = 0;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // from_chars stops at the first character that does not fit, so "148.85 USD" is refused by the
    // test of end. It also accepts "inf" and "nan", hence the finite check below.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<double> json_numeric(const nlohmann::json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  double d = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (s.empty() || end != s.data() + s.size()) return std::nullopt;
  // A number such as "1e999" still counts as given, where json_number returns nothing; price_field
  // needs that difference.
  if (ec == std::errc::result_out_of_range) return HUGE_VAL;
  if (ec != std::errc()) return std::nullopt;
  return d;
}

// Keeps a missing price apart from one that is there but unusable: text such as "n/a" leaves there
// false, a number that usable_price refuses leaves it true with usable empty.
PriceField price_field(const nlohmann::json& v) {
  PriceField f;
  const auto n = json_numeric(v);
  f.there = n.has_value();
  if (n) f.usable = usable_price(*n);
  return f;
}

// Returns a reference into j, or to one lasting null, so lookups can be chained without copying. j
// must outlive the result.
const nlohmann::json& member(const nlohmann::json& j, const char* name) {
  static const nlohmann::json null;
  if (!j.is_object()) return null;
  const auto it = j.find(name);
  return it == j.end() ? null : *it;
}

std::string url_escape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes above 127 give table indexes from 0 to 15: '/' (0x2F) becomes "%2F",
  // and "GBP/USD" becomes "GBP%2FUSD".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string without_secret(const std::string& text, const std::string& secret) {
  if (secret.empty()) return text;
  // The text as a service may have altered it: percent-escapes decoded and
  // letters folded, each character remembering where it stood.
  std::string plain;
  // For "a%42c" plain is "aBc" and from is 0, 1, 4, 5; the last entry, the text's length, closes
  // the final character's range.
  std::vector<size_t> from;  // plain[i] came from text[from[i]] (up to from[i + 1])
  for (size_t i = 0; i < text.size(); ++i) {
    from.push_back(i);
    const auto hex = [&](size_t at) { return at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); };
    if (text[i] == '%' && hex(i + 1) && hex(i + 2)) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  from.push_back(text.size());
  const auto fold = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::vector<bool> hidden(plain.size(), false);
  // Runs of the key's characters in the text's, in order: exactly, then
  // with anything that is neither letter nor digit between them ("A-b-C",
  // "A%b%C", "A b C"), which a service may put in as it echoes the key.
  const auto hide_runs = [&](const std::vector<size_t>& text_at, const std::string& key) {
    // Eight matching characters in a row are enough to hide a piece of the key; a shorter key must
    // match whole. With a key "Ab12Cd34Ef", "key=AB12%43D34" becomes "key=***".
    const size_t least = std::min<size_t>(8, key.size());
    // A secret without letters or digits leaves the second pass an empty key; a run of length 0
    // would then count, and i + n - 1 would point before the start.
    if (least == 0) return;
    for (size_t i = 0; i < text_at.size(); ++i)
      for (size_t k = 0; k < key.size(); ++k) {
        size_t n = 0;
        while (i + n < text_at.size() && k + n < key.size() && fold(plain[text_at[i + n]]) == fold(key[k + n])) ++n;
        // Fills from the first matched position to the last in plain, so separators skipped in the
        // letters pass are hidden too.
        if (n >= least) std::fill(hidden.begin() + text_at[i], hidden.begin() + text_at[i + n - 1] + 1, true);
      }
  };
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::vector<size_t> every(plain.size()), letters;
  for (size_t i = 0; i < plain.size(); ++i) {
    every[i] = i;
    if (alnum(plain[i])) letters.push_back(i);
  }
  std::string key_letters;
  for (char c : secret)
    if (alnum(c)) key_letters += c;
  hide_runs(every, secret);
  hide_runs(letters, key_letters);
  std::string out;
  for (size_t i = 0; i < plain.size();) {
    if (!hidden[i]) {
      // Copies the original spelling, so an escape outside the key stays as it was written.
      out.append(text, from[i], from[i + 1] - from[i]);
      ++i;
      continue;
    }
    // One mark for a whole hidden stretch, whatever its length.
    out += "***";
    while (i < plain.size() && hidden[i]) ++i;
  }
  return out;
}

}  // namespace quoted
