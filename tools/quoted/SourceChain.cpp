#include "SourceChain.h"

#include <algorithm>

#include "QuotePage.h"
#include "SimSource.h"

namespace quoted {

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
  if (!SimSource::IsValidSymbol(asked)) return std::nullopt;
  const std::string symbol = UpperCase(asked);
  const auto now = fClock.Now();
  std::optional<Quote> out;
  bool send = false;
  {
    std::lock_guard<std::mutex> g(fMutex);
    Entry* e = Place(symbol);
    if (!e) return std::nullopt;
    e->asked = now;
    if (!e->busy && now >= e->next_try) {
      e->busy = true;
      e->problems.clear();
      send = true;
    }
    if (e->good) {
      out = e->good;
      out->stale = e->failed;
      out->failed_at = e->failed_at;
    }
  }
  if (send) Send(symbol, 0);
  return out;
}

std::string SourceChain::Missing(std::string_view asked) {
  if (!SimSource::IsValidSymbol(asked)) return "This is not a symbol the market-data services are asked for.";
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

void SourceChain::Send(const std::string& symbol, size_t from) {
  std::string why;
  for (size_t i = from; i < fWorkers.size(); ++i) {
    if (fWorkers[i]->Want(symbol, &why)) return;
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
    e.good = std::move(r.quote);
    e.busy = false;
    e.failed = false;
    e.problems.clear();
    e.next_try = fClock.Now() + fSettings.cache;
    return;
  }
  {
    std::lock_guard<std::mutex> g(fMutex);
    if (auto it = fEntries.find(symbol); it != fEntries.end())
      it->second.problems += (it->second.problems.empty() ? "" : "; ") + r.problem;
  }
  if (service + 1 < fWorkers.size())
    Send(symbol, service + 1);
  else
    Fail(symbol);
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
