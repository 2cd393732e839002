#include "HttpDate.h"

#include <array>

namespace quoted {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the text from the front, one piece at a time; any piece that is
// not there spoils the whole.
struct Cursor {
  std::string_view rest;
  bool ok = true;

  void Literal(std::string_view s) {
    if (ok && rest.substr(0, s.size()) == s)
      rest.remove_prefix(s.size());
    else
      ok = false;
  }
  // Exactly `digits` digits (a leading space standing for a zero where
  // `space` allows it, as asctime writes the day).
  int Number(size_t digits, bool space = false) {
    int value = 0;
    for (size_t i = 0; ok && i < digits; ++i) {
      const char c = i < rest.size() ? rest[i] : '\0';
      if (c >= '0' && c <= '9')
        value = value * 10 + (c - '0');
      else if (!(space && i == 0 && c == ' '))
        ok = false;
    }
    if (ok) rest.remove_prefix(digits);
    return value;
  }
  template <size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    for (size_t i = 0; ok && i < N; ++i)
      if (rest.substr(0, names[i].size()) == names[i]) {
        rest.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    ok = false;
    return 0;
  }
  void Time(std::tm& t) {
    t.tm_hour = Number(2);
    Literal(":");
    t.tm_min = Number(2);
    Literal(":");
    t.tm_sec = Number(2);
  }
};

}  // namespace

std::string http_date(std::time_t when) {
  std::tm t{};
  gmtime_r(&when, &t);
  // Written by hand: every answer has two or three of these.
  std::string out = "Sun, 00 Jan 0000 00:00:00 GMT";
  auto two = [&out](size_t at, int value) {
    out[at] = static_cast<char>('0' + value / 10 % 10);
    out[at + 1] = static_cast<char>('0' + value % 10);
  };
  out.replace(0, 3, kDays[static_cast<size_t>(t.tm_wday)]);
  two(5, t.tm_mday);
  out.replace(8, 3, kMonths[static_cast<size_t>(t.tm_mon)]);
  const int year = t.tm_year + 1900;
  two(12, year / 100);
  two(14, year);
  two(17, t.tm_hour);
  two(20, t.tm_min);
  two(23, t.tm_sec);
  return out;
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  std::tm t{};
  Cursor c{text};
  if (text.size() > 3 && text[3] == ',') {  // Sun, 06 Nov 1994 08:49:37 GMT
    c.Name(kDays);
    c.Literal(", ");
    t.tm_mday = c.Number(2);
    c.Literal(" ");
    t.tm_mon = c.Name(kMonths);
    c.Literal(" ");
    t.tm_year = c.Number(4) - 1900;
    c.Literal(" ");
    c.Time(t);
    c.Literal(" GMT");
  } else if (text.size() > 3 && text[3] == ' ') {  // Sun Nov  6 08:49:37 1994
    c.Name(kDays);
    c.Literal(" ");
    t.tm_mon = c.Name(kMonths);
    c.Literal(" ");
    t.tm_mday = c.Number(2, true);
    c.Literal(" ");
    c.Time(t);
    c.Literal(" ");
    t.tm_year = c.Number(4) - 1900;
  } else {  // Sunday, 06-Nov-94 08:49:37 GMT
    c.Name(kLongDays);
    c.Literal(", ");
    t.tm_mday = c.Number(2);
    c.Literal("-");
    t.tm_mon = c.Name(kMonths);
    c.Literal("-");
    const int year = c.Number(2);
    t.tm_year = year < 70 ? year + 100 : year;
    c.Literal(" ");
    c.Time(t);
    c.Literal(" GMT");
  }
  if (!c.ok || !c.rest.empty() || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
      t.tm_sec > 60)
    return std::nullopt;
  const int month = t.tm_mon;
  const std::time_t when = timegm(&t);
  if (when == static_cast<std::time_t>(-1) || t.tm_mon != month) return std::nullopt;  // 31 Feb
  return when;
}

}  // namespace quoted
