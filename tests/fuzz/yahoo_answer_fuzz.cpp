// Yahoo's answer readers, the spark batch and the chart, over any answer.
#include "UpstreamFuzz.h"
#include "YahooSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace upstream_fuzz;
  static const quoted::YahooSource yahoo("http://127.0.0.1:9");
  const quoted::HttpAnswer a = answer_of(data, size);
  const std::vector<std::string> asked = {"IBM", "^TNX", "EURUSD=X", "M&M.NS"};
  check_result(yahoo.Read(asked, a, kWall), asked);
  check_result(yahoo.ReadOne("IBM", a, kWall), {"IBM"});
  return 0;
}
