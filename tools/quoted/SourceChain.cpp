#include "SourceChain.h"

#include <algorithm>

#include "ExtendedHours.h"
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
      e.kept = true;
      e.asked = clock.Now();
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
    limits.forget = settings.forget.count() > 0 ? settings.forget : 2 * settings.cache;
    fWorkers.push_back(std::make_unique<UpstreamWorker>(
        std::move(services[i]), limits, clock, settings.http,
        [this, i](const std::string& symbol, SymbolResult r) { Done(i, symbol, std::move(r)); }, log));
  }
  for (const auto& symbol : renew) Send(symbol, 0, false, false);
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
      // Not a symbol asked for once (a flood of them must not come back).
      if (!Wanted(e)) continue;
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

bool SourceChain::Await(std::string_view asked, std::chrono::milliseconds within, std::function<void()> ready) {
  std::lock_guard<std::mutex> g(fMutex);
  const std::string symbol = UpperCase(asked);
  auto it = fEntries.find(symbol);
  if (it == fEntries.end() || it->second.good || !it->second.busy) return false;
  // No wait that cannot be met: the request must start within half the
  // wait, so that its answer has time to come (a symbol behind many
  // others, or with no credit in sight, is answered at once).
  UpstreamWorker& worker = *fWorkers[it->second.at];
  const auto start = worker.NextStart(symbol);
  if (!start || *start > fClock.Now() + within / 2) return false;
  worker.PageWaits(symbol);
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

SourceChain::Entry* SourceChain::Place(const std::string& symbol, std::vector<std::pair<size_t, std::string>>* forget) {
  auto it = fEntries.find(symbol);
  if (it != fEntries.end()) return &it->second;
  if (fEntries.size() >= fSettings.max_symbols) {
    // Room for a sixteenth at once, so that a flood costs one pass per
    // sixteenth: first the symbols asked for once, then the longest unasked,
    // a fetch under way or not (a new symbol always has its place).
    std::vector<std::unordered_map<std::string, Entry>::iterator> all;
    all.reserve(fEntries.size());
    for (auto e = fEntries.begin(); e != fEntries.end(); ++e) all.push_back(e);
    const size_t n = std::min(all.size(), std::max<size_t>(1, fSettings.max_symbols / 16));
    std::nth_element(all.begin(), all.begin() + static_cast<long>(n - 1), all.end(), [this](auto a, auto b) {
      return std::make_pair(Wanted(a->second), a->second.asked) < std::make_pair(Wanted(b->second), b->second.asked);
    });
    for (size_t i = 0; i < n; ++i) {
      if (all[i]->second.busy) forget->emplace_back(all[i]->second.at, all[i]->first);
      for (auto& f : Ended(all[i]->second)) fOrphans.push_back(std::move(f));
      fEntries.erase(all[i]);
    }
  }
  return &fEntries[symbol];
}

std::optional<Quote> SourceChain::Lookup(std::string_view asked, std::time_t) {
  if (!upstream_symbol(asked)) return std::nullopt;
  const std::string symbol = UpperCase(asked);
  const auto now = fClock.Now();
  const std::time_t wall = fClock.Wall();
  std::optional<Quote> out;
  bool send = false, first = false, again = false, promote = false;
  size_t at = 0;
  std::vector<std::pair<size_t, std::string>> forget;
  std::vector<std::function<void()>> orphans;
  {
    std::lock_guard<std::mutex> g(fMutex);
    Entry* e = Place(symbol, &forget);
    orphans.swap(fOrphans);
    e->asked = now;
    if (e->asks < 2) ++e->asks;
    fAskedAny = true;
    again = e->asks >= 2 || e->kept;
    // Waiting for a service, and asked for again: it goes first there.
    promote = e->busy && again;
    at = e->at;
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
      // And a quote the service renews, but whose market has not traded
      // since before its last session (a suspended listing).
      out->behind_market = e->good->reading && older_than_its_session(*e->good->reading, wall);
      out->stale = e->failed || old || out->behind_market;
      out->failed_at = e->failed ? e->failed_at : 0;
    }
  }
  Call(std::move(orphans));
  for (const auto& [service, name] : forget) fWorkers[service]->Forget(name);
  if (promote) fWorkers[at]->Asked(symbol);
  if (send) Send(symbol, 0, first, again);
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

void SourceChain::Send(const std::string& symbol, size_t from, bool first, bool again) {
  std::string why;
  std::optional<Reason> reason;
  for (size_t i = from; i < fWorkers.size(); ++i) {
    // Told where it waits before it is queued: the answer may come first.
    {
      std::lock_guard<std::mutex> g(fMutex);
      if (auto it = fEntries.find(symbol); it != fEntries.end()) it->second.at = i;
    }
    if (fWorkers[i]->Want(symbol, &why, first, &reason, again)) return;
    std::lock_guard<std::mutex> g(fMutex);
    if (auto it = fEntries.find(symbol); it != fEntries.end()) {
      it->second.problems += (it->second.problems.empty() ? "" : "; ") + why;
      if (reason) note_reason(it->second.round, *reason);
    }
  }
  Fail(symbol);
}

void SourceChain::Done(size_t service, const std::string& symbol, SymbolResult r) {
  bool first_time = false, again = false;
  if (r.forgotten) {
    // Dropped by the service unasked: asked for again at the next ask; a
    // symbol asked for once and never quoted is not kept at all.
    std::vector<std::function<void()>> waiters;
    {
      std::lock_guard<std::mutex> g(fMutex);
      auto it = fEntries.find(symbol);
      if (it == fEntries.end() || !it->second.busy || it->second.at != service) return;
      Entry& e = it->second;
      e.busy = false;
      e.next_try = {};
      waiters = Ended(e);
      if (!e.good && !Wanted(e)) fEntries.erase(it);
    }
    Call(std::move(waiters));
    return;
  }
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
    again = it->second.asks >= 2 || it->second.kept;
  }
  if (service + 1 < fWorkers.size())
    Send(symbol, service + 1, first_time, again);
  else
    Fail(symbol);
}

