#include "OptionValues.h"

#include <cstdlib>

namespace quoted {

std::optional<double> number_in(const std::optional<std::string>& v, double low, double high) {
  if (!v || v->empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(v->c_str(), &end);
  if (*end != '\0' || !(d >= low && d <= high)) return std::nullopt;
  return d;
}

std::optional<std::string> parse_base_url(const std::string& text) {
  std::string url = text;
  while (!url.empty() && url.back() == '/') url.pop_back();
  size_t host;
  if (url.rfind("https://", 0) == 0)
    host = 8;
  else if (url.rfind("http://", 0) == 0)
    host = 7;
  else
    return std::nullopt;
  if (url.size() <= host || url[host] == '/' || url[host] == ':') return std::nullopt;
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#' || c == '@') return std::nullopt;
  return url;
}

bool is_loopback_url(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return false;
  std::string host = url.substr(start + 3);
  host = host.substr(0, host.find('/'));
  if (!host.empty() && host[0] == '[') return host.rfind("[::1]", 0) == 0;
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return true;
  if (host.rfind("127.", 0) != 0) return false;
  for (char c : host)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

}  // namespace quoted
