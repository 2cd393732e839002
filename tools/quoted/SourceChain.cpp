#include "SourceChain.h"

#include <algorithm>

#include "QuotePage.h"
#include "Reading.h"
#include "StateFile.h"
#include "SimSource.h"

namespace quoted {
namespace {

// A volume read with an earlier request stands in for a batch answer
// without one for so long; after that it is not shown.
constexpr std::chrono::minutes kVolumeKept{30};

// What the services are asked for: the simulated market's symbols, and
// '&' (M&M.NS) and ':' (Twelve Data's VOD:LSE).
bool upstream_symbol(std::string_view symbol) {
  std::string plain(symbol);
  for (char& c : plain)
    if (c == '&' || c == ':') c = '.';
  return SimSource::IsValidSymbol(plain);
}

void note_reason(std::optional<Reason>& round, Reason r) { round = round ? stronger_reason(*round, r) : r; }

}  // namespace

SourceChain::SourceChain(std::vector<std::unique_ptr<Upstream>> services, const Clock& clock,
                         ChainSettings settings, Log log)
    : fClock(clock), fSettings(settings), fLog(log) {
  // What an earlier run knew: served at once, renewed right away.
  std::vector<std::string> renew;
  if (!fSettings.state_file.empty()) {
    fState = std::make_unique<StateKeeper>(fSettings.state_file, fSettings.max_symbols);
    for (auto& saved : fState->TakeLoaded()) {
      Entry& e = fEntries[saved.symbol];
      e.tried = true;
      e.busy = true;
      renew.push_back(saved.symbol);
      if (!saved.reading) continue;
      Quote q = quote_of(saved.symbol, *saved.reading);
      q.origin = saved.origin;
      q.fetched = saved.fetched;
      e.good = std::move(q);
      e.loaded = true;
      e.volume_at = clock.Now();
    }
    fSavedAt = clock.Now();
  }
  for (size_t i = 0; i < services.size(); ++i) {
    fTitles += (i == 0 ? "" : i + 1 == services.size() ? " then " : ", ") + services[i]->Title();
    UpstreamLimits limits = services[i]->Limits();
    limits.min_interval = settings.min_interval;
    fWorkers.push_back(std::make_unique<UpstreamWorker>(
        std::move(services[i]), limits, clock, settings.http,
        [this, i](const std::string& symbol, SymbolResult r) { Done(i, symbol, std::move(r)); }, log));
  }
  for (const auto& symbol : renew) Send(symbol, 0, false);
}

SourceChain::~SourceChain() { Stop(); }

void SourceChain::Stop() {
  // Interrupt all first, then wait for each: every request ends at the
  // same time, so stopping takes one request's ending, not one per service.
  for (auto& w : fWorkers) w->Interrupt();
  for (auto& w : fWorkers) w->Stop();
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard<std::mutex> g(fMutex);
    for (auto& [symbol, e] : fEntries)
      for (auto& f : Ended(e)) waiting.push_back(std::move(f));
  }
  Call(std::move(waiting));
  bool changed;
  {
    std::lock_guard<std::mutex> g(fMutex);
    changed = fChanged;
  }
  if (changed) Save();
}

std::vector<std::function<void()>> SourceChain::Ended(Entry& e) {
  std::vector<std::function<void()>> out;
  out.swap(e.waiters);
  return out;
}

void SourceChain::Call(std::vector<std::function<void()>> waiters) {
  for (auto& f : waiters) f();
}

bool SourceChain::Save() {
  if (!fState) return true;
  std::lock_guard<std::mutex> saving(fSaving);
  if (!fState->Kept()) return true;
  std::vector<SavedSymbol> symbols;
  {
    std::lock_guard<std::mutex> g(fMutex);
    for (const auto& [symbol, e] : fEntries) {
      SavedSymbol s;
      s.symbol = symbol;
      if (e.good && e.good->reading) {
        s.reading = e.good->reading;
        s.origin = e.good->origin;
        s.fetched = e.good->fetched;
      }
      symbols.push_back(std::move(s));
    }
    fChanged = false;
    fSavedAt = fClock.Now();
  }
  std::string why;
  if (fState->Save(symbols, &why)) return true;
  if (fLog) fLog(fState->Kept() ? "cannot keep the state in " + fSettings.state_file + ": " + why : why);
  return false;
}

