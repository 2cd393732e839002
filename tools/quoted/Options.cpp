#include "Options.h"

#include <cmath>
#include <cstdlib>

#include "Server.h"

namespace quoted {
namespace {

ParsedCommandLine mistake(const std::string& text) {
  return {std::nullopt, "zentavo-quoted: " + text + "\nTry 'zentavo-quoted --help'.\n", 2};
}

}  // namespace

std::string usage_text() {
  return "Usage: zentavo-quoted [OPTION]...\n"
         "Serves quote pages to the Zentavo ticker over HTTP.\n"
         "\n"
         "  --listen ADDR:PORT     address to listen on (default 127.0.0.1:8080);\n"
         "                         port 0 picks a free port; [::1]:PORT for IPv6\n"
         "  --source sim           a simulated market (the default)\n"
         "  --source file:PATH     quotes from a CSV file of symbol,last,change,volume\n"
         "                         lines, read again whenever it changes\n"
         "  --fractions            simulated prices in sixteenths (41 1/4)\n"
         "  --site-url URL         scheme and host of the arrow images' addresses\n"
         "                         (default http:// and the --listen address)\n"
         "  --max-connections N    connections served at once (default 256)\n"
         "  --timeout SECONDS      time a client has to send its request, and again\n"
         "                         to take the response (default 10)\n"
         "  -q, --quiet            no log line per request on standard error\n"
         "  -h, --help             show this help and exit\n"
         "      --version          show the version and exit\n"
         "\n"
         "Once ready it prints \"listening on ADDR:PORT\" on standard output.\n"
         "SIGINT and SIGTERM stop it.\n";
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    if (name.rfind("--", 0) == 0) {
      if (const size_t eq = name.find('='); eq != std::string::npos) {
        inline_value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto flag = [&]() { return !inline_value; };

    if (name == "-h" || name == "--help") return {std::nullopt, usage_text(), 0};
    if (name == "--version") return {std::nullopt, "zentavo-quoted " ZENTAVO_VERSION "\n", 0};
    if ((name == "-q" || name == "--quiet") && flag()) {
      o.quiet = true;
    } else if (name == "--fractions" && flag()) {
      o.fractions = true;
    } else if (name == "--listen") {
      auto v = value();
      if (!v) return mistake("--listen needs ADDR:PORT");
      if (!parse_listen(*v)) return mistake("--listen: not an ADDR:PORT: " + *v);
      o.listen = *v;
    } else if (name == "--source") {
      auto v = value();
      if (!v) return mistake("--source needs sim or file:PATH");
      if (*v != "sim" && !(v->rfind("file:", 0) == 0 && v->size() > 5))
        return mistake("--source: use sim or file:PATH, not " + *v);
      o.source = *v;
    } else if (name == "--site-url") {
      auto v = value();
      if (!v) return mistake("--site-url needs a URL");
      std::string url = *v;
      while (!url.empty() && url.back() == '/') url.pop_back();
      const size_t scheme = url.find("://");
      if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= url.size())
        return mistake("--site-url: not a scheme://host URL: " + *v);
      o.site_url = url;
    } else if (name == "--max-connections") {
      auto v = value();
      char* end = nullptr;
      const long n = v ? std::strtol(v->c_str(), &end, 10) : 0;
      if (!v || v->empty() || *end != '\0' || n < 1 || n > 100000)
        return mistake("--max-connections needs a number from 1 to 100000");
      o.max_connections = static_cast<size_t>(n);
    } else if (name == "--timeout") {
      auto v = value();
      char* end = nullptr;
      const double s = v ? std::strtod(v->c_str(), &end) : 0;
      if (!v || v->empty() || *end != '\0' || !(s >= 0.01 && s <= 3600))
        return mistake("--timeout needs seconds from 0.01 to 3600");
      o.timeout = std::chrono::milliseconds(static_cast<long long>(std::llround(s * 1000)));
    } else {
      return mistake("unknown option " + args[i]);
    }
  }
  return {o, "", 0};
}

std::string default_site_url(const std::string& listen, int bound_port) {
  const std::string host = listen.substr(0, listen.rfind(':'));
  return "http://" + host + (bound_port == 80 ? "" : ":" + std::to_string(bound_port));
}

}  // namespace quoted
