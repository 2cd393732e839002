#include "Options.h"

#include <cmath>
#include <cstdlib>

#include "Server.h"
#include "Sources.h"

namespace quoted {
namespace {

ParsedCommandLine mistake(const std::string& text, bool unknown = false) {
  return {std::nullopt, "zentavo-quoted: " + text + "\nTry 'zentavo-quoted --help'.\n", 2, text, unknown};
}

}  // namespace

std::string usage_text() {
  return "Usage: zentavo-quoted [OPTION]...\n"
         "Serves quote pages to the Zentavo ticker over HTTP.\n"
         "\n"
         "  --listen ADDR:PORT     address to listen on (default 127.0.0.1:47380);\n"
         "                         port 0 picks a free port; [::1]:PORT for IPv6\n"
         + sources_help() +
         "  --site-url URL         scheme and host of the arrow images' addresses\n"
         "                         (default none: the path /images/ alone, on\n"
         "                         whatever address a client reached the server by)\n"
         "  --allow CIDR,...       the clients served, as networks or addresses\n"
         "                         (default 127.0.0.0/8,::1: this machine alone,\n"
         "                         which is served on any of its addresses);\n"
         "                         others get pages that say they are not allowed\n"
         "  --max-connections N    connections served at once (default 16384, or\n"
         "                         what the descriptor limit holds)\n"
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
         "  --extended-hours on|off  while a listing's regular session is closed, its\n"
         "                         pre- or post-market trade, marked 'ext', with the\n"
         "                         change against the session's close (default off)\n"
         "  --currency mark|off|CODE  mark: a last sale not in the home currency ends\n"
         "                         in its code (71.62GBp); CODE (such as USD): prices\n"
         "                         and changes converted into CODE at the service's\n"
         "                         rate; off: neither (default mark)\n"
         "  --home-currency CODE   the currency shown without a code (default the\n"
         "                         locale's, else USD)\n"
         "\n"
         "Upstream services (" + service_names() + "):\n"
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
         + service_options_help() +
         "  --no-user-key          no key from a home directory (a server shared by\n"
         "                         the machine's users)\n"
         "  -h, --help             show this help and exit\n"
         "      --version          show the version and exit\n"
         "\n"
         "Once ready it prints \"listening on ADDR:PORT\" on standard output\n"
         "(started by systemd's socket: \"serving on the socket systemd handed over,\n"
         "ADDR:PORT\").\n"
         "SIGINT, SIGTERM and SIGHUP stop it.\n";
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
    // Noted for whose the option is, once it has been read.
    const size_t first = i;
    auto given = [&](const std::string& owner) {
      std::string text = args[first];
      for (size_t k = first + 1; k <= i; ++k) text += " " + args[k];
      o.given_for.emplace_back(owner, text);
    };

    if (name == "-h" || name == "--help") return {std::nullopt, usage_text(), 0, {}, false};
    if (name == "--version") return {std::nullopt, "zentavo-quoted " ZENTAVO_VERSION "\n", 0, {}, false};
    if ((name == "-q" || name == "--quiet") && flag()) {
      o.quiet = true;
    } else if (name == "--listen") {
      auto v = value();
      if (!v) return mistake("--listen needs ADDR:PORT");
      if (!parse_listen(*v)) return mistake("--listen: not an ADDR:PORT: " + *v);
      o.listen = *v;
    } else if (name == "--source") {
      std::string wrong;
      const auto choice = parse_source(value(), &wrong);
      if (!choice) return mistake(wrong);
      o.source = choice->source;
      o.upstreams = choice->upstreams;
      o.real = choice->real;
    } else if (name == "--stale-mark") {
      auto v = value();
      if (!v || (*v != "on" && *v != "off")) return mistake("--stale-mark needs on or off");
      o.stale_mark = *v == "on";
      given(kServicesOptions);
    } else if (name == "--change") {
      auto v = value();
      if (!v || (*v != "net" && *v != "percent")) return mistake("--change needs net or percent");
      o.percent_change = *v == "percent";
      given(kServicesOptions);
    } else if (name == "--extended-hours") {
      auto v = value();
      if (!v || (*v != "on" && *v != "off")) return mistake("--extended-hours needs on or off");
      o.extended_hours = *v == "on";
    } else if (name == "--currency") {
      auto v = value();
      if (v && *v == "mark") {
        o.currency.show = CurrencyShow::kMark;
      } else if (v && *v == "off") {
        o.currency.show = CurrencyShow::kOff;
      } else if (v && is_major_code(*v)) {
        o.currency.show = CurrencyShow::kConvert;
        o.currency.into = *v;
      } else {
        return mistake("--currency needs mark, off or a currency's code such as USD");
      }
    } else if (name == "--home-currency") {
      auto v = value();
      if (!v || !is_major_code(*v)) return mistake("--home-currency needs a currency's code such as EUR");
      o.home_currency = *v;
    } else if (name == "--site-url") {
      auto v = value();
      if (!v) return mistake("--site-url needs a URL");
      std::string url = *v;
      while (!url.empty() && url.back() == '/') url.pop_back();
      const size_t scheme = url.find("://");
      if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= url.size())
        return mistake("--site-url: not a scheme://host URL: " + *v);
      o.site_url = url;
    } else if (name == "--allow") {
      auto v = value();
      if (!v) return mistake("--allow needs networks such as 192.168.1.0/24,::1");
      std::string why;
      auto list = AllowList::Parse(*v, &why);
      if (!list) return mistake("--allow: " + why);
      o.allow = std::move(*list);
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
      given(kServicesOptions);
    } else if (name == "--first-wait") {
      auto s = number_in(value(), 0, 10);
      if (!s) return mistake("--first-wait needs seconds from 0 to 10");
      o.first_wait = std::chrono::milliseconds(std::llround(*s * 1000));
      given(kServicesOptions);
    } else if (name == "--state-file") {
      auto v = value();
      if (!v || v->empty()) return mistake("--state-file needs a path, or off");
      o.state_file = *v;
      given(kServicesOptions);
    } else if (name == "--upstream-timeout") {
      auto s = number_in(value(), 0.1, 600);
      if (!s) return mistake("--upstream-timeout needs seconds from 0.1 to 600");
      o.upstream_timeout = std::chrono::milliseconds(std::llround(*s * 1000));
      given(kServicesOptions);
    } else if (name == "--requests-per-second") {
      auto n = number_in(value(), 0.001, 10);
      if (!n) return mistake("--requests-per-second needs a number above 0, at most 10");
      o.requests_per_second = *n;
      given(kServicesOptions);
    } else if (name == "--no-user-key" && flag()) {
      o.no_user_key = true;
      given(kServicesOptions);
    } else if (name == "--config") {
      auto v = value();
      if (!v || v->empty()) return mistake("--config needs a path");
      o.config = *v;
    } else if (name == "--key" || name == "--api-key") {
      return mistake(name + ": a key on the command line can be read by every user; put it in a file for --key-file");
    } else if (auto own = find_source_option(name); own && !(own->option->flag && inline_value)) {
      // An option of one source's own (SourceKind.h).
      const std::string wrong =
          own->option->read(o.source_settings.at(own->kind->name), own->option->flag ? std::nullopt : value());
      if (!wrong.empty()) return mistake(wrong);
      given(own->kind->name);
    } else {
      return mistake("unknown option " + args[i], true);
    }
  }
  return {o, "", 0, {}, false};
}

}  // namespace quoted
