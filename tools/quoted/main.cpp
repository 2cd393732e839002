// zentavo-quoted: the quote server the ticker reads by default. Start
// reading at Service.h (what is answered) and Server.h (how).
#include <signal.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "FileSource.h"
#include "Options.h"
#include "Server.h"
#include "Service.h"
#include "SimSource.h"

using namespace quoted;

int main(int argc, char** argv) {
  const auto parsed = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fputs(parsed.text.c_str(), parsed.exit_status == 0 ? stdout : stderr);
    return parsed.exit_status;
  }
  const Options& o = *parsed.options;
  signal(SIGPIPE, SIG_IGN);

  try {
    std::unique_ptr<QuoteSource> source;
    if (o.source == "sim")
      source = std::make_unique<SimSource>(o.fractions ? PriceStyle::kFraction : PriceStyle::kDecimal);
    else
      source = std::make_unique<FileSource>(o.source.substr(5));

    Service service(*source, {"", source->Describe()});
    ServerOptions so;
    so.listen = o.listen;
    so.max_connections = o.max_connections;
    so.timeout = o.timeout;
    if (!o.quiet) so.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    Server server(service, so);
    server.StopOnSignals();
    const std::string bound = server.Listen();
    const int port = std::stoi(bound.substr(bound.rfind(':') + 1));
    service.SetSiteUrl(o.site_url ? *o.site_url : default_site_url(o.listen, port));

    if (!o.quiet)
      std::fprintf(stderr, "zentavo-quoted: %s, images at %s/images/\n", source->Describe().c_str(),
                   service.Settings().site_url.c_str());
    std::printf("listening on %s\n", bound.c_str());
    std::fflush(stdout);
    server.Run();
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "zentavo-quoted: %s\n", e.what());
    return 1;
  }
  return 0;
}
