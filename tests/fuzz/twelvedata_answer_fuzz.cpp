// Twelve Data's answer reader, for one symbol and for a batch, over any answer.
#include "TwelveDataSource.h"
#include "UpstreamFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace upstream_fuzz;
  static const quoted::TwelveDataSource td("k3y", "http://127.0.0.1:9");
  const quoted::HttpAnswer a = answer_of(data, size);
  const std::vector<std::string> batch = {"IBM", "EUR/USD", "VOD:LSE"};
  check_result(td.Read(batch, a, kWall), batch);
  check_result(td.Read({"IBM"}, a, kWall), {"IBM"});
  return 0;
}