void SourceChain::Merge(Entry& e, Quote q) {
  const auto now = fClock.Now();
  if (q.reading) {
    Reading r = *q.reading;
    const Reading* old = e.good && e.good->reading ? &*e.good->reading : nullptr;
    // A batch answer may lack what an earlier answer for the symbol alone
    // told: the listing's decimals, kind, sessions and currency stay, a
    // volume for a while; its last trade is sorted with the sessions.
    const bool sorted = r.unsorted;
    sort_extended(r, old);
    if (old && r.currency.empty()) r.currency = old->currency;
    if (old && !r.decimals) r.decimals = old->decimals;
    if (old && r.listing == Listing::kUnknown) r.listing = old->listing;
    if (old && !r.session_start) {
      r.session_start = old->session_start;
      r.session_end = old->session_end;
      r.pre_start = old->pre_start;
      r.extended_session = old->extended_session;
    }
    if (r.volume)
      e.volume_at = now;
    else if (old && old->volume && now - e.volume_at < kVolumeKept && !has_no_traded_volume(r.listing))
      r.volume = old->volume;
    // A coin's market never closes, so a batch's previous close is no base
    // for its change: the base the service's own change implied stays.
    if (old && !r.change && old->change && r.listing == Listing::kCrypto)
      r.change = usable_change(r.last - (old->last - *old->change));
    if (sorted || r.currency != q.reading->currency || r.decimals != q.reading->decimals ||
        r.volume != q.reading->volume || r.change != q.reading->change) {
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

std::optional<Rate> SourceChain::RateFor(const Quote& of, const std::string& from, const std::string& to,
                                         std::time_t now) {
  // From the service that gave the quote, under its own name for the pair.
  for (const auto& w : fWorkers) {
    if (w->Service().Title() != of.origin) continue;
    const std::string pair = w->Service().RateSymbol(from, to);
    if (pair.empty()) return std::nullopt;
    const auto q = Lookup(pair, now);
    if (!q || !q->reading) return std::nullopt;
    return Rate{q->reading->last, pair, q->origin, q->when, FreshUntil(pair, now)};
  }
  return std::nullopt;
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
