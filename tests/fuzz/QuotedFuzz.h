// What the quote server's two fuzz targets share: how an input becomes what
// a client sends, and what every answer and every log line must be.
//
// Input: byte 0 holds flags (bit 0: the client closes its side after
// sending; bit 1: it pauses briefly between chunks), byte 1 seeds the
// chunk sizes (0: all in one chunk), the rest is what the client sends.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "Exchange.h"
#include "LogText.h"

namespace quoted_fuzz {

constexpr std::time_t kNoon = 20000LL * 86400 + 12 * 3600;

// A finding: says which check failed, then aborts.
inline void check(bool ok, const char* what = nullptr) {
  if (ok) return;
  if (what) std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

struct ClientInput {
  std::vector<std::string_view> chunks;
  bool close = true;
  bool pause = false;
};

inline ClientInput split_input(const uint8_t* data, size_t size) {
  ClientInput in;
  if (size < 2) return in;
  in.close = data[0] & 1;
  in.pause = data[0] & 2;
  uint32_t seed = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  while (!rest.empty()) {
    size_t n = rest.size();
    if (seed != 0) {
      seed = seed * 1103515245u + 12345u;  // chunks of 1 to 64 bytes
      n = std::min<size_t>(n, 1 + (seed >> 16) % 64);
    }
    in.chunks.push_back(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  return in;
}

// Well-formed UTF-8 (no overlong forms, surrogates or points past U+10FFFF).
inline bool is_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t point = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xc0) != 0x80) return false;
      point = (point << 6) | (b & 0x3f);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[n] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

// One line of printable text: no control byte, no DEL, no C1 control,
// and nothing that is not UTF-8.
inline void check_log_line(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    check(c >= 0x20 && c != 0x7f);
    if (c == 0xc2 && i + 1 < line.size()) {
      const unsigned char next = static_cast<unsigned char>(line[i + 1]);
      check(next < 0x80 || next > 0x9f);
    }
  }
  check(is_utf8(line));
}

inline size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The outcome of one exchange: a whole response of the server's own form,
// consistent with what the outcome says, or nothing at all.
inline void check_outcome(const quoted::Outcome& o) {
  if (o.bytes.empty()) {
    check(o.status == 0 && !o.unread);
    if (!o.silent) check_log_line(quoted::access_log_line("127.0.0.1:1", "t", o.request_line, 0, 0, "closed early", false));
    return;
  }
  const std::string_view bytes = o.bytes;
  const size_t head_end = bytes.find("\r\n\r\n");
  check(head_end != std::string_view::npos);
  const std::string_view head = bytes.substr(0, head_end + 2), body = bytes.substr(head_end + 4);
  check(head.substr(0, 9) == "HTTP/1.0 " || head.substr(0, 9) == "HTTP/1.1 ");
  check(head.substr(9, 4) == std::to_string(o.status) + " ");
  static constexpr int kStatuses[] = {200, 400, 404, 405, 413, 414, 431};
  check(std::find(std::begin(kStatuses), std::end(kStatuses), o.status) != std::end(kStatuses));
  check(!o.unread || o.status >= 400);
  check(head.find("\r\nContent-Length: " + std::to_string(o.body_size) + "\r\n") != std::string_view::npos);
  check(head.find("\r\nConnection: close\r\n") != std::string_view::npos);
  check(body.size() == o.body_size || (body.empty() && o.request_line.rfind("HEAD ", 0) == 0));
  if (head.find("\r\nContent-Type: text/html; charset=utf-8\r\n") != std::string_view::npos) {
    // Nothing the client sent reaches the page raw: no control bytes, and
    // the labels the ticker looks for only in a quote page, once each.
    for (unsigned char c : body) check(c == '\n' || (c >= 0x20 && c != 0x7f));
    for (std::string_view label : {"Last Sale:", "Net Change:", "Volume:"})
      check(count(body, label) <= (o.status == 200 ? 1u : 0u));
  } else {
    check(head.find("\r\nContent-Type: image/gif\r\n") != std::string_view::npos && o.status == 200);
  }
  check_log_line(quoted::access_log_line("127.0.0.1:1", "t", o.request_line, o.status, o.body_size, o.symbol, true));
}

}  // namespace quoted_fuzz
