#include "Response.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

#include "HttpDate.h"

namespace quoted {
namespace {

// Each tag of an If-None-Match list, with the weak mark W/ set aside:
// the comparison for GET and HEAD is the weak one.
bool names_tag(std::string_view list, std::string_view tag) {
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(at, end - at);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string entity_tag(const std::string& body) {
  // The library's hash of the bytes: a few hundred nanoseconds for a page,
  // and the same page gets the same tag in every run of the same build
  // (another build asks a cache for one more whole page at worst).
  uint64_t hash = std::hash<std::string_view>{}(body);
  std::string tag(18, '"');
  for (size_t i = 16; i > 0; --i, hash >>= 4) tag[i] = "0123456789abcdef"[hash & 15];
  return tag;
}

bool not_modified(const Reply& reply, const Conditions& conditions, std::time_t now) {
  if (reply.status != 200 || !reply.max_age) return false;
  if (!conditions.if_none_match.empty()) return names_tag(conditions.if_none_match, entity_tag(reply.body));
  if (conditions.if_modified_since.empty() || reply.modified == 0) return false;
  const auto since = parse_http_date(conditions.if_modified_since);
  return since && *since <= now && std::min(reply.modified, now) <= *since;
}

std::string response_bytes(const Reply& reply, unsigned version, bool head_only, std::time_t now, bool unchanged) {
  const int status = unchanged ? 304 : reply.status;
  std::string out;
  out.reserve(320 + (head_only || unchanged ? 0 : reply.body.size()));
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += reason_phrase(status);
  out += "\r\nServer: zentavo-quoted/" ZENTAVO_VERSION "\r\nDate: ";
  const std::string date = http_date(now);
  out += date;
  if (!unchanged) {
    out += "\r\nContent-Type: ";
    out += reply.content_type;
    out += "\r\nContent-Length: ";
    out += std::to_string(reply.body.size());
  }
  if (reply.max_age) {
    const long long age = *reply.max_age > 0 ? *reply.max_age : 0;
    out += "\r\nCache-Control: max-age=";
    out += std::to_string(age);
    out += "\r\nExpires: ";
    out += http_date(now + static_cast<std::time_t>(age));
    out += "\r\nETag: ";
    out += entity_tag(reply.body);
    if (reply.modified > 0) {
      out += "\r\nLast-Modified: ";
      out += http_date(reply.modified < now ? reply.modified : now);
    }
  } else {
    out += "\r\nCache-Control: no-store\r\nExpires: ";
    out += date;
  }
  out += "\r\nConnection: close\r\n\r\n";
  if (!head_only && !unchanged) out += reply.body;
  return out;
}

}  // namespace quoted