void SourceChain::SaveWhenDue() {
  bool due;
  {
    std::lock_guard<std::mutex> g(fMutex);
    due = fChanged && fClock.Now() - fSavedAt >= fSettings.save_every;
  }
  if (due) Save();
}

bool SourceChain::Await(std::string_view asked, std::function<void()> ready) {
  std::lock_guard<std::mutex> g(fMutex);
  auto it = fEntries.find(UpperCase(asked));
  if (it == fEntries.end() || it->second.good || !it->second.busy) return false;
  // Bounded: beyond this many pages waiting for one symbol, the rest answer at once.
  if (it->second.waiters.size() >= 64) return false;
  it->second.waiters.push_back(std::move(ready));
  return true;
}

std::time_t SourceChain::FreshUntil(std::string_view asked, std::time_t now) {
  // Never asked of a service: the page says so for good.
  if (!upstream_symbol(asked)) return now + fSettings.cache.count();
  Clock::time_point until;
  bool failed;
  {
    std::lock_guard<std::mutex> g(fMutex);
    auto it = fEntries.find(UpperCase(asked));
    if (it == fEntries.end() || it->second.busy) return now;
    until = it->second.next_try;
    failed = it->second.failed;
  }
  const auto at = fClock.Now();
  if (failed)
    for (const auto& w : fWorkers)
      if (const auto rest = w->RestUntil(); rest > at) until = std::min(until, rest);
  if (until <= at) return now;
  return now + std::chrono::duration_cast<std::chrono::seconds>(until - at).count();
}

std::string SourceChain::Describe() const {
  return "quotes from " + fTitles + ", kept " + std::to_string(fSettings.cache.count()) + " s";
}

SourceChain::Entry* SourceChain::Place(const std::string& symbol) {
  auto it = fEntries.find(symbol);
  if (it != fEntries.end()) return &it->second;
  if (fEntries.size() >= fSettings.max_symbols) {
    auto oldest = fEntries.end();
    for (auto e = fEntries.begin(); e != fEntries.end(); ++e)
      if (!e->second.busy && (oldest == fEntries.end() || e->second.asked < oldest->second.asked)) oldest = e;
    if (oldest == fEntries.end()) return nullptr;
    fEntries.erase(oldest);
  }
  return &fEntries[symbol];
}

std::optional<Quote> SourceChain::Lookup(std::string_view asked, std::time_t) {
  if (!upstream_symbol(asked)) return std::nullopt;
  const std::string symbol = UpperCase(asked);
  const auto now = fClock.Now();
  const std::time_t wall = fClock.Wall();
  std::optional<Quote> out;
  bool send = false, first = false;
  {
    std::lock_guard<std::mutex> g(fMutex);
    Entry* e = Place(symbol);
    if (!e) return std::nullopt;
    e->asked = now;
    if (!e->busy && now >= e->next_try) {
      e->busy = true;
      e->problems.clear();
      e->round.reset();
      send = true;
      first = !e->good && !e->tried;
      e->tried = true;
    }
    if (e->good) {
      out = e->good;
      // A quote kept from an earlier run is stale once older than the
      // cache period, until it is renewed.
      const bool old = e->loaded && wall - e->good->fetched > fSettings.cache.count();
      out->stale = e->failed || old;
      out->failed_at = e->failed ? e->failed_at : 0;
    }
  }
  if (send) Send(symbol, 0, first);
  return out;
}

NoQuote SourceChain::Missing(std::string_view asked) {
  if (!upstream_symbol(asked)) return {Reason::kUnknown, "This is not a symbol the market-data services are asked for."};
  std::lock_guard<std::mutex> g(fMutex);
  auto it = fEntries.find(UpperCase(asked));
  if (it == fEntries.end()) return {Reason::kNoData, {}};
  const Entry& e = it->second;
  // While a symbol is asked for again, the strip keeps the last reason.
  if (e.busy)
    return {e.reason.value_or(Reason::kStarting), "Asking " + fTitles + "; the quote is shown once it has come." +
                                                      (e.problems.empty() ? "" : " So far: " + e.problems + ".")};
  const Reason reason = e.reason.value_or(Reason::kNoData);
  if (!e.problems.empty())
    return {reason,
            "No quote: " + e.problems + "." + (e.failed ? " Failing since " + quote_time(e.failed_at) + "." : "")};
  return {reason, {}};
}

