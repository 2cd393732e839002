#include "Service.h"

#include <algorithm>

#include "Images.h"
#include "LastSale.h"
#include "Target.h"

namespace quoted {

namespace {

// The arrows change only with the program.
constexpr long long kImagesKept = 86400;

// When a quote's page last changed: with the quote (its fetch, or the
// market's time for a source that fetches nothing), or when it turned
// stale. A quote kept from an earlier run turns stale at a moment the page
// does not know: then now, so that no If-Modified-Since passes it wrongly.
std::time_t page_changed(const Quote& q, std::time_t now) {
  const std::time_t changed = q.fetched ? q.fetched : q.when;
  if (!q.stale) return changed;
  return q.failed_at ? std::max(changed, q.failed_at) : now;
}

}  // namespace

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

Reply error_reply(int status, std::string_view detail) {
  return {status, "text/html; charset=utf-8", error_page(status, reason_phrase(status), detail), {}};
}

Reply Service::NotAllowed(std::string_view method, std::string_view target_text) const {
  const auto target = parse_target(target_text);
  const auto symbol = target && target->path == "/quote.dll" ? target->First("symbol") : std::nullopt;
  if ((method != "GET" && method != "HEAD") || !symbol ||
      std::any_of(symbol->begin(), symbol->end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return error_reply(403, reason_text(Reason::kNotAllowed).sentence);
  Reply r{200, "text/html; charset=utf-8", {}, *symbol};
  r.body = reason_page(*symbol, {Reason::kNotAllowed, "Its administrator lets other addresses in with --allow."},
                       fSettings);
  return r;
}

Reply Service::Handle(std::string_view method, std::string_view target_text, std::time_t now, std::string* wait_for) {
  if (method != "GET" && method != "HEAD") return error_reply(405, "Only GET and HEAD are served.");
  auto target = parse_target(target_text);
  if (!target) return error_reply(400, "The request target is not a valid path.");

  if (target->path == "/quote.dll") {
    auto symbol = target->First("symbol");
    if (!symbol) return error_reply(400, "The request names no symbol.");
    // No symbol holds a control character, and HTML has no form for most
    // of them (not even as a character reference): such a request is
    // refused rather than answered with a page that carries them.
    if (std::any_of(symbol->begin(), symbol->end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
      Reply r = error_reply(400, "The symbol holds control characters.");
      r.symbol = *symbol;
      return r;
    }
    Reply r{200, "text/html; charset=utf-8", {}, *symbol};
    if (auto q = fSource.Lookup(*symbol, now)) {
      r.body = quote_page(*q, fSettings);
      r.modified = page_changed(*q, now);
    } else if (wait_for && fFirstWait.count() > 0) {
      *wait_for = *symbol;
      return r;
    } else {
      r.body = reason_page(*symbol, fSource.Missing(*symbol), fSettings);
    }
    r.max_age = std::max<long long>(0, fSource.FreshUntil(*symbol, now) - now);
    return r;
  }
  if (target->path == "/images/nc_down.gif" || target->path == "/images/nc_up.gif") {
    const bool down = target->path == "/images/nc_down.gif";
    Reply r{200, "image/gif", std::string(down ? down_arrow_gif() : up_arrow_gif()), {}};
    r.max_age = kImagesKept;
    return r;
  }
  if (target->path == "/" || target->path == "/index.html") {
    Reply r{200, "text/html; charset=utf-8", front_page(fSettings), {}};
    r.max_age = 0;
    return r;
  }
  return error_reply(404, "There is nothing at this address.");
}

}  // namespace quoted
