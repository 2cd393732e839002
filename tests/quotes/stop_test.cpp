// kill_thread on the updater in each of its waits: the host lookup, the
// connect, the receive wait, a failure alert and the sleep. Afterwards the
// thread is gone, its socket is closed and quote_lock is free.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "FailureAlert.h"
#include "Kernel.h"
#include "Net.h"
#include "QuoteFixture.h"
#include "ScriptedServer.h"
#include "Settings.h"
#include "Updater.h"

namespace {


template <typename Pred>
bool eventually(Pred pred, double seconds = 10) {
  for (int i = 0; i < seconds * 1000 && !pred(); ++i) snooze(1000);
  return pred();
}

std::atomic<int> gLookups{0};
// A lookup that hangs, as a resolver with an unreachable DNS server would.
bool hanging_resolver(const char*, in_addr*) {
  ++gLookups;
  ::sleep(3u);
  return false;
}

enum class Wait { kLookup, kConnect, kReceive, kTrickle, kAlert, kSleep };

struct StopCase {
  const char* name;
  Wait wait;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// A listener whose one-slot accept queue is already taken, so that the
// next connect to it hangs.
class FullListener {
 public:
  FullListener() {
    fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fListen, 0);
    socklen_t len = sizeof addr;
    getsockname(fListen, reinterpret_cast<sockaddr*>(&addr), &len);
    fPort = ntohs(addr.sin_port);
    fFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fFillerConnected = ::connect(fFiller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~FullListener() {
    ::close(fFiller);
    ::close(fListen);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(fPort); }
  bool ready() const { return fFillerConnected; }

 private:
  int fListen = -1, fFiller = -1;
  uint16 fPort = 0;
  bool fFillerConnected = false;
};

class StopTest : public QuoteListFixture, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    fSavedResolver = set_resolver(&no_name_resolves);
    fSavedHost = quote_host();
    fSavedSleep = sleep_time;
    set_failure_alert_handler([this](const std::string&) {
      ++fAlerts;
      snooze(60'000'000);  // an alert nobody answers: an interruptible wait
    });
  }
  void TearDown() override {
    set_failure_alert_handler({});
    set_quote_host(fSavedHost);
    set_resolver(fSavedResolver);
    sleep_time = fSavedSleep;
    QuoteListFixture::TearDown();
  }

  std::atomic<int> fAlerts{0};
  std::string fSavedHost;
  int32 fSavedSleep = 35;
  resolver_func fSavedResolver = nullptr;
};

TEST_P(StopTest, KillEndsTheUpdaterCleanly) {
  const Wait wait = GetParam().wait;
  make_list(wait == Wait::kSleep ? std::vector<std::string>{} : std::vector<std::string>{"AA"},
            "v", "+c", "n");
  sleep_time = 1000;
  gLookups = 0;

  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<FullListener> full;
  switch (wait) {
    case Wait::kLookup:
      set_resolver(&hanging_resolver);
      set_quote_host("quotes.example.com");
      break;
    case Wait::kConnect:
      full = std::make_unique<FullListener>();
      ASSERT_TRUE(full->ready());
      set_quote_host(full->address());
      break;
    case Wait::kReceive:
      server = std::make_unique<ScriptedServer>(std::vector<Step>{Step::hold()});
      set_quote_host(server->address());
      break;
    case Wait::kTrickle: {
      // A byte every 50 ms for a minute: never silent, long before the end.
      std::vector<Step> steps;
      for (int i = 0; i < 1200; ++i) {
        steps.push_back(Step::send("x"));
        steps.push_back(Step::pause(50));
      }
      server = std::make_unique<ScriptedServer>(steps);
      set_quote_host(server->address());
      break;
    }
    case Wait::kAlert:
      set_quote_host("127.0.0.1:" + std::to_string(unused_loopback_port()));
      break;
    case Wait::kSleep:
      break;
  }
  const auto sockets_before = open_sockets();

  thread_id tid = spawn_thread(
      [](void*) -> int32 {
        UpdateQuotes();
        return 0;
      },
      "UpdateQuotes", B_NORMAL_PRIORITY, nullptr);
  ASSERT_GT(tid, 0);
  ASSERT_EQ(resume_thread(tid), B_OK);

  switch (wait) {
    case Wait::kLookup:
      ASSERT_TRUE(eventually([] { return gLookups.load() == 1; }));
      break;
    case Wait::kConnect:
      snooze(200'000);  // the connect now waits for a SYN that is dropped
      break;
    case Wait::kReceive:
    case Wait::kTrickle:
      ASSERT_TRUE(server->wait_for_connections(1, 10000));
      ASSERT_TRUE(eventually([&] { return server->requests().size() == 1; }));
      if (wait == Wait::kTrickle) snooze(300'000);  // a few bytes have come
      break;
    case Wait::kAlert:
      ASSERT_TRUE(eventually([&] { return fAlerts.load() == 1; }));
      break;
    case Wait::kSleep:
      ASSERT_TRUE(eventually([] { return isSleeping.load() == 1; }));
      break;
  }
  snooze(20'000);
  EXPECT_EQ(isSleeping.load(), wait == Wait::kSleep ? 1 : 0) << "still in the wait";

  EXPECT_EQ(kill_thread(tid), B_OK);
  EXPECT_EQ(kill_thread(tid), B_BAD_THREAD_ID) << "the thread has finished";

  ASSERT_TRUE(quote_lock.try_lock()) << "quote_lock left held";
  quote_lock.unlock();
  if (server) {
    EXPECT_TRUE(server->wait_for_peer_closes(1, 5000)) << "socket left open";
  }
  EXPECT_EQ(open_sockets(), sockets_before);
  // The record was not written by the interrupted fetch.
  if (!list.empty()) {
    EXPECT_EQ(list[0].val, "v");
    EXPECT_EQ(list[0].volume, "n");
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, StopTest,
                         ::testing::Values(StopCase{"lookup", Wait::kLookup},
                                           StopCase{"connect", Wait::kConnect},
                                           StopCase{"receive", Wait::kReceive},
                                           StopCase{"trickling_receive", Wait::kTrickle},
                                           StopCase{"alert", Wait::kAlert},
                                           StopCase{"sleep", Wait::kSleep}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
