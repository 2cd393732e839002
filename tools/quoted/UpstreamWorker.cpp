/*
 * A background thread loops over a schedule: it takes the next request, sends it with the mutex
 * released, then turns the answer into log lines and results per symbol. Other threads change the
 * schedule under fMutex, raise fGeneration and signal fWake, which tells the loop that its last
 * look is out of date. When nothing is due, the loop stores the generation it looked at in
 * fSettled, and WaitSettled compares the two. Both callbacks run with fMutex released, so they may
 * queue symbols here.
 */
#include "UpstreamWorker.h"

#include <algorithm>
#include <cmath>

namespace quoted {
namespace {

// Bound on fNotes and on fProblems. Past it the whole set is emptied, so a text already logged may
// be logged once more.
constexpr size_t kMaxProblemsKept = 4096;

// Texts from a service go to a log and to pages: printable ASCII only,
// and not too long.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 300)) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  return out;
}

// A line for the log: our words, then the service's own (unless they only
// repeat ours: "HTTP 429 Too Many Requests", "Too Many Requests"), key masked.
std::string log_text(const std::string& ours, const std::string& theirs, const std::string& secret) {
  // The size test comes first: with longer theirs the subtraction would wrap round and substr
  // would throw.
  const bool repeats = !theirs.empty() && ours.size() >= theirs.size() &&
                       UpperCase(ours.substr(ours.size() - theirs.size())) == UpperCase(theirs);
  const std::string text = theirs.empty() || repeats ? ours : ours + ": " + theirs;
  // The key is masked before printable cuts at 300 characters; cutting first could leave part of a
  // key in the text.
  return printable(without_secret(text.substr(0, 1000), secret));
}

std::string seconds_text(Clock::duration d) {
  return std::to_string(std::llround(std::chrono::duration<double>(d).count())) + " s";
}

}  // namespace

UpstreamWorker::UpstreamWorker(std::unique_ptr<Upstream> service, UpstreamLimits limits, const Clock& clock,
                               HttpLimits http, Done done, Log log)
    : fService(std::move(service)),
      fClock(clock),
      fHttp(http),
      fDone(std::move(done)),
      fLog(std::move(log)),
      fLimits(limits),
      fSchedule(limits, clock.Now()) {
  // Started in the body, once every member is initialised, since Run uses them at once. The clock
  // is held by reference and must outlive the worker.
  fThread = std::thread([this] { Run(); });
}

// Must not run on the worker's own thread: Stop skips the join there, and destroying a std::thread
// still joinable ends the program.
UpstreamWorker::~UpstreamWorker() { Stop(); }

void UpstreamWorker::Interrupt() {
  {
    std::lock_guard<std::mutex> g(fMutex);
    // Set under the mutex, so that Run cannot test the flag, miss the signal and then sleep.
    fStop = true;
  }
  fWake.notify_all();
  // The signal reaches a thread asleep in Run; one inside fHttp.Get has to be interrupted here.
  fHttp.Interrupt();
}

