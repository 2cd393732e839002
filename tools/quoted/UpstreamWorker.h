// One thread per upstream service: it takes the symbols wanted from its
// schedule, asks the service over HTTP when the schedule allows, reads the
// answer and hands each symbol's result to the `done` callback (on this
// thread, with no lock held). The server's I/O thread only ever queues a
// symbol here, under a short lock; it never waits for the network.
//
// The log gets one line per change of the service's state (answering,
// failing and why) and per change of one symbol's problem, never one per
// request. The service's secret is taken out of every text that leaves.
#pragma once
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "Clock.h"
#include "HttpClient.h"
#include "Upstream.h"
#include "UpstreamSchedule.h"

namespace quoted {

class UpstreamWorker {
 public:
  using Done = std::function<void(const std::string& symbol, SymbolResult result)>;
  using Log = std::function<void(const std::string&)>;

  UpstreamWorker(std::unique_ptr<Upstream> service, UpstreamLimits limits, const Clock& clock, HttpLimits http,
                 Done done, Log log);
  ~UpstreamWorker();
  UpstreamWorker(const UpstreamWorker&) = delete;
  UpstreamWorker& operator=(const UpstreamWorker&) = delete;

  // Queues symbol (once); first: seen for the first time. False, with the
  // reason (why, in words; reason, the strip's, none when the service
  // does not take the symbol or has stopped), when the service does not
  // take the symbol, is resting after a failure, its queue is full, or it
  // has stopped.
  // again: a client asks for it again (it goes before symbols asked for
  // once).
  bool Want(const std::string& symbol, std::string* why, bool first = false,
            std::optional<Reason>* reason = nullptr, bool again = false);

  // Ends the thread at once, a request under way included, and waits for
  // it. Idempotent.
  void Stop();
  // Tells the thread to end, a request under way included, without waiting.
  void Interrupt();

  // Makes the thread look at the clock again (for clocks that tests move).
  // A client has asked again for a symbol that waits here: it goes first.
  void Asked(const std::string& symbol);
  // A page waits for the symbol's first quote (see UpstreamSchedule::PageWaits).
  void PageWaits(const std::string& symbol);
  // The symbol is not to be asked for any more (its caller keeps it no more).
  void Forget(const std::string& symbol);
  // When the request that will hold the symbol starts, when that is the
  // next few and the credits reach it (see UpstreamSchedule::NextStart).
  std::optional<Clock::time_point> NextStart(const std::string& symbol) const;

  void Kick();
  // Waits until the thread has nothing to do at the clock's present time.
  bool WaitSettled(std::chrono::milliseconds timeout);

  const Upstream& Service() const { return *fService; }
  // When a rest after a failure ends (the service is asked again then, of
  // its own accord); in the past while it does not rest.
  Clock::time_point RestUntil() const;
  size_t Requests() const;

 private:
  void Run();
  void Finish(const UpstreamSchedule::Next& next, const HttpAnswer& answer);

  std::unique_ptr<Upstream> fService;
  const Clock& fClock;
  HttpClient fHttp;
  Done fDone;
  Log fLog;
  UpstreamLimits fLimits;

  mutable std::mutex fMutex;
  std::condition_variable fWake, fSettledCv;
  UpstreamSchedule fSchedule;
  bool fStop = false;
  unsigned long fGeneration = 0, fSettled = ~0ul;
  size_t fRequests = 0;
  std::string fState = "starting";                 // "" while answering, else the fault
  Reason fStateReason = Reason::kStarting;         // the fault's, for the strip
  std::string fLogged;                             // the fault as logged, with the service's words
  std::map<std::string, std::string> fProblems;    // symbol -> its last problem
  std::set<std::string> fNotes;                    // notes on answers, logged once
  std::vector<std::string> fAsking;                // the request under way
  std::thread fThread;
};

}  // namespace quoted
