#include "Exchange.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <algorithm>

#include "LogText.h"
#include "Response.h"

namespace quoted {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct Exchange::Parsing {
  beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
};

Exchange::Exchange(Service& service, std::function<std::time_t()> clock, bool may_wait, bool allowed)
    : fService(service),
      fClock(std::move(clock)),
      fMayWait(may_wait && allowed),
      fAllowed(allowed),
      fParsing(std::make_unique<Parsing>()) {
  fParsing->parser.header_limit(kHeadLimit);
  fParsing->parser.body_limit(kBodyLimit);
  // Not eager: given the head, the parser stops at its end; the body is
  // given afterwards.
  fParsing->parser.eager(false);
}

Exchange::~Exchange() = default;

std::span<char> Exchange::Space(size_t n) {
  const auto space = fParsing->buffer.prepare(n);
  return {static_cast<char*>(space.data()), space.size()};
}

bool Exchange::Commit(size_t n) {
  if (fDone) return true;
  fParsing->buffer.commit(n);
  return Parse();
}

bool Exchange::Put(std::string_view bytes) {
  if (fDone) return true;
  const std::span<char> space = Space(bytes.size());
  std::copy(bytes.begin(), bytes.end(), space.begin());
  return Commit(bytes.size());
}

std::string Exchange::LineSoFar() const {
  if (fLineSeen) return fFirstLine;
  const auto data = fParsing->buffer.data();
  const std::string_view text(static_cast<const char*>(data.data()), data.size());
  return std::string(text.substr(0, std::min(text.find_first_of("\r\n"), kLoggedText + 1)));
}

// The parser gets the head only once it is whole, and then the head alone.
// Given a head in pieces, the parser takes some of its fields, then
// measures its limit from where it stands; given a head cut short (or one
// whose last line is too short to judge), it waits for more or judges what
// it has depending on where the bytes broke. Given the whole head by
// itself, it answers the same bytes the same however they came. A bare
// line feed, which it never takes, is refused at once.
Exchange::Head Exchange::HeadState() {
  const auto data = fParsing->buffer.data();
  const std::string_view text(static_cast<const char*>(data.data()), std::min(data.size(), kHeadLimit));
  for (size_t at; (at = text.find('\n', fScanned)) != std::string_view::npos; fScanned = at + 1) {
    if (at == 0 || text[at - 1] != '\r') return Head::kBareLineFeed;
    if (at >= 3 && text.substr(at - 3, 4) == "\r\n\r\n") {
      fHeadEnd = at + 1;
      return Head::kWhole;
    }
  }
  fScanned = text.size();
  return data.size() >= kHeadLimit ? Head::kTooLong : Head::kCutShort;
}

// The request line is measured before the parser sees it, since the parser
// drops it once it is complete.
bool Exchange::Parse() {
  auto& buffer = fParsing->buffer;
  auto& parser = fParsing->parser;
  if (!fLineSeen) {
    const std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
    const size_t eol = data.find('\n');
    if (eol == std::string_view::npos && data.size() <= kLineLimit + 1) return false;
    std::string_view line = data.substr(0, eol);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fLineSeen = true;
    fFirstLine = std::string(line.substr(0, kLoggedText + 1));
    if (eol == std::string_view::npos || line.size() > kLineLimit) {
      Finish(414, "The request line is too long.");
      return true;
    }
  }
  beast::error_code ec;
  if (!parser.is_header_done()) {
    switch (HeadState()) {
      case Head::kCutShort:
        return false;
      case Head::kTooLong:
        Finish(431, "The request head is too long.");
        return true;
      case Head::kBareLineFeed:
        Finish(400, "The request is not HTTP/1.x.");
        return true;
      case Head::kWhole:
        break;
    }
    const size_t used = parser.put(asio::buffer(buffer.data().data(), fHeadEnd), ec);
    buffer.consume(used);
    if (!ec && !parser.is_header_done()) ec = http::error::bad_line_ending;  // a head it cannot end
    if (ec == http::error::need_more) ec = http::error::bad_line_ending;
  }
  while (!ec && buffer.size() > 0 && !parser.is_done()) {
    const size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more) {
      ec = {};
      break;
    }
    if (ec || used == 0) break;
  }
  if (!ec && !parser.is_done()) return false;
  if (ec == http::error::header_limit) {
    Finish(431, "The request head is too long.");
  } else if (ec == http::error::body_limit) {
    Finish(413, "The request body is too long.");
  } else if (ec) {
    Finish(400, "The request is not HTTP/1.x.");
  } else {
    const auto& req = parser.get();
    const unsigned version = req.version();
    if (version != 10 && version != 11) {
      Finish(400, "The request is not HTTP/1.0 or HTTP/1.1.");
    } else {
      const std::string_view method = req.method_string(), target = req.target();
      std::string line = std::string(method) + " " + std::string(target) + (version == 10 ? " HTTP/1.0" : " HTTP/1.1");
      Conditions conditions{std::string(req[http::field::if_none_match]),
                            std::string(req[http::field::if_modified_since])};
      std::string wait_for;
      const std::time_t now = Now();
      Reply reply = fAllowed ? fService.Handle(method, target, now, fMayWait ? &wait_for : nullptr)
                             : fService.NotAllowed(method, target);
      if (!wait_for.empty()) {
        fWaiting = Waiting{std::string(method), std::string(target), std::move(line), version, std::move(conditions)};
        fDone = true;
        fOutcome.wait_for = std::move(wait_for);
        return true;
      }
      Answer(std::move(reply), std::move(line), version, method == "HEAD", now, conditions);
    }
  }
  return true;
}

// A request that cannot be served, answered as an HTTP/1.0 one.
void Exchange::Finish(int status, const char* detail) {
  Answer(error_reply(status, detail), fFirstLine, 10, false, Now());
  fOutcome.unread = true;
}

std::time_t Exchange::Now() const { return fClock ? fClock() : std::time(nullptr); }

void Exchange::Answer(Reply reply, std::string request_line, unsigned version, bool head_only, std::time_t now,
                      const Conditions& conditions) {
  const bool unchanged = not_modified(reply, conditions, now);
  fDone = true;
  fOutcome.request_line = std::move(request_line);
  fOutcome.status = unchanged ? 304 : reply.status;
  fOutcome.body_size = unchanged ? 0 : reply.body.size();
  fOutcome.bytes = response_bytes(reply, version, head_only, now, unchanged);
  fOutcome.symbol = std::move(reply.symbol);
}

// A request ends with its head or its declared body (requests have no body
// that the close of the connection ends), so whatever stands unfinished at
// the close is a partial request, and the parser is not asked.
void Exchange::End() {
  if (fDone) return;
  fDone = true;
  fOutcome.request_line = LineSoFar();
  fOutcome.silent = !fLineSeen && fParsing->buffer.size() == 0;
}

void Exchange::Resume() {
  if (!fWaiting) return;
  Waiting w = std::move(*fWaiting);
  fWaiting.reset();
  fOutcome.wait_for.clear();
  const std::time_t now = Now();
  Answer(fService.Handle(w.method, w.target, now), std::move(w.line), w.version, w.method == "HEAD", now,
         w.conditions);
}

Outcome serve_bytes(Service& service, const std::vector<std::string_view>& chunks, bool close, std::time_t now) {
  Exchange exchange(service, [now] { return now; });
  for (std::string_view chunk : chunks)
    if (exchange.Put(chunk)) break;
  if (close) exchange.End();
  return exchange.Result();
}

}  // namespace quoted
