#include "Options.h"

#include <cmath>
#include <cstdlib>

#include "Server.h"

namespace quoted {
namespace {

ParsedCommandLine mistake(const std::string& text, bool unknown = false) {
  return {std::nullopt, "zentavo-quoted: " + text + "\nTry 'zentavo-quoted --help'.\n", 2, text, unknown};
}

constexpr const char* kServices[] = {"yahoo", "twelvedata"};

// "yahoo,twelvedata" -> its names; nothing when a name is unknown or twice.
std::optional<std::vector<std::string>> parse_chain(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    bool known = false;
    for (const char* s : kServices) known = known || name == s;
    if (!known) return std::nullopt;
    for (const auto& n : names)
      if (n == name) return std::nullopt;
    names.push_back(name);
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

std::optional<double> number_in(const std::optional<std::string>& v, double low, double high) {
  if (!v || v->empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(v->c_str(), &end);
  if (*end != '\0' || !(d >= low && d <= high)) return std::nullopt;
  return d;
}

}  // namespace

std::string usage_text() {
  return "Usage: zentavo-quoted [OPTION]...\n"
         "Serves quote pages to the Zentavo ticker over HTTP.\n"
         "\n"
         "  --listen ADDR:PORT     address to listen on (default 127.0.0.1:47380);\n"
         "                         port 0 picks a free port; [::1]:PORT for IPv6\n"
         "  --source real          real quotes: Yahoo Finance, then Twelve Data when\n"
         "                         its key is there (the default); never simulated\n"
         "  --source sim           a simulated market: made-up prices, for a demo\n"
         "  --source file:PATH     quotes from a CSV file of symbol,last,change,volume\n"
         "                         lines, read again whenever it changes\n"
         "  --source yahoo         real quotes from Yahoo Finance (no key needed)\n"
         "  --source twelvedata    real quotes from Twelve Data (needs a key)\n"
         "  --source A,B           ask A first, then B for what A could not give\n"
         "  --fractions            simulated prices in sixteenths (41 1/4)\n"
         "  --site-url URL         scheme and host of the arrow images' addresses\n"
         "                         (default none: the path /images/ alone, on\n"
         "                         whatever address a client reached the server by)\n"
         "  --max-connections N    connections served at once (default 256)\n"
         "  --timeout SECONDS      time a client has to send its request, and again\n"
         "                         to take the response (default 10)\n"
         "  -q, --quiet            no log line per request on standard error\n"
         "  --idle-exit MINUTES    stop after MINUTES without a request (decimals\n"
         "                         allowed; default 0, never); for a server that\n"
         "                         socket activation or a ticker starts again\n"
         "  --config PATH          the settings file (default: the installation's,\n"
         "                         /etc/zentavo/zentavo-quoted.conf for /usr);\n"
         "                         one long option a line, \"name = value\"; the\n"
         "                         command line wins\n"
         "  --stale-mark on|off    end a stale quote's last sale in '*' (default on)\n"
         "  --change net|percent   the net change (the default) or the change in\n"
         "                         percent, for the services' quotes\n"
         "\n"
         "Upstream services (yahoo, twelvedata):\n"
         "  --cache SECONDS        how long a quote is kept before it is asked for\n"
         "                         again (default 60)\n"
         "  --upstream-timeout S   time one upstream request may take (default 10)\n"
         "  --first-wait SECONDS   how long the answer for a symbol seen for the first\n"
         "                         time waits for its quote (default 3; 0 for not)\n"
         "  --state-file PATH      where the quotes and symbols are kept across restarts\n"
         "                         (default $STATE_DIRECTORY, else $XDG_STATE_HOME/zentavo\n"
         "                         or ~/.local/state/zentavo, /quoted-state.json);\n"
         "                         off for nowhere\n"
         "  --requests-per-second N  at most N requests a second to one service\n"
         "                         (default 2, at most 10)\n"
         "  --yahoo-url URL        Yahoo's base address (default\n"
         "                         https://query1.finance.yahoo.com)\n"
         "  --user-agent TEXT      the browser name sent to Yahoo\n"
         "  --twelvedata-url URL   Twelve Data's base address (default\n"
         "                         https://api.twelvedata.com); https, or http to\n"
         "                         this machine only\n"
         "  --key-file PATH        Twelve Data's key (default\n"
         "                         $CREDENTIALS_DIRECTORY/twelvedata.key under systemd,\n"
         "                         else ~/.config/zentavo/twelvedata.key)\n"
         "  --no-user-key          no key from a home directory (a server shared by\n"
         "                         the machine's users)\n"
         "  --twelvedata-credits N  credits spent a minute (default 8, the free plan)\n"
         "  --twelvedata-daily-credits N  and a day (default 800); 0 for no limit\n"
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

    if (name == "-h" || name == "--help") return {std::nullopt, usage_text(), 0, {}, false};
    if (name == "--version") return {std::nullopt, "zentavo-quoted " ZENTAVO_VERSION "\n", 0, {}, false};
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
      if (!v) return mistake("--source needs real, sim, file:PATH or services such as yahoo");
      o.upstreams.clear();
      o.twelvedata_if_key = *v == "real";
      if (*v == "real") {
        o.upstreams = {"yahoo", "twelvedata"};
      } else if (*v != "sim" && !(v->rfind("file:", 0) == 0 && v->size() > 5)) {
        auto chain = parse_chain(*v);
        if (!chain) return mistake("--source: use real, sim, file:PATH, or yahoo and twelvedata (A,B), not " + *v);
        o.upstreams = *chain;
      }
      o.source = *v;
    } else if (name == "--stale-mark") {
      auto v = value();
      if (!v || (*v != "on" && *v != "off")) return mistake("--stale-mark needs on or off");
      o.stale_mark = *v == "on";
    } else if (name == "--change") {
      auto v = value();
      if (!v || (*v != "net" && *v != "percent")) return mistake("--change needs net or percent");
      o.percent_change = *v == "percent";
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
    } else if (name == "--idle-exit") {
      auto m = number_in(value(), 0, 10080);
      if (!m) return mistake("--idle-exit needs minutes from 0 (never) to 10080");
      o.idle_exit = std::chrono::milliseconds(std::llround(*m * 60000));
    } else if (name == "--cache") {
      auto s = number_in(value(), 1, 86400);
      if (!s) return mistake("--cache needs seconds from 1 to 86400");
      o.cache = std::chrono::seconds(std::llround(*s));
    } else if (name == "--first-wait") {
      auto s = number_in(value(), 0, 10);
      if (!s) return mistake("--first-wait needs seconds from 0 to 10");
      o.first_wait = std::chrono::milliseconds(std::llround(*s * 1000));
    } else if (name == "--state-file") {
      auto v = value();
      if (!v || v->empty()) return mistake("--state-file needs a path, or off");
      o.state_file = *v;
    } else if (name == "--upstream-timeout") {
      auto s = number_in(value(), 0.1, 600);
      if (!s) return mistake("--upstream-timeout needs seconds from 0.1 to 600");
      o.upstream_timeout = std::chrono::milliseconds(std::llround(*s * 1000));
    } else if (name == "--requests-per-second") {
      auto n = number_in(value(), 0.001, 10);
      if (!n) return mistake("--requests-per-second needs a number above 0, at most 10");
      o.requests_per_second = *n;
    } else if (name == "--twelvedata-credits") {
      auto n = number_in(value(), 1, 100000);
      if (!n) return mistake("--twelvedata-credits needs a number from 1 to 100000");
      o.twelvedata_credits = *n;
    } else if (name == "--twelvedata-daily-credits") {
      auto n = number_in(value(), 0, 100000000);
      if (!n) return mistake("--twelvedata-daily-credits needs a number, 0 for no limit");
      o.twelvedata_daily_credits = *n;
    } else if (name == "--yahoo-url" || name == "--twelvedata-url") {
      auto v = value();
      auto url = v ? parse_base_url(*v) : std::nullopt;
      if (!url) return mistake(name + " needs an http:// or https:// address");
      if (name == "--twelvedata-url" && url->rfind("https://", 0) != 0 && !is_loopback_url(*url))
        return mistake("--twelvedata-url: the key is sent over https only (or http to this machine)");
      (name == "--yahoo-url" ? o.yahoo_url : o.twelvedata_url) = *url;
    } else if (name == "--user-agent") {
      auto v = value();
      if (!v || v->empty() || v->find_first_of("\r\n") != std::string::npos)
        return mistake("--user-agent needs one line of text");
      o.user_agent = *v;
    } else if (name == "--key-file") {
      auto v = value();
      if (!v || v->empty()) return mistake("--key-file needs a path");
      o.key_file = *v;
    } else if (name == "--no-user-key" && flag()) {
      o.no_user_key = true;
    } else if (name == "--config") {
      auto v = value();
      if (!v || v->empty()) return mistake("--config needs a path");
      o.config = *v;
    } else if (name == "--key" || name == "--api-key") {
      return mistake(name + ": a key on the command line can be read by every user; put it in a file for --key-file");
    } else {
      return mistake("unknown option " + args[i], true);
    }
  }
  return {o, "", 0, {}, false};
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
