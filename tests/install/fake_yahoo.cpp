// A fake Yahoo Finance for tests that run servers in a namespace of their
// own: it answers every chart request with a quote for its symbol (every
// other request with Yahoo's "not found"), prints its port, and serves
// until SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FakeUpstream.h"
#include "UpstreamFixtures.h"

using namespace quoted_test;

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the server's threads too
  static const std::string kChart = "/v8/finance/chart/";
  FakeUpstream yahoo([](const FakeRequest& r) {
    FakeReply reply;
    if (r.target.rfind(kChart, 0) != 0) {
      reply.status = 404;
      reply.body = yahoo_not_found();
      return reply;
    }
    const std::string symbol = r.target.substr(kChart.size(), r.target.find('?') - kChart.size());
    reply.body = yahoo_chart(symbol);
    return reply;
  });
  std::printf("%d\n", yahoo.Port());
  std::fflush(stdout);
  int got = 0;
  sigwait(&stop, &got);
  return 0;
}
