#include "LogText.h"

namespace quoted {
namespace {

// The length of the well-formed UTF-8 sequence at the start of s and its
// code point, or 0 when it is not one (overlong forms and surrogates are not).
size_t utf8_sequence(std::string_view s, char32_t& point) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  point = lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    point = (point << 6) | (byte(i) & 0x3f);
  }
  return length;
}

// Characters that a terminal or a log viewer acts on rather than shows.
bool is_unsafe_point(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

void append_hex(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 0xf];
}

std::string cut(std::string_view text) {
  return text.size() > kLoggedText ? std::string(text.substr(0, kLoggedText)) : std::string(text);
}

}  // namespace

std::string log_escape(std::string_view text, std::string_view more) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (more.find(static_cast<char>(c)) != std::string_view::npos) {
      append_hex(out, c);
      ++i;
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
    } else {
      char32_t point = 0;
      const size_t length = c >= 0x80 ? utf8_sequence(text.substr(i), point) : 0;
      if (length > 0 && !is_unsafe_point(point)) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        append_hex(out, c);
        ++i;
      }
    }
  }
  return out;
}

std::string access_log_line(std::string_view peer, std::string_view time, std::string_view request_line,
                            int status, size_t bytes, std::string_view note, bool note_from_client) {
  std::string line = std::string(peer) + " [" + std::string(time) + "] \"" + log_escape(cut(request_line));
  if (request_line.size() > kLoggedText) line += "...";
  line += "\" " + std::to_string(status) + " " + std::to_string(bytes);
  if (!note.empty()) {
    line += " " + log_escape(cut(note), note_from_client ? " " : "");
    if (note.size() > kLoggedText) line += "...";
  }
  return line;
}

}  // namespace quoted