void SourceChain::Send(const std::string& symbol, size_t from, bool first) {
  std::string why;
  std::optional<Reason> reason;
  for (size_t i = from; i < fWorkers.size(); ++i) {
    if (fWorkers[i]->Want(symbol, &why, first, &reason)) return;
    std::lock_guard<std::mutex> g(fMutex);
    if (auto it = fEntries.find(symbol); it != fEntries.end()) {
      it->second.problems += (it->second.problems.empty() ? "" : "; ") + why;
      if (reason) note_reason(it->second.round, *reason);
    }
  }
  Fail(symbol);
}

void SourceChain::Done(size_t service, const std::string& symbol, SymbolResult r) {
  bool first_time = false;
  if (r.quote) {
    std::vector<std::function<void()>> waiters;
    {
      std::lock_guard<std::mutex> g(fMutex);
      auto it = fEntries.find(symbol);
      if (it == fEntries.end()) return;
      Entry& e = it->second;
      Merge(e, std::move(*r.quote));
      e.busy = false;
      e.failed = false;
      e.loaded = false;
      e.problems.clear();
      e.reason.reset();
      e.next_try = fClock.Now() + fSettings.cache;
      waiters = Ended(e);
      fChanged = true;
    }
    Call(std::move(waiters));
    SaveWhenDue();
    return;
  }
  {
    std::lock_guard<std::mutex> g(fMutex);
    auto it = fEntries.find(symbol);
    // Nobody waits for this one (a service asked again of its own accord).
    if (it == fEntries.end() || !it->second.busy) return;
    it->second.problems += (it->second.problems.empty() ? "" : "; ") + r.problem;
    note_reason(it->second.round, r.reason);
    first_time = !it->second.good;
  }
  if (service + 1 < fWorkers.size())
    Send(symbol, service + 1, first_time);
  else
    Fail(symbol);
}

void SourceChain::Merge(Entry& e, Quote q) {
  const auto now = fClock.Now();
  if (q.reading) {
    Reading r = *q.reading;
    const Reading* old = e.good && e.good->reading ? &*e.good->reading : nullptr;
    // A batch answer may lack what an earlier answer for the symbol alone
    // told: the listing's decimals, kind and session stay, a volume for a
    // while.
    if (old && !r.decimals) r.decimals = old->decimals;
    if (old && r.listing == Listing::kUnknown) r.listing = old->listing;
    if (old && !r.session_start) r.session_start = old->session_start;
    if (r.volume)
      e.volume_at = now;
    else if (old && old->volume && now - e.volume_at < kVolumeKept && !has_no_traded_volume(r.listing))
      r.volume = old->volume;
    // A coin's market never closes, so a batch's previous close is no base
    // for its change: the base the service's own change implied stays.
    if (old && !r.change && old->change && r.listing == Listing::kCrypto)
      r.change = usable_change(r.last - (old->last - *old->change));
    if (r.decimals != q.reading->decimals || r.volume != q.reading->volume || r.change != q.reading->change) {
      Quote merged = quote_of(q.symbol, r);
      merged.origin = q.origin;
      merged.fetched = q.fetched;
      q = std::move(merged);
    } else {
      q.reading = r;
    }
  }
  e.good = std::move(q);
}

void SourceChain::Fail(const std::string& symbol) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard<std::mutex> g(fMutex);
    auto it = fEntries.find(symbol);
    if (it == fEntries.end()) return;
    Entry& e = it->second;
    e.busy = false;
    // No service took the symbol: none knows it.
    e.reason = e.round.value_or(Reason::kUnknown);
    if (!e.failed) e.failed_at = fClock.Wall();
    e.failed = true;
    // Failures wait as long as quotes are kept: at most one try per period.
    e.next_try = fClock.Now() + fSettings.cache;
    waiters = Ended(e);
  }
  Call(std::move(waiters));
}

void SourceChain::Kick() {
  for (auto& w : fWorkers) w->Kick();
}

bool SourceChain::WaitSettled(std::chrono::milliseconds timeout) {
  // A worker that settles may have sent a symbol on to the next one; so
  // look until a whole pass finds them all settled.
  for (int pass = 0; pass < 20; ++pass) {
    bool all = true;
    for (auto& w : fWorkers) {
      if (w->WaitSettled(std::chrono::milliseconds(0))) continue;
      all = false;
      if (!w->WaitSettled(timeout)) return false;
    }
    if (all) return true;
  }
  return false;
}

}  // namespace quoted
