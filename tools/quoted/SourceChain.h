// Quotes from upstream market-data services, as a QuoteSource: a cache per
// symbol in front of one UpstreamWorker per service, tried in the order
// given until one has a quote for the symbol.
//
// Lookup never waits for the network. It answers from the cache at once
// and, when the symbol's quote is older than the cache period (or there is
// none, and none was tried within the period), sends the symbol to the
// first service; a failure there sends it on to the next. A quote that
// could not be renewed is still served, marked stale, with the time the
// failing began; a symbol without any good quote gets no quote (the page
// without labels) and a note on why.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Clock.h"
#include "Quote.h"
#include "StateFile.h"
#include "UpstreamWorker.h"

namespace quoted {

struct ChainSettings {
  std::chrono::seconds cache{60};
  // Kept in the cache; when it is full, symbols asked for once go first,
  // the longest unasked first.
  size_t max_symbols = 5000;
  std::chrono::milliseconds min_interval{500};  // between two requests to one service
  HttpLimits http;
  // Where the quotes and the symbols asked for are kept across restarts
  // (see StateFile.h: one server a file, and never over what is not a
  // state file); empty for nowhere. Written at most every save_every while
  // quotes come, and at the stop.
  std::string state_file;
  std::chrono::seconds save_every{30};
  // A symbol asked for once that nobody asks for again within this long is
  // dropped before it is asked for (0: twice the cache period).
  std::chrono::seconds forget{0};
};

class SourceChain : public QuoteSource {
 public:
  using Log = std::function<void(const std::string&)>;

  SourceChain(std::vector<std::unique_ptr<Upstream>> services, const Clock& clock, ChainSettings settings, Log log);
  ~SourceChain() override;

  std::optional<Quote> Lookup(std::string_view symbol, std::time_t now) override;
  std::string Describe() const override;
  NoQuote Missing(std::string_view symbol) override;
  bool Await(std::string_view symbol, std::chrono::milliseconds within, std::function<void()> ready) override;
  // A quote until it is due to be renewed; nothing while a fetch is under
  // way (its answer may come at any moment); a failure until the symbol is
  // tried again, or a resting service is.
  std::time_t FreshUntil(std::string_view symbol, std::time_t now) override;
  // The pair's quote at the service that gave `of`, asked for like any
  // symbol: one rate a pair a cache period.
  std::optional<Rate> RateFor(const Quote& of, const std::string& from, const std::string& to,
                              std::time_t now) override;

  // Stops every worker at once and keeps the state; Lookup goes on
  // answering from the cache.
  void Stop();
  // Writes the state file now (when there is one); false when it cannot.
  bool Save();
  // Why the state file named is not read or not kept (another server
  // keeps it, it is not a state file), for the server to tell once it has
  // its address as it starts; empty when it is.
  std::string StateNote() const { return fState ? fState->Note() : std::string(); }

  // For tests and benchmarks: make the workers look at the clock again,
  // wait until none has anything to do now, count requests per service.
  void Kick();
  bool WaitSettled(std::chrono::milliseconds timeout);
  size_t Requests(size_t service) const { return fWorkers.at(service)->Requests(); }

 private:
  struct Entry {
    std::optional<Quote> good;
    Clock::time_point next_try{};  // no fetch before then
    Clock::time_point asked{};
    uint8_t asks = 0;              // by clients in this run, counted up to 2
    bool kept = false;             // from the state file: asked for again in an earlier run
    bool busy = false;             // with one of the services
    size_t at = 0;                 // ... which one
    bool tried = false;            // asked for before
    bool loaded = false;           // the quote is from the state file, not renewed since
    std::vector<std::function<void()>> waiters;  // pages waiting for the first fetch
    Clock::time_point volume_at{}; // when the volume shown was read
    bool failed = false;           // the last fetch failed
    std::time_t failed_at = 0;     // when the failing began
    std::string problems;          // of the fetch under way or the last one
    // The strip's reason for no quote: of the last fetch that ended
    // without one, and what the fetch under way has met so far.
    std::optional<Reason> reason, round;
  };

  // again: asked for more than once (see UpstreamWorker::Want).
  void Send(const std::string& symbol, size_t from, bool first, bool again);
  void Merge(Entry& e, Quote q);  // under fMutex
  void Done(size_t service, const std::string& symbol, SymbolResult result);
  void Fail(const std::string& symbol);
  // Takes the waiters of an entry whose fetch has ended, to be called
  // without the lock. Under fMutex.
  static std::vector<std::function<void()>> Ended(Entry& e);
  void Call(std::vector<std::function<void()>> waiters);
  void SaveWhenDue();
  // The symbol's entry, made when there is none; a full cache makes room,
  // adding the symbols whose fetch is to be called off to *forget, to be
  // told to their services without the lock. Under fMutex.
  Entry* Place(const std::string& symbol, std::vector<std::pair<size_t, std::string>>* forget);
  // Worth keeping across a restart: asked for again, now or before.
  bool Wanted(const Entry& e) const { return e.asks >= 2 || (e.kept && (e.asks >= 1 || !fAskedAny)); }

  const Clock& fClock;
  ChainSettings fSettings;
  std::string fTitles;
  Log fLog;
  mutable std::mutex fMutex;
  std::unordered_map<std::string, Entry> fEntries;
  std::vector<std::function<void()>> fOrphans;  // waiters of entries made room for
  Clock::time_point fSavedAt{};
  bool fChanged = false;  // since the last save
  bool fAskedAny = false; // a client has asked for something in this run
  std::mutex fSaving;     // one write of the state file at a time
  std::unique_ptr<StateKeeper> fState;  // none when no state file is named
  std::vector<std::unique_ptr<UpstreamWorker>> fWorkers;  // last: they call back into the above
};

}  // namespace quoted
