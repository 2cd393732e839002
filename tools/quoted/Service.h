// What the server answers, apart from the socket work: one request's
// method and target in, status, type and body out.
//
//   GET /quote.dll?...&symbol=SYM&...  the quote page of the first symbol
//   GET /images/nc_down.gif, nc_up.gif the arrows
//   GET /                               a front page with a form
// HEAD is answered like GET, without the body. A request without a symbol
// parameter is a 400, and so is a symbol with a control character (NUL to
// 0x1F, DEL); a symbol without a quote gets, status 200, a page whose
// last sale is the reason (see LastSale.h), which the strip shows. Quote
// pages may be kept by a cache as long as the source says they stay as
// they are (none longer than a failing service's next try), the arrows
// for a day, the front page not without asking again; error pages not at
// all.
#pragma once
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuotePage.h"
#include "Quote.h"

namespace quoted {

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string symbol;  // the symbol asked for, for the log (as it came: the log escapes it)
  // For caches (see Response.h): the seconds the page stays as it is, none
  // for a page no cache is to keep; when it last changed, 0 when unknown.
  std::optional<long long> max_age = std::nullopt;
  std::time_t modified = 0;
};

class Service {
 public:
  Service(QuoteSource& source, PageSettings settings) : fSource(source), fSettings(std::move(settings)) {}

  // With wait_for, a symbol without a quote may wait for it (when the
  // service waits at all): then *wait_for is the symbol, and the Reply
  // means nothing yet; ask again once Await has called back or its bound
  // has passed, without wait_for.
  Reply Handle(std::string_view method, std::string_view target, std::time_t now, std::string* wait_for = nullptr);
  // What a client that is not allowed gets: for a quote, the page whose
  // last sale says so (the strip shows it), for anything else a 403;
  // neither for a cache to keep.
  Reply NotAllowed(std::string_view method, std::string_view target) const;

  // How long a page waits for a symbol's first quote (0: never): a few
  // seconds, well inside the time the ticker waits for an answer.
  std::chrono::milliseconds FirstWait() const { return fFirstWait; }
  void SetFirstWait(std::chrono::milliseconds wait) { fFirstWait = wait; }
  // See QuoteSource::Await.
  bool Await(const std::string& symbol, std::function<void()> ready) {
    return fSource.Await(symbol, fFirstWait, std::move(ready));
  }

  const PageSettings& Settings() const { return fSettings; }
  // The site the arrow images are addressed under (see PageSettings).
  void SetSiteUrl(std::string url) { fSettings.site_url = std::move(url); }

 private:
  QuoteSource& fSource;
  PageSettings fSettings;
  std::chrono::milliseconds fFirstWait{0};
};

// "Bad Request" for 400 and so on.
std::string_view reason_phrase(int status);

// A reply carrying a short HTML error page.
Reply error_reply(int status, std::string_view detail);

}  // namespace quoted