void UpstreamWorker::Stop() {
  Interrupt();
  // A callback may call Stop on the worker's thread, which cannot join itself. After a first join
  // the thread is no longer joinable, so a second call passes through.
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

bool UpstreamWorker::Want(const std::string& symbol, std::string* why, bool first, std::optional<Reason>* reason,
                          bool again) {
  std::unique_lock<std::mutex> lock(fMutex);
  if (reason) reason->reset();
  if (fStop) {
    if (why) *why = fService->Title() + " has stopped";
    return false;
  }
  if (!fService->Takes(symbol)) {
    if (why) *why = fService->Title() + " does not take symbols written so";
    return false;
  }
  // A symbol seen for the first time is asked for alone where that tells
  // more: the batch would tell less and hold no other symbol anyway.
  const auto added =
      first ? fSchedule.WantAlone(symbol, fClock.Now(), true, again) : fSchedule.Want(symbol, fClock.Now(), again);
  switch (added) {
    case UpstreamSchedule::Added::kQueued:
      ++fGeneration;
      lock.unlock();
      fWake.notify_all();
      return true;
    // Success too, but without a new generation: a sleeping thread is not woken.
    case UpstreamSchedule::Added::kAlready:
      return true;
    case UpstreamSchedule::Added::kResting:
      if (why)
        *why = fService->Title() + " is resting for " + seconds_text(fSchedule.RestUntil() - fClock.Now()) +
               " after " + fState;
      if (reason) *reason = fStateReason;
      return false;
    case UpstreamSchedule::Added::kFull:
      if (why) *why = fService->Title() + " has too many symbols waiting";
      if (reason) *reason = Reason::kStarting;
      return false;
  }
  return false;
}

void UpstreamWorker::Asked(const std::string& symbol) {
  {
    std::lock_guard<std::mutex> g(fMutex);
    if (!fSchedule.Asked(symbol, fClock.Now())) return;
    ++fGeneration;
  }
  fWake.notify_all();
}

void UpstreamWorker::PageWaits(const std::string& symbol) {
  {
    std::lock_guard<std::mutex> g(fMutex);
    fSchedule.PageWaits(symbol);
    ++fGeneration;
  }
  fWake.notify_all();
}

// Does not wake the thread. A request already under way keeps its own batch, so a result for the
// symbol may still arrive afterwards.
void UpstreamWorker::Forget(const std::string& symbol) {
  std::lock_guard<std::mutex> g(fMutex);
  fSchedule.Forget(symbol);
}

std::optional<Clock::time_point> UpstreamWorker::NextStart(const std::string& symbol) const {
  std::lock_guard<std::mutex> g(fMutex);
  if (std::find(fAsking.begin(), fAsking.end(), symbol) != fAsking.end()) return fClock.Now();  // under way
  return fSchedule.NextStart(symbol, fClock.Now());
}

void UpstreamWorker::Kick() {
  {
    std::lock_guard<std::mutex> g(fMutex);
    ++fGeneration;
  }
  fWake.notify_all();
}

bool UpstreamWorker::WaitSettled(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(fMutex);
  // A stop also counts as settled; false means the timeout passed. fSettled starts at ~0 and
  // fGeneration at 0, so a new worker is unsettled until its first idle pass.
  return fSettledCv.wait_for(lock, timeout, [this] { return fStop || fSettled == fGeneration; });
}

Clock::time_point UpstreamWorker::RestUntil() const {
  std::lock_guard<std::mutex> g(fMutex);
  return fSchedule.RestUntil();
}

size_t UpstreamWorker::Requests() const {
  std::lock_guard<std::mutex> g(fMutex);
  return fRequests;
}

void UpstreamWorker::Run() {
  std::unique_lock<std::mutex> lock(fMutex);
  while (!fStop) {
    // Read before Take, under the same lock. If seen is 5 and a Want during the callbacks below
    // makes it 6, fSettled becomes 5, WaitSettled goes on waiting and the sleep ends at once.
    const unsigned long seen = fGeneration;
    auto next = fSchedule.Take(fClock.Now());
    // Under way from now on, for NextStart, while the lock is let go.
    fAsking = next.batch;
    // Symbols dropped unasked, or to make room: whoever keeps them is told.
    if (auto dropped = fSchedule.TakeDropped(); !dropped.empty()) {
      lock.unlock();
      for (const auto& symbol : dropped) {
        SymbolResult r;
        r.forgotten = true;
        r.problem = fService->Title() + " dropped it: nobody asked for it again in time";
        r.reason = Reason::kStarting;
        fDone(symbol, std::move(r));
      }
      lock.lock();
      if (fStop) break;
    }
    if (!next.batch.empty()) {
      // Counted before sending, so Requests includes one still under way.
      ++fRequests;
      const UpstreamRequest request =
          next.alone ? fService->RequestOne(next.batch[0]) : fService->Request(next.batch);
      lock.unlock();
      const HttpAnswer answer = fHttp.Get(request.url, request.headers, fService->UserAgent());
      lock.lock();
      // An answer that comes after a stop is discarded, with no callback.
      if (fStop) break;
      // Finish locks fMutex itself, and a std::mutex cannot be locked twice by one thread.
      lock.unlock();
      Finish(next, answer);
      lock.lock();
      fAsking.clear();
      continue;
    }
    fSettled = seen;
    fSettledCv.notify_all();
    auto woken = [&] { return fStop || fGeneration != seen; };
    if (next.check)
      fWake.wait_for(lock, fClock.RealWait(*next.check), woken);
    else
      fWake.wait(lock, woken);
  }
  // Interrupt does not signal fSettledCv, so this is what releases WaitSettled callers on a stop.
  fSettledCv.notify_all();
}

// Call without fMutex held. The answer is read unlocked, state changes under the lock, and lines
// and outcomes are collected there for delivery after it is released.
void UpstreamWorker::Finish(const UpstreamSchedule::Next& next, const HttpAnswer& answer) {
  const std::string secret = fService->Secret();
  const std::vector<std::string>& batch = next.batch;
  BatchResult result =
      next.alone ? fService->ReadOne(batch[0], answer, fClock.Wall()) : fService->Read(batch, answer, fClock.Wall());
  // Nobody waits for a symbol asked for alone at leisure: its quote is
  // handed on, its problems only logged.
  const bool waited = !next.alone || next.urgent;
  const bool alone_too = fLimits.alone_per_minute > 0;
  std::vector<std::pair<std::string, SymbolResult>> outcomes;
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> g(fMutex);
    if (!result.fault.empty()) {
      // The page gets only our words for the fault, never the service's.
      const std::string fault = printable(without_secret(result.fault, secret));
      const std::string logged = log_text(result.fault, result.fault_detail, secret);
      std::vector<std::string> queued;
      const auto rest = fSchedule.Failed(fClock.Now(), result.retry_after, batch, &queued);
      // A fault that repeats word for word is logged once; success clears fLogged, so it is logged
      // again after a recovery.
      if (logged != fLogged) lines.push_back(fService->Name() + ": failing: " + logged + "; resting " + seconds_text(rest));
      fState = fault;
      fStateReason = result.fault_reason.value_or(answer_reason(answer));
      fLogged = logged;
      const auto failed = [&](std::string problem) {
        SymbolResult r;
        r.problem = std::move(problem);
        r.reason = fStateReason;
        return r;
      };
      if (waited)
        for (const auto& s : batch) outcomes.emplace_back(s, failed(fService->Title() + ": " + fault));
      for (const auto& s : queued) outcomes.emplace_back(s, failed(fService->Title() + " is resting after " + fault));
    } else {
      fSchedule.Succeeded();
      // fState starts as "starting", so the first good answer logs this line as well.
      if (!fState.empty()) lines.push_back(fService->Name() + ": answering");
      // Each note once: a batch answers the same way every cycle.
      if (fNotes.size() > kMaxProblemsKept) fNotes.clear();
      for (const auto& note : result.notes)
        if (fNotes.insert(note).second) lines.push_back(fService->Name() + ": " + log_text(note, {}, secret));
      fState.clear();
      fLogged.clear();
      if (fProblems.size() > kMaxProblemsKept) fProblems.clear();
      for (const auto& s : batch) {
        // A symbol left out gets "not in the answer" now if it was asked for alone, if asking
        // alone is off, or if the queue is full. Otherwise it has no outcome yet.
        auto it = result.symbols.find(s);
        // A symbol a batch left out is asked for alone, at once.
        if (it == result.symbols.end() && !next.alone && alone_too &&
            fSchedule.WantAlone(s, fClock.Now(), true) != UpstreamSchedule::Added::kFull)
          continue;
        SymbolResult r = it == result.symbols.end() ? SymbolResult{std::nullopt, "not in the answer", {}} : it->second;
        // The return value is ignored: the quote in hand goes out whether or not the extra request
        // is queued.
        if (r.quote && r.more_alone && alone_too) fSchedule.WantAlone(s, fClock.Now(), false);
        if (!r.quote && !waited) {
          const std::string logged = log_text(r.problem, r.detail, secret);
          if (fProblems[s] != logged) lines.push_back(fService->Name() + ": " + s + ": " + logged);
          fProblems[s] = logged;
          continue;
        }
        if (r.quote) {
          r.quote->origin = fService->Title();
          r.quote->fetched = fClock.Wall();
          // Forgotten on success, so the same problem is logged anew if it returns.
          fProblems.erase(s);
        } else {
          // Built before the next lines clean the problem, drop the detail and add the title: the
          // log keeps the service's words, the callback does not get them.
          const std::string logged = log_text(r.problem, r.detail, secret);
          r.problem = printable(without_secret(r.problem, secret));
          r.detail.clear();
          auto& last = fProblems[s];
          if (last != logged) lines.push_back(fService->Name() + ": " + s + ": " + logged);
          last = logged;
          r.problem = fService->Title() + ": " + r.problem;
        }
        outcomes.emplace_back(s, std::move(r));
      }
    }
  }
  // The log callback may be empty; fDone is called without such a test and must be set.
  if (fLog)
    for (const auto& line : lines) fLog(line);
  for (auto& [symbol, r] : outcomes) fDone(symbol, std::move(r));
}

}  // namespace quoted
