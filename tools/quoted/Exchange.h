// One connection's request and answer, apart from the socket: the bytes the
// client sends go in as they come, and out come the bytes to write back and
// how to close. The server drives one per connection; the fuzz target and
// the tests drive it with bytes of their own through serve_bytes().
//
// Limits: a request line over 8 KiB gets a 414, a head over 16 KiB a 431,
// a body over 8 KiB a 413, anything unparsable (a bare line feed included)
// a 400. A request ends with its head or its declared body; a client that
// closes or resets before that is not answered. The same bytes get the same
// answer however they are cut into reads.
#pragma once
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Response.h"
#include "Service.h"

namespace quoted {

struct Outcome {
  std::string bytes;          // to write; empty when nobody is to be answered
  bool unread = false;        // the request was not read to its end: close gracefully
  // For the log.
  std::string request_line;   // as it came, or rebuilt from the parsed request
  int status = 0;             // 0: not answered
  size_t body_size = 0;
  std::string symbol;         // the symbol asked for
  bool silent = false;        // not answered, and nothing had come: nothing to log
  // Not answered yet: the page waits for this symbol's first quote (see
  // Service); Resume() answers.
  std::string wait_for;
};

class Exchange {
 public:
  static constexpr size_t kLineLimit = 8192;   // request line
  static constexpr size_t kHeadLimit = 16384;  // request line and header fields
  static constexpr size_t kBodyLimit = 8192;

  // clock: the time of the quotes, asked once the request is whole; the
  // wall clock when empty. may_wait: the page for a symbol whose first
  // quote is on its way may wait for it (the server's sessions; the
  // fuzz targets and serve_bytes answer at once). allowed: the client is
  // one the server serves; otherwise every request gets what
  // Service::NotAllowed gives.
  Exchange(Service& service, std::function<std::time_t()> clock, bool may_wait = false, bool allowed = true);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Room for up to n bytes to receive into; then Commit() the count received.
  std::span<char> Space(size_t n);
  // True once the outcome is known (and from then on).
  bool Commit(size_t n);
  bool Put(std::string_view bytes);  // Space, copy, Commit
  // The client closed its side, or the connection broke.
  void End();
  // Answers a request that waits (Result().wait_for), with what is known now.
  void Resume();

  bool Done() const { return fDone; }
  const Outcome& Result() const { return fOutcome; }
  // The request line, or as much of it as has come (for the log).
  std::string LineSoFar() const;

 private:
  struct Parsing;
  enum class Head { kCutShort, kWhole, kTooLong, kBareLineFeed };
  Head HeadState();
  bool Parse();
  void Finish(int status_from_error, const char* detail);
  void Answer(Reply reply, std::string request_line, unsigned version, bool head_only, std::time_t now,
              const Conditions& conditions = {});
  std::time_t Now() const;

  Service& fService;
  std::function<std::time_t()> fClock;
  bool fMayWait = false;
  bool fAllowed = true;
  struct Waiting {
    std::string method, target, line;
    unsigned version = 10;
    Conditions conditions;
  };
  std::optional<Waiting> fWaiting;
  std::unique_ptr<Parsing> fParsing;
  bool fLineSeen = false, fDone = false;
  size_t fScanned = 0;  // bytes looked through for the end of the head
  size_t fHeadEnd = 0;  // where it ends, once it has all come
  std::string fFirstLine;  // the request line as it came, cut for the log
  Outcome fOutcome;
};

// What the server writes to a client that sends these chunks one after
// another and then, when `close`, ends its side.
Outcome serve_bytes(Service& service, const std::vector<std::string_view>& chunks, bool close, std::time_t now);

}  // namespace quoted
