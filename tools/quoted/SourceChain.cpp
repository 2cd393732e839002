#include "SourceChain.h"

#include <algorithm>

#include "QuotePage.h"
#include "Reading.h"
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

}  // namespace

SourceChain::SourceChain(std::vector<std::unique_ptr<Upstream>> services, const Clock& clock,
                         ChainSettings settings, Log log)
    : fClock(clock), fSettings(settings) {
  for (size_t i = 0; i < services.size(); ++i) {
    fTitles += (i == 0 ? "" : i + 1 == services.size() ? " then " : ", ") + services[i]->Title();
    UpstreamLimits limits = services[i]->Limits();
    limits.min_interval = settings.min_interval;
    fWorkers.push_back(std::make_unique<UpstreamWorker>(
        std::move(services[i]), limits, clock, settings.http,
        [this, i](const std::string& symbol, SymbolResult r) { Done(i, symbol, std::move(r)); }, log));
  }
}

SourceChain::~SourceChain() { Stop(); }

void SourceChain::Stop() {
  // Interrupt all first, then wait for each: every request ends at the
  // same time, so stopping takes one request's ending, not one per service.
  for (auto& w : fWorkers) w->Interrupt();
  for (auto& w : fWorkers) w->Stop();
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
      send = true;
      first = !e->good && !e->tried;
      e->tried = true;
    }
    if (e->good) {
      out = e->good;
      out->stale = e->failed;
      out->failed_at = e->failed_at;
    }
  }
  if (send) Send(symbol, 0, first);
  return out;
}

std::string SourceChain::Missing(std::string_view asked) {
  if (!upstream_symbol(asked)) return "This is not a symbol the market-data services are asked for.";
  std::lock_guard<std::mutex> g(fMutex);
  auto it = fEntries.find(UpperCase(asked));
  if (it == fEntries.end()) return {};
  const Entry& e = it->second;
  if (e.busy) return "Asking " + fTitles + "; the quote is shown once it has come." +
                     (e.problems.empty() ? "" : " So far: " + e.problems + ".");
  if (!e.problems.empty())
    return "No quote: " + e.problems + "." + (e.failed ? " Failing since " + quote_time(e.failed_at) + "." : "");
  return {};
}

void SourceChain::Send(const std::string& symbol, size_t from, bool first) {
  std::string why;
  for (size_t i = from; i < fWorkers.size(); ++i) {
    if (fWorkers[i]->Want(symbol, &why, first)) return;
    std::lock_guard<std::mutex> g(fMutex);
    if (auto it = fEntries.find(symbol); it != fEntries.end())
      it->second.problems += (it->second.problems.empty() ? "" : "; ") + why;
  }
  Fail(symbol);
}

void SourceChain::Done(size_t service, const std::string& symbol, SymbolResult r) {
  if (r.quote) {
    std::lock_guard<std::mutex> g(fMutex);
    auto it = fEntries.find(symbol);
    if (it == fEntries.end()) return;
    Entry& e = it->second;
    Merge(e, std::move(*r.quote));
    e.busy = false;
    e.failed = false;
    e.problems.clear();
    e.next_try = fClock.Now() + fSettings.cache;
    return;
  }
  {
    std::lock_guard<std::mutex> g(fMutex);
    auto it = fEntries.find(symbol);
    // Nobody waits for this one (a service asked again of its own accord).
    if (it == fEntries.end() || !it->second.busy) return;
    it->second.problems += (it->second.problems.empty() ? "" : "; ") + r.problem;
  }
  if (service + 1 < fWorkers.size())
    Send(symbol, service + 1, false);
  else
    Fail(symbol);
}

void SourceChain::Merge(Entry& e, Quote q) {
  const auto now = fClock.Now();
  if (q.reading) {
    Reading r = *q.reading;
    const Reading* old = e.good && e.good->reading ? &*e.good->reading : nullptr;
    // A batch answer may lack what an earlier answer for the symbol alone
    // told: the listing's decimals stay, a volume for a while.
    if (old && !r.decimals) r.decimals = old->decimals;
    if (r.volume)
      e.volume_at = now;
    else if (old && old->volume && now - e.volume_at < kVolumeKept)
      r.volume = old->volume;
    if (r.decimals != q.reading->decimals || r.volume != q.reading->volume) {
      Quote merged = quote_of(q.symbol, r);
      merged.origin = q.origin;
      merged.fetched = q.fetched;
      q = std::move(merged);
    }
  }
  e.good = std::move(q);
}

void SourceChain::Fail(const std::string& symbol) {
  std::lock_guard<std::mutex> g(fMutex);
  auto it = fEntries.find(symbol);
  if (it == fEntries.end()) return;
  Entry& e = it->second;
  e.busy = false;
  if (!e.failed) e.failed_at = fClock.Wall();
  e.failed = true;
  // Failures wait as long as quotes are kept: at most one try per period.
  e.next_try = fClock.Now() + fSettings.cache;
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
