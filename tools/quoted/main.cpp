// zentavo-quoted: the quote server the ticker reads by default. Start
// reading at Service.h (what is answered) and Server.h (how).
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "Currency.h"
#include "Descriptors.h"
#include "LogQueue.h"
#include "LogText.h"
#include "Options.h"
#include "Server.h"
#include "ServerSettings.h"
#include "Service.h"
#include "SourceFromOptions.h"
#include "StartFailure.h"

using namespace quoted;

namespace {

std::string idle_text(std::chrono::milliseconds idle) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(idle.count()) / 60000.0);
  return std::string(text) + (idle == std::chrono::minutes(1) ? " minute" : " minutes");
}

// The command line, after the settings file's options (so it wins).
ParsedCommandLine options_of(const std::vector<std::string>& args) {
  ParsedCommandLine parsed = parse_command_line(args);
  if (!parsed.options) return parsed;
  std::string path;
  if (parsed.options->config) {
    path = *parsed.options->config;
  } else {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) path = settings_file_for(exe.parent_path().string());
  }
  if (path.empty()) return parsed;
  SettingsArgs file = read_server_settings(path, parsed.options->config.has_value());
  if (file.error) return {std::nullopt, "zentavo-quoted: " + *file.error + "\n", file.unreadable ? 1 : 2, *file.error, false};
  if (file.args.empty()) return parsed;
  file.args.insert(file.args.end(), args.begin(), args.end());
  return parse_command_line(file.args);
}

}  // namespace

int main(int argc, char** argv) {
  // Started by systemd's socket: serve on what it hands over (the first
  // socket; a unit gives one) instead of binding.
  const int handed = sd_listen_fds(1);
  for (int extra = 1; extra < handed; ++extra) ::close(SD_LISTEN_FDS_START + extra);
  const auto parsed = options_of(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options && (parsed.exit_status == 0 || handed <= 0)) {
    std::fputs(parsed.text.c_str(), parsed.exit_status == 0 ? stdout : stderr);
    return parsed.exit_status;
  }
  signal(SIGPIPE, SIG_IGN);
  // Standard error from here on: written by a thread of its own, so that a
  // log nobody reads holds up neither the requests nor the stop.
  LogQueue log(STDERR_FILENO);
  auto push = [&log](const std::string& line) { log.Push(line); };
  // On systemd's socket a start that fails leaves the socket to the next
  // server, after pages that say why (see StartFailure.h).
  if (!parsed.options)
    return serve_start_failure(SD_LISTEN_FDS_START, parsed.mistake, kStartFailureServing, push);
  const Options& o = *parsed.options;
  bool socket_taken = false;  // by the server, which closes it

  try {
    SystemClock clock;
    std::unique_ptr<QuoteSource> source;
    std::vector<std::string> notes;
    // What the services say, and the symbols they were asked for, are
    // escaped like the rest of the log.
    source = make_quote_source(
        o, clock, [&log](const std::string& line) { log.Push("zentavo-quoted: " + log_escape(line)); }, notes);

    PageSettings pages;
    pages.source = source->Describe();
    pages.stale_mark = o.stale_mark;
    pages.percent_change = o.percent_change;
    pages.currency = o.currency;
    pages.currency.home = o.home_currency.value_or(locale_currency());
    Service service(*source, pages);
    if (!o.upstreams.empty()) service.SetFirstWait(o.first_wait);
    ServerOptions so;
    so.listen = o.listen;
    so.idle_exit = o.idle_exit;
    if (handed < 0) throw std::runtime_error(std::string("cannot take the sockets systemd hands over: ") + std::strerror(-handed));
    if (handed > 0) so.listen_fd = SD_LISTEN_FDS_START;
    // Every connection takes a descriptor, a refused one too while it
    // gets its 503.
    const size_t descriptors = raise_descriptor_limit();
    const size_t room = connections_within(descriptors);
    so.max_connections = o.max_connections.value_or(std::min(kDefaultMaxConnections, room));
    if (so.max_connections > room)
      notes.push_back("--max-connections " + std::to_string(so.max_connections) + " needs about " +
                      std::to_string(descriptors_for(so.max_connections)) + " descriptors, and the limit is " +
                      std::to_string(descriptors) + ": beyond about " + std::to_string(room) +
                      " connections new ones wait until others end");
    else if (!o.max_connections && so.max_connections < kDefaultMaxConnections)
      notes.push_back("serving up to " + std::to_string(so.max_connections) + " connections at once (the limit of " +
                      std::to_string(descriptors) + " descriptors holds no more; ulimit -n or LimitNOFILE= raise it)");
    so.timeout = o.timeout;
    so.allow = o.allow;
    if (!o.quiet) so.log = [&log](const std::string& line) { log.Push(line); };
    so.notice = [&log](const std::string& line) { log.Push("zentavo-quoted: " + line); };
    socket_taken = true;
    Server server(service, so);
    server.StopOnSignals();
    const std::string bound = server.Listen();
    // Without a site the arrows' addresses are the path alone, which every
    // browser and the ticker's default take alike whatever address names
    // the server: it cannot know that address (a ticker's request has no
    // Host line, and a socket may be bound to every address at once).
    if (o.site_url) service.SetSiteUrl(*o.site_url);
    if (handed > 1) notes.push_back("systemd handed over " + std::to_string(handed) + " sockets; the first is served");
    const bool on_loopback = bound.rfind("127.", 0) == 0 || bound.rfind("[::1]:", 0) == 0;
    if (!on_loopback && o.allow.Describe() == AllowList::Loopback().Describe())
      notes.push_back("listening on " + bound + ", and only this machine's own clients are allowed: --allow names "
                      "the networks of the others");

    // Quiet or not: what is served, a simulated market above all, is said
    // where the server starts.
    for (const auto& note : notes) log.Push("zentavo-quoted: " + log_escape(note));
    log.Push("zentavo-quoted: " + source->Describe() + "; images at " +
             (o.site_url ? *o.site_url + "/images/" : std::string("/images/ of any address the server is reached by")) +
             "; clients allowed: " + o.allow.Describe());
    // The line that says the server is ready, and where: the journal's
    // first under socket activation, which binds nothing itself.
    if (handed > 0)
      std::printf("serving on the socket systemd handed over, %s\n", bound.c_str());
    else
      std::printf("listening on %s\n", bound.c_str());
    std::fflush(stdout);
    server.Run();
    if (server.StoppedIdle())
      log.Push("zentavo-quoted: no request for " + idle_text(o.idle_exit) + ": stopping until the next is asked for");
  } catch (const std::runtime_error& e) {
    if (handed > 0 && !socket_taken)
      return serve_start_failure(SD_LISTEN_FDS_START, e.what(), kStartFailureServing, push);
    log.Push(std::string("zentavo-quoted: ") + e.what());
    return 1;
  }
  return 0;
}
